#pragma once
// The invisible timer layer of the running session
// (ClassroomOngoingTimerView.qml). All times are the server's.
//
//  - The start toast: a learner is told once per mount, as soon as the
//    training's start is known, how many whole minutes it has run and how
//    many of the session's minutes remain (each at least 0).
//  - The end watch: every second (the first a second after mount, on the
//    window's scheduler) the latest allowed end of the session
//    (getClassroomLatestAvailableEndTime with the shared extra time) is
//    compared with now, in whole seconds truncated toward zero:
//      below 1     the overrun: the remote-log event
//                  "classroom_training_exceeded" and the "Session Timed
//                  Out" dialog, whose button leaves the classroom;
//      1 to 300    the "Session Ending Soon" dialog, whose button only
//                  closes it;
//      above       nothing.
//    Each is shown once per end value: more extra time moves the end and
//    arms both again. Without a start nothing happens. The dialogs are the
//    window's and are not waited for; they stay open after an unmount.
//
// What it remembers (the toast shown, the last ends warned of and overrun)
// lives as long as the view. All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "feature/components/view_controller.h"
#include "feature/components/view_ticker.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class EndOfTrainingWatcher : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    // Whole seconds at or below which the session's end is near.
    static constexpr std::int64_t kWarningSeconds = 300;
    static constexpr const char* kExceededEvent = "classroom_training_exceeded";

    // Created by QML: the window's services come from its engine.
    explicit EndOfTrainingWatcher(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit EndOfTrainingWatcher(ViewServices services, QObject* parent = nullptr);
    ~EndOfTrainingWatcher() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

Q_SIGNALS:
    void scopeChanged();

private:
    std::optional<std::int64_t> startTime() const;
    void showStartToast();
    void tick();
    void showExceeded(std::int64_t end);
    void showWarning();

    QPointer<ClassroomScope> scope_;
    state::Subscription classroomChanges_;
    ViewTicker ticker_;
    bool startToastShown_ = false;
    std::optional<std::int64_t> lastExceededEndTime_;
    std::optional<std::int64_t> lastWarnedEndTime_;
};

}  // namespace app
