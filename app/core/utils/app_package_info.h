#pragma once
// The application's package information: its version name and build number,
// as the platform's application-information service gives them.
#include <string>

#include <qcoro/qcorotask.h>

namespace app {

struct AppPackageInfo {
    std::string versionName;  // "1.4.2"
    std::string buildNumber;  // may be empty or not a number

    bool operator==(const AppPackageInfo&) const = default;
};

// The compiled-in version name and build number (empty when the build set none).
QCoro::Task<AppPackageInfo> readAppPackageInfo();

}  // namespace app
