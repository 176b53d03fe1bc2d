#pragma once
// The home screen's version check: compares the application with the client
// version the public configuration announces and, when the server's is newer,
// keeps it as its state and announces it to its listeners (the home screen
// hands it on to the web app; the client shows nothing of it).
//
// A check (checkNewVersion):
//   1. fetches the public configuration;
//   2. reads the application's version name and build number;
//   3. stops when the configuration names no client version;
//   4. finds the server newer when its version name has a higher semantic
//      version precedence than the application's (build metadata ignored), or
//      when it gives a version code and the application's build number, read
//      as a decimal integer, is lower;
//   5. then emits {name, code, description, force flag (false when none)}
//      (skipped once the holder is closed) and announces it, at every check
//      that finds it.
// Nothing is caught: a failed fetch or read, or a version name that is not a
// semantic version, ends the check with its error, which reaches the window's
// uncaught-error path of whoever spawned the check. A holder destroyed while
// a check runs ends that check silently.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"
#include "core/utils/app_package_info.h"
#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api_records.h"
#include "state/cubit.h"
#include "async/life_token.h"

namespace app {

struct HomeVersionState {
    std::optional<std::string> versionName;
    std::optional<std::int64_t> versionCode;
    std::optional<std::string> description;
    std::optional<bool> forceUpdate;

    bool operator==(const HomeVersionState&) const = default;
};

// "HomeVersionState(versionName: 1.3.0, versionCode: 200, description: ...,
// forceUpdate: false)", "null" for none; the description cut at 200 bytes.
std::ostream& operator<<(std::ostream& os, const HomeVersionState& s);

// The application's build number as a decimal integer: an optional sign and
// digits only; none for anything else (empty, "abc", "12a", out of range).
std::optional<std::int64_t> parseBuildNumber(std::string_view text);

// The announcement for this configuration and application, or none when the
// server's version is not newer (or not named). Throws SemanticVersionError
// when either version name is not a semantic version.
std::optional<HomeVersionState> newerVersionOf(const TavrinPublicApiGetGlobalConfigurationResponseData& configuration,
                                               const AppPackageInfo& app);

class HomeVersionCubit final : public state::Cubit<HomeVersionState> {
public:
    using FetchConfiguration = std::function<QCoro::Task<TavrinPublicApiGetGlobalConfigurationResponseData>()>;
    using ReadPackageInfo = std::function<QCoro::Task<AppPackageInfo>()>;
    using Listener = std::function<void(const HomeVersionState&)>;

    // Throws std::invalid_argument when either source is missing.
    HomeVersionCubit(FetchConfiguration fetchConfiguration, ReadPackageInfo readPackageInfo,
                     state::StateObserver* observer = nullptr);
    ~HomeVersionCubit() override;

    // The configuration through a new public API client of these services at
    // every call.
    static FetchConfiguration fetchWith(ApiServices services);

    // One check (see above). Callers spawn it without waiting.
    QCoro::Task<void> checkNewVersion();

    // The handler hears every later announcement, none made before; a
    // handler that throws reports on the uncaught-error path of the context
    // it subscribed in. The channel outlives close().
    [[nodiscard]] async::Subscription listenNewVersion(Listener handler);
    // The same, after calling the handler at once with the current state
    // (which may hold no version), so that a check that finished before the
    // listener came is still heard. An error of that first call reaches the
    // caller, and no subscription is made.
    [[nodiscard]] async::Subscription listenNewVersionWithReplay(Listener handler);

private:
    FetchConfiguration fetchConfiguration_;
    ReadPackageInfo readPackageInfo_;
    async::Broadcast<HomeVersionState> announcements_;
    // Expires with the holder: a check that outlives it stops.
    async::LifeToken alive_;
};

}  // namespace app
