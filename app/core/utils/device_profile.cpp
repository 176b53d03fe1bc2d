/*
 * Reads brand, model and operating-system facts from files on a worker thread and keeps the first
 * profile that succeeds. DeviceProfileLoader::load answers from the cache or joins the shared
 * collection; Impl::collect runs the collector, fills the cache, and logs a failure before
 * rethrowing it. load then turns the exception into a failure profile, so its callers get a value
 * either way. The coroutines hold Impl through shared_ptrs and can finish after the loader is
 * gone, when disposed keeps them away from the logger. The version texts come from build-time
 * constants.
 */
#include "core/utils/device_profile.h"

#include <QSysInfo>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "async/async.h"
#include "core/growthbook/value_text.h"
#include "core/logger/logger.h"
#include "velmora/build_config.h"

#ifndef VELMORA_BUILD_NUMBER
// With no number defined, getAppBuildNumber returns empty text and the full version leaves out its
// "+" part.
#define VELMORA_BUILD_NUMBER ""
#endif
#ifndef VELMORA_SOURCE_REVISION
#define VELMORA_SOURCE_REVISION "00000000"
#endif

namespace app {

namespace {

std::string trimmed(std::string s) {
    // NUL counts as blank because device-tree strings end in one; otherwise the model would keep a
    // trailing zero byte. The unsigned char parameter matters, as isspace is undefined for
    // negative values.
    auto notSpace = [](unsigned char c) { return !std::isspace(c) && c != '\0'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() points just past the last kept character. In all-blank text the first erase has
    // already emptied the string, so this one removes nothing.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// The trimmed text of a small file; empty when it cannot be read.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trimmed(std::move(text));
}

// Firmware tables carry these where the maker left a field unset.
bool isPlaceholder(const std::string& value) {
    std::string lower;
    for (unsigned char c : value) lower.push_back(static_cast<char>(std::tolower(c)));
    // Matched in lower case and as a whole: "Default String" is dropped, while "Default string 2"
    // is kept.
    static const char* const kPlaceholders[] = {"",           "to be filled by o.e.m.", "default string",
                                                "not specified", "not applicable",       "none",
                                                "system product name", "system version", "system manufacturer"};
    return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders), [&](const char* p) { return lower == p; });
}

// Unreadable files and placeholders both come back empty, so collectNow needs a single test for
// either.
std::string fact(const std::string& path) {
    std::string value = readText(path);
    return isPlaceholder(value) ? std::string() : value;
}

// A value of os-release, unquoted.
std::string osReleaseValue(const std::string& text, const std::string& key) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        // The key must begin the line and be followed directly by "=", so NAME does not match a
        // PRETTY_NAME line, nor VERSION a VERSION_ID line.
        if (line.rfind(key + "=", 0) == 0) {
            std::string value = line.substr(key.size() + 1);
            // The size test stops a value that is one lone quote character from serving as its own
            // closing quote.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        start = end + 1;
    }
    return {};
}

std::string osReleaseText(const DeviceInfoSources& sources) {
    std::ifstream in(sources.osReleaseFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = osReleaseValue(text, "PRETTY_NAME");
    // Trimming removes the joining space when either part is missing: NAME=Demo without VERSION
    // gives "Demo".
    if (name.empty()) name = trimmed(osReleaseValue(text, "NAME") + " " + osReleaseValue(text, "VERSION"));
    if (name.empty()) name = QSysInfo::prettyProductName().toStdString();
    const std::string kernel =
        sources.kernelRelease.empty() ? QSysInfo::kernelVersion().toStdString() : sources.kernelRelease;
    return kernel.empty() ? name : name + ", kernel " + kernel;
}

}  // namespace

DeviceProfile DeviceProfile::collected(std::string brand, std::string model, std::string modelName,
                                       std::string osRelease) {
    DeviceProfile p;
    p.map_["deviceBrand"] = std::move(brand);
    p.map_["deviceModel"] = std::move(model);
    p.map_["deviceModelName"] = std::move(modelName);
    p.map_["deviceOsRelease"] = std::move(osRelease);
    return p;
}

DeviceProfile DeviceProfile::failure(std::string errorText) {
    DeviceProfile p;
    p.map_["deviceProfileError"] = std::move(errorText);
    return p;
}

std::string DeviceProfile::mapText() const { return jsonValueText(map_); }

std::string DeviceProfile::toString() const { return "DeviceProfile(" + mapText() + ")"; }

