#pragma once
// The controller of the prepare step's start hints
// (ClassroomPrepareStartView.qml) and the owner of the start sequence
// (start_sequence.h) of its view:
//  - at mount it looks the training's room up once (a found room's times
//    feed the clock card; no retry, nothing shown);
//  - the coach's trigger runs the whole sequence once entry is allowed (the
//    learner is a member, or the room was entered before), after each change
//    of the role, of both members being present, of entry being allowed or of
//    a trial's training being closed (a closed trial shows its message
//    instead);
//  - the other roles' trigger runs it once entry is allowed and the training
//    has started, after each change of those;
//  - "Start Training" (confirmManualStart) asks the coach to confirm, then
//    starts the training without entering the room; Retry (retry) runs the
//    sequence again (the coach's start-only attempt while entry is not
//    allowed, without the confirmation). A Retry that fails is logged and
//    toasted.
// One sequence runs at a time (`isStarting`); a trigger during it is skipped.
//
// QML reads showClockCard, showStartButton, isStarting, isTimedOut,
// showError and startError (in the current language), and the clock card's
// clockStartTime / clockEndTime (ms since the epoch, or undefined) and
// totalDurationMs.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <tuple>

#include "async/broadcast.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/prepare/start/start_sequence.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class StartSequenceController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool showStartButton READ showStartButton NOTIFY hintsChanged)
    Q_PROPERTY(bool showClockCard READ showClockCard NOTIFY hintsChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY hintsChanged)
    Q_PROPERTY(bool isTimedOut READ isTimedOut NOTIFY hintsChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY hintsChanged)
    Q_PROPERTY(QString startError READ startErrorText NOTIFY hintsChanged)
    Q_PROPERTY(QVariant clockStartTime READ clockStartTime NOTIFY hintsChanged)
    Q_PROPERTY(QVariant clockEndTime READ clockEndTime NOTIFY hintsChanged)
    Q_PROPERTY(double totalDurationMs READ totalDurationMs NOTIFY hintsChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit StartSequenceController(QObject* parent = nullptr);
    // Created in C++ (tests): mount() once the scope is set.
    explicit StartSequenceController(ViewServices services, QObject* parent = nullptr);
    ~StartSequenceController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    // The API client each attempt makes (default: the application API with
    // the session's token); set before mount.
    void setStartApi(ClassroomStartApiFactory makeApi) { makeApi_ = std::move(makeApi); }
    // The coach's confirmation (default: ClassroomStartConfirmDialog::show).
    void setConfirmStart(ConfirmStart confirm) { confirm_ = std::move(confirm); }

    bool isPresenter() const;
    bool isAudience() const;
    bool trialClosed() const;
    bool bothPresent() const;
    bool isAllowedToEnterRoom() const;
    bool isTrainingStarted() const;

    bool showStartButton() const;
    bool showClockCard() const;
    bool isStarting() const { return state_->isStarting; }
    bool isTimedOut() const { return state_->isTimedOut; }
    bool showError() const { return !state_->isStarting && state_->startError.has_value(); }
    const std::optional<StartMessage>& startError() const { return state_->startError; }
    QString startErrorText() const;
    QVariant clockStartTime() const;
    QVariant clockEndTime() const;
    double totalDurationMs() const;
    const StartSequenceState& sequenceState() const { return *state_; }

    // "Start Training": the confirmation, then the start-only attempt.
    Q_INVOKABLE void confirmManualStart();
    // Retry.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void scopeChanged();
    void hintsChanged();

private:
    std::function<void()> attach(ClassroomScope& scope);
    void presenterTrigger();
    void audienceTrigger();
    void holdersChanged();
    // What a task started now holds (the scope is set and mounted).
    std::shared_ptr<const StartRun> makeRun() const;
    void start(QCoro::Task<void> (*operation)(StartSequence::Run));
    const ClassroomImCubitState* imState() const;

    QPointer<ClassroomScope> scope_;
    std::shared_ptr<StartSequenceState> state_ = std::make_shared<StartSequenceState>();
    ClassroomStartApiFactory makeApi_;
    ConfirmStart confirm_;
    state::Subscription imChanges_;
    state::Subscription classroomChanges_;
    async::Subscription localeChanges_;
};

}  // namespace app
