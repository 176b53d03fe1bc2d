/*
 * Arranges the classroom windows and the toast position for a running session, according to the
 * scope and the user's role. The effects set up in the constructor start static coroutines that
 * call the window geometry, and a rectangle from a layout comes back through setPaneRect to the
 * property QML reads. The coroutines take a shared geometry and a guarded frame pointer instead of
 * `this`, so they can outlast the frame. A new scope takes effect through setScope, which calls
 * refresh after storing it.
 */
#include "feature/parts/classroom/ongoing/frame/desktop_ongoing_frame_controller.h"

#include <tuple>
#include <utility>

#include "feature/parts/classroom/classroom_window_geometry.h"
#include "feature/parts/classroom/toast_align_with_content_pane.h"

namespace app {

DesktopOngoingFrameController::DesktopOngoingFrameController(QObject* parent)
    : DesktopOngoingFrameController(ViewServices(), parent) {}

DesktopOngoingFrameController::DesktopOngoingFrameController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // 1: once per session scope (one running-session holder each).
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               std::shared_ptr<ClassroomWindowGeometry> windows = geometry();
               if (!windows) return {};
               if (!isCoach()) {
                   launch(&setMinimumSize, windows);
                   // Only the coach's branch returns a clean-up, as the other roles have only a
                   // minimum size set and no layout to undo.
                   return {};
               }
               launch(&layOut, windows, QPointer<DesktopOngoingFrameController>(this));
               // After unmount: the task owns the geometry, never the frame.
               return [windows, window = this->services()] {
                   if (const async::Context* context = window.context())
                       async::spawn(*context, [&] { return restoreDefaultSize(windows); });
               };
           });
    // 2
    effect([this] { return std::make_tuple(isCoach(), layoutCounter_); },
           [this] {
               std::shared_ptr<ClassroomWindowGeometry> windows = geometry();
               if (windows && isCoach()) launch(&layOut, windows, QPointer<DesktopOngoingFrameController>(this));
           });
    // The toasts beside the content pane; the aligner puts the default
    // insets back when it goes.
    effect([this] { return std::make_tuple(scope_.data(), isCoach()); },
           [this]() -> std::function<void()> {
               if (!scope_) return {};
               toastAlign_ = std::make_unique<ToastAlignWithContentPaneController>(this->services());
               // The left edge is set before mount, so the aligner already knows it when it
               // starts. For a coach it stays unset.
               if (!isCoach()) toastAlign_->setContentPaneLeft(kSidePanelWidth);
               toastAlign_->mount();
               return [this] { toastAlign_.reset(); };
           });
}

// Unmounting here runs the clean-ups while scope_ and toastAlign_ still exist; by the time the
// base destructor runs, these members are gone.
DesktopOngoingFrameController::~DesktopOngoingFrameController() { unmount(); }

void DesktopOngoingFrameController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

bool DesktopOngoingFrameController::isCoach() const {
    return scope_ && scope_->params().userType == TavrinUserType::teacher;
}

// Null without a mounted scope, and callers then do nothing. The shared pointer lets a started
// task keep the geometry alive by itself.
std::shared_ptr<ClassroomWindowGeometry> DesktopOngoingFrameController::geometry() const {
    if (!scope_ || !scope_->isMounted()) return nullptr;
    return scope_->windowServices().geometry;
}

void DesktopOngoingFrameController::setPaneRect(const QRectF& rect) {
    // paneRect_ starts empty, so the first rectangle differs from it and is announced.
    if (paneRect_ == rect) return;
    paneRect_ = rect;
    Q_EMIT paneRectChanged();
}

QCoro::Task<void> DesktopOngoingFrameController::layOut(ViewHandle view,
                                                        std::shared_ptr<ClassroomWindowGeometry> geometry,
                                                        QPointer<DesktopOngoingFrameController> frame) {
    QCoro::Task<QRectF> laying = geometry->layoutClassroomWindows();
    const QRectF rect = co_await std::move(laying);
    // The view or the frame may have gone during the await, so both are checked before the frame
    // is touched. A rectangle without area, such as 0 by 600, counts as no result and leaves the
    // earlier one in place.
    if (!view.alive() || !frame || rect.isEmpty()) co_return;
    frame->setPaneRect(rect);
}

QCoro::Task<void> DesktopOngoingFrameController::setMinimumSize(ViewHandle,
                                                                std::shared_ptr<ClassroomWindowGeometry> geometry) {
    QCoro::Task<void> sizing = geometry->setMainWindowMinimumSize();
    co_await std::move(sizing);
}

QCoro::Task<void> DesktopOngoingFrameController::restoreDefaultSize(std::shared_ptr<ClassroomWindowGeometry> geometry) {
    QCoro::Task<void> sizing = geometry->restoreMainWindowDefaultSize();
    co_await std::move(sizing);
}

}  // namespace app
