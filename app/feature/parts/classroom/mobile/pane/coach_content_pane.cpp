/*
 * Decides what covers the training web app and answers the events the web app raises. The working
 * data sits in one shared State; stored callbacks and waiting coroutines reach it through weak
 * pointers, so they do not keep a destroyed pane's state alive. trainingParams() turns web app
 * events into Port calls, finish requests wait in State::pending until answerPending() settles
 * them, and size reports pass through a timer into resizeWith(). Finish requests and debounced
 * sizes are handled only between mount() and unmount().
 */
#include "coach_content_pane.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/parts/classroom/classroom_training_app_size.h"

namespace app {

const char* coachPaneOverlayName(CoachPaneOverlay overlay) {
    switch (overlay) {
    case CoachPaneOverlay::none: return "none";
    case CoachPaneOverlay::sharePrompt: return "sharePrompt";
    case CoachPaneOverlay::remoteShare: return "remoteShare";
    case CoachPaneOverlay::memberLeft: return "memberLeft";
    case CoachPaneOverlay::memberLeftScrim: return "memberLeftScrim";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new enumerator is left out.
    return "none";
}

CoachPaneOverlay coachPaneOverlay(const CoachPaneInputs& in) {
    // With no screenShareUserId both flags are false, which reads as nobody sharing.
    const bool remoteSharing = in.screenShareUserId && *in.screenShareUserId != in.localUserId;
    const bool selfSharing = in.screenShareUserId && *in.screenShareUserId == in.localUserId;
    if (in.learnerPresent) {
        if (remoteSharing) return CoachPaneOverlay::remoteShare;
        return selfSharing ? CoachPaneOverlay::none : CoachPaneOverlay::sharePrompt;
    }
    // The dismissal counts only while the local share is on. Dismissed with localShareOn true
    // gives none; once the share stops and no id is left, the same dismissed flag gives
    // memberLeft, which covers the web app again.
    if (in.localShareOn && in.memberLeftDismissed) return CoachPaneOverlay::none;
    return !selfSharing && !in.localShareOn ? CoachPaneOverlay::memberLeft : CoachPaneOverlay::memberLeftScrim;
}

// The origin is joined as it stands, so one ending in a slash would put two slashes before the #.
std::string coachPaneLandingUrl(const std::string& webAppOrigin) {
    return webAppOrigin + "/#/pages/tavrinLanding/tavrinLanding?tavrinForceFullscreen=true";
}

struct CoachContentPane::State {
    Services services;
    Port port;
    std::string bizId;
    bool coach = false;
    bool mounted = false;
    bool trainingVisible = true;
    bool memberLeftDismissed = false;
    // Unset until the first report, so a first report of "present" counts as an arrival.
    std::optional<bool> learnerPresent;
    struct Pending {
        async::Completer<bool> completer;
        bool createAntiForget = false;
    };
    // At most one request waits; confirmWith() settles the old one before storing the next.
    std::optional<Pending> pending;
    // Borrowed: set when the SDK reports ready, cleared when that same SDK is disposed.
    TavrinSdk* sdk = nullptr;
    std::optional<QSizeF> lastLogicalSize;
    std::optional<ClassroomTrainingAppResizeProfile> lastResizeProfile;
    std::optional<async::TimerId> resizeTimer;
    std::optional<DesktopAppExitManager::UnloaderToken> unloader;
    std::function<void()> changed;

    void notify() const {
        if (changed) changed();
    }
    void cancelResize() {
        // The id is taken out of resizeTimer before the cancel, so a second call finds nothing to
        // cancel.
        if (resizeTimer) services.context->scheduler().cancel(*std::exchange(resizeTimer, std::nullopt));
    }
    // Answers the waiting finish request, if any, and drops it.
    void answerPending(bool answer) {
        // The request is moved out and pending emptied before anyone is told. The listener then
        // sees no waiting request, and one that starts during notify() or complete() is stored in
        // pending without being wiped here.
        if (!pending) return;
        async::Completer<bool> completer = std::move(pending->completer);
        pending.reset();
        notify();
        if (!completer.isCompleted()) completer.complete(answer);
    }
};

namespace {

using StatePtr = std::shared_ptr<CoachContentPane::State>;
using WeakState = std::weak_ptr<CoachContentPane::State>;

// Takes the web app out of the tree and waits for it to settle. trainingVisible is not set back to
// true in this class, so a later call returns at once.
QCoro::Task<void> unloadWith(WeakState weak) {
    StatePtr state = weak.lock();
    if (!state || !state->trainingVisible) co_return;
    state->trainingVisible = false;
    state->notify();
    // The context and nextFrame are copied out because the strong reference is dropped before the
    // waits, letting the pane's state go meanwhile. The context itself has to outlive them.
    const async::Context* context = state->services.context;
    std::function<QCoro::Task<void>()> nextFrame = state->port.nextFrame;
    state.reset();
    if (nextFrame) {
        auto frame = nextFrame();
        co_await std::move(frame);
    }
    // The 300 ms apply even when no nextFrame is set; with one, they start after it completes.
    co_await async::sleep(context->scheduler(),
                          std::chrono::duration_cast<async::Micros>(CoachContentPane::kUnloadSettle));
}

// Stores the SDK, binds its locale, then tells the page it is inside the classroom before opening
// the course page of bizId. What the waits need is copied first, so the state is not held during
// them.
QCoro::Task<void> readyWith(WeakState weak, TavrinSdk* sdk) {
    StatePtr state = weak.lock();
    if (!state) co_return;
    state->sdk = sdk;
    if (state->port.bindLocale) state->port.bindLocale(*sdk);
    const std::string bizId = state->bizId;
    Logger* logger = state->services.logger;
    state.reset();
    auto inside = sdk->setIsInsideClassroom();
    co_await std::move(inside);
    auto course = sdk->gotoCoursePage(bizId);
    co_await std::move(course);
    if (weak.lock()) logger->info("Opening the training course page.");
}

// Answers true for uploaded and for empty, as having no logs to send is no failure. Without an
// uploadLogs port the result stays skipped and the answer is false.
QCoro::Task<bool> uploadWith(WeakState weak, std::string userId) {
    StatePtr state = weak.lock();
    if (!state) co_return false;
    if (state->port.setRemoteLogUserId) state->port.setRemoteLogUserId(userId);
    AutoLogUploadResult result = AutoLogUploadResult::skipped;
    Logger* logger = state->services.logger;
    // The function is copied so that it survives state.reset() and lives until the upload has
    // finished.
    if (auto upload = state->port.uploadLogs) {
        state.reset();
        auto uploading = upload(true, userId);
        result = co_await std::move(uploading);
    }
    if (weak.lock())
        logger->info("The classroom web view requested a log upload: AutoLogUploadResult." +
                     std::string(autoLogUploadResultName(result)) + ".");
    co_return result == AutoLogUploadResult::uploaded || result == AutoLogUploadResult::empty;
}

// Parks the request and waits for the coach. When request A waits and B arrives, A is answered
// false and B takes its place; resolveFinishConfirm(true) then answers B alone. An unmounted pane
// answers false at once, since its unmount() has already run and would not settle a new request.
QCoro::Task<bool> confirmWith(StatePtr state, bool createAntiForget) {
    if (!state->mounted) co_return false;
    state->answerPending(false);
    CoachContentPane::State::Pending request;
    request.createAntiForget = createAntiForget;
    // The future is taken before the completer moves into pending, where answerPending() later
    // finds it.
    QCoro::Task<bool> answer = request.completer.future();
    state->pending = std::move(request);
    state->notify();
    state.reset();
    const bool result = co_await std::move(answer);
    co_return result;
}

void resizeWith(const StatePtr& state, QSizeF logical, QSizeF physical) {
    // Written as "not greater than 0", the test below also turns away NaN, which would otherwise
    // end up in the ratio.
    CoachContentPane::State& s = *state;
    // A view not laid out yet has no shape to publish.
    if (!(logical.width() > 0) || !(logical.height() > 0)) return;
    // Sizes are compared with the last handled one, not the last reported, so small drifts add up:
    // after 800, a width of 800.3 is ignored but 800.6 is handled. One side reaching 0.5 px is
    // enough, so 800.3 by 600.5 after 800 by 600 also passes.
    if (s.lastLogicalSize &&
        std::abs(s.lastLogicalSize->width() - logical.width()) < CoachContentPane::kResizeThreshold &&
        std::abs(s.lastLogicalSize->height() - logical.height()) < CoachContentPane::kResizeThreshold)
        return;
    s.lastLogicalSize = logical;
    // Sharing decides whether the ratio goes to the room or only to the local layout. The ratio
    // uses logical pixels, so 1200 by 800 gives 1.5 before clamping, while the capture profile
    // below uses physical ones.
    const bool sharing = s.port.screenShareEnabled && s.port.screenShareEnabled();
    if (s.port.setTrainingAppSizeCustom)
        s.port.setTrainingAppSizeCustom(sharing,
                                        clampClassroomTrainingAppSizeAspectRatio(logical.width() / logical.height()));
    const double maxPixels = s.port.subStreamMaximumPixels ? s.port.subStreamMaximumPixels() : 921600;
    const std::int64_t fps = s.port.subStreamFps ? s.port.subStreamFps() : 10;
    const ClassroomTrainingAppResizeProfile next =
        calculateTrainingAppResizeProfile(TrtcSize{physical.width(), physical.height()}, maxPixels, fps);
    // Both callbacks hold the state weakly, so a profile applied after the pane has gone changes
    // nothing. lastResizeProfile moves only when a profile is reported as applied, not when it is
    // merely calculated.
    const WeakState weak = state;
    applyTrainingAppResizeProfile(
        [weak](TrtcSize size, std::int64_t profileFps, std::int64_t bitrate) {
            StatePtr kept = weak.lock();
            if (kept && kept->port.setSubStreamProfile) kept->port.setSubStreamProfile(size, profileFps, bitrate);
        },
        s.lastResizeProfile, next,
        [weak](const ClassroomTrainingAppResizeProfile& applied) {
            if (StatePtr kept = weak.lock()) kept->lastResizeProfile = applied;
        },
        s.services.resize);
}

}  // namespace

CoachContentPane::CoachContentPane(Services services, Port port, std::string bizId, bool coach)
    : state_(std::make_shared<State>()) {
    // Checked once here, before the services are moved; the rest of the class uses the context and
    // logger without testing them.
    if (!services.context || !services.logger) throw std::invalid_argument("The coach's pane needs its window.");
    state_->services = std::move(services);
    state_->port = std::move(port);
    state_->bizId = std::move(bizId);
    state_->coach = coach;
}

// A running coroutine or callback can hold State a little longer than the pane, so the timer, the
// unloader and a waiting request are settled here and not left to State's destruction.
CoachContentPane::~CoachContentPane() { unmount(); }

void CoachContentPane::mount() {
    if (state_->mounted) return;
    state_->mounted = true;
    if (state_->coach && state_->services.exitManager) {
        // The exit manager keeps this callback, so it holds the state weakly; once the state has
        // gone, unloading finishes at once.
        const WeakState weak = state_;
        state_->unloader = state_->services.exitManager->setMainContentUnloader([weak] { return unloadWith(weak); });
    }
}

void CoachContentPane::unmount() {
    if (!state_->mounted) return;
    // Cleared first, so a finish request or size report that the listener makes while
    // answerPending() notifies it is refused.
    state_->mounted = false;
    state_->cancelResize();
    if (state_->unloader && state_->services.exitManager)
        state_->services.exitManager->clearMainContentUnloader(*std::exchange(state_->unloader, std::nullopt));
    state_->answerPending(false);
}

bool CoachContentPane::isMounted() const { return state_->mounted; }
bool CoachContentPane::isCoach() const { return state_->coach; }
void CoachContentPane::setChangeListener(std::function<void()> listener) { state_->changed = std::move(listener); }
bool CoachContentPane::isTrainingVisible() const { return state_->trainingVisible; }
bool CoachContentPane::isMemberLeftDialogDismissed() const { return state_->memberLeftDismissed; }

void CoachContentPane::dismissMemberLeftDialog() {
    if (state_->memberLeftDismissed) return;
    state_->memberLeftDismissed = true;
    state_->notify();
}

void CoachContentPane::setLearnerPresent(bool present) {
    // True only on the change to present. With the notice dismissed, absent then present forgets
    // the dismissal and notifies; a second "present" does nothing more.
    const bool cameBack = present && state_->learnerPresent != true;
    state_->learnerPresent = present;
    if (cameBack && state_->memberLeftDismissed) {
        state_->memberLeftDismissed = false;
        state_->notify();
    }
}

bool CoachContentPane::hasPendingFinishConfirm() const { return state_->pending.has_value(); }
bool CoachContentPane::pendingCreateAntiForget() const {
    return state_->pending && state_->pending->createAntiForget;
}

QCoro::Task<bool> CoachContentPane::confirmFinish(bool createAntiForget) { return confirmWith(state_, createAntiForget); }

void CoachContentPane::resolveFinishConfirm(bool answer) { state_->answerPending(answer); }

void CoachContentPane::handleResizeDebounced(QSizeF logical, QSizeF physical) {
    // Each report restarts the second: reports at 0, 0.4 and 0.9 s lead to one handling at 1.9 s,
    // with the last sizes. The cancel comes before the mounted check, so an old report is dropped
    // either way.
    state_->cancelResize();
    if (!state_->mounted) return;
    const WeakState weak = state_;
    state_->resizeTimer = state_->services.context->scheduler().callAfter(
        std::chrono::duration_cast<async::Micros>(kResizeDebounce), [weak, logical, physical] {
            StatePtr state = weak.lock();
            if (!state) return;
            // The timer has fired, so its id is forgotten before cancelResize() could use it
            // again.
            state->resizeTimer.reset();
            if (state->mounted) resizeWith(state, logical, physical);
        });
}

// Handles the size at once, mounted or not, and leaves a waiting debounced report scheduled.
void CoachContentPane::handleResize(QSizeF logical, QSizeF physical) { resizeWith(state_, logical, physical); }

// The callbacks may outlive the pane. Those that need its state lock it first and, once it has
// gone, do nothing or answer false; the audio ones share ownership of the player instead.
TrainingParams CoachContentPane::trainingParams(AppLocale locale, std::string url, bool finishConfirmEnabled,
                                                std::shared_ptr<TavrinAudioPlayer> player) const {
    TrainingParams p;
    p.locale = locale;
    p.url = std::move(url);
    p.courseOrderId = state_->bizId;
    p.injectDummyAudioContext = false;
    p.classroomFinishConfirmDialogEnabled = finishConfirmEnabled;
    const WeakState weak = state_;
    p.onReady = [weak](TavrinSdk& sdk) {
        if (StatePtr state = weak.lock()) async::spawn(*state->services.context, readyWith(weak, &sdk));
    };
    // Repeated after each load, as the page that was told before may have been replaced. Loads
    // before the SDK is known are skipped.
    p.onLoadStop = [weak](WebViewController&, const std::string&) {
        StatePtr state = weak.lock();
        if (state && state->sdk) async::spawn(*state->services.context, state->sdk->setIsInsideClassroom());
    };
    p.onWebViewCreated = [](WebViewController&) {};
    p.onSdkDisposed = [weak](TavrinSdk& sdk) {
        StatePtr state = weak.lock();
        if (!state) return;
        // Compared by address, so the late disposal of an older SDK does not clear a newer one.
        if (state->sdk == &sdk) state->sdk = nullptr;
        if (state->port.unbindLocale) state->port.unbindLocale(sdk);
    };
    p.onReportUserId = [weak](std::string userId) -> QCoro::Task<void> {
        StatePtr state = weak.lock();
        if (!state) co_return;
        state->services.logger->info("Recording the userId reported by the classroom web view.");
        if (state->port.setRemoteLogUserId) state->port.setRemoteLogUserId(userId);
        if (state->port.updateLogUserId) state->port.updateLogUserId(userId);
    };
    p.onRequestUploadLog = [weak](std::string userId) { return uploadWith(weak, std::move(userId)); };
    // An exception from the port travels out through the returned task; the controller's ports for
    // this callback and the next throw once the session has closed.
    p.onExtraDurationChanged = [weak](std::string, std::int64_t extraDuration) -> QCoro::Task<void> {
        StatePtr state = weak.lock();
        if (state && state->port.syncExtraDuration) state->port.syncExtraDuration(extraDuration);
        co_return;
    };
    p.onTrainingClosed = [weak](std::string) -> QCoro::Task<void> {
        StatePtr state = weak.lock();
        if (state && state->port.markTrainingClosed) state->port.markTrainingClosed();
        co_return;
    };
    p.onConfirmFinishTraining = [weak](std::string, bool createAntiForget) -> QCoro::Task<bool> {
        StatePtr state = weak.lock();
        if (!state) co_return false;
        // Moving the state in leaves this coroutine without a strong reference, and confirmWith()
        // drops its own before waiting, so an open question does not keep the state alive.
        auto asking = confirmWith(std::move(state), createAntiForget);
        const bool answer = co_await std::move(asking);
        co_return answer;
    };
    if (player) {
        // The page gives volume before rate, while play() takes rate before volume. Both are
        // doubles, so a swap would compile unnoticed.
        p.onPlayAudio = [player](std::string audioUrl, double volume,
                                 double playbackRate) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
            auto playing = player->play(std::move(audioUrl), playbackRate, volume);
            const auto [duration, id] = co_await std::move(playing);
            co_return TavrinSdk::PlayAudioResult{duration, id};
        };
        p.onStopAudio = [player](std::int64_t id) { return player->stop(id); };
        p.onPrecacheAudio = [player](std::vector<std::string> urls) { return player->precache(std::move(urls)); };
    }
    p.onOpenUploadLog = [weak] {
        StatePtr state = weak.lock();
        if (state && state->port.openUploadLog) state->port.openUploadLog();
    };
    return p;
}

}  // namespace app
