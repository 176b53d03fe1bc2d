#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "core/i18n/locale_settings.h"
#include "core/components/toast/toast.h"
#include "core/logger/logger.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/packages/trtc/audio/trtc_audio_services.h"
#include "feature/utils/asset_files.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_network_notices.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "runtime/app_runtime.h"
#include "trtc_codes/engine_error_code.h"

namespace app {

namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

template <typename T>
std::string optionalText(const std::optional<T>& value) {
    if (!value) return "null";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

std::string numberText(double value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// Awaits an engine call that nobody waits for and logs its failure.
QCoro::Task<void> logFailure(QCoro::Task<void> call, Logger* logger, std::string line) {
    try {
        co_await std::move(call);
    } catch (...) {
        logger->warning(line, std::current_exception());
    }
}

QCoro::Task<void> discard(QCoro::Task<void> call) {
    try {
        co_await std::move(call);
    } catch (...) {
    }
}

template <typename E, std::size_t N>
bool isIn(const std::optional<E>& code, const std::array<E, N>& set) {
    return code && std::find(set.begin(), set.end(), *code) != set.end();
}

}  // namespace

// ---------------------------------------------------------------- records

ClassroomTrtcLocalUserState ClassroomTrtcLocalUserState::copyWith(const Changes& c) const {
    ClassroomTrtcLocalUserState out = *this;
    out.networkQuality = copyField(networkQuality, c.networkQualityGetter);
    out.isSpeaking = copyField(isSpeaking, c.isSpeakingGetter);
    out.microphoneEnabled = copyField(microphoneEnabled, c.microphoneEnabledGetter);
    out.cameraEnabled = copyField(cameraEnabled, c.cameraEnabledGetter);
    out.screenShareEnabled = copyField(screenShareEnabled, c.screenShareEnabledGetter);
    out.cameraViewId = copyField(cameraViewId, c.cameraViewIdGetter);
    out.screenShareCaptureViewId = copyField(screenShareCaptureViewId, c.screenShareCaptureViewIdGetter);
    out.cameraSize = copyField(cameraSize, c.cameraSizeGetter);
    out.screenShareSize = copyField(screenShareSize, c.screenShareSizeGetter);
    return out;
}

ClassroomTrtcRemoteUserState ClassroomTrtcRemoteUserState::copyWith(const Changes& c) const {
    ClassroomTrtcRemoteUserState out = *this;
    out.networkQuality = copyField(networkQuality, c.networkQualityGetter);
    out.joined = copyField(joined, c.joinedGetter);
    out.isSpeaking = copyField(isSpeaking, c.isSpeakingGetter);
    out.microphoneEnabled = copyField(microphoneEnabled, c.microphoneEnabledGetter);
    out.cameraEnabled = copyField(cameraEnabled, c.cameraEnabledGetter);
    out.screenShareEnabled = copyField(screenShareEnabled, c.screenShareEnabledGetter);
    out.cameraViewId = copyField(cameraViewId, c.cameraViewIdGetter);
    out.cameraSize = copyField(cameraSize, c.cameraSizeGetter);
    out.screenShareSize = copyField(screenShareSize, c.screenShareSizeGetter);
    return out;
}

const ClassroomTrtcRemoteUserState* ClassroomTrtcRemoteUsers::find(const std::string& userId) const {
    for (const auto& [id, user] : entries_) {
        if (id == userId) return &user;
    }
    return nullptr;
}

ClassroomTrtcRemoteUsers ClassroomTrtcRemoteUsers::with(
    const std::string& userId,
    const std::function<ClassroomTrtcRemoteUserState(const ClassroomTrtcRemoteUserState&)>& update) const {
    ClassroomTrtcRemoteUsers out = *this;
    for (auto& [id, user] : out.entries_) {
        if (id == userId) {
            user = update(user);
            return out;
        }
    }
    ClassroomTrtcRemoteUserState fresh;
    fresh.userId = userId;
    out.entries_.emplace_back(userId, update(fresh));
    return out;
}

ClassroomTrtcCubitState ClassroomTrtcCubitState::initial(std::string localUserId, std::string primaryRemoteUserId) {
    ClassroomTrtcCubitState s;
    s.localUser.userId = std::move(localUserId);
    s.primaryRemoteUserId = std::move(primaryRemoteUserId);
    s.remoteUsers = ClassroomTrtcRemoteUsers{}.with(s.primaryRemoteUserId, [](const auto& u) { return u; });
    return s;
}

ClassroomTrtcCubitState ClassroomTrtcCubitState::copyWith(const Changes& c) const {
    ClassroomTrtcCubitState out = *this;
    out.roomId = copyField(roomId, c.roomIdGetter);
    out.status = copyField(status, c.statusGetter);
    // The error flag belongs to the one state a failed entry emits.
    out.isConnectError = c.isConnectErrorGetter ? c.isConnectErrorGetter() : false;
    out.isRoomDismissed = copyField(isRoomDismissed, c.isRoomDismissedGetter);
    out.localUser = copyField(localUser, c.localUserGetter);
    out.remoteUsers = copyField(remoteUsers, c.remoteUsersGetter);
    out.remoteScreenShareViewId = copyField(remoteScreenShareViewId, c.remoteScreenShareViewIdGetter);
    out.externalAudioMode = copyField(externalAudioMode, c.externalAudioModeGetter);
    return out;
}

std::optional<std::string> ClassroomTrtcCubitState::screenShareUserId() const {
    if (localUser.screenShareEnabled) return localUser.userId;
    return activeRemoteScreenShareUserId();
}

std::optional<std::string> ClassroomTrtcCubitState::activeRemoteScreenShareUserId() const {
    for (const auto& [id, user] : remoteUsers) {
        if (user.screenShareEnabled) return user.userId;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const ClassroomTrtcCubitState& s) {
    os << "ClassroomTrtcCubitState(roomId: " << s.roomId << ", status: " << name(s.status)
       << ", isConnectError: " << boolText(s.isConnectError) << ", isRoomDismissed: " << boolText(s.isRoomDismissed)
       << ", localUser: " << s.localUser.userId << " mic=" << boolText(s.localUser.microphoneEnabled)
       << " camera=" << boolText(s.localUser.cameraEnabled)
       << " screenShare=" << boolText(s.localUser.screenShareEnabled) << ", remoteUsers: [";
    bool first = true;
    for (const auto& [id, user] : s.remoteUsers) {
        os << (first ? "" : ", ") << id << " joined=" << boolText(user.joined);
        first = false;
    }
    os << "])";
    return os;
}


// ---------------------------------------------------------------- device-related codes

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeWarningCode>& code) {
    using W = TrtcEngineNativeWarningCode;
    static constexpr std::array kCodes{
        W::cameraDeviceEmpty,      W::cameraNotAuthorized,      W::cameraIsOccupied,
        W::cameraDeviceError,      W::cameraDisconnected,       W::cameraStartFailed,
        W::cameraServerDied,       W::screenCaptureNotAuthorized, W::microphoneDeviceEmpty,
        W::speakerDeviceEmpty,     W::microphoneNotAuthorized,  W::microphoneDeviceAbnormal,
        W::speakerDeviceAbnormal,  W::bluetoothDeviceConnectFail, W::microphoneIsOccupied,
    };
    return isIn(code, kCodes);
}

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeErrorCode>& code) {
    using E = TrtcEngineNativeErrorCode;
    static constexpr std::array kCodes{
        E::cameraStartFail,
        E::cameraNotAuthorized,
        E::cameraSetParamFail,
        E::cameraOccupy,
        E::micStartFail,
        E::micNotAuthorized,
        E::micSetParamFail,
        E::micOccupy,
        E::micStopFail,
        E::speakerStartFail,
        E::speakerSetParamFail,
        E::speakerStopFail,
        E::systemLoopbackStartFailed,
        E::systemLoopbackThirdPartyAppExit,
        E::audioPluginStartFail,
        E::audioPluginInstallNotAuthorized,
        E::audioPluginInstallFailed,
        E::audioPluginInstalledButNeedRestart,
        E::screenCaptureStartFail,
        E::screenCaptureUnsupported,
        E::serverCenterNoPrivilegePushSubVideo,
        E::serverCenterAnotherUserPushSubVideo,
    };
    return isIn(code, kCodes);
}

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineWebErrorCode>& code) {
    using E = TrtcEngineWebErrorCode;
    static constexpr std::array kCodes{
        E::deviceError,          E::deviceErrorNotFound,          E::deviceErrorNotAllowed,
        E::deviceErrorNotReadable, E::deviceErrorOverconstrained, E::deviceErrorInvalidState,
        E::deviceErrorSecurity,  E::deviceErrorAbort,             E::deviceErrorCameraCapture,
        E::deviceErrorMicrophoneCapture, E::deviceErrorMicrophoneSampleRate,
    };
    return isIn(code, kCodes);
}

