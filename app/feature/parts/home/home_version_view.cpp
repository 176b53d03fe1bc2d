/*
 * Starts one version check when the controller mounts, and does nothing if the window has no
 * context then.
 */
#include "feature/parts/home/home_version_view.h"

#include "feature/parts/home/home_version_cubit.h"

namespace app {

HomeVersionViewController::HomeVersionViewController(ViewServices services, HomeVersionCubit& version,
                                                     QObject* parent)
    : ViewController(std::move(services), parent), version_(&version) {
    effect([this] {
        const async::Context* context = this->services().context();
        if (!context) return;
        // The task captures the holder's pointer instead of this controller, which may go while
        // the check is running.
        HomeVersionCubit* version = version_;
        async::spawn(*context, [version] { return version->checkNewVersion(); });
    });
}

HomeVersionViewController::~HomeVersionViewController() { unmount(); }

}  // namespace app
