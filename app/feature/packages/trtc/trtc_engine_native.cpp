/*
 * Runs the media engine on the shared TRTCCloud instance. initialize fetches the instance and its
 * device manager and installs one lasting listener that feeds the relay; destroy takes all of that
 * down again. Entering and leaving a room are asynchronous in the SDK, so both register a
 * temporary listener, start the call and wait for the matching event or a timeout. Video profiles
 * and the encoder strategy are stored as well as sent, so they can be set before initialize. Calls
 * that need the SDK earlier than that throw TrtcEngineStateError.
 */
#include "feature/packages/trtc/trtc_engine_native.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

#include "velmora/build_config.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using trtc::TXMediaDeviceType;

// Running out of this time makes enterRoom fail, whereas leaveRoom absorbs its own timeout. The
// log text in enterRoom spells out 10s, so change both together.
constexpr auto kEnterRoomTimeout = 10s;
constexpr auto kLeaveRoomTimeout = 5s;

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string optionalText(const std::optional<std::string>& value) { return value ? *value : "null"; }

std::string optionalText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

// A real number as logs print it: integral values with ".0" ("480.0").
std::string realText(double value) {
    // NaN and the infinities are handled first, since to_chars would write them as letters and the
    // check below would then append ".0" to them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same number.
    // 480 comes out as "480" and gains ".0"; 0.5 already has a point, and a text with an exponent
    // is left as it is.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The SDK device type as the SDK names it.
std::string deviceTypeText(TXMediaDeviceType type) {
    switch (type) {
        case TXMediaDeviceType::mic: return "TXMediaDeviceType.mic";
        case TXMediaDeviceType::speaker: return "TXMediaDeviceType.speaker";
        case TXMediaDeviceType::camera: return "TXMediaDeviceType.camera";
        // Leaves the switch for the shared return, which also covers a value that is none of the
        // enumerators.
        case TXMediaDeviceType::unknown: break;
    }
    return "TXMediaDeviceType.unknown";
}

// Not empty and none of the mobile pseudo-ids.
bool isDesktopDeviceId(const std::optional<std::string>& id) {
    if (!id || id->empty()) return false;
    return *id != "front" && *id != "rear" && *id != "speakerPhone" && *id != "earpiece";
}

trtc::TRTCVideoStreamType streamTypeOf(TrtcVideoSource source) {
    // Screen shares travel on the sub stream and every other source on the big one. Starting and
    // stopping a remote view both use this mapping, so they address the same stream.
    return source == TrtcVideoSource::screenShare ? trtc::TRTCVideoStreamType::sub : trtc::TRTCVideoStreamType::big;
}

// The SDK's number of a virtual-background type: first member 3, second 2,
// third 1.
int backgroundTypeNumber(TrtcVirtualBackgroundType type) {
    switch (type) {
        case TrtcVirtualBackgroundType::blur: return 3;
        case TrtcVirtualBackgroundType::image: return 2;
        case TrtcVirtualBackgroundType::color: return 1;
    }
    // Reached only by a value outside the enumeration, which is then treated like an image.
    return 2;
}

std::int64_t blurLevelNumber(double level) {
    // NaN passes through clamp unchanged and has no integer value, so it must be caught before the
    // conversion.
    if (std::isnan(level)) return 1;
    // The inner clamp keeps the number within what an int64 can hold, because converting a larger
    // double is undefined. The outer one limits the rounded level to 1 to 3: 0.4 rounds to 0 and
    // becomes 1, 2.5 becomes 3, and 7 becomes 3.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(std::clamp(level, -1e9, 1e9))), 1, 3);
}

}  // namespace

std::int64_t buildTrtcSdkAppId() {
    const std::string_view text = velmora::build::kTrtcSdkAppId;
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number that fits. "12x" parses as 12 but stops before the end,
    // so the result is 0, as it is for a number too large for the type.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return 0;
    return value;
}

std::shared_ptr<TrtcEngine> getTrtcEngine(std::int64_t sdkAppId, TrtcEngineServices services) {
    return std::make_shared<TrtcEngineNative>(sdkAppId, std::move(services));
}