// ---------------------------------------------------------------- toast port

QCoro::Task<bool> ClassroomTrainingToastPort::notifyToast(std::string message) {
    if (!manager_) co_return false;
    auto delivered = manager_->notifyToast(std::move(message));
    co_return co_await std::move(delivered);
}

// ---------------------------------------------------------------- services

ClassroomTrtcCubitServices ClassroomTrtcCubitServices::of(AppRuntime& runtime) {
    ClassroomTrtcCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    Toaster* toaster = &runtime.toaster();
    s.warningToast = [toaster](const std::string& message) {
        Toast::warning(*toaster, QString::fromStdString(message));
    };
    s.trainingToast = std::make_shared<ClassroomTrainingToastPort>(&runtime.trainingWindowManager());
    s.connectivity = runtime.connectivity();
    s.assets = &runtime.assetFiles();
    s.texts = std::make_shared<LocaleTextLookup>(runtime.localeSettings());
    s.externalAudio.growthbook = &runtime.growthbook();
    s.externalAudio.makeAudioCache = trtcAudioServices(runtime).makeCache;
    return s;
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
      im_(&im),
      reporter_(&reporter),
      userType_(userType),
      microphoneReset_(std::move(microphoneReset)),
      speakerReset_(std::move(speakerReset)),
      services_(std::move(services)) {
    initializeRun_.emplace(false);
    shutdownRun_.emplace(true);
    destroyRun_.emplace(true);
    if (!services_.context || !services_.logger)
        throw std::invalid_argument("ClassroomTrtcCubit needs a context and a logger");
    const std::int64_t appId = services_.sdkAppId != 0 ? services_.sdkAppId : buildTrtcSdkAppId();
    engine_ = getTrtcEngine(appId, TrtcEngineServices{services_.context, services_.logger, nullptr, nullptr,
                                                      services_.texts.get()});
    ClassroomNetworkNoticesServices notices;
    notices.context = services_.context;
    notices.logger = services_.logger;
    notices.texts = services_.texts;
    notices.trainingToast = services_.trainingToast;
    notices.warningToast = services_.warningToast;
    notices.sendNormalMessage = [im = im_](const nlohmann::ordered_json& payload) { im->sendNormalMessage(payload); };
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
    cubit->startSubscriptions();
    return cubit;
}

void ClassroomTrtcCubit::startSubscriptions() {
    async::Context::Scope scope(*services_.context);
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    if (services_.connectivity) {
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
    normalMessageSub_ = im_->listenNormalMessages([weak](const ImIncomingMessage& message) {
        if (auto self = weak.lock()) self->onNormalMessage(message);
    });
}

ClassroomTrtcCubit::~ClassroomTrtcCubit() {
    normalMessageSub_.cancel();
    connectivitySub_.cancel();
    if (listener_) engine_->unregisterListener(listener_);
    state::Cubit<ClassroomTrtcCubitState>::close();
    life_.reset();
}

std::string ClassroomTrtcCubit::describe(const ClassroomTrtcCubitState& s) const {
    std::ostringstream os;
    os << s;
    return os.str();
}

void ClassroomTrtcCubit::spawnTask(QCoro::Task<void> task) { async::spawn(*services_.context, std::move(task)); }

void ClassroomTrtcCubit::emitChanges(const ClassroomTrtcCubitState::Changes& changes) {
    emit(state().copyWith(changes));
}

void ClassroomTrtcCubit::updateRemoteUser(
    const std::string& userId,
    const std::function<ClassroomTrtcRemoteUserState(const ClassroomTrtcRemoteUserState&)>& f) {
    ClassroomTrtcRemoteUsers users = state().remoteUsers.with(userId, f);
    emitChanges({.remoteUsersGetter = [&] { return users; }});
}

void ClassroomTrtcCubit::updateLocalUser(const ClassroomTrtcLocalUserState::Changes& changes) {
    ClassroomTrtcLocalUserState local = state().localUser.copyWith(changes);
    emitChanges({.localUserGetter = [&] { return local; }});
}

// ---------------------------------------------------------------- lifecycle

QCoro::Task<void> ClassroomTrtcCubit::initialize() {
    if (isInitialized_) {
        services_.logger->info("initialize: already initialized, skipping");
        co_return;
    }
    // A call made while the first still runs joins it.
    auto run = initializeRun_->get([this] { return runInitialize(); });
    co_await std::move(run);
}

QCoro::Task<void> ClassroomTrtcCubit::runInitialize() {
    Logger& log = *services_.logger;
    auto follow = startFollowingExternalAudioMode();
    co_await std::move(follow);
    bool succeeded = false;
    try {
        log.info("initialize: starting TRTC engine initialization");
        listener_ = buildListener();
        engine_->registerListener(listener_);
        log.info("initialize: listener registered");
        log.info("initialize: calling engine.initialize()");
        auto init = engine_->initialize(state().externalAudioMode);
        co_await std::move(init);
        log.info("initialize: engine initialized, applying preferred speaker");
        auto speaker = tryApplyPreferredSpeaker();
        co_await std::move(speaker);
        isInitialized_ = true;
        log.info("initialize: completed successfully");
        succeeded = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log.error("initialize: failed", error);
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

QCoro::Task<void> ClassroomTrtcCubit::enterRoom(bool autoEnableCamera, bool autoEnableMicrophone,
                                                bool acousticEchoCancellationEnabled, bool acousticGainControlEnabled,
                                                bool acousticNoiseSuppressionEnabled,
                                                std::optional<std::string> privateMapKey, std::string roomId,
                                                std::string userId, std::string userSig,
                                                bool virtualBackgroundEnabled) {
    Logger& log = *services_.logger;
    // The signature and the map key are credentials: only whether a key was given is logged.
    log.info("enterRoom: attempting to enter TRTC room, userId=" + userId + ", roomId=" + roomId +
             ", virtualBackgroundEnabled=" + boolText(virtualBackgroundEnabled) +
             ", hasPrivateMapKey=" + boolText(privateMapKey.has_value()));
    isVirtualBackgroundDesired_ = virtualBackgroundEnabled;
    echoCancellationDesired_ = acousticEchoCancellationEnabled;
    gainControlDesired_ = acousticGainControlEnabled;
    noiseSuppressionDesired_ = acousticNoiseSuppressionEnabled;
    emitChanges({.statusGetter = [] { return TrtcEngineConnectionStatus::connecting; },
                 .isRoomDismissedGetter = [] { return false; }});

    auto speakerCheck = invalidateHiddenPreferredDevice(AudioDevice::speaker);
    co_await std::move(speakerCheck);
    auto microphoneCheck = invalidateHiddenPreferredDevice(AudioDevice::microphone);
    co_await std::move(microphoneCheck);

    try {
        auto enter = engine_->enterRoom(std::move(privateMapKey), roomId, std::move(userId), std::move(userSig));
        co_await std::move(enter);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log.error("enterRoom: failed to enter room " + roomId, error);
        emitChanges({.statusGetter = [] { return TrtcEngineConnectionStatus::disconnected; },
                     .isConnectErrorGetter = [] { return true; }});
        std::rethrow_exception(error);
    }
    log.info("enterRoom: successfully entered room " + roomId);
    emitChanges({.roomIdGetter = [&] { return roomId; },
                 .statusGetter = [] { return TrtcEngineConnectionStatus::connected; },
                 .isConnectErrorGetter = [] { return false; },
                 .isRoomDismissedGetter = [] { return false; }});
    startNetworkQualitySummaryLog();
    reporter_->start();
    log.info("enterRoom: scheduling delayed local media enable (1s delay)");
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    const async::Context* ctx = services_.context;
    ctx->scheduler().callAfter(kLocalMediaEnableDelay, [weak, ctx, autoEnableMicrophone, autoEnableCamera] {
        auto self = weak.lock();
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
    if (autoEnableMicrophone) {
        auto mic = tryEnableLocal("microphone", false);
        co_await std::move(mic);
    }
    if (autoEnableCamera) {
        auto camera = tryEnableLocal("camera", true);
        co_await std::move(camera);
        if (!state().localUser.cameraEnabled) {
            cameraAutoEnableDeferred_ = true;
            log.info(
                "_enableLocalMediaOnEnter: local camera was not enabled after the first attempt, deferring camera "
                "auto-enable until the local camera view is attached.");
        }
    }
    log.info("_enableLocalMediaOnEnter: completed");
}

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
    Logger& log = *services_.logger;
    {
        auto ended = reporter_->reportSessionEnded();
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
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = TrtcEngineNetworkQuality::unknown;
    local.isSpeaking = local.microphoneEnabled = local.cameraEnabled = local.screenShareEnabled = false;
    local.cameraViewId.reset();
    local.cameraSize.reset();
    local.screenShareSize.reset();
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        users = users.with(id, [](const ClassroomTrtcRemoteUserState& u) {
            ClassroomTrtcRemoteUserState out;
            out.userId = u.userId;
            return out;
        });
    }
    emitChanges({.statusGetter = [] { return TrtcEngineConnectionStatus::disconnected; },
                 .localUserGetter = [&] { return local; },
                 .remoteUsersGetter = [&] { return users; },
                 .remoteScreenShareViewIdGetter = [] { return std::optional<std::int64_t>{}; }});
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
    stopSystemAudioLoopbackWatchdog();
    stopNetworkQualitySummaryLog();
    connectivitySub_.cancel();
    stopLocalPoorNetworkReporting();
    clearCounterpartNetworkNotice();
    normalMessageSub_.cancel();
    if (listener_) {
        engine_->unregisterListener(listener_);
        listener_.reset();
        log.info("destroy: listener unregistered");
    }
    isInitialized_ = false;
    initializeRun_.emplace(false);
    auto disposing = externalAudio().disposeAudioPlayer();
    co_await std::move(disposing);
    auto destroying = engine_->destroy();
    co_await std::move(destroying);
    log.info("destroy: engine destroyed");
}

QCoro::Task<void> ClassroomTrtcCubit::closeAsync() {
    auto self = shared_from_this();
    closing_ = true;
    auto stopFollowing = stopFollowingExternalAudioMode();
    co_await std::move(stopFollowing);
    auto down = shutdown();
    co_await std::move(down);
    state::Cubit<ClassroomTrtcCubitState>::close();
}

void ClassroomTrtcCubit::close() {
    if (isClosed()) return;
    closing_ = true;
    async::Context::Scope scope(*services_.context);
    spawnTask(closeAsync());
}

// ---------------------------------------------------------------- engine events

std::shared_ptr<TrtcEngineEventListener> ClassroomTrtcCubit::buildListener() {
    auto record = std::make_shared<TrtcEngineEventListener>();
    std::weak_ptr<ClassroomTrtcCubit> weak = weak_from_this();
    // Each callback reaches the holder only while it lives.
    const auto call = [weak](auto method) {
        return [weak, method](auto&&... args) {
            if (auto self = weak.lock()) ((*self).*method)(std::forward<decltype(args)>(args)...);
        };
    };
    record->onConnectionStatusChanged = call(&ClassroomTrtcCubit::onConnectionStatusChanged);
    record->onRoomDismissed = call(&ClassroomTrtcCubit::onRoomDismissed);
    record->onRemoteUserEnterRoom = call(&ClassroomTrtcCubit::onRemoteUserEnterRoom);
    record->onRemoteUserLeaveRoom = call(&ClassroomTrtcCubit::onRemoteUserLeaveRoom);
    record->onRemoteUserAudioAvailabilityChanged = call(&ClassroomTrtcCubit::onRemoteUserAudioAvailabilityChanged);
    record->onRemoteUserVideoAvailabilityChanged = call(&ClassroomTrtcCubit::onRemoteUserVideoAvailabilityChanged);
    record->onVideoSizeChanged = [weak](const std::string& userId, TrtcVideoSource source, TrtcSize size) {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onVideoSizeChanged, userId=" + userId + ", source=" +
                                     std::string(app::name(source)) + ", size.width=" + numberText(size.width) +
                                     ", size.height=" + numberText(size.height));
        self->applyVideoSize(userId, source, size);
    };
    record->onFirstVideoFrame = [weak](const std::string& userId, TrtcVideoSource source, TrtcSize size) {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onFirstVideoFrame, userId=" + userId + ", source=" +
                                     std::string(app::name(source)) + ", size.width=" + numberText(size.width) +
                                     ", size.height=" + numberText(size.height));
        self->applyVideoSize(userId, source, size);
    };
    record->onSpeakingUsersChanged = call(&ClassroomTrtcCubit::onSpeakingUsersChanged);
    record->onScreenShareStarted = call(&ClassroomTrtcCubit::onScreenShareStarted);
    record->onScreenShareStopped = call(&ClassroomTrtcCubit::onScreenShareStopped);
    record->onScreenShareStoppedBySystem = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.logger->info("TRTC listener: onScreenShareStoppedBySystem");
        // Not caught: a failed stop goes to the window's uncaught-error path.
        async::Context::Scope scope(*self->services_.context);
        self->spawnTask(self->onScreenShareStoppedBySystem());
    };
    record->onNetworkQualityChanged = call(&ClassroomTrtcCubit::onNetworkQualityChanged);
    record->onStatisticsChanged = [](const TrtcEngineStatistics&) {};
    record->onNetworkStatisticsSample = [weak](const TrtcNetworkStatisticsSample& sample) {
        if (auto self = weak.lock()) self->reporter_->recordNetworkStatistics(sample);
    };
    record->onSystemAudioLoopbackError = call(&ClassroomTrtcCubit::onSystemAudioLoopbackError);
    record->onError = call(&ClassroomTrtcCubit::onError);
    record->onWarning = call(&ClassroomTrtcCubit::onWarning);
    return record;
}

void ClassroomTrtcCubit::onConnectionStatusChanged(TrtcEngineConnectionStatus status) {
    services_.logger->info("TRTC listener: onConnectionStatusChanged, status=" + std::string(app::name(status)));
    if (status == TrtcEngineConnectionStatus::connected) {
        emitChanges({.statusGetter = [] { return TrtcEngineConnectionStatus::connected; }});
        return;
    }
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = TrtcEngineNetworkQuality::unknown;
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        users = users.with(id, [](ClassroomTrtcRemoteUserState u) {
            u.networkQuality = TrtcEngineNetworkQuality::unknown;
            return u;
        });
    }
    emitChanges({.statusGetter = [status] { return status; },
                 .localUserGetter = [&] { return local; },
                 .remoteUsersGetter = [&] { return users; }});
}

void ClassroomTrtcCubit::onRoomDismissed() {
    services_.logger->info("TRTC listener: onRoomDismissed");
    emitChanges({.isRoomDismissedGetter = [] { return true; }});
}

void ClassroomTrtcCubit::onRemoteUserEnterRoom(const std::string& userId) {
    services_.logger->info("TRTC listener: onRemoteUserEnterRoom, userId=" + userId +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.joined = true;
        u.networkQuality = TrtcEngineNetworkQuality::unknown;
        return u;
    });
}

