// The media room holder: its services, its construction and the engine's
// life (initialise, enter, leave, shutdown, destroy, close). Engine events
// and video views, local media and device preferences are in the files
// classroom_trtc_cubit_{events,local_media,devices}.cpp.
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

#include <sstream>

#include "core/i18n/locale_settings.h"
#include "core/components/toast/toast.h"
#include "core/logger/logger.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/utils/asset_files.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_network_notices.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_support.h"

namespace app {

namespace classroom_trtc_detail {

// Uses the stream's default format of six significant digits without trailing zeros: 1.0 gives "1"
// and 0.25 gives "0.25".
std::string numberText(double value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// Awaits the call and turns its exception into a warning, so the returned task does not fail
// because of it. The line is taken by value and lives in the coroutine; the logger is a bare
// pointer and must outlast the call.
QCoro::Task<void> logFailure(QCoro::Task<void> call, Logger* logger, std::string line) {
    try {
        co_await std::move(call);
    } catch (...) {
        logger->warning(line, std::current_exception());
    }
}

// Drops a failure without logging it, for work whose outcome changes nothing for the caller, such
// as the session-ended report in leaveRoom().
QCoro::Task<void> discard(QCoro::Task<void> call) {
    try {
        co_await std::move(call);
    } catch (...) {
    }
}

}  // namespace classroom_trtc_detail

using namespace classroom_trtc_detail;

// ---------------------------------------------------------------- toast port

ClassroomTrainingToastPort::ClassroomTrainingToastPort(TrainingWindowManager* manager) {
    if (manager) manager_ = manager->handle();
}

// False can mean that the manager is gone or was null from the start; otherwise the answer is the
// manager's own.
QCoro::Task<bool> ClassroomTrainingToastPort::notifyToast(std::string message) {
    TrainingWindowManager* manager = manager_.get();
    if (!manager) co_return false;
    auto delivered = manager->notifyToast(std::move(message));
    co_return co_await std::move(delivered);
}

// ---------------------------------------------------------------- construction

ClassroomTrtcCubit::ClassroomTrtcCubit(ClassroomImCubit& im, std::string localUserId, TavrinUserType userType,
                                       ResetCallback microphoneReset, ResetCallback speakerReset,
                                       std::string primaryRemoteUserId, ClassroomRoomEventReporter& reporter,
                                       ClassroomTrtcCubitServices services)
    : state::Cubit<ClassroomTrtcCubitState>(
          "ClassroomTrtcCubit",
          ClassroomTrtcCubitState::initial(std::move(localUserId), std::move(primaryRemoteUserId)),
          state::EmitMode::always, services.observer),
      im_(im.handle()),
      reporter_(reporter.handle()),
      userType_(userType),
      microphoneReset_(std::move(microphoneReset)),
      speakerReset_(std::move(speakerReset)),
      services_(std::move(services)) {
    initializeRun_.emplace(false);
    shutdownRun_.emplace(true);
    destroyRun_.emplace(true);
    if (!services_.context || !services_.logger)
        throw std::invalid_argument("ClassroomTrtcCubit needs a context and a logger");
    // A non-zero id from the services takes precedence over the one built in.
    const std::int64_t appId = services_.sdkAppId != 0 ? services_.sdkAppId : buildTrtcSdkAppId();
    engine_ = getTrtcEngine(appId, TrtcEngineServices{services_.context, services_.logger, nullptr, nullptr,
                                                      services_.texts.get()});
    ClassroomNetworkNoticesServices notices;
    notices.context = services_.context;
    notices.logger = services_.logger;
    notices.texts = services_.texts;
    notices.trainingToast = services_.trainingToast;
    notices.warningToast = services_.warningToast;
    // Captures a copy of the weak handle and resolves it for each message. Throwing when the IM
    // holder is gone lets the sender see a failure where a plain return would look like a sent
    // message.
    notices.sendNormalMessage = [im = im_](const nlohmann::ordered_json& payload) {
        ClassroomImCubit* target = im.get();
        if (!target) throw std::logic_error("The classroom IM holder is gone");
        target->sendNormalMessage(payload);
    };
    // Null tells the notices that the holder is closed. Otherwise the pointer refers to the
    // holder's own state, so it should be read at once and not kept. Capturing this is sound
    // because the holder owns networkNotices_.
    notices.currentState = [this]() -> const ClassroomTrtcCubitState* { return isClosed() ? nullptr : &state(); };
    networkNotices_ = std::make_unique<ClassroomNetworkNotices>(std::move(notices));
}

std::shared_ptr<ClassroomTrtcCubit> ClassroomTrtcCubit::create(
    ClassroomImCubit& im, std::string localUserId, TavrinUserType userType, ResetCallback microphoneReset,
    ResetCallback speakerReset, std::string primaryRemoteUserId, ClassroomRoomEventReporter& reporter,
    ClassroomTrtcCubitServices services) {
    std::shared_ptr<ClassroomTrtcCubit> cubit(
        new ClassroomTrtcCubit(im, std::move(localUserId), userType, std::move(microphoneReset),
                               std::move(speakerReset), std::move(primaryRemoteUserId), reporter,
                               std::move(services)));
    // Has to wait until the shared_ptr exists: inside the constructor weak_from_this() would still
    // be empty, and the callbacks would find no holder to lock.
    cubit->startSubscriptions();
    return cubit;
}

void ClassroomTrtcCubit::startSubscriptions() {
    async::Context::Scope scope(*services_.context);
    // The callbacks hold a weak pointer so that a subscription does not keep the holder alive; one
    // that arrives after its end does nothing.
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    if (services_.connectivity) {
        // A failed subscription is handed to the notices and not thrown, so create() still returns
        // a holder, just one without connectivity changes.
        try {
            connectivitySub_ = services_.connectivity->changes(
                [weak](const ConnectionKinds& kinds) {
                    if (auto self = weak.lock()) self->onConnectivityChanged(kinds);
                },
                [weak](std::exception_ptr error) {
                    if (auto self = weak.lock()) self->networkNotices_->onConnectivityStreamFailed(error);
                });
        } catch (...) {
            networkNotices_->onConnectivitySubscribeFailed(std::current_exception());
        }
    }
    if (ClassroomImCubit* im = im_.get()) {
        normalMessageSub_ = im->listenNormalMessages([weak](const ImIncomingMessage& message) {
            if (auto self = weak.lock()) self->onNormalMessage(message);
        });
    }
}

// Handles a holder released without a completed close(): it detaches the callbacks but neither
// leaves the room nor destroys the engine, as both are coroutines that take shared_from_this(),
// which is no longer possible here.
ClassroomTrtcCubit::~ClassroomTrtcCubit() {
    normalMessageSub_.cancel();
    connectivitySub_.cancel();
    // Still set only if neither runDestroy() nor a failed initialisation has already removed the
    // listener.
    if (listener_) engine_->unregisterListener(listener_);
    // The base version is named explicitly because this class's close() would spawn closeAsync(),
    // which needs a living shared owner.
    state::Cubit<ClassroomTrtcCubitState>::close();
    life_.end();
}

std::string ClassroomTrtcCubit::describe(const ClassroomTrtcCubitState& s) const {
    std::ostringstream os;
    os << s;
    return os.str();
}

void ClassroomTrtcCubit::spawnTask(QCoro::Task<void> task) { async::spawn(*services_.context, std::move(task)); }

void ClassroomTrtcCubit::emitChanges(const std::function<void(ClassroomTrtcCubitState&)>& change) {
    emit(state::copyWith(state(), [&](ClassroomTrtcCubitState& s) {
        // The error flag belongs to the one state a failed entry emits.
        s.isConnectError = false;
        // Applied after the reset, so enterRoom()'s failure path can still raise the flag in its
        // own state. The next change through here lowers it again.
        change(s);
    }));
}

void ClassroomTrtcCubit::updateRemoteUser(
    const std::string& userId,
    const std::function<ClassroomTrtcRemoteUserState(const ClassroomTrtcRemoteUserState&)>& f) {
    // with() yields a changed collection and leaves the current state untouched until the new one
    // is emitted.
    ClassroomTrtcRemoteUsers users = state().remoteUsers.with(userId, f);
    emitChanges([&](ClassroomTrtcCubitState& s) { s.remoteUsers = users; });
}

void ClassroomTrtcCubit::updateLocalUser(const std::function<void(ClassroomTrtcLocalUserState&)>& change) {
    emitChanges([&](ClassroomTrtcCubitState& s) { change(s.localUser); });
}

// ---------------------------------------------------------------- lifecycle

QCoro::Task<void> ClassroomTrtcCubit::initialize() {
    // Covers a finished initialisation. runDestroy() clears the flag, so a call after that
    // initialises again.
    if (isInitialized_) {
        services_.logger->info("initialize: already initialized, skipping");
        co_return;
    }
    // A call made while the first still runs joins it.
    auto run = initializeRun_->get([this] { return runInitialize(); });
    co_await std::move(run);
}

QCoro::Task<void> ClassroomTrtcCubit::runInitialize() {
    auto self = shared_from_this();  // the holder stays through the engine's awaits
    Logger& log = *services_.logger;
    // Comes first because engine_->initialize() below is given the external audio mode from the
    // state. It also stands outside the try block: if it throws, no listener has been registered
    // yet and there is nothing to undo.
    auto follow = startFollowingExternalAudioMode();
    co_await std::move(follow);
    bool succeeded = false;
    try {
        log.info("initialize: starting TRTC engine initialization");
        listener_ = buildListener();
        // Registered before the engine initialises, so that events raised during the
        // initialisation already have a receiver.
        engine_->registerListener(listener_);
        log.info("initialize: listener registered");
        log.info("initialize: calling engine.initialize()");
        auto init = engine_->initialize(state().externalAudioMode);
        co_await std::move(init);
        log.info("initialize: engine initialized, applying preferred speaker");
        auto speaker = tryApplyPreferredSpeaker();
        co_await std::move(speaker);
        // Set after the speaker step, so until then leaveRoom() still treats the engine as not
        // initialised and asks nothing of it.
        isInitialized_ = true;
        log.info("initialize: completed successfully");
        succeeded = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log.error("initialize: failed", error);
        // The next attempt builds a new listener and overwrites listener_. Without this step the
        // old one would stay registered with no pointer left to remove it by.
        if (listener_) {
            engine_->unregisterListener(listener_);
            listener_.reset();
            log.info("initialize: cleanup - unregistered listener after failure");
        }
        log.info("initialize: _isInitializing set to false");
        std::rethrow_exception(error);
    }
    log.info("initialize: _isInitializing set to false");
    if (succeeded) syncSystemAudioLoopbackVolume();
}

QCoro::Task<void> ClassroomTrtcCubit::enterRoom(ClassroomTrtcEnterRoomOptions options) {
    auto self = shared_from_this();  // the holder stays through the engine's awaits
    Logger& log = *services_.logger;
    const std::string roomId = options.roomId;
    // The signature and the map key are credentials: only whether a key was given is logged.
    log.info("enterRoom: attempting to enter TRTC room, userId=" + options.userId + ", roomId=" + roomId +
             ", virtualBackgroundEnabled=" + boolText(options.virtualBackgroundEnabled) +
             ", hasPrivateMapKey=" + boolText(options.privateMapKey.has_value()));
    // Kept in members because the local media start after this call has returned; runShutdown()
    // clears all four.
    isVirtualBackgroundDesired_ = options.virtualBackgroundEnabled;
    echoCancellationDesired_ = options.acousticEchoCancellationEnabled;
    gainControlDesired_ = options.acousticGainControlEnabled;
    noiseSuppressionDesired_ = options.acousticNoiseSuppressionEnabled;
    // Emitted before the first await, so observers see the connecting status while the device
    // checks and the entry are still running.
    emitChanges([](ClassroomTrtcCubitState& s) {
        s.status = TrtcEngineConnectionStatus::connecting;
        s.isRoomDismissed = false;
    });

    auto speakerCheck = invalidateHiddenPreferredDevice(AudioDevice::speaker);
    co_await std::move(speakerCheck);
    auto microphoneCheck = invalidateHiddenPreferredDevice(AudioDevice::microphone);
    co_await std::move(microphoneCheck);

    try {
        // Moves the user id, the signature and the map key out of options. After this, just the
        // room id and the two auto-enable flags may be read.
        auto enter = engine_->enterRoom(std::move(options.privateMapKey), roomId, std::move(options.userId),
                                        std::move(options.userSig));
        co_await std::move(enter);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log.error("enterRoom: failed to enter room " + roomId, error);
        // The status and the error flag travel in one state, and the next emitChanges() resets the
        // flag, so an observer has to react to this very state. The exception is then rethrown, so
        // the caller learns of the failure too.
        emitChanges([](ClassroomTrtcCubitState& s) {
            s.status = TrtcEngineConnectionStatus::disconnected;
            s.isConnectError = true;
        });
        std::rethrow_exception(error);
    }
    log.info("enterRoom: successfully entered room " + roomId);
    emitChanges([&](ClassroomTrtcCubitState& s) {
        s.roomId = roomId;
        s.status = TrtcEngineConnectionStatus::connected;
        s.isConnectError = false;
        s.isRoomDismissed = false;
    });
    // Its counterpart is in applyDisconnectedState(), and runDestroy() stops it as well.
    startNetworkQualitySummaryLog();
    if (ClassroomRoomEventReporter* reporter = reporter_.get()) reporter->start();
    log.info("enterRoom: scheduling delayed local media enable (1s delay)");
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    const async::Context* ctx = services_.context;
    const bool autoEnableMicrophone = options.autoEnableMicrophone;
    const bool autoEnableCamera = options.autoEnableCamera;
    // enterRoom() finishes without waiting for the local media. The timer id is not kept, so the
    // callback itself has to find out whether the holder still exists.
    ctx->scheduler().callAfter(kLocalMediaEnableDelay, [weak, ctx, autoEnableMicrophone, autoEnableCamera] {
        auto self = weak.lock();
        // The order matters: ctx is a bare pointer and is touched only once the holder is known to
        // be alive.
        if (!self || ctx->isClosed()) return;
        async::Context::Scope scope(*ctx);
        self->spawnTask(self->enableLocalMediaOnEnter(autoEnableMicrophone, autoEnableCamera));
    });
}

QCoro::Task<void> ClassroomTrtcCubit::enableLocalMediaOnEnter(bool autoEnableMicrophone, bool autoEnableCamera) {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    log.info("enterRoom: executing delayed local media enable");
    log.info("_enableLocalMediaOnEnter: starting, isVirtualBackgroundDesired=" +
             boolText(isVirtualBackgroundDesired_) + ", autoEnableMicrophone=" + boolText(autoEnableMicrophone) +
             ", autoEnableCamera=" + boolText(autoEnableCamera));
    // The devices are started one after the other. tryEnableLocal() swallows failures, so a
    // microphone that cannot start does not keep the camera from being tried.
    if (autoEnableMicrophone) {
        auto mic = tryEnableLocal("microphone", false);
        co_await std::move(mic);
    }
    if (autoEnableCamera) {
        auto camera = tryEnableLocal("camera", true);
        co_await std::move(camera);
        // Judged by the state and not by an exception, which covers both a failure that was caught
        // and logged and a call that returned without turning the camera on.
        if (!state().localUser.cameraEnabled) {
            cameraAutoEnableDeferred_ = true;
            log.info(
                "_enableLocalMediaOnEnter: local camera was not enabled after the first attempt, deferring camera "
                "auto-enable until the local camera view is attached.");
        }
    }
    log.info("_enableLocalMediaOnEnter: completed");
}

// The camera argument picks the setter, while label serves the log text alone; callers must keep
// the two in step.
QCoro::Task<void> ClassroomTrtcCubit::tryEnableLocal(const char* label, bool camera) {
    try {
        auto start = camera ? setLocalCameraEnabled(true) : setLocalMicrophoneEnabled(true);
        co_await std::move(start);
    } catch (...) {
        services_.logger->debug(std::string("Failed to enable local ") + label +
                                " after entering TRTC room: " + Logger::describe(std::current_exception()) + "\n");
    }
}

QCoro::Task<void> ClassroomTrtcCubit::leaveRoom() {
    auto self = shared_from_this();  // the holder stays through the engine's awaits
    Logger& log = *services_.logger;
    if (ClassroomRoomEventReporter* reporter = reporter_.get()) {
        auto ended = reporter->reportSessionEnded();
        // Spawned and not awaited, so a slow or failing report cannot hold up leaving the room. It
        // is started even when the engine was not initialised.
        spawnTask(discard(std::move(ended)));
    }
    log.info("leaveRoom: force=true, isInitialized=" + boolText(isInitialized_) +
             ", currentStatus=" + std::string(app::name(state().status)) +
             ", shouldRequestEngineLeave=" + boolText(isInitialized_));
    if (!isInitialized_) {
        log.info("leaveRoom: skipping, engine leave not needed");
        co_return;
    }
    log.info("leaveRoom: calling engine.leaveRoom()");
    // The failure is held back so that the disconnected state is applied whether or not the engine
    // managed to leave; the caller gets the exception afterwards.
    std::exception_ptr failure;
    try {
        auto leave = engine_->leaveRoom();
        co_await std::move(leave);
        log.info("leaveRoom: engine.leaveRoom() completed");
    } catch (...) {
        failure = std::current_exception();
    }
    applyDisconnectedState();
    log.info("leaveRoom: state set to disconnected");
    if (failure) std::rethrow_exception(failure);
}

// Stops the helpers that belong to a room first, then publishes the reset in a single state, so
// observers do not see a half-cleared room. The room id in the state is left as it is.
void ClassroomTrtcCubit::applyDisconnectedState() {
    cameraAutoEnableDeferred_ = false;
    pulledCameraUserIds_.clear();
    screenSharePullUserId_.reset();
    stopSystemAudioLoopbackWatchdog();
    stopNetworkQualitySummaryLog();
    stopLocalPoorNetworkReporting();
    clearCounterpartNetworkNotice();
    resetNetworkQualitySamples();
    systemAudioLoopbackDeviceName_.reset();

    const ClassroomTrtcCubitState& s = state();
    // Starts from a copy, so local fields not named below keep their values across a leave.
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = TrtcEngineNetworkQuality::unknown;
    local.isSpeaking = local.microphoneEnabled = local.cameraEnabled = local.screenShareEnabled = false;
    local.cameraViewId.reset();
    local.cameraSize.reset();
    local.screenShareSize.reset();
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    // Remote users stay in the list, but each is rebuilt with its id alone and defaults for the
    // rest. The loop walks the current state's collection while the results gather in the separate
    // copy.
    for (const auto& [id, user] : s.remoteUsers) {
        users = users.with(id, [](const ClassroomTrtcRemoteUserState& u) {
            ClassroomTrtcRemoteUserState out;
            out.userId = u.userId;
            return out;
        });
    }
    emitChanges([&](ClassroomTrtcCubitState& s) {
        s.status = TrtcEngineConnectionStatus::disconnected;
        s.localUser = local;
        s.remoteUsers = users;
        s.remoteScreenShareViewId.reset();
    });
}

QCoro::Task<void> ClassroomTrtcCubit::shutdown() {
    auto run = shutdownRun_->get([this] { return runShutdown(); });
    co_await std::move(run);
}

QCoro::Task<void> ClassroomTrtcCubit::runShutdown() {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    log.info("shutdown: starting TRTC shutdown");
    isVirtualBackgroundDesired_ = echoCancellationDesired_ = noiseSuppressionDesired_ = gainControlDesired_ = false;
    // A failed leave is logged and goes no further, so the engine is destroyed all the same.
    // Leaving must come before destroy(), which clears isInitialized_ and would make leaveRoom()
    // skip the engine.
    try {
        auto leave = leaveRoom();
        co_await std::move(leave);
        log.info("shutdown: left room successfully");
    } catch (...) {
        log.error("shutdown: failed to leave TRTC room", std::current_exception());
    }
    auto destroying = destroy();
    co_await std::move(destroying);
    log.info("shutdown: completed");
}

QCoro::Task<void> ClassroomTrtcCubit::destroy() {
    auto run = destroyRun_->get([this] { return runDestroy(); });
    co_await std::move(run);
}

QCoro::Task<void> ClassroomTrtcCubit::runDestroy() {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    log.info("destroy: destroying TRTC engine, isInitialized=" + boolText(isInitialized_));
    // Partly repeats what applyDisconnectedState() stops, because destroy() can also run without a
    // leave before it, or after one that was skipped.
    stopSystemAudioLoopbackWatchdog();
    stopNetworkQualitySummaryLog();
    connectivitySub_.cancel();
    stopLocalPoorNetworkReporting();
    clearCounterpartNetworkNotice();
    normalMessageSub_.cancel();
    // Removed before the engine is destroyed, so its teardown no longer reaches this holder
    // through the listener.
    if (listener_) {
        engine_->unregisterListener(listener_);
        listener_.reset();
        log.info("destroy: listener unregistered");
    }
    isInitialized_ = false;
    // A fresh run holder, so that a later initialize() starts its own run and does not join one
    // from before the destruction.
    initializeRun_.emplace(false);
    // The external audio player is disposed of while the engine still exists.
    auto disposing = externalAudio().disposeAudioPlayer();
    co_await std::move(disposing);
    auto destroying = engine_->destroy();
    co_await std::move(destroying);
    log.info("destroy: engine destroyed");
}

QCoro::Task<void> ClassroomTrtcCubit::closeAsync() {
    auto self = shared_from_this();
    // Set here as well as in close(), since this coroutine can also be awaited directly.
    closing_ = true;
    // The heartbeat stops now, not once the room is left (which may take 5 s).
    stopLocalPoorNetworkReporting();
    auto stopFollowing = stopFollowingExternalAudioMode();
    co_await std::move(stopFollowing);
    auto down = shutdown();
    co_await std::move(down);
    // Comes last because leaveRoom() still emits the disconnected state during the shutdown, and
    // the notices' currentState gives null once the holder is closed.
    state::Cubit<ClassroomTrtcCubitState>::close();
}

// Returns before the closing is done: isClosed() turns true at the end of closeAsync(), whose own
// shared pointer keeps the holder alive until then. A caller that must know when the room has been
// left should await closeAsync() instead.
void ClassroomTrtcCubit::close() {
    if (isClosed()) return;
    closing_ = true;
    async::Context::Scope scope(*services_.context);
    spawnTask(closeAsync());
}

}  // namespace app