// The context and the logger are dereferenced here, so both must be set. No SDK instance is
// touched until initialize. The first relay hook clears inRoom_ when the SDK reports an exit, so
// that a later leaveRoom does not ask for a second one.
TrtcEngineNative::TrtcEngineNative(std::int64_t sdkAppId, TrtcEngineServices services)
    : TrtcEngine(*services.ctx),
      ctx_(services.ctx),
      logger_(services.logger),
      speakerVolumes_(services.speakerVolumes),
      texts_(services.texts),
      sdkAppId_(sdkAppId),
      relay_(*services.ctx, *services.logger, emitter(), services.screenCapturePermissions,
             TrtcEngineEventRelay::Hooks{
                 [this] { inRoom_ = false; },
                 [this] {
                     // Detached from the SDK callback: the engine may be gone.
                     if (cloud_ != nullptr) cloud_->stopScreenCapture();
                 }}) {}

TrtcEngineNative::~TrtcEngineNative() = default;

// ---------------------------------------------------------------------------
// SDK plumbing

TrtcEngineNative::SdkRegistration TrtcEngineNative::registerSdkListener(
    std::function<void(trtc::TRTCCloudListener, const trtc::Json&)> fn) {
    // Wraps fn so that it runs inside the engine's context, and only while both the engine and
    // this registration are alive. Throws TrtcEngineStateError when there is no SDK instance yet.
    SdkRegistration registration;
    registration.active = std::make_shared<SdkRegistration::Active>();
    auto owner = async::ContextRef::of(*ctx_);
    // Both pointers are weak so that the callback held by the SDK does not keep the engine's
    // marker or the registration's flag alive.
    std::weak_ptr<void> alive = alive_.weak();
    std::weak_ptr<SdkRegistration::Active> active = registration.active;
    registration.handle = initializedCloud().registerListener(
        [owner, alive, active, fn = std::move(fn)](trtc::TRTCCloudListener type, const trtc::Json& params) {
            auto on = active.lock();
            // Checked before fn is entered, because the functions passed in may use the engine. An
            // event that arrives after the engine or the registration has gone is dropped here.
            if (!async::stillAlive(alive) || !on || !on->on) return;
            owner.run([&] { fn(type, params); });
        });
    return registration;
}

void TrtcEngineNative::unregisterSdkListener(SdkRegistration& registration) {
    // The flag goes off before the SDK is told, so an event delivered during or after the removal
    // no longer reaches the function. It also silences the listener when the instance has already
    // been destroyed.
    if (registration.active) registration.active->on = false;
    if (cloud_ != nullptr) cloud_->unregisterListener(registration.handle);
}

// The single gate to the SDK instance: code that may run before initialize or after destroy goes
// through it and gets an exception instead of a null pointer.
trtc::TRTCCloud& TrtcEngineNative::initializedCloud() const {
    if (cloud_ == nullptr) throw TrtcEngineStateError("TRTCCloud is not initialized");
    return *cloud_;
}

trtc::TXDeviceManager& TrtcEngineNative::initializedDeviceManager() const {
    if (deviceManager_ == nullptr) throw TrtcEngineStateError("DeviceManager is not initialized");
    return *deviceManager_;
}

// Tells the listener records directly, without waiting for an SDK event. Records that left this
// callback empty are passed over.
void TrtcEngineNative::notifyConnectionStatus(TrtcEngineConnectionStatus status) {
    emitter().notifyAllListener([status](TrtcEngineEventListener& l) {
        if (l.onConnectionStatusChanged) l.onConnectionStatusChanged(status);
    });
}

// Wraps the parameters in the envelope the experimental API expects, for example
// {"api":"enableAudioANS","params":{"enable":1}}. Exceptions pass through, so each caller decides
// whether a failure matters.
void TrtcEngineNative::callExperimental(const std::string& api, const nlohmann::ordered_json& params) {
    nlohmann::ordered_json call = nlohmann::ordered_json::object();
    call["api"] = api;
    call["params"] = params;
    initializedCloud().callExperimentalAPI(call.dump());
}