void ClassroomTrtcCubit::onRemoteUserLeaveRoom(const std::string& userId, TrtcEngineRemoteUserLeaveRoomReason reason) {
    services_.logger->info("TRTC listener: onRemoteUserLeaveRoom, userId=" + userId + ", reason=" + toString(reason) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.networkQuality = TrtcEngineNetworkQuality::unknown;
        u.joined = u.isSpeaking = u.microphoneEnabled = u.cameraEnabled = u.screenShareEnabled = false;
        u.cameraSize.reset();
        u.screenShareSize.reset();
        return u;
    });
    if (userId == state().primaryRemoteUserId) clearCounterpartNetworkNotice();
}

void ClassroomTrtcCubit::onRemoteUserAudioAvailabilityChanged(const std::string& userId, bool available) {
    services_.logger->info("TRTC listener: onRemoteUserAudioAvailabilityChanged, userId=" + userId +
                           ", isAvailable=" + boolText(available) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId);
    updateRemoteUser(userId, [available](ClassroomTrtcRemoteUserState u) {
        u.microphoneEnabled = available;
        return u;
    });
}

void ClassroomTrtcCubit::onRemoteUserVideoAvailabilityChanged(const std::string& userId, TrtcVideoSource source,
                                                              bool available) {
    services_.logger->info("TRTC listener: onRemoteUserVideoAvailabilityChanged, userId=" + userId +
                           ", source=" + std::string(app::name(source)) + ", isAvailable=" + boolText(available) +
                           ", expectedPrimaryRemoteUserId=" + state().primaryRemoteUserId +
                           ", trackedScreenShareUserId=" + optionalText(state().activeRemoteScreenShareUserId()));
    updateRemoteUser(userId, [source, available](ClassroomTrtcRemoteUserState u) {
        if (source == TrtcVideoSource::camera) {
            u.cameraEnabled = available;
            if (!available) u.cameraSize.reset();
        } else {
            u.screenShareEnabled = available;
            if (!available) u.screenShareSize.reset();
        }
        return u;
    });
}

