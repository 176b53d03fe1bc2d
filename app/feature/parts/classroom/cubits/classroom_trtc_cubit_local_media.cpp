// The media room holder's local media: microphone, camera and screen share,
// the audio processing switches, the virtual background and the stream
// settings, with the media lock the locked operations share.
#include "core/logger/logger.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_support.h"
#include "feature/utils/asset_files.h"

namespace app {

using namespace classroom_trtc_detail;

// ---------------------------------------------------------------- local media

std::string_view classroomVirtualBackgroundAsset(TavrinUserType userType) {
    switch (userType) {
        case TavrinUserType::teacher: return "assets/images/jpg/teacher_tresk_camera_virtual_background.jpg";
        case TavrinUserType::student:
        case TavrinUserType::guardian: return "assets/images/jpg/student_tresk_camera_virtual_background.jpg";
        case TavrinUserType::consultant: return "assets/images/jpg/consultant_tresk_camera_virtual_background.jpg";
        // An auditor has no picture of its own and leaves the switch for the general image, as
        // would a value outside the enumeration.
        case TavrinUserType::auditor: break;
    }
    return "assets/images/jpg/tresk_camera_virtual_background.jpg";
}

// Waits for the media lock and hands its guard to the caller, which must keep it in a local until
// its last engine call and state update are done. An empty result means the caller has to return
// without touching the engine.
QCoro::Task<std::optional<async::AsyncMutex::Guard>> ClassroomTrtcCubit::lockMedia() {
    auto locking = mediaLock_.lock();
    async::AsyncMutex::Guard guard = co_await std::move(locking);
    // An operation still queued when the holder began closing is skipped.
    if (closing_ || isClosed()) co_return std::nullopt;
    co_return std::optional<async::AsyncMutex::Guard>(std::move(guard));
}

// Returns quietly when the room is connected and otherwise throws, so callers place it before
// their first engine call. The key does two jobs: "actionEnableCamera" is looked up as
// "classroom.trtc.actionEnableCamera" and also selects the English fallback "turn on the camera".
// A key matching neither comparison gets the screen sharing wording.
void ClassroomTrtcCubit::ensureConnected(const char* actionKey) const {
    if (isRoomConnected()) return;
    std::string fallbackAction;
    if (std::string_view(actionKey) == "actionEnableMicrophone") fallbackAction = "turn on the microphone";
    else if (std::string_view(actionKey) == "actionEnableCamera") fallbackAction = "turn on the camera";
    else fallbackAction = "start screen sharing";
    const std::string action = text(std::string("classroom.trtc.") + actionKey, fallbackAction);
    // Stays empty without a text service or when formatting yields nothing; the English sentence
    // below then carries the action.
    std::optional<std::string> message;
    if (services_.texts) message = services_.texts->format("classroom.trtc.notConnected", {{"action", action}});
    throw ClassroomTrtcNotConnectedError(
        message.value_or("Not connected to the Focus Practice Pod, cannot " + action));
}

QCoro::Task<void> ClassroomTrtcCubit::setLocalMicrophoneEnabled(bool enabled) {
    // Keeps the holder alive across the suspensions below, even if the last outside owner lets go
    // meanwhile. The holder must be owned by a shared_ptr, or this throws.
    auto self = shared_from_this();
    Logger& log = *services_.logger;
    log.info("setLocalMicrophoneEnabled: enabled=" + boolText(enabled) +
             ", deviceId=" + optionalText(preferredMicrophoneId_));
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    if (enabled) {
        // Checked only once the lock is held, since the room may have disconnected while this call
        // was queued. Switching off skips the check, so it also works without a connection.
        ensureConnected("actionEnableMicrophone");
        // Goes before the start because startPreferredMicrophone reads preferredMicrophoneId_ as
        // soon as it runs.
        auto check = invalidateHiddenPreferredDevice(AudioDevice::microphone);
        co_await std::move(check);
        auto start = startPreferredMicrophone();
        co_await std::move(start);
        log.info("setLocalMicrophoneEnabled: startLocalAudio completed");
        // Failures in here are logged and swallowed, so a processing switch that cannot be applied
        // does not keep the microphone from being reported as on.
        auto processing = applyAudioProcessing();
        co_await std::move(processing);
    } else {
        auto stop = engine_->stopLocalAudio();
        co_await std::move(stop);
        log.info("setLocalMicrophoneEnabled: stopLocalAudio completed");
    }
    // Reached only when the engine calls above succeeded; an exception leaves the previous flag in
    // place.
    updateLocalUser([&](ClassroomTrtcLocalUserState& s) { s.microphoneEnabled = enabled; });
}

// Starts capture on the preferred microphone; a preference the engine could
// not find is reset to the system default.
QCoro::Task<void> ClassroomTrtcCubit::startPreferredMicrophone() {
    // Takes no lock of its own, because setLocalMicrophoneEnabled already holds the media lock
    // while awaiting it.
    auto start = engine_->startLocalAudio(preferredMicrophoneId_);
    const bool fellBack = co_await std::move(start);
    if (fellBack) {
        auto reset = resetPreferredDeviceToDefault(AudioDevice::microphone);
        co_await std::move(reset);
    }
}

// One audio processing switch: its desire, its engine calls and its log texts.
struct ClassroomTrtcCubit::AcousticSwitch {
    // Pointers to members rather than to one holder's data, which lets a single static table serve
    // all holders; each use binds them to its own holder and engine.
    bool ClassroomTrtcCubit::*desired;
    QCoro::Task<void> (TrtcEngine::*start)();
    QCoro::Task<void> (TrtcEngine::*stop)();
    const char* engineName;     // "AcousticEchoCancellation": "start..."/"stop..." + this
    const char* operationName;  // the setter, as its log lines name it
    const char* applyFailure;   // logged when applying it at a microphone start failed
};

// Brings the engine in line with all three stored desires in table order, calling stop for those
// that are off, so a desire changed while the microphone was off takes effect now.
QCoro::Task<void> ClassroomTrtcCubit::applyAudioProcessing() {
    for (const AcousticSwitch& acoustic : acousticSwitches()) {
        // Copied before the suspension: a setter may change the desire while this call is pending,
        // and the log line must still name the call that was made.
        const bool desired = this->*acoustic.desired;
        // Caught separately for each switch, so a failed echo cancellation still leaves gain
        // control and noise suppression to be applied.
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
    // Cleared before waiting for the lock and for both directions, so it is gone even if the
    // operation is then skipped.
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
        // Read after the camera start, so a desire that setVirtualBackgroundEnabled stored while
        // the start was pending is already honoured here.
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
        updateLocalUser([](ClassroomTrtcLocalUserState& s) { s.cameraEnabled = true; });
    } else {
        // The camera goes first and its failure propagates, leaving cameraEnabled as it was. The
        // background is stopped afterwards, and a failure there is only logged, so the state still
        // reaches "off". The stored desire is untouched, which brings the background back at the
        // next camera start.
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
        // The size goes together with the flag, so no dimensions of the ended capture remain in
        // the state.
        updateLocalUser([](ClassroomTrtcLocalUserState& s) {
            s.cameraEnabled = false;
            s.cameraSize.reset();
        });
    }
}

// Unlike the microphone and camera setters, this one works without the media lock. A start passes
// three refusals in order: guardian, a share already running, no connection. Each throws before
// the engine is called, and a normal return means only that the engine accepted the start.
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
        // The watchdog and the device name are dropped before the engine is awaited, so during
        // that suspension the external audio helper no longer sees the name of the ending share.
        stopSystemAudioLoopbackWatchdog();
        systemAudioLoopbackDeviceName_.reset();
        auto stop = engine_->stopLocalScreenShare();
        co_await std::move(stop);
        log.info("setLocalScreenShareEnabled: stopLocalScreenShare completed");
        // Stopping updates the state directly, while starting leaves the flag to the engine's
        // event.
        updateLocalUser([](ClassroomTrtcLocalUserState& s) {
            s.screenShareEnabled = false;
            s.screenShareSize.reset();
        });
        co_return;
    }
    // Covers the local user too: screenShareUserId returns the own id while sharing, so a second
    // start is refused until the first share has been stopped.
    if (state().screenShareUserId()) {
        throw ClassroomTrtcCubitError(
            text("classroom.trtc.screenShareAlreadyInProgress",
                 "Failed to start screen sharing. Another user is already sharing their screen!"));
    }
    ensureConnected("actionEnableScreenShare");
    // Set before the engine starts, so it is in place when the start event arrives. A name passed
    // in any other external audio mode is discarded: only systemAudioLoopback keeps it, and
    // otherwise the member becomes empty, replacing the value of an earlier share.
    systemAudioLoopbackDeviceName_ =
        state().externalAudioMode == TrtcEngineExternalAudioMode::systemAudioLoopback
            ? std::move(systemAudioLoopbackDeviceName)
            : std::nullopt;
    // screenShareEnabled follows the engine's start event.
    auto start = engine_->startLocalScreenShare(std::move(captureId), std::nullopt);
    co_await std::move(start);
    log.info("setLocalScreenShareEnabled: startLocalScreenShare completed");
}

