#pragma once
// What the running session does with the windows it is shown in: the coach's
// main window as a column beside the training window, the other roles' main
// window at least their minimum size, and the default size back.
#include <QRectF>
#include <memory>

#include <qcoro/qcorotask.h>

namespace embedder {
class WindowEngine;
}

namespace app {

class Logger;

class ClassroomWindowGeometry {
public:
    virtual ~ClassroomWindowGeometry() = default;

    // Lays the main window out as the coach's column; the training window's
    // bounds. An empty rectangle: nothing was laid out.
    virtual QCoro::Task<QRectF> layoutClassroomWindows() = 0;
    virtual QCoro::Task<void> setMainWindowMinimumSize() = 0;
    virtual QCoro::Task<void> restoreMainWindowDefaultSize() = 0;
};

// Over DesktopWindowGeometry on this window. The window may go first: the
// calls then do nothing (an empty rectangle). The logger must outlive the
// calls (the window's own).
std::shared_ptr<ClassroomWindowGeometry> makeDesktopClassroomWindowGeometry(embedder::WindowEngine& window,
                                                                            Logger& logger);

}  // namespace app