void ClassroomTrtcCubit::applyVideoSize(const std::string& userId, TrtcVideoSource source, TrtcSize size) {
    if (size.width <= 0 || size.height <= 0) return;
    const bool camera = source == TrtcVideoSource::camera;
    if (!userId.empty() && userId != state().localUser.userId) {
        updateRemoteUser(userId, [camera, size](ClassroomTrtcRemoteUserState u) {
            (camera ? u.cameraSize : u.screenShareSize) = size;
            return u;
        });
        return;
    }
    ClassroomTrtcLocalUserState local = state().localUser;
    (camera ? local.cameraSize : local.screenShareSize) = size;
    emitChanges({.localUserGetter = [&] { return local; }});
}

void ClassroomTrtcCubit::onSpeakingUsersChanged(const std::vector<std::string>& userIds) {
    const auto speaking = [&](const std::string& id) {
        return std::find(userIds.begin(), userIds.end(), id) != userIds.end();
    };
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.isSpeaking = speaking("");
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        const bool on = speaking(id);
        users = users.with(id, [on](ClassroomTrtcRemoteUserState u) {
            u.isSpeaking = on;
            return u;
        });
    }
    emitChanges({.localUserGetter = [&] { return local; }, .remoteUsersGetter = [&] { return users; }});
}

void ClassroomTrtcCubit::onScreenShareStarted() {
    services_.logger->info("TRTC listener: onScreenShareStarted");
    if (state().externalAudioMode == TrtcEngineExternalAudioMode::systemAudioLoopback) {
        services_.logger->info(
            "onScreenShareStarted: The current externalAudioMode is .systemAudioLoopback, and it will be enabled.");
        startSystemAudioLoopbackServices();
    }
    updateLocalUser({.screenShareEnabledGetter = [] { return true; }});
}

void ClassroomTrtcCubit::onScreenShareStopped() {
    services_.logger->info("TRTC listener: onScreenShareStopped");
    stopSystemAudioLoopbackServices();
    updateLocalUser({.screenShareEnabledGetter = [] { return false; },
                     .screenShareSizeGetter = [] { return std::optional<TrtcSize>{}; }});
}

QCoro::Task<void> ClassroomTrtcCubit::onScreenShareStoppedBySystem() {
    auto self = shared_from_this();
    stopSystemAudioLoopbackServices();
    auto stop = engine_->stopLocalScreenShare();
    co_await std::move(stop);
    updateLocalUser({.screenShareEnabledGetter = [] { return false; },
                     .screenShareSizeGetter = [] { return std::optional<TrtcSize>{}; }});
}

