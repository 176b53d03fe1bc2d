/*
 * Keeps the window's toasts beside the tablet's side panel: an effect creates the alignment
 * controller, gives it the 286 px panel width and mounts it, and the effect's cleanup destroys it.
 */
#include "feature/parts/classroom/mobile/ongoing/tablet_ongoing_view_controller.h"

#include <utility>

#include "feature/parts/classroom/toast_align_with_content_pane.h"

namespace app {

TabletOngoingViewController::TabletOngoingViewController(QObject* parent)
    : TabletOngoingViewController(ViewServices(), parent) {}

TabletOngoingViewController::TabletOngoingViewController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    effect([this]() -> std::function<void()> {
        toastAlign_ = std::make_unique<ToastAlignWithContentPaneController>(this->services());
        toastAlign_->setContentPaneLeft(kSidePanelWidth);
        toastAlign_->mount();
        return [this] { toastAlign_.reset(); };
    });
}

// Unmounts while toastAlign_ still exists; members are destroyed before the base class destructor
// runs.
TabletOngoingViewController::~TabletOngoingViewController() { unmount(); }

}  // namespace app