namespace {

// Blocking reads of the machine's files: runs on a worker thread.
DeviceProfile collectNow(const DeviceInfoSources& sources) {
    const std::string dmi = sources.dmiDirectory + "/";
    std::string brand = fact(dmi + "sys_vendor");
    std::string model = fact(dmi + "product_name");
    std::string modelName = fact(dmi + "product_version");
    if (model.empty()) {
        // Boards without DMI describe themselves in the device tree.
        const std::string tree = sources.deviceTreeDirectory + "/";
        model = fact(tree + "model");
        // A product version read from DMI must not be paired with a model from the device tree;
        // once cleared, it falls back to the model below.
        modelName.clear();
        // The property lists entries of the form maker,board, so the text before the first comma
        // is the brand: "maker,board-1" gives "maker". Without a comma, find returns npos and the
        // whole text is used.
        const std::string compatible = readText(tree + "compatible");
        brand = compatible.substr(0, compatible.find(','));
    }
    if (model.empty())
        throw std::runtime_error("device information is not available: no DMI product name and no device-tree model");
    if (modelName.empty()) modelName = model;
    return DeviceProfile::collected(std::move(brand), std::move(model), std::move(modelName), osReleaseText(sources));
}

}  // namespace

QCoro::Task<DeviceProfile> collectDeviceProfileFromPlatform(DeviceInfoSources sources) {
    // The task is made before the await: GCC 12 destroys a lambda that becomes
    // a std::function argument inside a co_await expression twice.
    auto reading = async::runOffThread<DeviceProfile>([sources] { return collectNow(sources); });
    co_return co_await std::move(reading);
}

struct DeviceProfileLoader::Impl {
    Logger* logger = nullptr;
    DeviceProfileCollector collector;
    std::optional<DeviceProfile> cached;
    // Calls during a collection share it; a failed one is forgotten, so the
    // next load collects again.
    async::SharedResult<DeviceProfile> collection{false};
    bool disposed = false;

    static QCoro::Task<DeviceProfile> collect(std::shared_ptr<Impl> d) {
        try {
            auto collecting = d->collector();
            DeviceProfile profile = co_await std::move(collecting);
            d->cached = profile;
            co_return profile;
        } catch (...) {
            // The logger belongs to the window and may be gone once the loader is destroyed; Impl
            // itself is still alive through d.
            if (!d->disposed)
                d->logger->warning("deviceProfile: failed to collect device info, error=" +
                                   Logger::describe(std::current_exception()) + "\n" + currentStackTrace());
            // Rethrown so that the shared collection ends as failed and load can build the failure
            // profile.
            throw;
        }
    }
};

DeviceProfileLoader::DeviceProfileLoader(Logger& logger, DeviceProfileCollector collector)
    : d_(std::make_shared<Impl>()) {
    d_->logger = &logger;
    d_->collector = collector ? std::move(collector) : [] { return collectDeviceProfileFromPlatform(); };
}

DeviceProfileLoader::~DeviceProfileLoader() { d_->disposed = true; }

std::optional<DeviceProfile> DeviceProfileLoader::cachedProfile() const { return d_->cached; }

QCoro::Task<DeviceProfile> DeviceProfileLoader::load() {
    // A copy of the pointer in the coroutine frame, as the loader may be destroyed while this call
    // is suspended; nothing after this line touches a member of the loader.
    auto d = d_;
    if (d->cached) {
        // A copy: QCoro's task moves from an lvalue named in co_return.
        DeviceProfile kept = *d->cached;
        co_return kept;
    }
    try {
        auto shared = d->collection.get([d] { return Impl::collect(d); });
        co_return co_await std::move(shared);
    } catch (...) {
        co_return DeviceProfile::failure(Logger::describe(std::current_exception()));
    }
}

std::string formatAppFullVersion(std::string_view versionName, std::string_view buildNumber,
                                 std::string_view sourceRevision) {
    std::string text(versionName);
    // For example "1.4.2", "57" and "0a1b2c3d" give "1.4.2+57-0a1b2c3d"; with an empty build
    // number the result is "1.4.2-0a1b2c3d".
    if (!buildNumber.empty()) text += "+" + std::string(buildNumber);
    return text + "-" + std::string(sourceRevision);
}

std::string getAppVersion() { return velmora::build::kAppVersion; }
std::string getAppBuildNumber() { return VELMORA_BUILD_NUMBER; }
std::string getAppGitCommitHash() { return VELMORA_SOURCE_REVISION; }

QCoro::Task<std::string> getAppFullVersion() {
    co_return formatAppFullVersion(getAppVersion(), getAppBuildNumber(), getAppGitCommitHash());
}

}  // namespace app