void ClassroomTrtcCubit::onNetworkQualityChanged(const TrtcNetworkQualityChangedEvent& event) {
    const ClassroomTrtcCubitState& s = state();
    ClassroomTrtcLocalUserState local = s.localUser;
    local.networkQuality = event.localQuality;
    ClassroomTrtcRemoteUsers users = s.remoteUsers;
    for (const auto& [id, user] : s.remoteUsers) {
        const TrtcEngineNetworkQuality q =
            user.joined ? event.qualityForUser(id) : TrtcEngineNetworkQuality::unknown;
        users = users.with(id, [q](ClassroomTrtcRemoteUserState u) {
            u.networkQuality = q;
            return u;
        });
    }
    emitChanges({.localUserGetter = [&] { return local; }, .remoteUsersGetter = [&] { return users; }});
    onNetworkQualityReactions(state(), event);
    if (services_.networkQualityObserver) services_.networkQualityObserver(state());
    async::Context::Scope scope(*services_.context);
    spawnTask(discard(reporter_->reportNetworkQuality(event.localQuality)));
}

// ---------------------------------------------------------------- network notices

void ClassroomTrtcCubit::startNetworkQualitySummaryLog() { networkNotices_->startSummaryLog(); }
void ClassroomTrtcCubit::stopNetworkQualitySummaryLog() { networkNotices_->stopSummaryLog(); }
void ClassroomTrtcCubit::stopLocalPoorNetworkReporting() { networkNotices_->stopLocalPoorNetworkReporting(false); }
void ClassroomTrtcCubit::clearCounterpartNetworkNotice() { networkNotices_->clearCounterpartNotice(); }
void ClassroomTrtcCubit::resetNetworkQualitySamples() { networkNotices_->resetSamples(); }

void ClassroomTrtcCubit::onNetworkQualityReactions(const ClassroomTrtcCubitState& state,
                                                   const TrtcNetworkQualityChangedEvent& /*event*/) {
    networkNotices_->onNetworkQuality(state);
}

void ClassroomTrtcCubit::onConnectivityChanged(const ConnectionKinds& kinds) {
    networkNotices_->onConnectivityChanged(kinds);
}

void ClassroomTrtcCubit::onNormalMessage(const ImIncomingMessage& message) {
    networkNotices_->onNormalMessage(message, state());
}

void ClassroomTrtcCubit::onSystemAudioLoopbackError(std::int64_t errorCode) {
    services_.logger->info("TRTC listener: onSystemAudioLoopbackError, errCode=" + std::to_string(errorCode));
    externalAudio().onLoopbackError(errorCode);
}

void ClassroomTrtcCubit::onError(std::optional<TrtcEngineNativeErrorCode> code, std::int64_t rawCode) {
    const std::string codeText = code ? std::to_string(TrtcEngineErrorCode(*code).code()) : "null";
    services_.logger->error("TRTC listener: onError, code=" + codeText + ", rawCode=" + std::to_string(rawCode));
    // The telemetry event "classroom_rtc_error" has no receiver on the desktop.
    if (isClassroomTrtcDeviceRelatedCode(code)) showEngineIssueToast(TrtcEngineErrorCode(*code), true);
}

void ClassroomTrtcCubit::onWarning(std::optional<TrtcEngineNativeWarningCode> code, std::int64_t rawCode) {
    const std::string codeText = code ? std::to_string(TrtcEngineErrorCode(*code).code()) : "null";
    services_.logger->info("TRTC listener: onWarning, code=" + codeText + ", rawCode=" + std::to_string(rawCode));
    if (isClassroomTrtcDeviceRelatedCode(code)) showEngineIssueToast(TrtcEngineErrorCode(*code), false);
}

void ClassroomTrtcCubit::showEngineIssueToast(std::optional<TrtcEngineErrorCode> code, bool isError) {
    std::optional<std::string> message;
    if (code && services_.texts) {
        try {
            message = code->displayMessage(*services_.texts);
        } catch (const std::out_of_range&) {
        }
    }
    if (!message) {
        message = isError ? text("classroom.trtc.deviceErrorFallback",
                                 "An error occurred with the device. Please check the device connection")
                          : text("classroom.trtc.deviceWarningFallback",
                                 "The device is not working properly. Please check the device connection");
    }
    if (services_.warningToast) services_.warningToast(*message);
}

std::string ClassroomTrtcCubit::text(const std::string& key, const std::string& fallback) const {
    if (!services_.texts) return fallback;
    return services_.texts->lookup(key).value_or(fallback);
}

// ---------------------------------------------------------------- views

void ClassroomTrtcCubit::attachLocalCameraView(std::int64_t viewId) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("attachLocalCameraView: viewId=" + std::to_string(viewId));
    updateLocalUser({.cameraViewIdGetter = [viewId] { return std::optional<std::int64_t>(viewId); }});
    if (state().localUser.cameraEnabled) {
        spawnTask(logFailure(engine_->updateLocalVideo(viewId), services_.logger,
                             "attachLocalCameraView: failed to update local video"));
    } else if (cameraAutoEnableDeferred_) {
        cameraAutoEnableDeferred_ = false;
        spawnTask(tryEnableLocal("camera", true));
    }
}

void ClassroomTrtcCubit::detachLocalCameraView() {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("detachLocalCameraView");
    if (state().localUser.cameraEnabled) {
        spawnTask(logFailure(engine_->updateLocalVideo(0), services_.logger,
                             "detachLocalCameraView: failed to update local video"));
    }
    updateLocalUser({.cameraViewIdGetter = [] { return std::optional<std::int64_t>{}; }});
}

void ClassroomTrtcCubit::attachRemoteVideoView(const std::string& userId, TrtcVideoSource source,
                                               std::int64_t viewId) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("attachRemoteVideoView: userId=" + userId + ", source=" + std::string(app::name(source)) +
                           ", viewId=" + std::to_string(viewId));
    if (source == TrtcVideoSource::screenShare) {
        const ClassroomTrtcRemoteUserState* user = state().remoteUsers.find(userId);
        if (user && user->screenShareEnabled) {
            screenSharePullUserId_ = userId;
            spawnTask(logFailure(engine_->startRemoteVideo(userId, source, viewId), services_.logger,
                                 "attachRemoteVideoView: failed to start remote screen share"));
        }
        emitChanges({.remoteScreenShareViewIdGetter = [viewId] { return std::optional<std::int64_t>(viewId); }});
        return;
    }
    ClassroomTrtcRemoteUsers users = state().remoteUsers.with(userId, [viewId](ClassroomTrtcRemoteUserState u) {
        u.cameraViewId = viewId;
        return u;
    });
    if (users.find(userId)->cameraEnabled) {
        pulledCameraUserIds_.insert(userId);
        spawnTask(logFailure(engine_->startRemoteVideo(userId, source, viewId), services_.logger,
                             "attachRemoteVideoView: failed to start remote video"));
    }
    emitChanges({.remoteUsersGetter = [&] { return users; }});
}

void ClassroomTrtcCubit::detachRemoteVideoView(const std::string& userId, TrtcVideoSource source) {
    if (isClosed()) return;
    async::Context::Scope scope(*services_.context);
    services_.logger->info("detachRemoteVideoView: userId=" + userId + ", source=" + std::string(app::name(source)));
    if (source == TrtcVideoSource::screenShare) {
        const std::optional<std::string> pullUser = std::exchange(screenSharePullUserId_, std::nullopt);
        emitChanges({.remoteScreenShareViewIdGetter = [] { return std::optional<std::int64_t>{}; }});
        if (pullUser) {
            if (*pullUser != userId) {
                services_.logger->info("detachRemoteVideoView: screen share pull user mismatch, pullUserId=" +
                                       *pullUser + ", detachUserId=" + userId + ", stopping pull user");
            }
            spawnTask(logFailure(engine_->stopRemoteVideo(*pullUser, source), services_.logger,
                                 "detachRemoteVideoView: failed to stop remote screen share"));
        }
        return;
    }
    const bool wasPulled = pulledCameraUserIds_.erase(userId) > 0;
    updateRemoteUser(userId, [](ClassroomTrtcRemoteUserState u) {
        u.cameraViewId.reset();
        return u;
    });
    if (wasPulled) {
        spawnTask(logFailure(engine_->stopRemoteVideo(userId, source), services_.logger,
                             "detachRemoteVideoView: failed to stop remote video"));
    }
}