// The order is a contract with the three setters below, which pick entries by index: 0 echo
// cancellation, 1 gain control, 2 noise suppression. Reordering the table without them would
// switch the wrong processing.
const std::array<ClassroomTrtcCubit::AcousticSwitch, 3>& ClassroomTrtcCubit::acousticSwitches() {
    using C = ClassroomTrtcCubit;
    // Static storage keeps the entries valid for the whole run, which matters because
    // setAcousticProcessingEnabled holds a reference to one across its suspensions.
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

// Not a coroutine itself: it forwards the task, and the work happens in
// setAcousticProcessingEnabled.
QCoro::Task<void> ClassroomTrtcCubit::setAcousticEchoCancellationEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[0], enabled);
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticGainControlEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[1], enabled);
}

QCoro::Task<void> ClassroomTrtcCubit::setAcousticNoiseSuppressionEnabled(bool enabled) {
    return setAcousticProcessingEnabled(acousticSwitches()[2], enabled);
}

// Stores the desire first, then calls the engine only if the present state allows it. Skipped
// calls return normally, because applyAudioProcessing picks the desire up at the next microphone
// start.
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
    // Returns instead of throwing as ensureConnected would, since being disconnected only
    // postpones the change. Tested under the lock, so it reflects the state after the wait rather
    // than the one logged above.
    if (!isInitialized_ || !isRoomConnected()) {
        log.info(operation + ": skipped, TRTC not connected");
        co_return;
    }
    // Turning off applies even with the microphone off.
    if (enabled && !state().localUser.microphoneEnabled) {
        log.info(operation + ": skipped, local microphone not enabled");
        co_return;
    }
    // A failure reaches the caller here, in contrast to applyAudioProcessing, which logs it and
    // carries on.
    auto call = ((*engine_).*(enabled ? acoustic.start : acoustic.stop))();
    co_await std::move(call);
}

