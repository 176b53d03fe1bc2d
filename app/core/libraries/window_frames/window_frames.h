#pragma once
// The frames of a window: whether the window is preparing a frame right now,
// and work that waits for the end of a frame.
//
// A frame's end is the moment the window's own thread has prepared the frame
// and handed the scene over for drawing. Changes that a frame in preparation
// must not see (the toast stack's rows, an overlay's contents) wait for it;
// `nextFrame` lets a task wait until what it changed has been taken into a
// frame.
//
// One per window, on the window's runtime. Production follows the window's
// QQuickWindow; tests drive frames on virtual time (testsupport/virtual_frames.h).
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace app {

class WindowFrames {
public:
    virtual ~WindowFrames() = default;
    // True while the window is in the middle of preparing a frame.
    virtual bool building() const = 0;
    // Runs fn once, at the end of the frame being prepared now; when none is,
    // at the end of the window's next frame, which it asks for. fn runs inside
    // the asynchronous context current at this call, and not at all once that
    // context has ended. Never runs fn inside this call.
    virtual void afterFrame(std::function<void()> fn) = 0;
};

// Completes at the end of the window's next frame (of the current one while a
// frame is being prepared). Like every wait of the window it resumes inside
// the context it was awaited in, and never once that context has ended. A
// window that draws no frames (hidden, minimised) keeps it waiting.
QCoro::Task<void> nextFrame(WindowFrames& frames);

// The frames of a Qt Quick window. A frame is being prepared from the
// window's afterAnimating (on the window's thread, ahead of polishing and the
// scene's synchronisation) until the window's thread returns to its event
// loop; waiting work runs then.
class QuickWindowFrames final : public QObject, public WindowFrames {
    Q_OBJECT
public:
    explicit QuickWindowFrames(QQuickWindow& window);
    ~QuickWindowFrames() override;

    bool building() const override { return building_; }
    void afterFrame(std::function<void()> fn) override;

private:
    void frameStarted();
    void frameEnded();

    QPointer<QQuickWindow> window_;
    bool building_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace app
