#pragma once
// The controller of the classroom frame (ClassroomLayout.qml): the header
// above every step and above the error view.
//
// QML sets `scope` (the classroom screen's, or the error view's) and reads:
//     networkQuality  "good", "unstable", "bad", "down" or "unknown" from the
//                     header's holder; "" while none is known (no indicator)
//     elapsed         the training clock ("01:05:09", formatHeaderElapsed);
//                     "" while the training start time is unknown (no clock)
// and calls leave() when Leave is clicked.
//
// The clock: whenever the header's training start time changes (and at
// mount), `now` is read from the server clock and then again every second,
// on the window's scheduler; the timer stops at the next change and at
// unmount.
//
// The leave handler asks first (ConfirmDialog: "Leave the Focus Practice
// Pod?" with a red Leave and Cancel) and returns once the dialog has been
// requested. On Leave the scope leaves the classroom; when that fails it is
// logged at debug level ("Failed to leave classroom: " + error + "\n" +
// stack) and, while the frame is still mounted, an error toast says so. A
// handler that cannot ask is logged ("Failed to open leave dialog: " ...)
// and toasted the same way with its own text.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "feature/components/view_controller.h"
#include "feature/components/view_ticker.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class ClassroomLayoutController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomFrameScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString networkQuality READ networkQuality NOTIFY headerChanged)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)

public:
    // The confirming button of the leave dialog.
    static constexpr std::uint32_t kLeaveConfirmColor = 0xFFC74C4C;
    static constexpr std::int64_t kClockPeriodMs = 1000;

    // Created by QML: the services installed on its engine.
    explicit ClassroomLayoutController(QObject* parent = nullptr);
    // Created in C++ (tests): its window's services; mount() when complete.
    explicit ClassroomLayoutController(ViewServices services, QObject* parent = nullptr);
    ~ClassroomLayoutController() override;

    ClassroomFrameScope* scope() const { return scope_; }
    void setScope(ClassroomFrameScope* scope);

    QString networkQuality() const { return networkQuality_; }
    QString elapsed() const { return elapsed_.value_or(QString()); }

    // Leave's click: the leave handler; a failure to ask is logged and toasted.
    Q_INVOKABLE void leave();
    // The leave handler: asks for the confirmation and returns once asked.
    // Throws std::logic_error without a scope or once the window closed.
    void requestLeave();

Q_SIGNALS:
    void scopeChanged();
    void headerChanged();
    void elapsedChanged();

private:
    void init();
    void showHeader();
    void tick();

    QPointer<ClassroomFrameScope> scope_;
    state::Subscription headerSub_;
    QString networkQuality_;
    // The start time the clock follows (known after the first read).
    bool clockKnown_ = false;
    std::optional<std::int64_t> startMs_;
    std::optional<QString> elapsed_;
    ViewTicker clock_;
};

}  // namespace app