// A failure goes to the logger and not to the caller, so initialize carries on when one of these
// settings is refused.
void TrtcEngineNative::setAudioQualityEx(const nlohmann::ordered_json& params) {
    const std::string text = mapText(params);
    logger_->info("TrtcEngineNative._setAudioQualityEx: params=" + text);
    try {
        callExperimental("setAudioQualityEx", params);
    } catch (...) {
        logger_->handle(std::current_exception(), {}, "TrtcEngineNative._setAudioQualityEx: failed, params=" + text);
    }
}

void TrtcEngineNative::setMicExcludeOtherAppAudioEnabled() {
    logger_->info("TrtcEngineNative._setMicExcludeOtherAppAudioEnabled: enabled=true");
    try {
        callExperimental("setMicExcludeOtherAppAudioEnabled", {{"mic_exclude_other_app_audio_enabled", 1}});
    } catch (...) {
        logger_->handle(std::current_exception(), {},
                        "TrtcEngineNative._setMicExcludeOtherAppAudioEnabled: failed, enabled=true");
    }
}

void TrtcEngineNative::enableAudioProcessing(const char* api, bool enabled) {
    // "enableAudioANS" logs as "_enableAudioANS".
    const std::string prefix = std::string("TrtcEngineNative._") + api;
    logger_->info(prefix + ": enabled=" + boolText(enabled));
    try {
        // The nested braces form one key and value, which the JSON library builds into an object.
        // The switch is sent as the number 1 or 0, not as a boolean.
        callExperimental(api, {{"enable", enabled ? 1 : 0}});
    } catch (...) {
        logger_->handle(std::current_exception(), {}, prefix + ": failed, enabled=" + boolText(enabled));
    }
}

// Reads encoderStrategy_ at the moment of the call, so a new strategy must be stored before this
// runs.
void TrtcEngineNative::setVideoEncodeParamExFromProfile(const TrtcEngineVideoProfile& profile, int streamType) {
    setVideoEncodeParamEx(encodeParamsFromProfile(profile, streamType, encoderStrategy_));
}

void TrtcEngineNative::setVideoEncodeParamEx(const TrtcVideoEncodeParamEx& params) {
    const auto map = params.toJson();
    const std::string text = mapText(map);
    logger_->info("TrtcEngineNative._setVideoEncodeParamEx: params=" + text);
    try {
        callExperimental("setVideoEncodeParamEx", map);
    } catch (...) {
        logger_->handle(std::current_exception(), {}, "TrtcEngineNative._setVideoEncodeParamEx: failed, params=" + text);
    }
}

// Asks the SDK for the current list on each call, so a device unplugged since the last call is no
// longer found.
bool TrtcEngineNative::deviceExists(TXMediaDeviceType type, const std::string& deviceId) {
    const auto devices = initializedDeviceManager().getDevicesList(type);
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.deviceId == deviceId; });
}

// Takes the first device in the SDK's list as the default. An empty list or a refused device is
// only logged, so the caller goes on with whatever device is in use.
void TrtcEngineNative::setCurrentDeviceToDefault(TXMediaDeviceType type) {
    auto& manager = initializedDeviceManager();
    const auto devices = manager.getDevicesList(type);
    if (devices.empty()) {
        logger_->warning("_setCurrentDeviceToDefault: no device found for " + deviceTypeText(type));
        return;
    }
    // Refers into the local list, which has to stay alive until the last use below.
    const std::string& id = devices.front().deviceId;
    const int result = manager.setCurrentDevice(type, id);
    if (result < 0) {
        logger_->warning("_setCurrentDeviceToDefault: failed to set default device, type=" + deviceTypeText(type) +
                         ", deviceId=" + id + ", result=" + std::to_string(result));
    }
}

// ---------------------------------------------------------------------------
// Lifecycle

