/*
 * Takes a user from the waiting room into the ongoing step: finds or starts the training's room,
 * signs the user in, starts the media connection and switches the step. The public entry points
 * check the role and end in runStartWithRetry(), which repeats an attempt until it succeeds, stops
 * or runs out of tries. Progress is shared through StartSequenceState, whose changed() is called
 * after its fields are set. Failures travel as exceptions whose type decides whether the loop
 * repeats. Once the media connection has been started nothing is repeated, and that connection
 * runs on by itself in connectTrtc().
 */
#include "feature/parts/classroom/prepare/start/start_sequence.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/classroom_availability.h"
#include "feature/parts/classroom/classroom_enter_room_options.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {
namespace {

// Ends a sequence whose view has gone, at the await that noticed it.
struct SequenceStopped {};

// A failure after the room connection started: the attempt is not repeated
// (a second attempt would start a second connection).
struct FailedAfterEntryStarted {
    // The original error, kept so that the retry loop can log it and not this wrapper.
    std::exception_ptr error;
};

using Kind = StartMessage::Kind;

// Log forms of optional values and flags; an unset value prints as null, which tells it apart from
// 0 in the log.
std::string text(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }
std::string text(const std::optional<std::string>& value) { return value ? *value : "null"; }
std::string text(bool value) { return value ? "true" : "false"; }

// Called after an await, when the view may have gone. The exception must reach the retry loop as
// it is, so each try block around this call has a SequenceStopped handler ahead of its catch
// (...).
void requireView(const StartRun& run) {
    if (!run.view.alive()) throw SequenceStopped{};
}

// The pointer is for immediate use: the scope can go during an await, so callers ask again
// afterwards and do not keep it.
ClassroomImCubit* imOf(const StartRun& run) { return run.scope && run.scope->hasIm() ? &run.scope->im() : nullptr; }

ClassroomCubit* classroomOf(const QPointer<ClassroomScope>& scope) {
    return scope && scope->hasClassroom() ? &scope->classroom() : nullptr;
}

// Leaves userSig and privateMapKey unset. signAndEnter() fills them in, and initialRoomLookup()
// tells signed info from unsigned by userSig.
ClassroomRoomInfo roomInfoOf(const ClassroomParams& params, std::string roomId, std::optional<std::int64_t> startTime,
                             std::optional<std::int64_t> endTime) {
    ClassroomRoomInfo info;
    info.roomId = std::move(roomId);
    info.startTime = startTime;
    info.endTime = endTime;
    info.teacherId = params.teacherId;
    info.studentId = params.studentId;
    return info;
}

// For the room lookup a 404 is an ordinary answer, treated like an empty one: there is no room
// yet.
bool isNotFound(const http::HttpError& error) { return error.status() == 404; }

// Clears `isStarting` however the sequence ends (an escaping error, or its
// frame destroyed with the window's context).
class StartingGuard {
public:
    explicit StartingGuard(std::shared_ptr<StartSequenceState> state) : state_(std::move(state)) {}
    StartingGuard(const StartingGuard&) = delete;
    StartingGuard& operator=(const StartingGuard&) = delete;
    ~StartingGuard() {
        // The sequence clears the flag itself when it succeeds or gives up with an error, and then
        // this does nothing. It acts on the early returns after the view has gone, and listeners
        // still hear that the sequence ended.
        if (!state_->isStarting) return;
        state_->isStarting = false;
        state_->changed();
    }

private:
    std::shared_ptr<StartSequenceState> state_;
};

}  // namespace

// The teacher is the one presenter; every other role, the inspecting ones included, takes the
// audience path.
bool StartSequence::isPresenter(const ClassroomParams& params) { return params.userType == TavrinUserType::teacher; }

std::string StartSequence::role(const ClassroomParams& params) { return std::string(params.userType.name()); }

StartMessage StartSequence::defaultMessage(const ClassroomParams& params) {
    return StartMessage::of(isPresenter(params) ? Kind::startTrainingFailed : Kind::enterClassroomFailed);
}

