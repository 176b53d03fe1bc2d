/*
 * Runs the traffic between the session and the coach's training window in both directions.
 * Outward, a changed input or a change of IM or media state calls refresh(); the session is then
 * read into now_, and the effects registered after that reading compare their keys with it and
 * push what changed. Effect order therefore matters: a body that uses now_ must stand after the
 * reading. Inward, makeListener() wraps the free functions below in callbacks that share one
 * Events value and never reach the controller. The two directions meet in Kept, which the
 * controller owns and the callbacks hold weakly.
 */
#include "feature/parts/classroom/setup/training_window_setup_controller.h"

#include <exception>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/classroom_training_app_size.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"

namespace app {

// Held by shared pointer so that an event can lock it for the length of one call. The sub-stream
// values stay 0 until the first build fills them.
struct TrainingWindowSetupController::Kept {
    // Null while no session is set up or the window has no tracker factory, so events test it
    // before use.
    std::unique_ptr<TrainingWindowSizeTrackerPort> tracker;
    std::optional<ClassroomTrainingAppResizeProfile> profile;  // the last applied
    double subStreamMaximumPixels = 0;
    std::int64_t subStreamFps = 0;
};

namespace {

using Kept = TrainingWindowSetupController::Kept;

// What the window's events use: nothing of the controller.
struct Events {
    ViewHandle view;
    QPointer<ClassroomScope> scope;
    // Weak, so a listener that is still referenced elsewhere does not keep the size tracker alive
    // after the controller.
    std::weak_ptr<Kept> kept;
    // The logger and locale are raw pointers that Events does not own; they are used after a check
    // that the view is alive or its services are open.
    Logger* logger = nullptr;
    const LocaleSettings* locale = nullptr;
    ClassroomTrainingAppResizeServices resize;
    std::function<void(std::string)> setRemoteLogUserId;
    std::function<QCoro::Task<AutoLogUploadResult>(bool, std::string)> uploadLogs;
    std::function<void(std::string)> updateLogUserId;

