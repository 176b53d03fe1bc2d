// The engine's system-audio loop-back, screen share and speaker selection.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/packages/trtc/trtc_stream_profile.h"

namespace app {

namespace {

using trtc::TXMediaDeviceType;

// Kept in lower case because device names are lower-cased before they are compared with it; a
// capital letter here would never match.
constexpr const char* kVirtualDevicePrefix = "trtc audio device";
// Lowest speaker volume during a loop-back without a virtual device. A lower volume is raised to
// it, a higher one is left alone.
constexpr int kLoopbackMinimumSpeakerVolume = 75;
constexpr int kLoopbackVirtualDeviceSpeakerVolume = 100;

// A missing value prints as "null" in the logs, so it can be told apart from an empty string,
// which prints as nothing.
std::string optionalText(const std::optional<std::string>& value) { return value ? *value : "null"; }

std::string lowerAscii(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can give for the bytes of non-ASCII device names.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Tells ids that must be looked up in the SDK's device list from the four fixed names, which never
// go through that list. The comparison is exact and case-sensitive, and an empty id counts as no
// device.
bool isDesktopDeviceId(const std::string& id) {
    return !id.empty() && id != "front" && id != "rear" && id != "speakerPhone" && id != "earpiece";
}

// The SDK's virtual loop-back output among the speakers: the first whose
// name, lower-cased, begins with the virtual device's name.
std::optional<trtc::TXDeviceInfo> virtualOutputDevice(trtc::TXDeviceManager& manager) {
    // The prefix alone decides here: the name is not trimmed and nothing is asked of the character
    // after the prefix, so "TRTC Audio Device2" matches although isHiddenAudioDeviceName refuses
    // it.
    for (const auto& device : manager.getDevicesList(TXMediaDeviceType::speaker)) {
        if (lowerAscii(device.deviceName).rfind(kVirtualDevicePrefix, 0) == 0) return device;
    }
    return std::nullopt;
}

// Enum values are carried over by number, so the engine's resolution and mode enums must keep the
// same numeric values as the SDK's.
trtc::TRTCVideoEncParam sdkEncParam(const TrtcVideoEncParam& param) {
    trtc::TRTCVideoEncParam out;
    out.videoResolution = static_cast<trtc::TRTCVideoResolution>(param.videoResolution);
    out.resMode = static_cast<trtc::TRTCVideoResolutionMode>(param.resolutionMode);
    out.videoFps = static_cast<int>(param.videoFps);
    out.videoBitrate = static_cast<int>(param.videoBitrate);
    out.minVideoBitrate = static_cast<int>(param.minVideoBitrate);
    out.enableAdjustRes = param.enableAdjustRes;
    return out;
}

constexpr trtc::TRTCSize kCaptureThumbnailSize{160, 90};
constexpr trtc::TRTCSize kCaptureIconSize{32, 32};
// Action label carried by both errors of the training-window selection; the default selection uses
// a label of its own.
constexpr const char* kSelectTrainingWindowAction = "select desktop screen share target";

// Shared by both ways of choosing a target, so a change here affects a named window as well as the
// default screen.
trtc::TRTCScreenCaptureProperty captureProperty() {
    trtc::TRTCScreenCaptureProperty property;
    property.enableCaptureMouse = true;
    property.enableHighLight = true;
    property.enableHighPerformance = true;
    property.highLightColor = 0;
    property.highLightWidth = 0;
    property.enableCaptureChildWindow = false;
    return property;
}

// Text of blanks only gives an empty string, which callers treat like a missing value. For "  42
// ", first is 2 and last is 3, so two characters are kept: "42".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Sets a device's volume through the host; a failure ends in the log,
// since nobody awaits the answer.
QCoro::Task<void> setHostSpeakerVolume(std::shared_ptr<SpeakerVolumeChannel> channel, Logger* logger,
                                       std::string deviceId, std::int64_t volume) {
    // Built before the channel check so that both failure paths, a missing channel and a failed
    // call, log the same device and volume.
    const std::string what =
        "TrtcEngineNative._adjustMacosSpeakerVolumeForSystemAudioLoopback: setting the virtual device volume failed, "
        "deviceId=" + deviceId + ", volume=" + std::to_string(volume);
    if (!channel) {
        logger->warning(what + ", no device-manager channel");
        co_return;
    }
    // Catches everything, because the task is spawned without an awaiting caller that could
    // receive the exception.
    try {
        co_await channel->setSpeakerVolume(deviceId, volume);
    } catch (...) {
        logger->handle(std::current_exception(), {}, what);
    }
}

}  // namespace

bool isHiddenAudioDeviceName(const std::optional<std::string>& name) {
    // A missing or empty name is not hidden, so a device without a name stays visible.
    if (!name || name->empty()) return false;
    const std::string text = lowerAscii(trimmed(*name));
    const std::string prefix = kVirtualDevicePrefix;
    if (text == prefix) return true;
    // "TRTC Audio Device 2" is hidden, since the character at index 17, right after the prefix, is
    // a blank; "trtc audio devices" is not. The size test comes first so that this index lies
    // inside the text.
    return text.size() > prefix.size() && text.rfind(prefix, 0) == 0 &&
           std::isspace(static_cast<unsigned char>(text[prefix.size()]));
}

// ---------------------------------------------------------------------------
// External audio mode and system-audio loop-back

void TrtcEngineNative::setExternalAudioMode(TrtcEngineExternalAudioMode mode) {
    // Setting the current mode again changes nothing and leaves a warning in the log.
    if (mode == externalAudioMode_) {
        logger_->warning("TrtcEngineNative.setExternalAudioMode: externalAudioMode already " + std::string(name(mode)) +
                         ", skipping");
        return;
    }
    // Only the stored mode changes; no SDK call is made here, so a loop-back is neither started
    // nor stopped by switching modes.
    externalAudioMode_ = mode;
    logger_->info("TrtcEngineNative.setExternalAudioMode: externalAudioMode=" + std::string(name(mode)));
}

QCoro::Task<void> TrtcEngineNative::startSystemAudioLoopbackNativeOnly(std::optional<std::string> deviceName) {
    // On this platform the session always names the whole system's output.
    const std::optional<std::string> effective = deviceName;
    logger_->info("TrtcEngineNative.startSystemAudioLoopbackNativeOnly: deviceName=" + optionalText(deviceName) +
                  ", effectiveDeviceName=" + optionalText(effective));
    auto& manager = initializedDeviceManager();
    // A second start before a stop finds the volume already raised: the
    // volume to come back to stays the one the user had.
    if (!preScreenShareDeviceVolume_) {
        // Must be read before adjustSpeakerVolumeForSystemAudioLoopback changes the volume, or the
        // raised value would be saved as the user's. With the speaker at 40, 40 is saved here and
        // comes back on stop.
        preScreenShareDeviceVolume_ = manager.getCurrentDeviceVolume(TXMediaDeviceType::speaker);
    }
    auto& cloud = initializedCloud();
    // Builds {"configs": [{"key": ..., "value": 1, "default": 0}]}. It is sent before
    // startSystemAudioLoopback so that the setting is already in place when the loop-back starts.
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["key"] = "Liteav.Audio.common.loopback.record.strategy";
    config["value"] = 1;
    config["default"] = 0;
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    params["configs"] = nlohmann::ordered_json::array({config});
    callExperimental("setPrivateConfig", params);
    cloud.startSystemAudioLoopback(effective);
    // Runs after the start and looks the virtual device up afresh, so the choice between the two
    // volume schemes rests on the speakers listed at that moment.
    adjustSpeakerVolumeForSystemAudioLoopback();
    co_return;
}

// With a saved volume of 40 and a virtual device, the virtual device gets 40 and the current
// speaker 100. Without one, a current volume of 40 is raised to 75, while 90 stays as it is.
// Without a saved volume nothing is changed.
void TrtcEngineNative::adjustSpeakerVolumeForSystemAudioLoopback() {
    auto& manager = initializedDeviceManager();
    const auto virtualDevice = virtualOutputDevice(manager);
    if (!preScreenShareDeviceVolume_) return;
    if (virtualDevice) {
        // The loop-back plays through the virtual device: it takes the
        // user's volume, the real speaker behind it plays at full volume.
        setHostSpeakerVolumeLater(virtualDevice->deviceId, *preScreenShareDeviceVolume_);
        manager.setCurrentDeviceVolume(TXMediaDeviceType::speaker, kLoopbackVirtualDeviceSpeakerVolume);
        return;
    }
    if (manager.getCurrentDeviceVolume(TXMediaDeviceType::speaker) < kLoopbackMinimumSpeakerVolume) {
        manager.setCurrentDeviceVolume(TXMediaDeviceType::speaker, kLoopbackMinimumSpeakerVolume);
    }
}

void TrtcEngineNative::setHostSpeakerVolumeLater(const std::string& deviceId, std::int64_t volume) {
    // Channel and logger are taken out of the engine and passed by value into the coroutine, along
    // with the device id and volume, so the spawned task works on its own copies and never uses
    // the engine itself. The logger pointer must still be valid when the task ends.
    auto channel = speakerVolumes_;
    Logger* logger = logger_;
    async::spawn(*ctx_, [&] { return setHostSpeakerVolume(channel, logger, deviceId, volume); });
}

void TrtcEngineNative::recoverSpeakerVolumeAfterSystemAudioLoopbackStopped() {
    // Without a saved volume there is nothing to undo, so a stop without a start, or a second
    // stop, leaves the speaker untouched.
    if (!preScreenShareDeviceVolume_) return;
    initializedDeviceManager().setCurrentDeviceVolume(TXMediaDeviceType::speaker,
                                                      static_cast<int>(*preScreenShareDeviceVolume_));
    // Cleared only after the volume was set: if getting the device manager throws, the saved value
    // remains for a later stop. Clearing it also lets the next start save a fresh volume.
    preScreenShareDeviceVolume_.reset();
}

QCoro::Task<void> TrtcEngineNative::stopSystemAudioLoopbackNativeOnly() {
    logger_->info("TrtcEngineNative.stopSystemAudioLoopbackNativeOnly");
    // The user's volume comes back before the SDK is told to stop the loop-back, so it is already
    // restored if fetching the cloud throws.
    recoverSpeakerVolumeAfterSystemAudioLoopbackStopped();
    initializedCloud().stopSystemAudioLoopback();
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setSystemAudioLoopbackVolumeNativeOnly(std::int64_t volume) {
    // Clamped while still signed: -1 becomes 0 and 200 becomes 150. Cast directly to an unsigned
    // 32-bit value, -1 would turn into 4294967295.
    const std::int64_t clamped = std::clamp<std::int64_t>(volume, 0, 150);
    logger_->info("TrtcEngineNative.setSystemAudioLoopbackVolumeNativeOnly: volume=" + std::to_string(clamped));
    initializedCloud().setSystemAudioLoopbackVolume(static_cast<std::uint32_t>(clamped));
    co_return;
}

// ---------------------------------------------------------------------------
// Screen share

QCoro::Task<void> TrtcEngineNative::startLocalScreenShare(std::optional<std::string> captureId,
                                                          std::optional<std::int64_t> viewId) {
    logger_->info("TrtcEngineNative.startLocalScreenShare: viewId=" +
                  (viewId ? std::to_string(*viewId) : std::string("null")) +
                  ", captureId=" + optionalText(captureId));
    auto& cloud = initializedCloud();
    // The sub-stream profile is applied in two parts: these basic parameters go along with the
    // start of the capture, the extended ones follow once it has started.
    const TrtcVideoEncParam encParam = getVideoEncParamFromProfile(subProfile_);
    TrtcVideoEncodeParamEx aspect;
    aspect.screenEncodingAspectRatio = 0;
    setVideoEncodeParamEx(aspect);
    // The target has to be chosen before the capture starts. If no usable source is found this
    // throws, startScreenCapture is not reached, and the caller gets the error on awaiting the
    // task.
    selectTrainingWindowCaptureTarget(captureId);
    cloud.startScreenCapture(0, trtc::TRTCVideoStreamType::sub, sdkEncParam(encParam));
    setVideoEncodeParamExFromProfile(subProfile_, 2);
    co_return;
}

void TrtcEngineNative::selectTrainingWindowCaptureTarget(const std::optional<std::string>& captureId) {
    // A missing id and one made of blanks mean the same: no particular window was asked for, so
    // the default target is used.
    const std::string id = trimmed(captureId.value_or(""));
    if (id.empty()) {
        selectDefaultScreenCaptureTarget();
        return;
    }
    std::int64_t windowId = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), windowId);
    // The whole text must be one decimal number other than 0. "12ab" stops early at "a", "0x1F"
    // stops at "x", and a number too large for 64 bits sets the error; all of them are refused
    // rather than replaced by the default target.
    if (error != std::errc() || end != id.data() + id.size() || windowId == 0) {
        throw TrtcOperationError(TrtcOperationErrorPlatform::native,
                                 "Training app window screen share source is not ready.", kSelectTrainingWindowAction);
    }
    auto& cloud = initializedCloud();
    const auto sources = cloud.getScreenCaptureSources(kCaptureThumbnailSize, kCaptureIconSize);
    // Both type and id must match, so a screen that happens to have the same id is not taken for
    // the window.
    const auto found = std::find_if(sources.begin(), sources.end(), [windowId](const auto& source) {
        return source.type == trtc::TRTCScreenCaptureSourceType::window && source.sourceId == windowId;
    });
    if (found == sources.end()) {
        throw TrtcOperationError(TrtcOperationErrorPlatform::native,
                                 "Cannot find training app window screen share source.", kSelectTrainingWindowAction);
    }
    cloud.selectScreenCaptureTarget(*found, trtc::TRTCRect{}, captureProperty());
}

void TrtcEngineNative::selectDefaultScreenCaptureTarget() {
    auto& cloud = initializedCloud();
    const auto sources = cloud.getScreenCaptureSources(kCaptureThumbnailSize, kCaptureIconSize);
    // These point into the local list of sources, which must stay alive and unchanged until the
    // target has been selected.
    const trtc::TRTCScreenCaptureSourceInfo* screen = nullptr;
    const trtc::TRTCScreenCaptureSourceInfo* window = nullptr;
    const trtc::TRTCScreenCaptureSourceInfo* chosen = nullptr;
    // A screen other than the main one wins at once and ends the search. Otherwise the main screen
    // is taken, and only without any screen the first window that is not minimized. For a window,
    // the main screen and a second screen, in this order, the second screen is chosen.
    for (const auto& source : sources) {
        if (source.type == trtc::TRTCScreenCaptureSourceType::screen) {
            if (!source.isMainScreen) {
                chosen = &source;
                break;
            }
            // Only a main screen gets this far, since any other screen has already ended the loop.
            if (screen == nullptr) screen = &source;
        } else if (source.type == trtc::TRTCScreenCaptureSourceType::window) {
            if (!source.isMinimizeWindow && window == nullptr) window = &source;
        }
    }
    if (chosen == nullptr) chosen = screen != nullptr ? screen : window;
    if (chosen == nullptr) {
        throw TrtcOperationError(TrtcOperationErrorPlatform::native, "No available screen capture source.",
                                 "select screen capture target");
    }
    cloud.selectScreenCaptureTarget(*chosen, trtc::TRTCRect{}, captureProperty());
}

QCoro::Task<void> TrtcEngineNative::stopLocalScreenShare() {
    logger_->info("TrtcEngineNative.stopLocalScreenShare");
    initializedCloud().stopScreenCapture();
    co_return;
}

// ---------------------------------------------------------------------------
// Speaker selection, device names and the audio output state

std::string TrtcEngineNative::speakerSwitchFailedMessage() const {
    // Falls back in steps: a missing device word becomes "Speaker" inside the translated sentence,
    // while a missing text tree or sentence gives the fixed English message.
    std::optional<std::string> text;
    if (texts_ != nullptr) {
        const std::string device = texts_->lookup("device.deviceName.speaker").value_or("Speaker");
        text = texts_->format("device.error.switchDeviceFailed", {{"device", device}});
    }
    return text.value_or("Failed to switch Speaker.");
}

// The result tells whether the request was replaced: true only when the wanted speaker was not
// found and the default took its place. A refusal by the SDK, shown by a negative code, throws
// instead.
QCoro::Task<bool> TrtcEngineNative::setSpeakerDevice(std::optional<std::string> deviceId) {
    logger_->info("TrtcEngineNative.setSpeakerDevice: deviceId=" + optionalText(deviceId));
    auto& manager = initializedDeviceManager();
    const std::string id = deviceId.value_or("");
    if (id.empty()) {
        // No id means the system default, and following is switched on so that the speaker keeps
        // up with later changes of that default.
        if (manager.enableFollowingDefaultAudioDevice(TXMediaDeviceType::speaker, true) < 0)
            throw TrtcEngineStateError(speakerSwitchFailedMessage());
        logger_->info("TrtcEngineNative.setSpeakerDevice: default speaker, following system default");
        co_return false;
    }
    if (isDesktopDeviceId(id)) {
        // Checked against the device list first, so that a speaker that has gone, such as an
        // unplugged headset, leads to the default instead of an error.
        if (!deviceExists(TXMediaDeviceType::speaker, id)) {
            logger_->warning(
                "TrtcEngineNative.setSpeakerDevice: speaker device not found, falling back to default, deviceId=" + id);
            setCurrentDeviceToDefault(TXMediaDeviceType::speaker);
            co_return true;
        }
        if (manager.setCurrentDevice(TXMediaDeviceType::speaker, id) < 0)
            throw TrtcEngineStateError(speakerSwitchFailedMessage());
        // Following the default is switched off only after the switch succeeded; a failed switch
        // throws before this and leaves the setting as it was. Left on, a change of the system
        // default could replace the chosen speaker.
        manager.enableFollowingDefaultAudioDevice(TXMediaDeviceType::speaker, false);
        co_return false;
    }
    // Only the four fixed names reach this point. "earpiece" has its own route; "speakerPhone",
    // "front" and "rear" all lead to the speakerphone.
    const auto route = id == "earpiece" ? trtc::TXAudioRoute::earpiece : trtc::TXAudioRoute::speakerphone;
    if (manager.setAudioRoute(route) < 0) throw TrtcEngineStateError(speakerSwitchFailedMessage());
    co_return false;
}

std::optional<std::string> TrtcEngineNative::deviceName(TXMediaDeviceType type, const std::string& deviceId,
                                                        const char* label) {
    // Fixed names and an empty id are answered before the device manager is fetched, and without a
    // log line.
    if (!isDesktopDeviceId(deviceId)) return std::nullopt;
    for (const auto& device : initializedDeviceManager().getDevicesList(type)) {
        if (device.deviceId != deviceId) continue;
        // A device that is listed without a name gives no name, as an unknown one does, but is not
        // logged as missing. The first entry with the id decides.
        if (device.deviceName.empty()) return std::nullopt;
        return device.deviceName;
    }
    logger_->info(std::string("TrtcEngineNative.") + label + ": device not found, deviceId=" + deviceId);
    return std::nullopt;
}

QCoro::Task<std::optional<std::string>> TrtcEngineNative::getMicrophoneDeviceName(std::string deviceId) {
    logger_->info("TrtcEngineNative.getMicrophoneDeviceName: deviceId=" + deviceId);
    co_return deviceName(TXMediaDeviceType::mic, deviceId, "getMicrophoneDeviceName");
}

QCoro::Task<std::optional<std::string>> TrtcEngineNative::getSpeakerDeviceName(std::string deviceId) {
    logger_->info("TrtcEngineNative.getSpeakerDeviceName: deviceId=" + deviceId);
    co_return deviceName(TXMediaDeviceType::speaker, deviceId, "getSpeakerDeviceName");
}

QCoro::Task<std::optional<std::string>> TrtcEngineNative::getCameraDeviceName(std::string deviceId) {
    logger_->info("TrtcEngineNative.getCameraDeviceName: deviceId=" + deviceId);
    co_return deviceName(TXMediaDeviceType::camera, deviceId, "getCameraDeviceName");
}

QCoro::Task<std::optional<nlohmann::ordered_json>> TrtcEngineNative::getAudioOutputLogState() {
    auto& manager = initializedDeviceManager();
    const trtc::TXDeviceInfo current = manager.getCurrentDevice(TXMediaDeviceType::speaker);
    const int volume = manager.getCurrentDeviceVolume(TXMediaDeviceType::speaker);
    const bool muted = manager.getCurrentDeviceMute(TXMediaDeviceType::speaker);
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["platform"] = "macos";
    state["outputDeviceId"] = current.deviceId;
    state["outputDeviceName"] = current.deviceName;
    // A volume outside 0 to 100, such as a negative error code, is reported as null so that the
    // log does not show it as a real level.
    state["deviceVolume"] = volume >= 0 && volume <= 100 ? nlohmann::ordered_json(volume) : nlohmann::ordered_json();
    state["deviceMuted"] = muted;
    state["screenShareVolumeOverride"] = preScreenShareDeviceVolume_.has_value();
    // The remaining fields describe a running loop-back, recognised by the saved volume; without
    // one they are left out rather than set to null.
    if (!preScreenShareDeviceVolume_) co_return state;
    state["preScreenShareDeviceVolume"] = *preScreenShareDeviceVolume_;
    const auto virtualDevice = virtualOutputDevice(manager);
    if (!virtualDevice) co_return state;
    state["virtualOutputDeviceId"] = virtualDevice->deviceId;
    // Starts as null and stays so when there is no channel, no reported volume or a failed
    // request. The key is still written, which differs from having no virtual device, where both
    // virtual-device keys are absent.
    nlohmann::ordered_json hostVolume;
    auto channel = speakerVolumes_;
    if (channel) {
        try {
            auto lookup = channel->getSpeakerVolume(virtualDevice->deviceId);
            const std::optional<std::int64_t> reported = co_await std::move(lookup);
            if (reported) hostVolume = *reported;
        } catch (...) {
            // A failed volume request is only logged, so the fields gathered so far still reach
            // the caller.
            logger_->handle(std::current_exception(), {},
                            "TrtcEngineNative.getAudioOutputLogState: virtual output device volume unavailable, deviceId=" +
                                virtualDevice->deviceId);
        }
    }
    state["virtualOutputDeviceVolume"] = hostVolume;
    co_return state;
}

}  // namespace app
