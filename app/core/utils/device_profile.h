#pragma once
// What the installation tells the back end about itself: the device profile
// (logged at window start-up, merged into the feature-flag attributes, sent
// with the classroom's device-profile event) and the full application
// version (in every remote log record).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace app {

class Logger;

class DeviceProfile {
public:
    using Json = nlohmann::ordered_json;

    DeviceProfile() = default;
    // {"deviceBrand", "deviceModel", "deviceModelName", "deviceOsRelease"} in
    // this order.
    static DeviceProfile collected(std::string brand, std::string model, std::string modelName, std::string osRelease);
    // {"deviceProfileError": the text of the error that stopped the collection}.
    static DeviceProfile failure(std::string errorText);

    const Json& map() const { return map_; }
    bool isFailure() const { return map_.contains("deviceProfileError"); }
    // "{deviceBrand: ..., deviceModel: ..., ...}"
    std::string mapText() const;
    // "DeviceProfile(" + mapText() + ")"
    std::string toString() const;

    bool operator==(const DeviceProfile& other) const { return map_ == other.map_; }

private:
    Json map_ = Json::object();
};

// Where the machine's facts are read (tests point them at files of their own).
struct DeviceInfoSources {
    std::string dmiDirectory = "/sys/devices/virtual/dmi/id";      // sys_vendor, product_name, product_version
    std::string deviceTreeDirectory = "/proc/device-tree";         // model, compatible (boards without DMI)
    std::string osReleaseFile = "/etc/os-release";                 // PRETTY_NAME, else NAME and VERSION
    std::string kernelRelease;                                     // empty: the running kernel's
};

// Reads the machine: brand and model from the firmware tables (DMI, or the
// device tree), the operating system's release text with the kernel release.
// Fails when no model can be read.
QCoro::Task<DeviceProfile> collectDeviceProfileFromPlatform(DeviceInfoSources sources = {});

using DeviceProfileCollector = std::function<QCoro::Task<DeviceProfile>()>;

// The window's shared device profile: the first successful collection is kept
// for the window's life; calls during a collection share it; a failed
// collection is logged as a warning, answered with the failure profile and
// not kept, so the next load collects again.
class DeviceProfileLoader {
public:
    // logger belongs to the window and must outlive this object. collector:
    // null collects from the platform.
    explicit DeviceProfileLoader(Logger& logger, DeviceProfileCollector collector = nullptr);
    ~DeviceProfileLoader();
    DeviceProfileLoader(const DeviceProfileLoader&) = delete;
    DeviceProfileLoader& operator=(const DeviceProfileLoader&) = delete;

    QCoro::Task<DeviceProfile> load();
    // The kept profile, when a collection has succeeded.
    std::optional<DeviceProfile> cachedProfile() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d_;
};

// The application's version name, its build number (empty: none) and the
// short source revision (eight hexadecimal digits), all fixed when the
// application is built.
std::string getAppVersion();
std::string getAppBuildNumber();
std::string getAppGitCommitHash();

// versionName, then "+" and the build number unless it is empty, then "-" and
// the source revision.
std::string formatAppFullVersion(std::string_view versionName, std::string_view buildNumber,
                                 std::string_view sourceRevision);
// The build's full version: the compiled-in version name and build number and
// the eight-hex-digit source revision fixed when the build was configured.
QCoro::Task<std::string> getAppFullVersion();

}  // namespace app