bool StartSequence::trialClosed(const StartRun& run) {
    const ClassroomImCubit* im = imOf(run);
    // Without an IM holder, or while the flag is unset, the trial counts as open and the start
    // goes ahead.
    return run.params.isTrial && isPresenter(run.params) && im && im->state().state.isTrainingClosed.value_or(false);
}

bool StartSequence::isAllowedToEnterRoom(const StartRun& run) {
    const ClassroomImCubit* im = imOf(run);
    return im && im->state().isAllowedToEnterRoom();
}

// Microseconds to whole milliseconds, so 1500900 gives 1500. Used here for elapsed time only;
// comparisons with the training's schedule use serverNowMs().
std::int64_t StartSequence::wallMs(const StartRun& run) { return run.scheduler->clock().nowMicros() / 1000; }

void StartSequence::markTrainingStarted(const StartRun& run) {
    ClassroomImCubit* im = imOf(run);
    if (!im) return;
    // The error stops here because callers run this inside try blocks that would turn it into a
    // failed attempt, although the room exists by then.
    try {
        im->markTrainingStarted();
    } catch (...) {
        // The local state is set; the room hears of it with the next state it gets.
        run.logger->warning("Failed to sync the training start, continuing with local state.",
                            std::current_exception());
    }
}

void StartSequence::setRoomInfo(const StartRun& run, const ClassroomRoomInfo& roomInfo) {
    if (ClassroomCubit* classroom = classroomOf(run.scope)) classroom->setRoomInfo(roomInfo);
}

// Stores unsigned room info early, outside the retry loop, so a failure is logged and the user
// sees nothing. It gives way to a start sequence, whose info carries the signature.
QCoro::Task<void> StartSequence::initialRoomLookup(Run run) {
    Logger* logger = run->logger;
    try {
        std::shared_ptr<ClassroomStartApi> api = run->makeApi(run->params);
        auto lookup = api->getRtcRoom({run->params.bizId, run->params.appId});
        std::optional<TavrinApiGetRtcRoomResponseData> room = co_await std::move(lookup);
        if (!room) {
            logger->info("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start.");
            co_return;
        }
        // A sequence of this view stores its own (signed) room info.
        if (!run->view.alive() || run->state->sequenceBegun) co_return;
        // Looked up after the await, since the scope may have gone while the request ran.
        ClassroomCubit* classroom = classroomOf(run->scope);
        if (!classroom) co_return;
        const auto& stored = classroom->state().roomInfo;
        // Signed info may be there already even if this view began no sequence; overwriting it
        // would lose the signature.
        if (stored && stored->userSig) co_return;
        classroom->setRoomInfo(roomInfoOf(run->params, room->id, room->startTime, room->endTime));
    } catch (const http::HttpError& error) {
        if (isNotFound(error)) {
            logger->info("initial fetchRoomInfo: RTC room not created yet (404).");
        } else {
            logger->handle(std::current_exception(), {}, "initial fetchRoomInfo: failed to load the RTC room.");
        }
    } catch (...) {
        logger->handle(std::current_exception(), {}, "initial fetchRoomInfo: failed to load the RTC room.");
    }
}

// Entering and starting only differ in the attempt kind and the log texts. The texts are string
// literals, so the raw pointers stay valid for as long as the coroutine runs.
QCoro::Task<void> StartSequence::doPresenterEnter(Run run) {
    return doPresenter(std::move(run), Attempt::presenter, "doPresenterEnter",
                       "blocking entry because the trial training has already closed.");
}

QCoro::Task<void> StartSequence::doPresenterStartTrainingOnly(Run run) {
    return doPresenter(std::move(run), Attempt::presenterStartOnly, "doPresenterStartTrainingOnly",
                       "blocking start because the trial training has already closed.");
}

