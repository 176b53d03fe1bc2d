// The media room holder's preferred devices: the ids the settings ask for,
// applied under the media lock, and the fall-back to the system default for
// a device the engine cannot use.
#include "core/logger/logger.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_support.h"

namespace app {

using namespace classroom_trtc_detail;

// The ids are compared twice: here with the last ones asked for, and again under the lock with the
// ones in use. If camera A is in use, a call for B is waiting and a call for A follows, A differs
// from the requested B, so the second call queues too and puts A back after B.
QCoro::Task<void> ClassroomTrtcCubit::updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                                             std::optional<std::string> microphoneId,
                                                             std::optional<std::string> speakerId) {
    // Keeps the holder alive while the coroutine is suspended on the lock or the engine.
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
    // Stored before the wait, since the next call compares against it. The three flags above must
    // be worked out first, because last refers to this same field.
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
    // The applied ids may have moved while the call waited. Say microphone X is being dropped as
    // hidden while a call for no microphone queues: X is cleared first, so the queued call finds
    // nothing to change and returns below.
    const bool microphoneChanged = ids.microphone != preferredMicrophoneId_;
    const bool cameraChanged = ids.camera != preferredCameraId_;
    const bool speakerChanged = ids.speaker != preferredSpeakerId_;
    if (!microphoneChanged && !cameraChanged && !speakerChanged) co_return;
    // All three are written before any engine call, because the helpers below read the fields and
    // not the parameter.
    preferredCameraId_ = std::move(ids.camera);
    preferredMicrophoneId_ = std::move(ids.microphone);
    preferredSpeakerId_ = std::move(ids.speaker);
    // Nothing reaches the engine yet. Repeating the same ids later returns early, so whatever
    // starts the devices after initialisation has to read the stored ids.
    if (!isInitialized_) {
        log.info("applyPreferredDeviceSettings: stored only, TRTC not initialized");
        co_return;
    }
    // The speaker is applied before the connection check, so it takes effect outside a room too.
    if (speakerChanged) {
        log.info("applyPreferredDeviceSettings: applying speaker device");
        auto speaker = tryApplyPreferredSpeaker();
        co_await std::move(speaker);
    }
    // Runs before the restart below, so that a hidden microphone is never the one restarted, and
    // before the connection check, so that it is dropped outside a room as well.
    if (microphoneChanged) {
        auto check = invalidateHiddenPreferredDevice(AudioDevice::microphone);
        co_await std::move(check);
    }
    if (!isRoomConnected()) {
        log.info("applyPreferredDeviceSettings: skipped local media restart, TRTC not connected");
        co_return;
    }
    // The flag stays true even if the check above cleared the id. Going from microphone A to a
    // hidden one leaves no preferred id, and a running microphone is still restarted to get away
    // from A.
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
        // The camera id is handed over at the start, hence the stop and start. With no view
        // attached the view id is 0, the same value detachLocalCameraView passes.
        auto start = engine_->startLocalVideo(preferredCameraId_, state().localUser.cameraViewId.value_or(0));
        co_await std::move(start);
        log.info("applyPreferredDeviceSettings: local camera restarted");
    }
}

// ---------------------------------------------------------------- device preferences

std::optional<std::string>& ClassroomTrtcCubit::preferredId(AudioDevice device) {
    // Returns the field itself, so a caller can clear it through the reference. The camera has no
    // AudioDevice value and is reached through its own field.
    return device == AudioDevice::microphone ? preferredMicrophoneId_ : preferredSpeakerId_;
}

// Looks up the name behind the preferred id and drops the preference if that name is a hidden
// device. The result is false when the preference was left as it was.
QCoro::Task<bool> ClassroomTrtcCubit::invalidateHiddenPreferredDevice(AudioDevice device) {
    const bool microphone = device == AudioDevice::microphone;
    const std::optional<std::string>& preferred = preferredId(device);
    // A missing id and an empty one both mean no preference, so there is no name to look up.
    if (!preferred || preferred->empty()) co_return false;
    // Copied because preferred refers to the field, which can change during the lookup.
    const std::string id = *preferred;
    const std::string label = microphone ? "_invalidateHiddenPreferredMicrophone" : "_invalidateHiddenPreferredSpeaker";
    std::optional<std::string> deviceName;
    try {
        auto lookup = microphone ? engine_->getMicrophoneDeviceName(id) : engine_->getSpeakerDeviceName(id);
        deviceName = co_await std::move(lookup);
    } catch (...) {
        // A failed lookup proves nothing about the device, so the preference stays and the caller
        // goes on with it.
        services_.logger->warning(label + ": failed to resolve device name", std::current_exception());
        co_return false;
    }
    // The message below dereferences the name, so this test must not count a missing name as
    // hidden.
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
    // The requested id is cleared only if it is still the one being dropped. If M1 is reset while
    // a call for M2 waits for the lock, the request stays M2 and that call still applies it.
    std::optional<std::string>& requested = microphone ? requestedDeviceIds_.microphone : requestedDeviceIds_.speaker;
    // Choosing the same device again later must count as a change.
    if (requested == preferred) requested.reset();
    // Must follow the comparison above, which needs the old value.
    preferred.reset();
    const ResetCallback& callback = microphone ? microphoneReset_ : speakerReset_;
    if (!callback) co_return;
    // When reached from applyPreferredDeviceIds, the media lock is held during this wait, so a
    // callback that awaited a locked operation would never finish. A failing callback is only
    // logged; the device stays reset here.
    try {
        auto reset = callback();
        co_await std::move(reset);
    } catch (...) {
        services_.logger->warning(microphone ? "_resetPreferredMicrophoneToDefault: reset callback failed"
                                             : "_resetPreferredSpeakerToDefault: reset callback failed",
                                  std::current_exception());
    }
}

// Failures end in the log and not at the caller, so a speaker that cannot be set does not stop the
// microphone and camera changes that follow it in applyPreferredDeviceIds.
QCoro::Task<void> ClassroomTrtcCubit::tryApplyPreferredSpeaker() {
    Logger& log = *services_.logger;
    log.info("_tryApplyPreferredSpeaker: deviceId=" + optionalText(preferredSpeakerId_));
    try {
        auto check = invalidateHiddenPreferredDevice(AudioDevice::speaker);
        if (co_await std::move(check)) {
            log.info("_tryApplyPreferredSpeaker: hidden speaker detected, falling back to default speaker");
            co_return;
        }
        // A missing id is passed on as well; this is how a change from a chosen speaker back to
        // none reaches the engine.
        auto apply = engine_->setSpeakerDevice(preferredSpeakerId_);
        // True is taken to mean that the engine did not find the device, so the preference is
        // cleared here and in the settings to match.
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