void ClassroomTrtcCubit::attachLocalScreenShareCaptureView(std::string captureViewId) {
    updateLocalUser({.screenShareCaptureViewIdGetter = [&] { return std::optional<std::string>(captureViewId); }});
}

void ClassroomTrtcCubit::detachLocalScreenShareCaptureView() {
    updateLocalUser({.screenShareCaptureViewIdGetter = [] { return std::optional<std::string>{}; }});
}

// ---------------------------------------------------------------- local media

std::string_view classroomVirtualBackgroundAsset(TavrinUserType userType) {
    switch (userType) {
        case TavrinUserType::teacher: return "assets/images/jpg/teacher_tresk_camera_virtual_background.jpg";
        case TavrinUserType::student:
        case TavrinUserType::guardian: return "assets/images/jpg/student_tresk_camera_virtual_background.jpg";
        case TavrinUserType::consultant: return "assets/images/jpg/consultant_tresk_camera_virtual_background.jpg";
        case TavrinUserType::auditor: break;
    }
    return "assets/images/jpg/tresk_camera_virtual_background.jpg";
}

QCoro::Task<std::optional<async::AsyncMutex::Guard>> ClassroomTrtcCubit::lockMedia() {
    auto locking = mediaLock_.lock();
    async::AsyncMutex::Guard guard = co_await std::move(locking);
    // An operation still queued when the holder began closing is skipped.
    if (closing_ || isClosed()) co_return std::nullopt;
    co_return std::optional<async::AsyncMutex::Guard>(std::move(guard));
}

void ClassroomTrtcCubit::ensureConnected(const char* actionKey) const {
    if (isRoomConnected()) return;
    std::string fallbackAction;
    if (std::string_view(actionKey) == "actionEnableMicrophone") fallbackAction = "turn on the microphone";
    else if (std::string_view(actionKey) == "actionEnableCamera") fallbackAction = "turn on the camera";
    else fallbackAction = "start screen sharing";
    const std::string action = text(std::string("classroom.trtc.") + actionKey, fallbackAction);
    std::optional<std::string> message;
    if (services_.texts) message = services_.texts->format("classroom.trtc.notConnected", {{"action", action}});
    throw ClassroomTrtcNotConnectedError(
        message.value_or("Not connected to the Focus Practice Pod, cannot " + action));
}

QCoro::Task<void> ClassroomTrtcCubit::setLocalMicrophoneEnabled(bool enabled) {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    log.info("setLocalMicrophoneEnabled: enabled=" + boolText(enabled) +
             ", deviceId=" + optionalText(preferredMicrophoneId_));
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    if (enabled) {
        ensureConnected("actionEnableMicrophone");
        auto check = invalidateHiddenPreferredDevice(AudioDevice::microphone);
        co_await std::move(check);
        auto start = startPreferredMicrophone();
        co_await std::move(start);
        log.info("setLocalMicrophoneEnabled: startLocalAudio completed");
        auto processing = applyAudioProcessing();
        co_await std::move(processing);
    } else {
        auto stop = engine_->stopLocalAudio();
        co_await std::move(stop);
        log.info("setLocalMicrophoneEnabled: stopLocalAudio completed");
    }
    updateLocalUser({.microphoneEnabledGetter = [enabled] { return enabled; }});
}

// Starts capture on the preferred microphone; a preference the engine could
// not find is reset to the system default.
QCoro::Task<void> ClassroomTrtcCubit::startPreferredMicrophone() {
    auto start = engine_->startLocalAudio(preferredMicrophoneId_);
    const bool fellBack = co_await std::move(start);
    if (fellBack) {
        auto reset = resetPreferredDeviceToDefault(AudioDevice::microphone);
        co_await std::move(reset);
    }
}

// One audio processing switch: its desire, its engine calls and its log texts.
struct ClassroomTrtcCubit::AcousticSwitch {
    bool ClassroomTrtcCubit::*desired;
    QCoro::Task<void> (TrtcEngine::*start)();
    QCoro::Task<void> (TrtcEngine::*stop)();
    const char* engineName;     // "AcousticEchoCancellation": "start..."/"stop..." + this
    const char* operationName;  // the setter, as its log lines name it
    const char* applyFailure;   // logged when applying it at a microphone start failed
};

QCoro::Task<void> ClassroomTrtcCubit::applyAudioProcessing() {
    for (const AcousticSwitch& acoustic : acousticSwitches()) {
        const bool desired = this->*acoustic.desired;
        try {
            auto call = ((*engine_).*(desired ? acoustic.start : acoustic.stop))();
            co_await std::move(call);
            services_.logger->info(std::string(desired ? "start" : "stop") + acoustic.engineName + " completed");
        } catch (...) {
            services_.logger->warning(acoustic.applyFailure, std::current_exception());
        }
    }
}

QCoro::Task<void> ClassroomTrtcCubit::setLocalCameraEnabled(bool enabled) {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    cameraAutoEnableDeferred_ = false;
    log.info("setLocalCameraEnabled: enabled=" + boolText(enabled) +
             ", viewId=" + optionalText(state().localUser.cameraViewId) +
             ", deviceId=" + optionalText(preferredCameraId_) +
             ", isVirtualBackgroundDesired=" + boolText(isVirtualBackgroundDesired_));
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    if (enabled) {
        ensureConnected("actionEnableCamera");
        // Without a view the preview starts unseen; attaching one moves it there.
        auto start = engine_->startLocalVideo(preferredCameraId_, state().localUser.cameraViewId.value_or(0));
        co_await std::move(start);
        if (isVirtualBackgroundDesired_) {
            // The camera stays on without its background.
            try {
                log.info("setLocalCameraEnabled: starting virtual background");
                auto options = getVirtualBackgroundOptions(userType_);
                TrtcVirtualBackgroundOptions background = co_await std::move(options);
                auto startBackground = engine_->startVirtualBackground(std::move(background));
                co_await std::move(startBackground);
                log.info("setLocalCameraEnabled: startVirtualBackground completed");
            } catch (...) {
                log.warning("setLocalCameraEnabled: failed to start virtual background", std::current_exception());
            }
        }
        log.info("setLocalCameraEnabled: startLocalVideo completed");
        updateLocalUser({.cameraEnabledGetter = [] { return true; }});
    } else {
        auto stop = engine_->stopLocalVideo();
        co_await std::move(stop);
        try {
            auto stopBackground = engine_->stopVirtualBackground();
            co_await std::move(stopBackground);
            log.info("setLocalCameraEnabled: stopVirtualBackground completed");
        } catch (...) {
            log.warning("setLocalCameraEnabled: failed to stop virtual background", std::current_exception());
        }
        log.info("setLocalCameraEnabled: stopLocalVideo completed");
        updateLocalUser({.cameraEnabledGetter = [] { return false; },
                         .cameraSizeGetter = [] { return std::optional<TrtcSize>{}; }});
    }
}

