/*
 * Decides whether the server announces a newer client and tells the listeners. A check awaits the
 * configuration and then the package information, passes both to a pure comparison, and on a newer
 * version first updates the state and then publishes it. The comparison needs either a higher
 * version name or a higher version code. The check works on local copies until both awaits are
 * over, and touches the holder again only after confirming that it still exists.
 */
#include "feature/parts/home/home_version_cubit.h"

#include <charconv>
#include <type_traits>
#include <stdexcept>
#include <utility>

#include "feature/apis/tavrin_public_api.h"
#include "feature/utils/semantic_version.h"

namespace app {

namespace {

constexpr std::size_t kDescribedDescription = 200;

// The bool case is separate because a stream prints 1 or 0 by default. The branches are chosen at
// compile time, so the string code is never compiled for a number.
template <typename T>
void describeField(std::ostream& os, const std::optional<T>& value) {
    if (!value) {
        os << "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        os << (*value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, std::string>) {
        os << value->substr(0, kDescribedDescription);
        // Text of exactly 200 bytes is printed whole; from 201 on it is cut and the dots are
        // added.
        if (value->size() > kDescribedDescription) os << "...";
    } else {
        os << *value;
    }
}

// Being a coroutine, this keeps the client in its own frame until the fetch has ended; a plain
// function would destroy it on returning the task.
QCoro::Task<TavrinPublicApiGetGlobalConfigurationResponseData> fetchThroughNewClient(ApiServices services) {
    TavrinPublicApi api(services);
    auto fetching = api.getGlobalConfiguration();
    co_return co_await std::move(fetching);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const HomeVersionState& s) {
    os << "HomeVersionState(versionName: ";
    describeField(os, s.versionName);
    os << ", versionCode: ";
    describeField(os, s.versionCode);
    os << ", description: ";
    describeField(os, s.description);
    os << ", forceUpdate: ";
    describeField(os, s.forceUpdate);
    return os << ")";
}

std::optional<std::int64_t> parseBuildNumber(std::string_view text) {
    // from_chars accepts a leading minus but no plus, so the plus is removed first. "+42" gives
    // 42, while "+-5" is refused here because the rest would otherwise parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end of the text refuses "12a", where parsing stops after 12 without an error.
    // A value beyond 64 bits sets the error instead.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<HomeVersionState> newerVersionOf(const TavrinPublicApiGetGlobalConfigurationResponseData& configuration,
                                               const AppPackageInfo& app) {
    // Returns before any parsing, so without a server version name even a malformed application
    // version raises no error.
    if (!configuration.clientVersionName) return std::nullopt;
    const SemanticVersion server = SemanticVersion::parse(*configuration.clientVersionName);
    const SemanticVersion own = SemanticVersion::parse(app.versionName);
    const bool newerName = comparePrecedence(server, own) > 0;
    const std::optional<std::int64_t> build = parseBuildNumber(app.buildNumber);
    // Enough on its own: with 1.3.0 on both sides, code 200 and build "199", the server counts as
    // newer. A missing code or unreadable build makes this false and leaves the decision to the
    // names.
    const bool higherBuild = configuration.clientVersionCode && build && *build < *configuration.clientVersionCode;
    if (!newerName && !higherBuild) return std::nullopt;
    return HomeVersionState{configuration.clientVersionName, configuration.clientVersionCode,
                            configuration.clientVersionDescription, configuration.clientForceUpdate.value_or(false)};
}

HomeVersionCubit::HomeVersionCubit(FetchConfiguration fetchConfiguration, ReadPackageInfo readPackageInfo,
                                   state::StateObserver* observer)
    : Cubit("HomeVersionCubit", HomeVersionState{}, state::EmitMode::distinct, observer),
      fetchConfiguration_(std::move(fetchConfiguration)),
      readPackageInfo_(std::move(readPackageInfo)) {
    if (!fetchConfiguration_ || !readPackageInfo_)
        throw std::invalid_argument("HomeVersionCubit needs a configuration source and a package information source");
}

HomeVersionCubit::~HomeVersionCubit() = default;

HomeVersionCubit::FetchConfiguration HomeVersionCubit::fetchWith(ApiServices services) {
    return [services = std::move(services)] { return fetchThroughNewClient(services); };
}

QCoro::Task<void> HomeVersionCubit::checkNewVersion() {
    // Taken before the first await, while the holder still exists.
    const std::weak_ptr<void> alive = alive_.weak();
    // Copies: the holder may be gone when the awaits come back.
    const FetchConfiguration fetch = fetchConfiguration_;
    const ReadPackageInfo read = readPackageInfo_;
    auto fetching = fetch();
    const TavrinPublicApiGetGlobalConfigurationResponseData configuration = co_await std::move(fetching);
    auto reading = read();
    const AppPackageInfo app = co_await std::move(reading);
    // Tested before the comparison, so a malformed version name raises no error for a holder that
    // is already gone.
    if (!async::stillAlive(alive)) co_return;
    std::optional<HomeVersionState> newer = newerVersionOf(configuration, app);
    if (!newer) co_return;
    emit(*newer);
    announcements_.publish(*newer);
}

async::Subscription HomeVersionCubit::listenNewVersion(Listener handler) {
    return announcements_.listen(std::move(handler));
}

async::Subscription HomeVersionCubit::listenNewVersionWithReplay(Listener handler) {
    if (!handler) throw std::invalid_argument("HomeVersionCubit::listenNewVersionWithReplay needs a handler");
    // Called before the move below, which may leave the handler empty.
    handler(state());
    return announcements_.listen(std::move(handler));
}

}  // namespace app
