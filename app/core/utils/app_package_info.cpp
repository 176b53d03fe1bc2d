/*
 * Packs the compiled-in version and build number into one value.
 */
#include "core/utils/app_package_info.h"

#include "core/utils/device_profile.h"

namespace app {

QCoro::Task<AppPackageInfo> readAppPackageInfo() { co_return AppPackageInfo{getAppVersion(), getAppBuildNumber()}; }

}  // namespace app