    // The session's holders are still open (reading one after would throw).
    bool sessionOpen() const { return scope && scope->isMounted(); }
};
using EventsPtr = std::shared_ptr<const Events>;

// A delta that closes the training is handled on its own: its other fields are not synced. A delta
// without the closed field counts as not closed and takes the normal path.
void syncState(const EventsPtr& events, const nlohmann::ordered_json& json) {
    if (!events->view.alive() || !events->sessionOpen()) return;
    const ClassroomImState delta = ClassroomImState::fromJson(json);
    ClassroomImCubit& im = events->scope->im();
    if (delta.isTrainingClosed.value_or(false)) {
        if (std::shared_ptr<Kept> kept = events->kept.lock(); kept && kept->tracker) kept->tracker->recordBeforeEnd();
        im.markTrainingClosed();
        return;
    }
    im.syncState(delta);
}

// There is no co_await in the body, so it runs through in one go and the checks at the top hold to
// the end. The local shared pointer keeps Kept alive meanwhile.
QCoro::Task<void> windowSizeChanged(EventsPtr events, QSizeF logical, QSizeF physical) {
    std::shared_ptr<Kept> kept = events->kept.lock();
    if (!events->view.alive() || !kept || !events->sessionOpen()) co_return;
    ClassroomScope& scope = *events->scope;
    if (kept->tracker) kept->tracker->updateWindowSize(logical, physical);
    ClassroomTrtcCubit& trtc = scope.trtc();
    // The ratio comes from the logical size: 900 by 1200 gives 0.75 before clamping. The first
    // argument says whether the coach is sharing now.
    scope.im().setTrainingAppSizeCustom(trtc.state().localUser.screenShareEnabled,
                                        clampClassroomTrainingAppSizeAspectRatio(logical.width() / logical.height()));
    // The stream profile uses physical pixels instead: at a display scale of 2, a logical 900 by
    // 1200 window counts as 1800 by 2400 here.
    const ClassroomTrainingAppResizeProfile next = calculateTrainingAppResizeProfile(
        TrtcSize{physical.width(), physical.height()}, kept->subStreamMaximumPixels, kept->subStreamFps);
    // The callbacks below can run after this function has returned, so they capture weak pointers
    // and a copy of the context pointer, not the scope or the events.
    const std::weak_ptr<ClassroomTrtcCubit> media = trtc.weak_from_this();
    const async::Context* context = events->resize.context;
    const std::weak_ptr<Kept> keep = kept;
    applyTrainingAppResizeProfile(
        [media, context](TrtcSize size, std::int64_t fps, std::int64_t bitrate) {
            // A profile that falls due after the session's holders closed has no stream.
            if (std::shared_ptr<ClassroomTrtcCubit> holder = media.lock())
                async::spawn(*context, holder->setSubStreamProfile(bitrate, fps, size));
        },
        kept->profile, next,
        [keep](const ClassroomTrainingAppResizeProfile& applied) {
            // Remembered once applied, so the next size change is compared with this profile.
            if (std::shared_ptr<Kept> k = keep.lock()) k->profile = applied;
        },
        events->resize);
}

// Only an absent id detaches; an empty string would still count as an id and attach.
void captureSourceChanged(const EventsPtr& events, const std::optional<std::string>& id) {
    if (!events->view.alive() || !events->sessionOpen()) return;
    ClassroomTrtcCubit& trtc = events->scope->trtc();
    if (id)
        trtc.attachLocalScreenShareCaptureView(*id);
    else
        trtc.detachLocalScreenShareCaptureView();
}

// The toggle's action: the media holder's share, then, for a start, the
// local layout to the others.
QCoro::Task<void> shareAction(std::weak_ptr<ClassroomTrtcCubit> media, QPointer<ClassroomScope> scope, bool enabling,
                              std::optional<std::string> captureId) {
    std::shared_ptr<ClassroomTrtcCubit> holder = media.lock();
    if (!holder) throw std::runtime_error("The media room holder has closed.");
    // Awaited without keeping the holder: its close ends what it runs.
    QCoro::Task<void> sharing = holder->setLocalScreenShareEnabled(enabling, std::move(captureId), std::nullopt);
    holder.reset();
    co_await std::move(sharing);
    // The scope is checked again because the session may have closed during the await. Stopping a
    // share sends no layout.
    if (!enabling || !scope || !scope->isMounted()) co_return;
    ClassroomImCubit& im = scope->im();
    ClassroomImState delta;
    // The delta sets just these two fields. Without a local layout chosen yet, the others are told
    // tabletPortrait.
    delta.trainingAppSize = im.state().localTrainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    delta.trainingAppSizeCustomAspectRatio = im.state().localTrainingAppSizeCustomAspectRatioOrDefault();
    im.syncState(delta);
}

// Takes the events by value, so the coroutine frame keeps them alive while the toggle is awaited,
// even if the listener is dropped.
QCoro::Task<void> toggleScreenShare(EventsPtr events) {
    if (!events->view.alive() || !events->sessionOpen()) co_return;
    auto toggling = toggleCoachScreenShare(events->view, events->scope, *events->logger, *events->locale);
    co_await std::move(toggling);
}

QCoro::Task<void> reportUserId(EventsPtr events, std::string userId) {
    if (!events->view.alive()) co_return;
    events->logger->info("Recording the userId reported by the training window web view.");
    // Both functions are optional, and calling an empty std::function would throw.
    if (events->setRemoteLogUserId) events->setRemoteLogUserId(userId);
    if (events->updateLogUserId) events->updateLogUserId(userId);
}

QCoro::Task<bool> requestUploadLog(EventsPtr events, std::string userId) {
    if (!events->view.alive()) co_return false;
    if (events->setRemoteLogUserId) events->setRemoteLogUserId(userId);
    // Stays skipped when there is no upload function, and the window then gets false as its
    // answer.
    AutoLogUploadResult result = AutoLogUploadResult::skipped;
    if (events->uploadLogs) {
        QCoro::Task<AutoLogUploadResult> upload = events->uploadLogs(true, userId);
        result = co_await std::move(upload);
    }
    // The view may have gone during the upload. The logger is then touched only if the services
    // are still open, but the window gets its answer in either case.
    if (events->view.services().open())
        events->logger->info("The training window web view requested a log upload: AutoLogUploadResult." +
                             std::string(autoLogUploadResultName(result)) + ".");
    co_return result == AutoLogUploadResult::uploaded || result == AutoLogUploadResult::empty;
}

}  // namespace

QCoro::Task<void> toggleCoachScreenShare(ViewHandle view, QPointer<ClassroomScope> scope, Logger& logger,
                                         const LocaleSettings& locale) {
    if (!view.alive() || !scope || !scope->isMounted()) co_return;
    // The target is the opposite of the present state: while the coach shares, this is false and
    // the toggle stops the share.
    bool enabling = !scope->trtc().state().localUser.screenShareEnabled;
    std::exception_ptr failure;
    try {
        const ClassroomTrtcCubitState& media = scope->trtc().state();
        // The action may start later than this line, so it holds the media holder weakly and
        // carries the direction and capture id as they are now.
        ClassroomOngoingCubit::Action action = [holder = scope->trtc().weak_from_this(), scope, enabling,
                                                captureId = media.localUser.screenShareCaptureViewId] {
            // shareAction is a separate coroutine with by-value parameters: its frame has its own
            // copies, whereas a coroutine lambda would lose its captures once the lambda object
            // was destroyed.
            return shareAction(holder, scope, enabling, captureId);
        };
        QCoro::Task<void> request = scope->ongoing().requestToggleScreenShare(std::move(action));
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Logging needs open services, while the toast below also needs a living view, hence two
    // separate checks.
    if (!failure || !view.services().open()) co_return;
    logger.debug("Failed to toggle screen share: " + Logger::describe(failure) + "\n" + currentStackTrace());
    // The direction as it stands after the failure.
    if (scope && scope->isMounted()) enabling = !scope->trtc().state().localUser.screenShareEnabled;
    // After a failed start the share is still off, so the direction reads as enabling and the text
    // is about starting. If the session has closed, the direction worked out before the attempt is
    // used.
    if (view.alive())
        view.toast().error(getClassroomTrtcLocalMediaFailureMessage(
            enabling, failure, ClassroomTrtcLocalMediaType::screenShare, locale));
}

TrainingWindowSetupController::TrainingWindowSetupController(QObject* parent)
    : TrainingWindowSetupController(ViewServices(), parent) {}

// The constructor only registers effects. Each has a function that yields its keys and a body that
// runs when they differ; a body may return its clean-up.
TrainingWindowSetupController::TrainingWindowSetupController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent), layoutRevision_(QStringLiteral("0")),
      kept_(std::make_shared<Kept>()) {
    // The session's holders rebuild the view; the presence-notice flag is
    // read when the scope first comes.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               attach();
               return [this] {
                   // Dropping the subscriptions ends the refreshes that the old session's holders
                   // would otherwise cause.
                   imChanges_ = {};
                   trtcChanges_ = {};
               };
           });
    // 1: reads the session for this build, then keeps the sub-stream values.
    effect(
        [this] {
            // This key function has a side effect on purpose: it refreshes now_ for the effects
            // below. The growing counter makes the key differ at every build, so the body runs
            // each time.
            now_ = read();
            return ++builds_;
        },
        [this] {
            // Without a mounted scope or settings, the values of a default SettingsCubitState
            // apply.
            SettingsCubit* settings = scope_ && scope_->isMounted() ? scope_->windowServices().settings : nullptr;
            const SettingsCubitState values = settings ? settings->state() : SettingsCubitState{};
            kept_->subStreamMaximumPixels = static_cast<double>(values.subStreamResolutionMaximumPixels());
            kept_->subStreamFps = values.subStreamFps();
        });
    // 2
    effect([this] { return std::make_tuple(now_.port, now_.bizId); },
           [this]() -> std::function<void()> {
               // read() sets the port only with a mounted scope, so this check also guards the
               // uses of scope_ below.
               if (!now_.port) return {};
               const TrainingWindowSizeTrackerFactory& make = scope_->windowServices().makeTrainingWindowSizeTracker;
               if (!make) return {};
               const std::optional<ClassroomRoomInfo>& room = scope_->classroom().state().roomInfo;
               kept_->tracker = make(scope_->params(), room ? room->startTime : std::nullopt);
               // The clean-up captures kept_ itself and empties the slot before disposing, so an
               // event that arrives during dispose() finds no tracker.
               return [kept = kept_] {
                   std::unique_ptr<TrainingWindowSizeTrackerPort> tracker = std::move(kept->tracker);
                   if (tracker) tracker->dispose();
               };
           });
    // 3
    effect([this] { return std::make_tuple(now_.port, now_.player); },
           [this]() -> std::function<void()> {
               if (!now_.port) return {};
               now_.port->setAudioPlayer(now_.player);
               // Captures the port it was given to: when the clean-up runs, now_ may already hold
               // the next reading, with another port or none.
               return [port = now_.port] { port->setAudioPlayer(nullptr); };
           });
    // 4
    effect([this] { return std::make_tuple(now_.port, now_.bgm); },
           [this] {
               // The flag is copied into the call, so the push sends this build's value even if
               // now_ changes meanwhile.
               push([on = now_.bgm](TrainingWindowPort& port) { return port.setNativeAudioEnabled(on); });
           });
    // 5
    effect([this] { return std::make_tuple(now_.port, now_.finishConfirm); },
           [this] {
               push([on = now_.finishConfirm](TrainingWindowPort& port) {
                   return port.setClassroomFinishConfirmDialogEnabled(on);
               });
           });
    // 6
    effect([this] { return std::make_tuple(now_.port, now_.bizId); },
           [this]() -> std::function<void()> {
               if (!now_.port) return {};
               std::shared_ptr<TrainingWindowManagerListener> listener = makeListener();
               now_.port->registerListener(listener);
               // The same pointer serves both calls, so exactly the listener registered here is
               // removed, from the port it was registered with.
               return [port = now_.port, listener] { port->unregisterListener(listener); };
           });
    // 7
    effect([this] { return std::make_tuple(now_.port, layoutRevision_, now_.bizId, paneRect_); },
           [this] {
               // The rectangle is one of the keys, so the effect runs again as soon as the frame
               // supplies one.
               if (!paneRect_) return;
               std::optional<std::string> id;
               if (!now_.bizId.empty()) id = now_.bizId;
               // The finish flag and the audio mode are passed along but are not keys: a later
               // change of either goes out through effects 5 and 4 without another openWindow
               // call. A new layout revision does repeat the call, even with equal bounds.
               push(
                   [id, bounds = *paneRect_, finish = now_.finishConfirm, audio = now_.bgm](TrainingWindowPort& port) {
                       return port.openWindow(id, bounds, finish, audio);
                   },
                   kSyncFailed);
           });
    // 8
    effect([this] { return std::make_tuple(now_.port, now_.learnerPresent, paneRect_); },
           [this] {
               // The rectangle is only a key here, not an argument: a new one repeats the message
               // after effect 7 has started its openWindow call.
               push([left = !now_.learnerPresent](TrainingWindowPort& port) { return port.notifyMemberLeftState(left); });
           });
    // 9
    effect([this] { return std::make_tuple(now_.port, now_.shareUser, now_.ownShare); },
           [this] {
               // Another member's share gives active true and own false; the coach's own gives
               // true for both, even while no share user is known yet.
               push([active = now_.shareUser.has_value() || now_.ownShare, own = now_.ownShare](TrainingWindowPort& port) {
                   return port.notifyScreenShareState(active, own);
               });
           });
    // 10
    effect([this] { return std::make_tuple(now_.port, now_.roomDismissed, now_.trainingClosed); },
           [this] {
               push([closed = now_.roomDismissed || now_.trainingClosed](TrainingWindowPort& port) {
                   return port.notifyClassroomClosed(closed);
               });
           });
    // 11
    effect(
        [this] {
            return std::make_tuple(now_.port, presenceNotice_, now_.learnerPresent, now_.trainingClosed,
                                   now_.learnerPresence);
        },
        [this] {
            // A flag not yet read counts as off and an unknown presence as not away. If a learner
            // in the background leaves, the value turns false and the window is told so.
            const bool away = presenceNotice_.value_or(false) && now_.learnerPresent && !now_.trainingClosed &&
                              now_.learnerPresence == AppPresence::background;
            push([away](TrainingWindowPort& port) { return port.notifyStudentAwayState(away); });
        });
}

