#include "core/utils/app_package_info.h"

#include "velmora/build_config.h"

#ifndef VELMORA_BUILD_NUMBER
#define VELMORA_BUILD_NUMBER ""
#endif

namespace app {

QCoro::Task<AppPackageInfo> readAppPackageInfo() {
    co_return AppPackageInfo{velmora::build::kAppVersion, VELMORA_BUILD_NUMBER};
}

}  // namespace app