QCoro::Task<void> TrtcEngineNative::initialize(TrtcEngineExternalAudioMode mode) {
    // Stored before the early return below. A repeated call therefore changes the remembered mode
    // but does not apply the microphone setting that depends on it.
    externalAudioMode_ = mode;
    logger_->info("TrtcEngineNative.initialize: starting, externalAudioMode=" + std::string(name(mode)));
    if (isInitialized()) {
        logger_->info("TrtcEngineNative.initialize: already initialized, skipping");
        co_return;
    }
    logger_->info("TrtcEngineNative.initialize: getting TRTCCloud shared instance");
    // An instance already held is kept. The device manager comes from that same instance, which is
    // why destroy clears the two together.
    if (cloud_ == nullptr) cloud_ = trtc::TRTCCloud::sharedInstance();
    deviceManager_ = cloud_->getDeviceManager();

    // Registration needs cloud_, so it comes after the lines above. The check keeps a second
    // lasting listener from being added, which would relay every event twice.
    if (!listener_) {
        listener_ = registerSdkListener(
            [this](trtc::TRTCCloudListener type, const trtc::Json& params) { relay_.relay(type, params); });
        logger_->info("TrtcEngineNative.initialize: listener registered");
    } else {
        logger_->warning("TrtcEngineNative.initialize: listener already registered, skipping");
    }

    trtc::TRTCRenderParams render;
    render.rotation = trtc::TRTCVideoRotation::rotation0;
    render.fillMode = trtc::TRTCVideoFillMode::fit;
    render.mirrorType = trtc::TRTCVideoMirrorType::enable;
    cloud_->setLocalRenderParams(render);
    logger_->info("TRTC native: set local render params to mirror + fit for desktop platforms");
    // The mirroring set above is for the local preview. The encoded picture stays unmirrored, so
    // remote users can read text held up to the camera.
    cloud_->setVideoEncoderMirror(false);

    setAudioQualityEx({{"systemVolumeType", 1}});
    logger_->info("TRTC native: set system volume type to media");
    setAudioQualityEx({{"audioScene", 8}});
    // Only the loopback mode asks for this; in the other modes the SDK's own setting is left
    // alone.
    if (externalAudioMode_ == TrtcEngineExternalAudioMode::systemAudioLoopback) {
        logger_->info("TRTC native: enabling mic exclude other app audio");
        setMicExcludeOtherAppAudioEnabled();
    }

    trtc::TRTCAudioVolumeEvaluateParams volume;
    // Given in milliseconds. This evaluation is what makes the SDK send its periodic volume
    // events, from which the speaking users are worked out.
    volume.interval = 300;
    volume.enableVadDetection = false;
    volume.enablePitchCalculation = false;
    volume.enableSpectrumCalculation = false;
    cloud_->enableAudioVolumeEvaluation(true, volume);
    logger_->info("TRTC native: enabled audio volume evaluation");
    logger_->info("TRTC native: TrtcEngineNative.initialize: completed");
}