// Follows the pattern of the acoustic setters: store the desire, wait for the lock, then skip
// quietly when not connected. The camera flag is only logged and does not decide whether the
// engine is called.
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
        // Failures to find the picture or start the background propagate from here, whereas
        // setLocalCameraEnabled catches them to keep the camera on. The desire stays stored either
        // way.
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

// Needs no connection: it waits its turn behind other locked operations and is dropped only when
// the holder is closing or closed.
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
    // The engine takes the resolution before the frame rate, the reverse of this method's
    // parameters. The main stream passes no bitrate, while the sub stream below passes one.
    auto call = engine_->setMainStreamProfile(resolution, fps, std::nullopt);
    co_await std::move(call);
}

QCoro::Task<void> ClassroomTrtcCubit::setSubStreamProfile(std::int64_t bitrate, std::int64_t fps, TrtcSize resolution) {
    auto self = shared_from_this();
    auto locking = lockMedia();
    const auto guard = co_await std::move(locking);
    if (!guard) co_return;
    // Bitrate and frame rate share one integer type and trade places between this method and the
    // engine call, so a mix-up would compile without complaint.
    auto call = engine_->setSubStreamProfile(resolution, fps, bitrate);
    co_await std::move(call);
}

// Goes straight to the engine without the media lock, so it does not wait for a running camera or
// microphone operation; setDecoderStrategy does the same.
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

// Turns the user type's bundled picture into a file path for the engine. Without an asset service
// it throws, and each caller decides whether that is fatal.
QCoro::Task<TrtcVirtualBackgroundOptions> ClassroomTrtcCubit::getVirtualBackgroundOptions(TavrinUserType userType) {
    const std::string_view asset = classroomVirtualBackgroundAsset(userType);
    if (!services_.assets) {
        throw std::runtime_error("getVirtualBackgroundOptions: no asset files for " + std::string(asset));
    }
    // The length is passed explicitly because a string_view does not promise a terminating zero.
    auto copy = services_.assets->getAssetUrl(QString::fromUtf8(asset.data(), static_cast<qsizetype>(asset.size())));
    const QString path = co_await std::move(copy);
    TrtcVirtualBackgroundOptions options;
    options.type = TrtcVirtualBackgroundType::image;
    options.imagePath = path.toStdString();
    options.blurLevel = 3;
    co_return options;
}

}  // namespace app