QCoro::Task<void> StartSequence::doPresenter(Run run, Attempt attempt, const char* name, const char* blocked) {
    const std::string who = role(run->params);
    if (!isPresenter(run->params)) {
        run->logger->warning(std::string(name) + ": called for non-presenter userType=" + who + ", skipping");
        co_return;
    }
    if (!run->view.alive()) co_return;
    // Checked before the loop so that a closed trial shows its message at once, with no retries
    // and without isStarting being set. Each attempt checks again, because the IM state can change
    // between tries.
    if (trialClosed(*run)) {
        run->logger->info(std::string(name) + ": " + blocked);
        run->state->startError = StartMessage::of(Kind::trialClosed);
        run->state->changed();
        co_return;
    }
    run->logger->info(std::string(name) + ": triggered (presenter), userType=" + who);
    co_await runStartWithRetry(run, attempt);
}

// The counterpart of doPresenter() for the other roles. It has no trial check, as trialClosed() is
// true for a presenter only.
QCoro::Task<void> StartSequence::doAudienceStart(Run run) {
    const std::string who = role(run->params);
    if (isPresenter(run->params)) {
        run->logger->warning("doAudienceStart: called for non-audience userType=" + who + ", skipping");
        co_return;
    }
    if (!run->view.alive()) co_return;
    run->logger->info("doAudienceStart: triggered (audience), userType=" + who);
    co_await runStartWithRetry(run, Attempt::audience);
}

QCoro::Task<void> StartSequence::confirmPresenterManualStart(Run run) {
    if (!isPresenter(run->params)) {
        run->logger->warning("confirmPresenterManualStart: called for non-presenter userType=" + role(run->params) +
                             ", skipping");
        co_return;
    }
    run->logger->info("confirmPresenterManualStart: showing the start training confirmation dialog.");
    // A failure to show the dialog is logged and goes no further; the start itself begins in
    // onConfirm.
    try {
        // Runs once the dialog has gone, possibly after the view: it holds the run only.
        std::function<QCoro::Task<void>()> onConfirm = [run] { return doPresenterStartTrainingOnly(run); };
        // The callback passes run on by value, so the task it starts has its own copy and does not
        // depend on the callback object staying alive.
        auto confirming = run->confirm(*run->dialogs, std::move(onConfirm));
        co_await std::move(confirming);
    } catch (...) {
        run->logger->debug("Failed to confirm the manual classroom start: " + Logger::describe(std::current_exception()) +
                           "\n" + currentStackTrace());
    }
}

QCoro::Task<void> StartSequence::retryStart(Run run) {
    run->logger->info("retryStart: manual retry triggered, userType=" + role(run->params));
    // A presenter who may enter goes through the full entry. One who may not, or whose IM holder
    // is missing, only starts the training and stays in the waiting room.
    if (!isPresenter(run->params)) {
        co_await doAudienceStart(run);
    } else if (isAllowedToEnterRoom(*run)) {
        co_await doPresenterEnter(run);
    } else {
        co_await doPresenterStartTrainingOnly(run);
    }
}