// Starts the entry and waits until the SDK reports success, reports an error or lets the time run
// out; each failure ends in an exception. The texts are taken by value because the coroutine
// suspends and the caller's strings might not last that long. Needs initialize first: otherwise
// registering the listener throws before any status is announced.
QCoro::Task<void> TrtcEngineNative::enterRoom(std::optional<std::string> privateMapKey, std::string roomId,
                                              std::string userId, std::string userSig) {
    logger_->info("TrtcEngineNative.enterRoom: roomId=" + roomId + ", userId=" + userId +
                  ", hasPrivateMapKey=" + boolText(privateMapKey.has_value()));
    // Becomes true only after a successful result, so after a failed entry leaveRoom does not call
    // exitRoom.
    inRoom_ = false;
    async::Completer<void> entered;
    // The first outcome wins. The check keeps a second error, or one that follows the success,
    // from completing the same wait again.
    auto fail = [entered](std::string message) mutable {
        if (!entered.isCompleted())
            entered.completeError(std::make_exception_ptr(TrtcEngineStateError(std::move(message))));
    };
    // Registered before the SDK call so that a quick answer is not missed. While it is active, any
    // SDK error ends the wait, including one that has nothing to do with the entry.
    auto temporary = registerSdkListener([entered, fail](trtc::TRTCCloudListener type,
                                                         const trtc::Json& params) mutable {
        if (type == trtc::TRTCCloudListener::onError) {
            const std::int64_t code = trtc_events::intParam(params, "errCode");
            const std::string message = trtc_events::textParam(params, "errMsg");
            fail(message.empty() ? "TRTC error code " + std::to_string(code) : message);
        } else if (type == trtc::TRTCCloudListener::onEnterRoom) {
            const std::int64_t result = trtc_events::intParam(params, "result");
            // A negative result is an error code, so -5 gives "Failed to enter room: -5". Zero and
            // above mean the room was entered.
            if (result < 0)
                fail("Failed to enter room: " + std::to_string(result));
            else if (!entered.isCompleted())
                entered.complete();
        }
    });
    // Comes after the registration, so a missing SDK instance cannot leave listeners stuck at
    // connecting. Success announces no further status in this method.
    notifyConnectionStatus(TrtcEngineConnectionStatus::connecting);

    // Kept aside so that all failures share the cleanup below, whether the SDK call threw, an
    // event reported an error or the time ran out.
    std::exception_ptr failure;
    try {
        cloud_->setDefaultStreamRecvMode(true, true);
        trtc::TRTCParams params;
        params.sdkAppId = static_cast<std::uint32_t>(sdkAppId_);
        params.userId = userId;
        params.userSig = userSig;
        // The SDK takes a non-zero numeric id in preference to the text, so this must stay 0 for
        // strRoomId to count.
        params.roomId = 0;
        params.strRoomId = roomId;
        params.role = trtc::TRTCRoleType::anchor;
        params.streamId = "";
        params.userDefineRecordId = "";
        params.privateMapKey = privateMapKey.value_or("");
        params.businessInfo = "";
        cloud_->enterRoom(params, trtc::TRTCAppScene::videoCall);
        logger_->info("TrtcEngineNative.enterRoom: waiting for enter room result (timeout: 10s)");
        auto wait = async::withTimeout(ctx_->scheduler(), entered.future(), kEnterRoomTimeout);
        co_await std::move(wait);
    } catch (const async::TimeoutError&) {
        logger_->info("TrtcEngineNative.enterRoom: timed out");
        // Replaces the timeout's own type, so callers see the same exception type as for an entry
        // the SDK refused.
        failure = std::make_exception_ptr(TrtcEngineStateError("Timed out while entering TRTC room"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        logger_->info("TrtcEngineNative.enterRoom: successfully entered room");
        inRoom_ = true;
        unregisterSdkListener(temporary);
        co_return;
    }
    logger_->info("TrtcEngineNative.enterRoom: failed, notifying disconnected");
    // Listeners hear of the disconnection before the caller receives the exception, which closes
    // the connecting status announced above.
    notifyConnectionStatus(TrtcEngineConnectionStatus::disconnected);
    unregisterSdkListener(temporary);
    std::rethrow_exception(failure);
}

// Asks the SDK to leave and waits up to five seconds for its confirmation. Listeners are told
// disconnected at the end of every path past the registration, even when the SDK call throws.
QCoro::Task<void> TrtcEngineNative::leaveRoom() {
    logger_->info("TrtcEngineNative.leaveRoom: starting");
    if (!inRoom_) {
        logger_->info("TrtcEngineNative.leaveRoom: not in a room, skipping exitRoom");
        // Announced even without a room, so that a caller waiting for this status gets it either
        // way.
        notifyConnectionStatus(TrtcEngineConnectionStatus::disconnected);
        co_return;
    }
    // Cleared before the wait, so a second call made meanwhile takes the short path above and does
    // not exit twice.
    inRoom_ = false;
    async::Completer<void> exited;
    // Registered before exitRoom so that a confirmation sent during the call is not lost.
    auto temporary = registerSdkListener([exited](trtc::TRTCCloudListener type, const trtc::Json&) mutable {
        if (type == trtc::TRTCCloudListener::onExitRoom && !exited.isCompleted()) exited.complete();
    });
    std::exception_ptr failure;
    try {
        cloud_->exitRoom();
        auto wait = async::withTimeout(ctx_->scheduler(), exited.future(), kLeaveRoomTimeout);
        co_await std::move(wait);
    } catch (const async::TimeoutError&) {
        // An SDK that never reports the exit costs the wait, nothing more.
    } catch (...) {
        // Held back until the temporary listener is gone and the status has been announced, then
        // rethrown to the caller.
        failure = std::current_exception();
    }
    unregisterSdkListener(temporary);
    notifyConnectionStatus(TrtcEngineConnectionStatus::disconnected);
    if (failure) std::rethrow_exception(failure);
}

// Takes the engine down in a fixed order: loopback, lasting listener, room, music observers and
// finally the shared instance. Calling it without an instance is allowed and only clears the
// listener. It announces no connection status itself.
QCoro::Task<void> TrtcEngineNative::destroy() {
    logger_->info("TrtcEngineNative.destroy: starting");
    if (cloud_ != nullptr) cloud_->stopSystemAudioLoopback();
    logger_->info("TrtcEngineNative.destroy: system audio loopback stopped");

    if (listener_) {
        if (cloud_ != nullptr) {
            unregisterSdkListener(*listener_);
            logger_->info("TrtcEngineNative.destroy: listener unregistered");
        } else if (listener_->active) {
            // With no instance there is nothing to unregister from, but turning the flag off still
            // blocks late events.
            listener_->active->on = false;
        }
        listener_.reset();
        logger_->info("TrtcEngineNative.destroy: listener cleared");
    }

    if (cloud_ != nullptr) {
        if (inRoom_) {
            // The exit is not awaited here. A failure is logged and must not stop the rest of the
            // teardown, or the shared instance would stay alive.
            inRoom_ = false;
            try {
                cloud_->exitRoom();
            } catch (...) {
                logger_->handle(std::current_exception(), {},
                                "TrtcEngineNative.destroy: exitRoom failed, ignoring and proceeding to destroy");
            }
        }
        if (auto* effects = cloud_->getAudioEffectManager()) {
            // Each observer is detached while the instance still exists and before musicObserver_
            // is released, so the SDK is not left calling an object that is gone.
            for (const std::int64_t id : musicIds_) effects->setMusicObserver(static_cast<int>(id), nullptr);
        }
        musicIds_.clear();
        musicObserver_.reset();
        trtc::TRTCCloud::destroySharedInstance();
        // Setting this to null makes the guarded accessors throw again and lets a later initialize
        // fetch a new instance.
        cloud_ = nullptr;
        // The device manager belonged to the destroyed instance.
        deviceManager_ = nullptr;
        logger_->info("TrtcEngineNative.destroy: TRTCCloud shared instance destroyed");
    }
    logger_->info("TrtcEngineNative.destroy: completed");
    co_return;
}

// ---------------------------------------------------------------------------
// Local and remote media

QCoro::Task<void> TrtcEngineNative::startLocalVideo(std::optional<std::string> deviceId, std::int64_t viewId) {
    logger_->info("TrtcEngineNative.startLocalVideo: viewId=" + std::to_string(viewId) +
                  ", deviceId=" + optionalText(deviceId));
    // Only the id "rear" selects the rear camera; an absent id or a desktop device id counts as
    // front.
    const bool frontCamera = deviceId != std::optional<std::string>("rear");
    if (isDesktopDeviceId(deviceId)) {
        try {
            // A camera that cannot be selected, by a negative result or an exception, is only
            // logged. The preview then starts with the camera the SDK already has.
            const int result = initializedDeviceManager().setCurrentDevice(TXMediaDeviceType::camera, *deviceId);
            if (result < 0) {
                logger_->warning("TrtcEngineNative.startLocalVideo: failed to set current camera device, result=" +
                                 std::to_string(result));
            }
        } catch (...) {
            logger_->handle(std::current_exception(), {},
                            "TrtcEngineNative.startLocalVideo: failed to set current camera device");
        }
    }
    // Sends the stored profile, so one that was set before initialize takes effect here.
    setVideoEncodeParamExFromProfile(mainProfile_, 0);
    initializedCloud().startLocalPreview(frontCamera, viewId);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopLocalVideo() {
    logger_->info("TrtcEngineNative.stopLocalVideo");
    initializedCloud().stopLocalPreview();
    co_return;
}

QCoro::Task<void> TrtcEngineNative::updateLocalVideo(std::int64_t viewId) {
    logger_->info("TrtcEngineNative.updateLocalVideo: viewId=" + std::to_string(viewId));
    initializedCloud().updateLocalView(viewId);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::startRemoteVideo(std::string userId, TrtcVideoSource source, std::int64_t viewId) {
    logger_->info("TrtcEngineNative.startRemoteVideo: userId=" + userId + ", source=" + std::string(name(source)) +
                  ", viewId=" + std::to_string(viewId));
    auto& cloud = initializedCloud();
    // Only camera pictures get these settings; a screen share is shown with the SDK's own render
    // settings for its stream.
    if (source == TrtcVideoSource::camera) {
        trtc::TRTCRenderParams render;
        render.rotation = trtc::TRTCVideoRotation::rotation0;
        render.fillMode = trtc::TRTCVideoFillMode::fit;
        render.mirrorType = trtc::TRTCVideoMirrorType::autoMirror;
        cloud.setRemoteRenderParams(userId, trtc::TRTCVideoStreamType::big, render);
    }
    cloud.startRemoteView(userId, streamTypeOf(source), viewId);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopRemoteVideo(std::string userId, TrtcVideoSource source) {
    logger_->info("TrtcEngineNative.stopRemoteVideo: userId=" + userId + ", source=" + std::string(name(source)));
    initializedCloud().stopRemoteView(userId, streamTypeOf(source));
    co_return;
}

// The result says whether the requested microphone was missing and the default one took its place.
// False covers both a selected microphone and a request that named none.
QCoro::Task<bool> TrtcEngineNative::startLocalAudio(std::optional<std::string> deviceId) {
    logger_->info("TrtcEngineNative.startLocalAudio: deviceId=" + optionalText(deviceId));
    if (isDesktopDeviceId(deviceId)) {
        if (!deviceExists(TXMediaDeviceType::mic, *deviceId)) {
            logger_->warning("TrtcEngineNative.startLocalAudio: mic device not found, falling back to default, deviceId=" +
                             *deviceId);
            setCurrentDeviceToDefault(TXMediaDeviceType::mic);
            initializedCloud().startLocalAudio(trtc::TRTCAudioQuality::speech);
            co_return true;
        }
        auto& manager = initializedDeviceManager();
        try {
            // A negative result is logged and capture still starts, with the result staying false.
            // An exception is logged and passed on, so capture does not start.
            const int result = manager.setCurrentDevice(TXMediaDeviceType::mic, *deviceId);
            if (result < 0) {
                logger_->warning("TrtcEngineNative.startLocalAudio: failed to set current mic device, result=" +
                                 std::to_string(result));
            }
        } catch (...) {
            logger_->handle(std::current_exception(), {},
                            "TrtcEngineNative.startLocalAudio: failed to set current mic device");
            throw;
        }
        // Turned off so that a change of the system's default device does not replace the
        // microphone the user picked. Without a desktop id, the branch below turns following on.
        manager.enableFollowingDefaultAudioDevice(TXMediaDeviceType::mic, false);
    } else {
        initializedDeviceManager().enableFollowingDefaultAudioDevice(TXMediaDeviceType::mic, true);
    }
    initializedCloud().startLocalAudio(trtc::TRTCAudioQuality::speech);
    co_return false;
}

QCoro::Task<void> TrtcEngineNative::stopLocalAudio() {
    logger_->info("TrtcEngineNative.stopLocalAudio");
    initializedCloud().stopLocalAudio();
    co_return;
}

// Like the other noise, gain and echo switches, this logs a failure without reporting it to the
// caller.
QCoro::Task<void> TrtcEngineNative::startAcousticNoiseSuppression() {
    logger_->info("TrtcEngineNative.startAcousticNoiseSuppression");
    enableAudioProcessing("enableAudioANS", true);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopAcousticNoiseSuppression() {
    logger_->info("TrtcEngineNative.stopAcousticNoiseSuppression");
    enableAudioProcessing("enableAudioANS", false);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::startAcousticGainControl() {
    logger_->info("TrtcEngineNative.startAcousticGainControl");
    enableAudioProcessing("enableAudioAGC", true);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopAcousticGainControl() {
    logger_->info("TrtcEngineNative.stopAcousticGainControl");
    enableAudioProcessing("enableAudioAGC", false);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::startAcousticEchoCancellation() {
    logger_->info("TrtcEngineNative.startAcousticEchoCancellation");
    enableAudioProcessing("enableAudioAEC", true);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopAcousticEchoCancellation() {
    logger_->info("TrtcEngineNative.stopAcousticEchoCancellation");
    enableAudioProcessing("enableAudioAEC", false);
    co_return;
}

// Unlike the audio switches, a failure here reaches the caller, as does a call made before
// initialize.
QCoro::Task<void> TrtcEngineNative::startVirtualBackground(TrtcVirtualBackgroundOptions options) {
    logger_->info("TrtcEngineNative.startVirtualBackground: type=" + std::string(name(options.type)) +
                  ", src=" + options.imagePath);
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    params["enable"] = 1;
    params["backgroundType"] = backgroundTypeNumber(options.type);
    params["imagePath"] = options.imagePath;
    // Sent for every type, not just blur, and always within 1 to 3.
    params["blurLevel"] = blurLevelNumber(options.blurLevel);
    callExperimental("enableVirtualBackground", params);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::stopVirtualBackground() {
    logger_->info("TrtcEngineNative.stopVirtualBackground");
    callExperimental("enableVirtualBackground", {{"enable", 0}});
    co_return;
}

// ---------------------------------------------------------------------------
// Stream profiles

QCoro::Task<void> TrtcEngineNative::setMainStreamProfile(TrtcSize size, std::int64_t fps,
                                                         std::optional<std::int64_t> bitrate) {
    logger_->info("TrtcEngineNative.setMainStreamProfile: size.width=" + realText(size.width) +
                  ", size.height=" + realText(size.height) + ", fps=" + std::to_string(fps) +
                  ", bitrate=" + optionalText(bitrate));
    // Stored even before initialize, when nothing can be sent yet; startLocalVideo sends it later.
    // Stream number 0 below is the main stream, and 2 is the sub stream.
    mainProfile_ = mainProfile_.copyWith(size, bitrate, fps);
    if (isInitialized()) setVideoEncodeParamExFromProfile(mainProfile_, 0);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setSubStreamProfile(TrtcSize size, std::int64_t fps, std::int64_t bitrate) {
    logger_->info("TrtcEngineNative.setSubStreamProfile: size.width=" + realText(size.width) +
                  ", size.height=" + realText(size.height) + ", fps=" + std::to_string(fps) +
                  ", bitrate=" + std::to_string(bitrate));
    // Kept apart from the main profile, so changing one stream leaves the other's size, rate and
    // bitrate as they were.
    subProfile_ = subProfile_.copyWith(size, bitrate, fps);
    if (isInitialized()) setVideoEncodeParamExFromProfile(subProfile_, 2);
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setEncoderStrategy(TrtcEncoderStrategy strategy) {
    logger_->info("TrtcEngineNative.setEncoderStrategy: strategy=" + toString(strategy));
    // Must be stored before the calls below, which read it. Both streams are sent again, since
    // otherwise each would keep the old strategy until its next profile change.
    encoderStrategy_ = strategy;
    if (isInitialized()) {
        setVideoEncodeParamExFromProfile(mainProfile_, 0);
        setVideoEncodeParamExFromProfile(subProfile_, 2);
    }
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setDecoderStrategy(TrtcDecoderStrategy strategy) {
    logger_->info("TrtcEngineNative.setDecoderStrategy: strategy=" + toString(strategy));
    // Unlike the encoder strategy, this is not remembered. It has to be set after initialize, and
    // an earlier call throws.
    callExperimental("setDecoderStrategy", {{"codecType", codecType(strategy)}});
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setNetworkQosPreference(TrtcNetworkQosPreference preference) {
    logger_->info("TrtcEngineNative.setNetworkQosPreference: preference=" + toString(preference));
    trtc::TRTCNetworkQosParam param;
    // Every preference other than clear is sent as smooth. The choice is not stored either, so it
    // needs an initialized engine.
    param.preference = preference == TrtcNetworkQosPreference::clear ? trtc::TRTCVideoQosPreference::clear
                                                                     : trtc::TRTCVideoQosPreference::smooth;
    initializedCloud().setNetworkQosParam(param);
    co_return;
}

// ---------------------------------------------------------------------------
// Operations of later work: declared, not yet available.

}  // namespace app