// Unmounts here and not in the base class, because the effects and clean-ups use members that are
// destroyed before the base destructor runs.
TrainingWindowSetupController::~TrainingWindowSetupController() { unmount(); }

void TrainingWindowSetupController::setScope(ClassroomScope* scope) {
    // An equal value ends here in all the setters, with no signal and no rebuild.
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

void TrainingWindowSetupController::setLayoutRevision(const QString& revision) {
    if (layoutRevision_ == revision) return;
    layoutRevision_ = revision;
    Q_EMIT layoutRevisionChanged();
    refresh();
}

void TrainingWindowSetupController::setPaneRect(std::optional<QRectF> rect) {
    // Two absent rectangles are equal, so a repeated undefined from QML changes nothing.
    if (paneRect_ == rect) return;
    paneRect_ = rect;
    Q_EMIT paneRectChanged();
    refresh();
}

void TrainingWindowSetupController::setPaneRectValue(const QVariant& value) {
    // QML's undefined and null: no rectangle yet.
    if (!value.isValid() || value.isNull() || !value.canConvert<QRectF>()) {
        // A value of an unrelated type also counts as none; converting it would give an empty
        // rectangle, and the window would be opened with that.
        setPaneRect(std::nullopt);
        return;
    }
    setPaneRect(value.toRectF());
}

void TrainingWindowSetupController::attach() {
    // Cleared before the early return, so a scope that cannot be used leaves no old subscription
    // behind.
    imChanges_ = {};
    trtcChanges_ = {};
    if (!scope_ || !scope_->isMounted() || !scope_->windowServices().trainingWindow) return;
    // The value survives a change of scope: a later session uses the flag read for the first one.
    if (!presenceNotice_) presenceNotice_ = readPresenceNoticeEnabledFlag(scope_->flags());
    // Both callbacks capture this, which holds because the subscriptions are members and are
    // cleared in the effect's clean-up.
    imChanges_ = scope_->im().listen([this](const ClassroomImCubitState&) { refresh(); });
    trtcChanges_ = scope_->trtc().listen([this](const ClassroomTrtcCubitState&) { refresh(); });
}

TrainingWindowSetupController::Reading TrainingWindowSetupController::read() {
    Reading r;
    // The default Reading has a null port, which makes push() and the bodies that need the session
    // do nothing.
    if (!scope_ || !scope_->isMounted() || !scope_->windowServices().trainingWindow) return r;
    r.port = scope_->windowServices().trainingWindow;
    r.bizId = scope_->params().bizId;
    const ClassroomImCubitState& im = scope_->im().state();
    r.learnerPresent = im.student().has_value();
    r.trainingClosed = im.state.isTrainingClosed.value_or(false);
    r.learnerPresence = im.state.studentPresence;
    ClassroomTrtcCubit& trtc = scope_->trtc();
    r.bgm = trtc.state().externalAudioMode == TrtcEngineExternalAudioMode::bgm;
    r.player = trtc.audioPlayer();
    r.shareUser = trtc.state().screenShareUserId();
    r.ownShare = trtc.state().localUser.screenShareEnabled;
    r.roomDismissed = trtc.state().isRoomDismissed;
    r.finishConfirm = readFinishConfirmDialogEnabledFlag(scope_->flags());
    return r;
}

// Called from effect 6 after its port check, so scope_ is mounted here. The callbacks capture the
// shared events and not this, so they may outlive the controller.
std::shared_ptr<TrainingWindowManagerListener> TrainingWindowSetupController::makeListener() {
    const ClassroomWindowServices& window = scope_->windowServices();
    auto events = std::make_shared<Events>();
    events->view = handle();
    events->scope = scope_;
    events->kept = kept_;
    events->logger = &scope_->logger();
    events->locale = &scope_->locale();
    // The services are copied, so the callbacks need not go through the scope to reach them.
    events->resize = window.resize;
    events->setRemoteLogUserId = window.setRemoteLogUserId;
    events->uploadLogs = window.uploadLogs;
    events->updateLogUserId = window.updateLogUserId;
    // From here on the events are read-only and shared by all the callbacks.
    EventsPtr shared = std::move(events);

    auto listener = std::make_shared<TrainingWindowManagerListener>();
    listener->onSyncState = [shared](const nlohmann::ordered_json& state) { syncState(shared, state); };
    listener->onWindowSizeChanged = [shared](QSizeF logical, QSizeF physical) {
        return windowSizeChanged(shared, logical, physical);
    };
    listener->onCaptureSourceChanged = [shared](const std::optional<std::string>& id) {
        captureSourceChanged(shared, id);
    };
    listener->onToggleScreenShare = [shared] { return toggleScreenShare(shared); };
    listener->onReportUserId = [shared](std::string userId) { return reportUserId(shared, std::move(userId)); };
    listener->onRequestUploadLog = [shared](std::string userId) {
        return requestUploadLog(shared, std::move(userId));
    };
    return listener;
}

void TrainingWindowSetupController::push(Call call, const char* failure) {
    if (!now_.port) return;
    // pushWith is static and gets copies of what it needs. Its copy of the port keeps that alive
    // until the push ends, even if now_ moves on.
    launch(&pushWith, &scope_->logger(), now_.port, std::move(call), failure);
}

QCoro::Task<void> TrainingWindowSetupController::pushWith(ViewHandle view, Logger* logger,
                                                         std::shared_ptr<TrainingWindowPort> port, Call call,
                                                         const char* failure) {
    // Covers both a call that throws at once and a task that fails later. The error ends here, so
    // a window that cannot be reached does not disturb the session.
    try {
        // The call stays in this coroutine's frame, so its captured values outlive the task it
        // returns.
        QCoro::Task<void> pushing = call(*port);
        co_await std::move(pushing);
    } catch (...) {
        // The logger pointer may be stale after the await, so it is used only while the services
        // are open.
        if (view.services().open()) logger->error(failure, std::current_exception());
    }
}

}  // namespace app