QCoro::Task<void> ClassroomTrtcCubit::setLocalScreenShareEnabled(
    bool enabled, std::optional<std::string> captureId, std::optional<std::string> systemAudioLoopbackDeviceName) {
    auto self = shared_from_this();
    // Refused before anything is logged or asked of the engine.
    if (enabled && userType_ == TavrinUserType::guardian) {
        throw ClassroomTrtcCubitError(
            text("classroom.trtc.guardianScreenShareNotAllowed", "Screen sharing is not allowed for guardians"));
    }
    Logger& log = *services_.logger;
    log.info("setLocalScreenShareEnabled: enabled=" + boolText(enabled) + ", captureId=" + optionalText(captureId) +
             ", systemAudioLoopbackDeviceName=" + optionalText(systemAudioLoopbackDeviceName));
    if (!enabled) {
        stopSystemAudioLoopbackWatchdog();
        systemAudioLoopbackDeviceName_.reset();
        auto stop = engine_->stopLocalScreenShare();
        co_await std::move(stop);
        log.info("setLocalScreenShareEnabled: stopLocalScreenShare completed");
        updateLocalUser({.screenShareEnabledGetter = [] { return false; },
                         .screenShareSizeGetter = [] { return std::optional<TrtcSize>{}; }});
        co_return;
    }
    if (state().screenShareUserId()) {
        throw ClassroomTrtcCubitError(
            text("classroom.trtc.screenShareAlreadyInProgress",
                 "Failed to start screen sharing. Another user is already sharing their screen!"));
    }
    ensureConnected("actionEnableScreenShare");
    systemAudioLoopbackDeviceName_ =
        state().externalAudioMode == TrtcEngineExternalAudioMode::systemAudioLoopback
            ? std::move(systemAudioLoopbackDeviceName)
            : std::nullopt;
    // screenShareEnabled follows the engine's start event.
    auto start = engine_->startLocalScreenShare(std::move(captureId), std::nullopt);
    co_await std::move(start);
    log.info("setLocalScreenShareEnabled: startLocalScreenShare completed");
}

QCoro::Task<void> ClassroomTrtcCubit::updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                                             std::optional<std::string> microphoneId,
                                                             std::optional<std::string> speakerId) {
    auto self = shared_from_this();
    DeviceIds ids{std::move(cameraId), std::move(microphoneId), std::move(speakerId)};
    // Compared with the last ids asked for, so a call made while an earlier
    // one still waits for the lock is not lost.
    const DeviceIds& last = requestedDeviceIds_;
    const bool microphoneChanged = ids.microphone != last.microphone;
    const bool cameraChanged = ids.camera != last.camera;
    const bool speakerChanged = ids.speaker != last.speaker;
    services_.logger->info(
        "applyPreferredDeviceSettings: mic=" + optionalText(ids.microphone) + ", camera=" + optionalText(ids.camera) +
        ", speaker=" + optionalText(ids.speaker) + ", microphoneChanged=" + boolText(microphoneChanged) +
        ", cameraChanged=" + boolText(cameraChanged) + ", speakerChanged=" + boolText(speakerChanged) +
        ", isInitialized=" + boolText(isInitialized_) + ", status=" + std::string(app::name(state().status)) +
        ", localMicrophoneEnabled=" + boolText(state().localUser.microphoneEnabled) +
        ", localCameraEnabled=" + boolText(state().localUser.cameraEnabled));
    if (!microphoneChanged && !cameraChanged && !speakerChanged) co_return;
    requestedDeviceIds_ = ids;
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    auto apply = applyPreferredDeviceIds(std::move(ids));
    co_await std::move(apply);
}

// Under the media lock: what differs from the applied ids takes effect.
QCoro::Task<void> ClassroomTrtcCubit::applyPreferredDeviceIds(DeviceIds ids) {
    Logger& log = *services_.logger;
    const bool microphoneChanged = ids.microphone != preferredMicrophoneId_;
    const bool cameraChanged = ids.camera != preferredCameraId_;
    const bool speakerChanged = ids.speaker != preferredSpeakerId_;
    if (!microphoneChanged && !cameraChanged && !speakerChanged) co_return;
    preferredCameraId_ = std::move(ids.camera);
    preferredMicrophoneId_ = std::move(ids.microphone);
    preferredSpeakerId_ = std::move(ids.speaker);
    if (!isInitialized_) {
        log.info("applyPreferredDeviceSettings: stored only, TRTC not initialized");
        co_return;
    }
    if (speakerChanged) {
        log.info("applyPreferredDeviceSettings: applying speaker device");
        auto speaker = tryApplyPreferredSpeaker();
        co_await std::move(speaker);
    }
    if (microphoneChanged) {
        auto check = invalidateHiddenPreferredDevice(AudioDevice::microphone);
        co_await std::move(check);
    }
    if (!isRoomConnected()) {
        log.info("applyPreferredDeviceSettings: skipped local media restart, TRTC not connected");
        co_return;
    }
    if (microphoneChanged && state().localUser.microphoneEnabled) {
        log.info("applyPreferredDeviceSettings: restarting local microphone");
        auto stop = engine_->stopLocalAudio();
        co_await std::move(stop);
        auto start = startPreferredMicrophone();
        co_await std::move(start);
        log.info("applyPreferredDeviceSettings: local microphone restarted");
    }
    if (cameraChanged && state().localUser.cameraEnabled) {
        log.info("applyPreferredDeviceSettings: restarting local camera");
        auto stop = engine_->stopLocalVideo();
        co_await std::move(stop);
        auto start = engine_->startLocalVideo(preferredCameraId_, state().localUser.cameraViewId.value_or(0));
        co_await std::move(start);
        log.info("applyPreferredDeviceSettings: local camera restarted");
    }
}

