/*
 * Forwards the session's window requests to DesktopWindowGeometry for one window. The object does
 * not own the window: each call first checks that it still exists and otherwise finishes without
 * doing anything.
 */
#include "feature/parts/classroom/classroom_window_geometry.h"

#include <QPointer>

#include "embedder/window.h"
#include "feature/utils/desktop_window_geometry.h"

namespace app {
namespace {

class DesktopClassroomWindowGeometry final : public ClassroomWindowGeometry {
public:
    DesktopClassroomWindowGeometry(embedder::WindowEngine& window, Logger& logger) : window_(&window), logger_(&logger) {}

    QCoro::Task<QRectF> layoutClassroomWindows() override {
        // The members are copied into the coroutine's own frame, so nothing after a suspension has
        // to read them from this object.
        QPointer<embedder::WindowEngine> window = window_;
        Logger* logger = logger_;
        if (!window) co_return QRectF();
        co_return co_await DesktopWindowGeometry::layoutClassroomWindows(*window, *logger);
    }
    QCoro::Task<void> setMainWindowMinimumSize() override {
        QPointer<embedder::WindowEngine> window = window_;
        if (!window) co_return;
        co_await DesktopWindowGeometry::setMainWindowMinimumSize(*window);
    }
    QCoro::Task<void> restoreMainWindowDefaultSize() override {
        QPointer<embedder::WindowEngine> window = window_;
        if (!window) co_return;
        co_await DesktopWindowGeometry::restoreMainWindowDefaultSize(*window);
    }

private:
    // Becomes null by itself when the window is destroyed, which the checks above rely on.
    QPointer<embedder::WindowEngine> window_;
    // A plain pointer that does not notice the logger's end, so the logger has to outlive the
    // calls.
    Logger* logger_;
};

}  // namespace

std::shared_ptr<ClassroomWindowGeometry> makeDesktopClassroomWindowGeometry(embedder::WindowEngine& window,
                                                                            Logger& logger) {
    return std::make_shared<DesktopClassroomWindowGeometry>(window, logger);
}

}  // namespace app