QCoro::Task<void> StartSequence::handleRetryStart(Run run) {
    std::exception_ptr failure;
    // The retry loop handles the failures of its attempts and shows them through startError, so
    // what arrives here is an error from outside an attempt.
    try {
        co_await retryStart(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    run->logger->debug("Failed to retry classroom start: " + Logger::describe(failure) + "\n" + currentStackTrace());
    // The toast needs the view, and its text needs the scope's language; with either gone the log
    // line is all that remains.
    if (!run->view.alive() || !run->scope) co_return;
    const Translations& texts = run->scope->locale().t();
    run->view.toast().error(isPresenter(run->params) ? texts.classroom_prepare.start.retryStartFailed()
                                                     : texts.classroom_prepare.start.retryEnterFailed());
}

QCoro::Task<void> StartSequence::runStartWithRetry(Run run, Attempt attempt) {
    StartSequenceState& state = *run->state;
    Logger* logger = run->logger;
    // One sequence at a time for this state, whichever entry point began it. No await lies between
    // this test and setting the flag, so two calls on the window's thread cannot both pass.
    if (state.isStarting) {
        logger->info("runStartWithRetry: already doing start, skipping");
        co_return;
    }
    // Drops the message of an earlier run, so it is not shown while the new one is trying.
    state.startError.reset();
    state.isStarting = true;
    // Unlike isStarting this is not cleared at the end, so an initial lookup that answers late
    // still finds it set and keeps its result to itself.
    state.sequenceBegun = true;
    // Created only after the early return above: a guard in a skipped call would clear the flag of
    // the sequence that is running.
    StartingGuard guard(run->state);
    state.changed();
    // Taken once for all attempts, so time spent on failed tries and pauses counts towards the
    // minimum transition.
    const std::int64_t t0 = wallMs(*run);
    logger->info("Starting classroom training with automatic retries.");

    // Holds the message of the latest failure. A server text from one attempt is replaced when the
    // next fails in another way.
    StartMessage last = defaultMessage(run->params);
    for (int n = 1; n <= kAttempts; ++n) {
        bool succeeded = false;
        try {
            co_await runAttempt(run, attempt, t0);
            succeeded = true;
        } catch (const SequenceStopped&) {
            // No error is stored, as there is no view to show it; the guard clears isStarting.
            co_return;
        } catch (const FailedAfterEntryStarted& e) {
            logger->handle(e.error, {},
                           "Failed to retry starting classroom training. " + std::to_string(n) + " / " +
                               std::to_string(kAttempts));
            // The error is set and the flag cleared before changed(), so listeners see both at
            // once.
            state.startError = defaultMessage(run->params);
            state.isStarting = false;
            state.changed();
            co_return;
        } catch (const ClassroomStartException& e) {
            // An expected failure with its own message, so it is logged at info level; unexpected
            // errors go to the logger's error handling below.
            last = e.message();
            logger->info("runStartWithRetry: attempt " + std::to_string(n) + "/" + std::to_string(kAttempts) +
                         " failed with _ClassroomStartException: " + e.msg());
        } catch (...) {
            logger->handle(std::current_exception(), {},
                           "Failed to retry starting classroom training. " + std::to_string(n) + " / " +
                               std::to_string(kAttempts));
            last = defaultMessage(run->params);
        }
        // A normal return also covers a training window that has ended: the attempt stops without
        // entering, the loop does not repeat it, and isTimedOut carries the result.
        if (succeeded) {
            logger->info("Completed classroom training with automatic retries successfully.");
            state.isStarting = false;
            state.changed();
            co_return;
        }
        // No pause follows the last attempt, so three attempts, for example, would have two pauses
        // between them.
        if (n == kAttempts) break;
        co_await async::sleep(*run->scheduler, kRetryPause);
        // The view can go during the pause; leaving here lets the guard end the sequence.
        if (!run->view.alive()) co_return;
    }
    state.startError = last;
    logger->info("Stopping classroom training retries after reaching the retry limit.");
    state.isStarting = false;
    state.changed();
}

QCoro::Task<void> StartSequence::runAttempt(Run run, Attempt attempt, std::int64_t t0) {
    switch (attempt) {
        case Attempt::presenter: return attemptPresenterStart(std::move(run), t0, false);
        // The last argument is isManual: true stores the room info and returns before signing and
        // entry.
        case Attempt::presenterStartOnly: return attemptPresenterStart(std::move(run), t0, true);
        case Attempt::audience: return attemptAudienceStart(std::move(run), t0);
    }
    throw std::logic_error("Unknown start attempt.");
}

QCoro::Task<void> StartSequence::attemptPresenterStart(Run run, std::int64_t t0, bool isManual) {
    Logger* logger = run->logger;
    const ClassroomParams& params = run->params;
    if (!isPresenter(params)) {
        logger->warning("attemptPresenterStart: called for non-presenter userType=" + role(params) + ", skipping");
        co_return;
    }
    // Counts as a failed attempt like others: the loop tries again, and this message is shown if
    // the last try ends the same way.
    if (trialClosed(*run)) {
        logger->info("attemptPresenterStart: blocking entry because the trial training has already closed.");
        throw ClassroomStartException(StartMessage::of(Kind::trialClosed));
    }
    std::shared_ptr<ClassroomStartApi> api = run->makeApi(params);
    logger->info("Starting classroom training for the presenter. appId=" + params.appId + ", bizId=" + params.bizId +
                 ", userId=" + params.userId);
    // Every attempt looks the room up afresh. If an earlier attempt started the training and then
    // failed at the signature, the room found here keeps startTraining() from being called again.
    auto lookup = lookUpRoom(run, api, kPresenterAttempt);
    FoundRoom room = co_await std::move(lookup);

    // Empty both when the API answered with no room and when it answered 404.
    if (!room.roomId) {
        logger->info("attemptPresenterStart: roomId is null, calling startTraining API, bizId=" + params.bizId);
        logger->info("Starting the training session from the API.");
        try {
            auto starting = api->startTraining();
            TavrinApiStartTrainingResponseData started = co_await std::move(starting);
            requireView(*run);
            room.roomId = started.roomId;
            // Without a start time in the answer the server's current time stands in, so the
            // end-time check still has a start to work from.
            room.startTime = started.startTime ? *started.startTime : run->serverNowMs();
            logger->info("attemptPresenterStart: startTraining returned roomId=" + *room.roomId +
                         ", trainingStartTime=" + text(room.startTime));
            markTrainingStarted(*run);
            logger->info("Started the training session from the API successfully.");
        } catch (const SequenceStopped&) {
            throw;
        } catch (...) {
            logger->handle(std::current_exception(), {}, "Failed to start the classroom training session.");
            // True lets the server's own explanation reach the user, for example the "msg" of a
            // 4xx answer.
            throw ClassroomStartException(messageOf(std::current_exception(), defaultMessage(params), true));
        }
    }

    ClassroomRoomInfo roomInfo = roomInfoOf(params, *room.roomId, room.startTime, room.endTime);
    // The info is stored without a signature, and neither the end-time check nor the media
    // connection runs.
    if (isManual) {
        logger->info("attemptPresenterStart: start training only, skipping room entry.");
        setRoomInfo(*run, roomInfo);
        co_return;
    }
    co_await signAndEnter(run, api, std::move(roomInfo), t0, kPresenterAttempt);
}

QCoro::Task<void> StartSequence::attemptAudienceStart(Run run, std::int64_t t0) {
    Logger* logger = run->logger;
    const ClassroomParams& params = run->params;
    const std::string who = role(params);
    if (isPresenter(params)) {
        logger->warning("attemptAudienceStart: called for non-audience userType=" + who + ", skipping");
        co_return;
    }
    std::shared_ptr<ClassroomStartApi> api = run->makeApi(params);
    logger->info("Starting classroom training for the audience role. appId=" + params.appId +
                 ", bizId=" + params.bizId + ", userId=" + params.userId + ", userType=" + who);
    auto lookup = lookUpRoom(run, api, kAudienceAttempt);
    FoundRoom room = co_await std::move(lookup);
    // These roles cannot start the training themselves. The exception makes the retry loop ask
    // again after its pause, so the loop also serves as a short wait for the teacher.
    if (!room.roomId) {
        logger->info("attemptAudienceStart: roomId is null, waiting for the teacher to start the training session.");
        throw ClassroomStartException(StartMessage::of(Kind::trainingNotStarted));
    }
    ClassroomRoomInfo info = roomInfoOf(params, *room.roomId, room.startTime, room.endTime);
    co_await signAndEnter(run, api, std::move(info), t0, kAudienceAttempt);
}

StartMessage StartSequence::messageOf(std::exception_ptr error, const StartMessage& fallback, bool useServerText) {
    if (!useServerText) return fallback;
    // Rethrown to find out its type. An HTTP failure with a usable "msg" gives that text; one
    // without it, and any other error, gives the fallback.
    try {
        std::rethrow_exception(error);
    } catch (const http::HttpError& e) {
        if (std::optional<std::string> msg = serverMessageOf(e)) return StartMessage::server(*msg);
    } catch (...) {
    }
    return fallback;
}

// Returns an empty FoundRoom when there is no room yet and throws ClassroomStartException for
// other failures, so callers only test roomId.
QCoro::Task<StartSequence::FoundRoom> StartSequence::lookUpRoom(Run run, std::shared_ptr<ClassroomStartApi> api,
                                                                AttemptKind kind) {
    Logger* logger = run->logger;
    const ClassroomParams& params = run->params;
    const std::string name = kind.name;
    logger->info(name + ": fetching RTC room, appId=" + params.appId + ", bizId=" + params.bizId);
    FoundRoom found;
    try {
        auto lookup = api->getRtcRoom({params.bizId, params.appId});
        std::optional<TavrinApiGetRtcRoomResponseData> room = co_await std::move(lookup);
        requireView(*run);
        if (room) {
            found = {room->id, room->startTime, room->endTime};
            logger->info(name + ": RTC room found, roomId=" + room->id + ", trainingStartTime=" +
                         text(room->startTime) + ", trainingEndTime=" + text(room->endTime));
            // An existing room is taken as proof that the training has started, whoever started
            // it.
            markTrainingStarted(*run);
        } else {
            logger->info(name + ": getRtcRoom returned null (room does not exist)");
        }
    } catch (const SequenceStopped&) {
        throw;
    } catch (const http::HttpError& error) {
        if (!isNotFound(error)) {
            logger->handle(std::current_exception(), {}, "Failed to load the classroom RTC room.");
            // The attempt kind decides whether the server's text may replace the role's default
            // message.
            throw ClassroomStartException(
                messageOf(std::current_exception(), defaultMessage(params), kind.usesServerText));
        }
        logger->info(name + ": getRtcRoom returned 404 (room not created yet)");
    } catch (...) {
        logger->handle(std::current_exception(), {}, "Failed to load the classroom RTC room.");
        throw ClassroomStartException(defaultMessage(params));
    }
    co_return found;
}

QCoro::Task<void> StartSequence::signAndEnter(Run run, std::shared_ptr<ClassroomStartApi> api,
                                              ClassroomRoomInfo roomInfo, std::int64_t t0, AttemptKind kind) {
    Logger* logger = run->logger;
    const std::string name = kind.name;
    // The signature, the stored room info and the end-time check are one
    // unit; what follows starts the room connection and is not retried.
    bool exceeded = false;
    try {
        logger->info(name + ": generating TRTC userSig, roomId=" + roomInfo.roomId + ", userId=" + run->params.userId);
        auto signing = api->generateTrtcUserSig();
        TavrinApiGenerateTrtcUserSigResponseData signature = co_await std::move(signing);
        // Checked before the signed info is stored, so a sequence whose view has gone does not
        // write to the classroom.
        requireView(*run);
        logger->info(name + ": userSig, privateMapKey generated");
        roomInfo.userSig = signature.userSig;
        roomInfo.privateMapKey = signature.privateMapKey;
        // Stored with the signature before the end-time check, so the signed info is there even
        // when the window turns out to be over.
        setRoomInfo(*run, roomInfo);
        logger->info(name + ": set roomInfo, going to check exceed end time");
        exceeded = checkIsTrainingExceedScheduledEndTime(*run, roomInfo);
    } catch (const SequenceStopped&) {
        throw;
    } catch (...) {
        logger->handle(std::current_exception(), {}, "Failed to generate the TRTC user signature.");
        // An error in this unit becomes the role's default message, and the attempt can be
        // repeated, since no connection has been started yet.
        throw ClassroomStartException(defaultMessage(run->params));
    }
    // Returns and does not throw: trying again would not bring the window back.
    if (exceeded) {
        logger->info("Stopping the classroom start because the scheduled training window has ended.");
        co_return;
    }

    logger->info(name + ": waiting for minimum transition delay, elapsed=" + std::to_string(wallMs(*run) - t0) +
                 "ms");
    co_await waitMinimumTransition(run, t0);
    // The last point at which a vanished view stops the sequence with no media connection begun.
    requireView(*run);
    logger->info(name + ": connecting to TRTC and going to ongoing step");
    // Starts the connection without waiting for it; the step changes while connectTrtc() is still
    // at work.
    startRoomConnection(*run, roomInfo);
    try {
        // Null when this attempt kind does not mark entry or the scope has no IM holder; the
        // marking is then skipped.
        if (ClassroomImCubit* im = kind.marksRoomEntered ? imOf(*run) : nullptr) {
            try {
                im->markDidEnterRoom();
            } catch (...) {
                logger->info(name + ": failed to sync didEnterRoom, continuing with local state.",
                                std::current_exception(), currentStackTrace());
            }
        }
        // The wait for fresh flags comes before the step changes and is limited in time; its
        // failures do not reach this try block.
        co_await refreshFlagsBounded(run);
        requireView(*run);
        // The step's view (and its controller) may be destroyed inside this call.
        if (ClassroomCubit* classroom = classroomOf(run->scope)) classroom->gotoStep(ClassroomStep::ongoing);
    } catch (const SequenceStopped&) {
        throw;
    } catch (...) {
        // The wrapper tells the loop to give up and show the default message instead of running
        // the attempt again.
        throw FailedAfterEntryStarted{std::current_exception()};
    }
}

bool StartSequence::checkIsTrainingExceedScheduledEndTime(const StartRun& run, const ClassroomRoomInfo& roomInfo) {
    const ClassroomParams& params = run.params;
    const std::int64_t now = run.serverNowMs();
    const ClassroomImCubit* im = imOf(run);
    // No extension is counted when there is no IM holder or none has been set.
    const std::int64_t extra = im ? im->state().state.extraDuration.value_or(0) : 0;
    const std::optional<std::int64_t> latestEnd = getClassroomLatestAvailableEndTime(params, extra, roomInfo.startTime);
    // Reaching the end exactly counts as exceeded: with an end of 1000, a now of 999 passes and
    // 1000 does not. With no known end the result is false.
    const bool exceeded = latestEnd && now >= *latestEnd;
    StartSequenceState& state = *run.state;
    // The flag lives in the shared state, so the event is sent at most once however many attempts
    // get here. It is set even when there is no tracker.
    if (exceeded && !state.exceededReported) {
        state.exceededReported = true;
        if (run.track) {
            // Reading *latestEnd below is valid because exceeded is true only when it has a value.
            SlsLog event;
            event.event = kExceededEvent;
            event.extra = {{"bizId", params.bizId},
                           {"userType", role(params)},
                           {"stage", "prepare"},
                           {"latestEndTime", *latestEnd}};
            run.track(std::move(event));
        }
    }
    run.logger->info("checkIsTrainingExceedScheduledEndTime: now=" + std::to_string(now) +
                     ", trainingStartTime=" + text(roomInfo.startTime) +
                     ", trainingDuration=" + std::to_string(params.duration) + "min, extraDuration=" +
                     std::to_string(extra) + "s, isTrial=" + text(params.isTrial) +
                     ", latestEndTime=" + text(latestEnd) + ", isExceeded=" + text(exceeded));
    // Announced on the first detection only; nothing in this sequence sets it back.
    if (exceeded && !state.isTimedOut) {
        state.isTimedOut = true;
        state.changed();
    }
    return exceeded;
}

QCoro::Task<void> StartSequence::waitMinimumTransition(Run run, std::int64_t t0) {
    const std::int64_t elapsed = wallMs(*run) - t0;
    // If 400 ms have passed since t0, the rest is kMinimumTransition less 400. After slow answers
    // or retries it is zero or negative, and there is no wait.
    const std::int64_t rest = kMinimumTransition.count() - elapsed;
    if (rest > 0) co_await async::sleep(*run->scheduler, std::chrono::milliseconds(rest));
}

QCoro::Task<void> StartSequence::refreshFlagsBounded(Run run) {
    if (!run->refreshFlags) co_return;
    // Stale flags must not keep the user out, so both a timeout and a failed refresh are logged
    // and the entry continues.
    try {
        auto refresh = async::withTimeout(*run->scheduler, run->refreshFlags(), kFlagRefreshLimit);
        co_await std::move(refresh);
    } catch (const async::TimeoutError&) {
        run->logger->warning("Timeout occurred while refreshing GrowthBook before entering the classroom.");
    } catch (...) {
        run->logger->handle(std::current_exception(), {},
                            "Failed to refresh GrowthBook before entering the classroom ongoing step.");
    }
}

void StartSequence::startRoomConnection(const StartRun& run, const ClassroomRoomInfo& roomInfo) {
    ClassroomScope* scope = run.scope;
    // The task belongs to the window's context, not to the view, because the step change that
    // follows may destroy the view while the connection is still being made.
    const async::Context* context = run.view.services().context();
    if (!scope || !context) return;
    // Weak, so that a pending connection does not keep the media holder alive after its scope.
    std::weak_ptr<ClassroomTrtcCubit> trtc = scope->trtc().weak_from_this();
    SettingsCubit* settings = scope->windowServices().settings;
    // A copy of the settings at this moment; later changes do not reach the connection. Without a
    // settings holder the defaults are used.
    SettingsCubitState current = settings ? settings->state() : SettingsCubitState{};
    // The lambda captures locals by reference, which relies on spawn() calling it before this
    // function returns. connectTrtc() takes its parameters by value and keeps them in its own
    // frame.
    async::spawn(*context, [&] {
        return connectTrtc(std::move(trtc), run.scope, run.logger, run.params, roomInfo, std::move(current));
    });
}

// Runs apart from the start sequence, so a failure here ends in the log and neither triggers a
// retry nor sets startError.
QCoro::Task<void> StartSequence::connectTrtc(std::weak_ptr<ClassroomTrtcCubit> trtc, QPointer<ClassroomScope> scope,
                                             Logger* logger, ClassroomParams params, ClassroomRoomInfo roomInfo,
                                             SettingsCubitState settings) {
    // The holder for starting one call; the call's task is awaited without
    // keeping the holder (its close ends what it runs).
    const auto holder = [&trtc]() -> std::shared_ptr<ClassroomTrtcCubit> {
        // Locked afresh for each step, so a holder closed between two awaits ends the task through
        // the handler below.
        std::shared_ptr<ClassroomTrtcCubit> media = trtc.lock();
        if (!media) throw std::runtime_error("The media room holder has closed.");
        return media;
    };
    try {
        logger->info("connectTrtc: entering TRTC room, roomId=" + roomInfo.roomId + ", userId=" + params.userId);
        const std::optional<std::string> mic = settings.microphoneDeviceId();
        const std::optional<std::string> camera = settings.cameraDeviceId();
        const std::optional<std::string> speaker = settings.speakerDeviceId();
        logger->info("connectTrtc: updating preferred device IDs, mic=" + text(mic) + ", camera=" + text(camera) +
                     ", speaker=" + text(speaker));
        // The argument order is camera, microphone, speaker, unlike the order in which they are
        // read and logged above. The choice is handed over before initialize() and enterRoom().
        QCoro::Task<void> updating = holder()->updatePreferredDeviceIds(camera, mic, speaker);
        co_await std::move(updating);
        logger->info("connectTrtc: initializing TRTC SDK");
        QCoro::Task<void> initializing = holder()->initialize();
        co_await std::move(initializing);
        const bool virtualBackground = settings.isVirtualBackgroundEnabled();
        logger->info("connectTrtc: entering room with virtualBackgroundEnabled=" + text(virtualBackground));
        // Needs the signed room info, which is why signAndEnter() starts the connection only after
        // the signature is in place.
        ClassroomTrtcEnterRoomOptions options = makeClassroomEnterRoomOptions(params, roomInfo, settings);
        QCoro::Task<void> entering = holder()->enterRoom(std::move(options));
        co_await std::move(entering);
        // Reached only after enterRoom() has completed. The scope may have gone meanwhile, and
        // then there is no classroom to mark.
        if (ClassroomCubit* classroom = classroomOf(scope)) classroom->markRoomEntered();
        logger->info("connectTrtc: successfully entered TRTC room");
    } catch (...) {
        logger->handle(std::current_exception(), currentStackTrace(), "Failed to enter the TRTC room.");
    }
}

}  // namespace app