const std::array<ClassroomTrtcCubit::AcousticSwitch, 3>& ClassroomTrtcCubit::acousticSwitches() {
    using C = ClassroomTrtcCubit;
    static const std::array<AcousticSwitch, 3> switches{{
        {&C::echoCancellationDesired_, &TrtcEngine::startAcousticEchoCancellation,
         &TrtcEngine::stopAcousticEchoCancellation, "AcousticEchoCancellation", "setAcousticEchoCancellationEnabled",
         "setLocalMicrophoneEnabled: failed to apply acoustic echo cancellation"},
        {&C::gainControlDesired_, &TrtcEngine::startAcousticGainControl, &TrtcEngine::stopAcousticGainControl,
         "AcousticGainControl", "setAcousticGainControlEnabled",
         "setLocalMicrophoneEnabled: failed to apply acoustic gain control"},
        {&C::noiseSuppressionDesired_, &TrtcEngine::startAcousticNoiseSuppression,
         &TrtcEngine::stopAcousticNoiseSuppression, "AcousticNoiseSuppression", "setAcousticNoiseSuppressionEnabled",
         "setLocalMicrophoneEnabled: failed to apply acoustic noise suppression"},
    }};
    return switches;
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticEchoCancellationEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[0], enabled);
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticGainControlEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[1], enabled);
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticNoiseSuppressionEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[2], enabled);
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticProcessingEnabled(const AcousticSwitch& acoustic, bool enabled) {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    const std::string operation = acoustic.operationName;
    // The next microphone start applies the desire in any case.
    this->*acoustic.desired = enabled;
    log.info(operation + ": enabled=" + boolText(enabled) + ", isInitialized=" + boolText(isInitialized_) +
             ", status=" + std::string(app::name(state().status)) +
             ", localMicrophoneEnabled=" + boolText(state().localUser.microphoneEnabled));
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    if (!isInitialized_ || !isRoomConnected()) {
        log.info(operation + ": skipped, TRTC not connected");
        co_return;
    }
    // Turning off applies even with the microphone off.
    if (enabled && !state().localUser.microphoneEnabled) {
        log.info(operation + ": skipped, local microphone not enabled");
        co_return;
    }
    auto call = ((*engine_).*(enabled ? acoustic.start : acoustic.stop))();
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setVirtualBackgroundEnabled(bool enabled) {
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    // The next camera start applies the desire in any case.
    isVirtualBackgroundDesired_ = enabled;
    log.info("applyVirtualBackgroundEnabled: enabled=" + boolText(enabled) +
             ", isInitialized=" + boolText(isInitialized_) + ", status=" + std::string(app::name(state().status)) +
             ", localCameraEnabled=" + boolText(state().localUser.cameraEnabled));
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    if (!isInitialized_ || !isRoomConnected()) {
        log.info("applyVirtualBackgroundEnabled: skipped, TRTC not connected");
        co_return;
    }
    if (enabled) {
        auto options = getVirtualBackgroundOptions(userType_);
        TrtcVirtualBackgroundOptions background = co_await std::move(options);
        auto start = engine_->startVirtualBackground(std::move(background));
        co_await std::move(start);
        log.info("applyVirtualBackgroundEnabled: startVirtualBackground completed");
    } else {
        auto stop = engine_->stopVirtualBackground();
        co_await std::move(stop);
        log.info("applyVirtualBackgroundEnabled: stopVirtualBackground completed");
    }
}

QCoro::Task<void> ClassroomTrtcCubit::setNetworkQosPreference(TrtcNetworkQosPreference preference) {
    auto self = shared_from_this();
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    auto call = engine_->setNetworkQosPreference(preference);
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setMainStreamProfile(std::int64_t fps, TrtcSize resolution) {
    auto self = shared_from_this();
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    auto call = engine_->setMainStreamProfile(resolution, fps, std::nullopt);
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setSubStreamProfile(std::int64_t bitrate, std::int64_t fps, TrtcSize resolution) {
    auto self = shared_from_this();
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    auto call = engine_->setSubStreamProfile(resolution, fps, bitrate);
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setEncoderStrategy(TrtcEncoderStrategy strategy) {
    auto self = shared_from_this();
    auto call = engine_->setEncoderStrategy(strategy);
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setDecoderStrategy(TrtcDecoderStrategy strategy) {
    auto self = shared_from_this();
    auto call = engine_->setDecoderStrategy(strategy);
    co_await std::move(call);
}

QCoro::Task<TrtcVirtualBackgroundOptions> ClassroomTrtcCubit::getVirtualBackgroundOptions(TavrinUserType userType) {
    const std::string_view asset = classroomVirtualBackgroundAsset(userType);
    if (!services_.assets) {
        throw std::runtime_error("getVirtualBackgroundOptions: no asset files for " + std::string(asset));
    }
    auto copy = services_.assets->getAssetUrl(QString::fromUtf8(asset.data(), static_cast<qsizetype>(asset.size())));
    const QString path = co_await std::move(copy);
    TrtcVirtualBackgroundOptions options;
    options.type = TrtcVirtualBackgroundType::image;
    options.imagePath = path.toStdString();
    options.blurLevel = 3;
    co_return options;
}

// ---------------------------------------------------------------- device preferences

std::optional<std::string>& ClassroomTrtcCubit::preferredId(AudioDevice device) {
    return device == AudioDevice::microphone ? preferredMicrophoneId_ : preferredSpeakerId_;
}

QCoro::Task<bool> ClassroomTrtcCubit::invalidateHiddenPreferredDevice(AudioDevice device) {
    const bool microphone = device == AudioDevice::microphone;
    const std::optional<std::string>& preferred = preferredId(device);
    if (!preferred || preferred->empty()) co_return false;
    const std::string id = *preferred;
    const std::string label = microphone ? "_invalidateHiddenPreferredMicrophone" : "_invalidateHiddenPreferredSpeaker";
    std::optional<std::string> deviceName;
    try {
        auto lookup = microphone ? engine_->getMicrophoneDeviceName(id) : engine_->getSpeakerDeviceName(id);
        deviceName = co_await std::move(lookup);
    } catch (...) {
        services_.logger->warning(label + ": failed to resolve device name", std::current_exception());
        co_return false;
    }
    if (!isHiddenAudioDeviceName(deviceName)) co_return false;
    services_.logger->warning(label + ": preferred " + (microphone ? "microphone" : "speaker") + " \"" + id +
                              "\" is a hidden device (\"" + *deviceName + "\"), resetting to default");
    auto reset = resetPreferredDeviceToDefault(device);
    co_await std::move(reset);
    co_return true;
}

// Back to the system default here and, through the callback, in the settings.
QCoro::Task<void> ClassroomTrtcCubit::resetPreferredDeviceToDefault(AudioDevice device) {
    const bool microphone = device == AudioDevice::microphone;
    std::optional<std::string>& preferred = preferredId(device);
    std::optional<std::string>& requested = microphone ? requestedDeviceIds_.microphone : requestedDeviceIds_.speaker;
    // Choosing the same device again later must count as a change.
    if (requested == preferred) requested.reset();
    preferred.reset();
    const ResetCallback& callback = microphone ? microphoneReset_ : speakerReset_;
    if (!callback) co_return;
    try {
        auto reset = callback();
        co_await std::move(reset);
    } catch (...) {
        services_.logger->warning(microphone ? "_resetPreferredMicrophoneToDefault: reset callback failed"
                                             : "_resetPreferredSpeakerToDefault: reset callback failed",
                                  std::current_exception());
    }
}

QCoro::Task<void> ClassroomTrtcCubit::tryApplyPreferredSpeaker() {
    Logger& log = *services_.logger;
    log.info("_tryApplyPreferredSpeaker: deviceId=" + optionalText(preferredSpeakerId_));
    try {
        auto check = invalidateHiddenPreferredDevice(AudioDevice::speaker);
        if (co_await std::move(check)) {
            log.info("_tryApplyPreferredSpeaker: hidden speaker detected, falling back to default speaker");
            co_return;
        }
        auto apply = engine_->setSpeakerDevice(preferredSpeakerId_);
        if (co_await std::move(apply)) {
            log.info("_tryApplyPreferredSpeaker: preferred speaker not found, falling back to default speaker");
            auto reset = resetPreferredDeviceToDefault(AudioDevice::speaker);
            co_await std::move(reset);
        }
        log.info("_tryApplyPreferredSpeaker: speaker applied successfully");
    } catch (...) {
        log.warning("_tryApplyPreferredSpeaker: failed", std::current_exception());
    }
}

}  // namespace app
