#pragma once
// The start sequence of the classroom's prepare step, apart from its view:
// it looks the training's room up (the coach starts the training when there
// is none), fetches the media user signature, stores the room info, refuses
// entry after the scheduled end, waits out a minimum transition of 2 s from
// the sequence's start, starts entering the media room (not awaited),
// marks the room entered (coach), refreshes the feature flags (at most 1 s)
// and moves the session to `ongoing`. Three attempts, 1 s apart; the user
// sees only the last attempt's message.
//
// The step's view may go in the middle of it (the step change itself
// destroys it): every function here holds a StartRun, never the view. A
// sequence whose view has gone stops at its next await (no further API call,
// room connection or step change); what it had to log by then is logged.
// The room connection, once started, holds the media holder weakly, the
// scope by QPointer and the logger, and ends on its own.
//
// All on the window's thread.
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/sls/sls_log.h"
#include "feature/components/view_controller.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/prepare/start/classroom_start_api.h"
#include "feature/parts/classroom/prepare/start/classroom_start_exception.h"

namespace app {

class ClassroomScope;
class ClassroomTrtcCubit;
class DialogService;
class Logger;

// The view's state of the sequence, shared with the tasks it starts (they
// may outlive the view).
struct StartSequenceState {
    bool isStarting = false;                // a sequence runs: the single-flight guard
    std::optional<StartMessage> startError;  // shown under the hints once a sequence gave up
    bool isTimedOut = false;                // the training window has ended; stays true
    bool exceededReported = false;          // "classroom_training_exceeded" was sent by this view
    bool sequenceBegun = false;             // a sequence started in this view (the initial lookup stops storing)
    // The view's notice of a change; cleared when the view goes.
    std::function<void()> onChange;

    void changed() const {
        if (onChange) onChange();
    }
};

// The coach's confirmation of a start-only attempt (ClassroomStartConfirmDialog::show).
using ConfirmStart =
    std::function<QCoro::Task<std::optional<bool>>(DialogService&, std::function<QCoro::Task<void>()> onConfirm)>;

// What one trigger of the view hands its tasks: values and weak references only.
struct StartRun {
    ViewHandle view;
    std::shared_ptr<StartSequenceState> state;
    QPointer<ClassroomScope> scope;
    Logger* logger = nullptr;              // the window's
    async::Scheduler* scheduler = nullptr;  // the window's: pauses, limits and the wall clock
    DialogService* dialogs = nullptr;       // the window's
    ClassroomParams params;
    ClassroomStartApiFactory makeApi;
    ConfirmStart confirm;
    std::function<void(SlsLog)> track;             // null: nothing sent
    std::function<QCoro::Task<void>()> refreshFlags;  // null: skipped
    std::function<std::int64_t()> serverNowMs;
};

class StartSequence {
public:
    using Run = std::shared_ptr<const StartRun>;

    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryPause{1000};
    static constexpr std::chrono::milliseconds kMinimumTransition{2000};
    static constexpr std::chrono::milliseconds kFlagRefreshLimit{1000};
    static constexpr const char* kExceededEvent = "classroom_training_exceeded";

    static bool isPresenter(const ClassroomParams& params);
    // The role's name in log lines ("teacher").
    static std::string role(const ClassroomParams& params);
    // The role's message when an attempt failed otherwise.
    static StartMessage defaultMessage(const ClassroomParams& params);
    // A trial coach whose training the shared room state says is closed.
    static bool trialClosed(const StartRun& run);
    static bool isAllowedToEnterRoom(const StartRun& run);

    // The view's operations.
    static QCoro::Task<void> initialRoomLookup(Run run);
    static QCoro::Task<void> doPresenterEnter(Run run);
    static QCoro::Task<void> doPresenterStartTrainingOnly(Run run);
    static QCoro::Task<void> doAudienceStart(Run run);
    static QCoro::Task<void> confirmPresenterManualStart(Run run);
    static QCoro::Task<void> retryStart(Run run);
    // The Retry button: retryStart, its failure logged and toasted.
    static QCoro::Task<void> handleRetryStart(Run run);

    enum class Attempt { presenter, presenterStartOnly, audience };
    static QCoro::Task<void> runStartWithRetry(Run run, Attempt attempt);
    static QCoro::Task<void> attemptPresenterStart(Run run, std::int64_t t0, bool isManual);
    static QCoro::Task<void> attemptAudienceStart(Run run, std::int64_t t0);

    // Whether the training window is over (sends the event once per view).
    static bool checkIsTrainingExceedScheduledEndTime(const StartRun& run, const ClassroomRoomInfo& roomInfo);

    // The room connection: started, never awaited; reports its failure only in the log.
    static QCoro::Task<void> connectTrtc(std::weak_ptr<ClassroomTrtcCubit> trtc, QPointer<ClassroomScope> scope,
                                         Logger* logger, ClassroomParams params, ClassroomRoomInfo roomInfo,
                                         SettingsCubitState settings);

private:
    // How the two attempts differ in their shared steps.
    struct AttemptKind {
        const char* name;       // the log lines' prefix
        bool usesServerText;    // a rejected lookup shows the server's "msg"
        bool marksRoomEntered;  // the shared room state hears of the entry
    };
    static constexpr AttemptKind kPresenterAttempt{"attemptPresenterStart", true, true};
    static constexpr AttemptKind kAudienceAttempt{"attemptAudienceStart", false, false};
    struct FoundRoom {
        std::optional<std::string> roomId;  // none: no room yet
        std::optional<std::int64_t> startTime;
        std::optional<std::int64_t> endTime;
    };

    static QCoro::Task<void> runAttempt(Run run, Attempt attempt, std::int64_t t0);
    // The coach's two entries: `name` and `blocked` are their log texts.
    static QCoro::Task<void> doPresenter(Run run, Attempt attempt, const char* name, const char* blocked);
    static QCoro::Task<FoundRoom> lookUpRoom(Run run, std::shared_ptr<ClassroomStartApi> api, AttemptKind kind);
    // The signature, the end-time check, the transition and the entry.
    static QCoro::Task<void> signAndEnter(Run run, std::shared_ptr<ClassroomStartApi> api, ClassroomRoomInfo roomInfo,
                                          std::int64_t t0, AttemptKind kind);
    // The server's text of an HTTP failure below status 500 when the role
    // shows it, else the fallback.
    static StartMessage messageOf(std::exception_ptr error, const StartMessage& fallback, bool useServerText);
    static QCoro::Task<void> waitMinimumTransition(Run run, std::int64_t t0);
    static QCoro::Task<void> refreshFlagsBounded(Run run);
    static void startRoomConnection(const StartRun& run, const ClassroomRoomInfo& roomInfo);
    static void markTrainingStarted(const StartRun& run);
    static void setRoomInfo(const StartRun& run, const ClassroomRoomInfo& roomInfo);
    static std::int64_t wallMs(const StartRun& run);
};

}  // namespace app
