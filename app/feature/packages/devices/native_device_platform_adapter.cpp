/*
 * Offers the classroom's speakers, microphones and cameras for choice and runs their tests through
 * the TRTC SDK's device manager. The SDK's shared instance can be replaced when a session ends, so
 * operations that use devices first pass through ensureInitialized, and deviceManager returns null
 * once the instance set up there is no longer current. Camera and microphone tests take turns on
 * testLock_. The speaker tone is tracked by a SpeakerRun, whose identity tells a resumed coroutine
 * whether it is still the current playing. Levels reach listeners through two broadcasts, which
 * dispose closes.
 */
#include "feature/packages/devices/native_device_platform_adapter.h"

#include <QFileInfo>

#include <algorithm>

#include "core/logger/logger.h"
#include "feature/packages/devices/device_test_tone.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/utils/asset_files.h"

namespace app {
namespace {

using trtc::TXMediaDeviceType;

// The switch has no default branch, so a value outside the three cases falls through to unknown.
TXMediaDeviceType sdkType(ClassroomDeviceType type) {
    switch (type) {
        case ClassroomDeviceType::speaker: return TXMediaDeviceType::speaker;
        case ClassroomDeviceType::microphone: return TXMediaDeviceType::mic;
        case ClassroomDeviceType::camera: return TXMediaDeviceType::camera;
    }
    return TXMediaDeviceType::unknown;
}

bool isAudio(ClassroomDeviceType type) { return type != ClassroomDeviceType::camera; }

}  // namespace

std::shared_ptr<DevicePlatformAdapter> createDevicePlatformAdapter(const DeviceServices& services) {
    return std::make_shared<NativeDevicePlatformAdapter>(services);
}

NativeDevicePlatformAdapter::NativeDevicePlatformAdapter(const DeviceServices& services) : services_(services) {}

NativeDevicePlatformAdapter::~NativeDevicePlatformAdapter() { dispose(); }

// The fallback is used both when there is no text service and when its lookup finds nothing.
std::string NativeDevicePlatformAdapter::text(std::string_view path, std::string_view fallback) const {
    std::optional<std::string> value;
    if (services_.texts != nullptr) value = services_.texts->lookup(path);
    return value.value_or(std::string(fallback));
}

std::string NativeDevicePlatformAdapter::deviceWord(ClassroomDeviceType type) const {
    switch (type) {
        case ClassroomDeviceType::speaker: return text("device.deviceName.speaker", "Speaker");
        case ClassroomDeviceType::microphone: return text("device.deviceName.microphone", "Microphone");
        case ClassroomDeviceType::camera: return text("device.deviceName.camera", "Camera");
    }
    return {};
}

// The stored pointer is only compared here, not dereferenced, because the instance behind it may
// already be destroyed. Callers should ask again after each suspension instead of keeping the
// result.
trtc::TRTCCloud* NativeDevicePlatformAdapter::liveCloud() const {
    if (cloud_ == nullptr) return nullptr;
    return trtc::TRTCCloud::sharedInstance() == cloud_ ? cloud_ : nullptr;
}

trtc::TXDeviceManager* NativeDevicePlatformAdapter::deviceManager() const {
    trtc::TRTCCloud* cloud = liveCloud();
    return cloud == nullptr ? nullptr : cloud->getDeviceManager();
}

void NativeDevicePlatformAdapter::ensureInitialized() {
    if (disposed_) throw DeviceOperationError("The device adapter was disposed.");
    trtc::TRTCCloud* cloud = trtc::TRTCCloud::sharedInstance();
    if (initialized_ && cloud == cloud_) return;
    // A session that ended destroyed the instance this adapter was set up
    // on; its listener and settings went with it.
    initialized_ = false;
    // The recorded preview belonged to the former instance. Forgetting it keeps
    // detachCameraPreview from stopping a camera test on the new one.
    attachedView_.reset();

    // The listener captures the levels weakly and not the adapter, so a report arriving late
    // neither touches a destroyed adapter nor keeps the broadcasts alive.
    std::weak_ptr<Levels> levels = levels_;
    const trtc::ListenerHandle handle =
        cloud->registerListener([levels](trtc::TRTCCloudListener type, const trtc::Json& params) {
            // Voice volumes of a room are the session's business.
            if (type != trtc::TRTCCloudListener::onTestMicVolume) return;
            // A report of 45 is published as 0.45 and one of 130 is clamped to 1.0. Reports
            // without a numeric volume are dropped.
            const auto it = params.find("volume");
            if (it == params.end() || !it->is_number()) return;
            if (auto target = levels.lock()) target->microphone.publish(std::clamp(it->get<double>() / 100.0, 0.0, 1.0));
        });
    // The members are assigned only after configuration succeeds. If it throws, the listener is
    // taken back and initialized_ stays false, so the next call starts over without leaving a
    // second listener behind.
    try {
        configureCloud(*cloud);
    } catch (...) {
        cloud->unregisterListener(handle);
        throw;
    }
    cloud_ = cloud;
    listener_ = handle;
    initialized_ = true;
}

void NativeDevicePlatformAdapter::configureCloud(trtc::TRTCCloud& cloud) {
    // Both settings reach the whole process-wide instance, a running session too.
    trtc::TRTCAudioVolumeEvaluateParams volume;
    volume.interval = kVolumeIntervalMs;
    volume.enableVadDetection = false;
    volume.enablePitchCalculation = false;
    volume.enableSpectrumCalculation = false;
    cloud.enableAudioVolumeEvaluation(true, volume);
    trtc::TRTCRenderParams render;
    render.rotation = trtc::TRTCVideoRotation::rotation0;
    render.fillMode = trtc::TRTCVideoFillMode::fill;
    render.mirrorType = trtc::TRTCVideoMirrorType::enable;
    cloud.setLocalRenderParams(render);
}

QCoro::Task<void> NativeDevicePlatformAdapter::initialize() {
    ensureInitialized();
    co_return;
}

// Builds the list anew on each call. Audio lists begin with the system default entry, while
// cameras get that entry only when no device is found, so the result has at least one option in
// either case.
QCoro::Task<std::vector<DeviceOption>> NativeDevicePlatformAdapter::getOptions(ClassroomDeviceType type) {
    ensureInitialized();
    std::string defaultLabel;
    switch (type) {
        case ClassroomDeviceType::speaker:
            defaultLabel = text("device.systemDefault.speaker", "System Default Speaker");
            break;
        case ClassroomDeviceType::microphone:
            defaultLabel = text("device.systemDefault.microphone", "System Default Microphone");
            break;
        case ClassroomDeviceType::camera:
            defaultLabel = text("device.systemDefault.camera", "System Default Camera");
            break;
    }
    const std::vector<DeviceOption> fallback = {{kDefaultDeviceOptionId, defaultLabel}};
    trtc::TXDeviceManager* manager = deviceManager();
    if (manager == nullptr) co_return fallback;

    std::vector<trtc::TXDeviceInfo> devices = manager->getDevicesList(sdkType(type));
    if (isAudio(type)) {
        // Hidden names are removed before the empty check and the numbering, so a list with only
        // hidden devices yields the fallback and positions count visible devices only.
        std::erase_if(devices, [](const trtc::TXDeviceInfo& d) { return isHiddenAudioDeviceName(d.deviceName); });
    }
    if (devices.empty()) co_return fallback;

    std::vector<DeviceOption> options;
    if (isAudio(type)) options.push_back(fallback.front());
    const std::string word = deviceWord(type);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string position = std::to_string(i + 1);
        DeviceOption option;
        // A device without an id gets one from its type and position: the second visible device
        // ends in "-2". Such an id depends on the order of the list and is not an SDK id.
        option.id = devices[i].deviceId.empty()
                        ? toString(type) + "-" + position
                        : devices[i].deviceId;
        if (!devices[i].deviceName.empty()) {
            option.label = devices[i].deviceName;
        } else {
            // A nameless device is labelled by its word and position. With no text service, the
            // second microphone becomes "Microphone 2".
            std::optional<std::string> label;
            if (services_.texts != nullptr)
                label = services_.texts->format("device.optionFallbackLabel", {{"device", word}, {"index", position}});
            option.label = label.value_or(word + " " + position);
        }
        options.push_back(std::move(option));
    }
    co_return options;
}

// Both an empty id and the default option's id mean the system default. For audio that turns
// following on; for a camera it leaves the SDK's current device as it is. Without a device manager
// the call ends quietly, so callers that need one must check for themselves.
QCoro::Task<void> NativeDevicePlatformAdapter::selectDevice(ClassroomDeviceType type, std::optional<std::string> id) {
    ensureInitialized();
    if (id == kDefaultDeviceOptionId) id.reset();
    trtc::TXDeviceManager* manager = deviceManager();
    if (manager == nullptr) co_return;
    const TXMediaDeviceType sdk = sdkType(type);
    if (id) {
        if (manager->setCurrentDevice(sdk, *id) < 0) {
            const std::string word = deviceWord(type);
            std::optional<std::string> message;
            if (services_.texts != nullptr)
                message = services_.texts->format("device.error.switchDeviceFailed", {{"device", word}});
            throw DeviceOperationError(message.value_or("Failed to switch " + word + "."));
        }
    }
    // Following the system default exists for audio only. A concrete id passes false, so that a
    // later change of the system default does not override the choice. A failure here is logged
    // and not thrown, since the device itself has already been switched or left in place.
    if (!isAudio(type)) co_return;
    const bool follow = !id.has_value();
    const int result = manager->enableFollowingDefaultAudioDevice(sdk, follow);
    if (result < 0 && services_.logger != nullptr) {
        services_.logger->warning("selectDevice: enableFollowingDefaultAudioDevice(" + deviceWord(type) +
                                  (follow ? ", true" : ", false") + ") failed, result=" + std::to_string(result));
    }
}

QCoro::Task<void> NativeDevicePlatformAdapter::attachCameraPreview(std::optional<std::string> deviceId,
                                                                   std::int64_t viewId) {
    // Holding self keeps the adapter alive across the suspensions below, even if the caller drops
    // its last reference meanwhile.
    auto self = shared_from_this();
    ensureInitialized();
    // The earlier preview ends before the device is switched, and attachedView_ is set only after
    // a successful start. A failure in between therefore leaves no view recorded.
    co_await detachCameraPreview();
    co_await selectDevice(ClassroomDeviceType::camera, std::move(deviceId));
    // Starting at -1 makes a missing device manager count as a failed start.
    int result = -1;
    {
        auto guard = co_await testLock_.lock();
        // The manager is fetched after the lock is taken, because the SDK instance may have been
        // replaced during the wait. The microphone test is stopped under the same lock, so the two
        // tests do not overlap.
        if (trtc::TXDeviceManager* manager = deviceManager()) {
            manager->stopMicDeviceTest();
            result = manager->startCameraDeviceTest(viewId);
        }
    }
    if (result < 0)
        throw DeviceOperationError(text("device.error.cameraPreviewStartFailed", "Failed to start the camera preview."));
    attachedView_ = viewId;
}

QCoro::Task<void> NativeDevicePlatformAdapter::detachCameraPreview() {
    auto self = shared_from_this();
    // With no preview recorded the SDK is left alone, which makes repeated calls harmless.
    if (!attachedView_) co_return;
    {
        auto guard = co_await testLock_.lock();
        if (trtc::TXDeviceManager* manager = deviceManager()) manager->stopCameraDeviceTest();
    }
    attachedView_.reset();
}

QCoro::Task<void> NativeDevicePlatformAdapter::startMicrophoneTest(std::optional<std::string> deviceId) {
    auto self = shared_from_this();
    ensureInitialized();
    co_await selectDevice(ClassroomDeviceType::microphone, std::move(deviceId));
    // selectDevice returns quietly without a manager, so this check gives that case its own
    // message, apart from a failed start.
    if (deviceManager() == nullptr)
        throw DeviceOperationError(text("device.error.microphoneUnavailable", "Microphone check is unavailable."));
    int result = -1;
    {
        auto guard = co_await testLock_.lock();
        if (trtc::TXDeviceManager* manager = deviceManager()) {
            manager->stopCameraDeviceTest();
            result = manager->startMicDeviceTestAndPlayback(kVolumeIntervalMs, true);
        }
    }
    if (result < 0)
        throw DeviceOperationError(text("device.error.microphoneStartFailed", "Failed to start the microphone check."));
}

QCoro::Task<void> NativeDevicePlatformAdapter::stopMicrophoneTest() {
    auto self = shared_from_this();
    // After dispose initialized_ is false, so this return also keeps the closed microphone
    // broadcast from being published to.
    if (!initialized_) co_return;
    {
        auto guard = co_await testLock_.lock();
        if (trtc::TXDeviceManager* manager = deviceManager()) manager->stopMicDeviceTest();
    }
    // Returns the meter to zero, as the last report would otherwise remain the latest level.
    levels_->microphone.publish(0.0);
}

// Publishes the tone's level at intervals by a callback that schedules itself again. The level is
// computed from the time since the start and not from a tick count, so a tick arriving 70 ms in
// publishes the level at 70 ms and late timers add no drift.
void NativeDevicePlatformAdapter::startEnvelope(const std::shared_ptr<SpeakerRun>& run) {
    std::weak_ptr<SpeakerRun> weakRun = run;
    std::weak_ptr<Levels> levels = levels_;
    async::Scheduler* scheduler = services_.scheduler;
    run->envelopeRunning = true;
    run->startedAtMicros = scheduler->clock().steadyMicros();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weakRun, levels, scheduler, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        auto current = weakRun.lock();
        auto target = levels.lock();
        if (!current || !target || !current->envelopeRunning) return;
        const auto elapsed = std::chrono::microseconds(scheduler->clock().steadyMicros() - current->startedAtMicros);
        target->speaker.publish(deviceTestToneLevelAt(elapsed));
        if (auto next = weakTick.lock())
            current->envelopeTimer = scheduler->callAfter(kToneLevelInterval, [next] { (*next)(); });
    };
    run->envelopeTimer = scheduler->callAfter(kToneLevelInterval, [tick] { (*tick)(); });
}

void NativeDevicePlatformAdapter::stopEnvelope(SpeakerRun& run) {
    if (!run.envelopeRunning) return;
    // The flag is cleared as well as the timer cancelled: a tick that runs regardless sees it and
    // neither publishes nor schedules another.
    run.envelopeRunning = false;
    services_.scheduler->cancel(run.envelopeTimer);
}

// Completing done wakes the playSpeakerTest call that waits on it, and that call does the SDK
// cleanup. The completion check allows a run to be finished twice.
void NativeDevicePlatformAdapter::finishSpeakerRun(const std::shared_ptr<SpeakerRun>& run) {
    stopEnvelope(*run);
    if (!run->done.isCompleted()) run->done.complete();
}

QCoro::Task<void> NativeDevicePlatformAdapter::playSpeakerTest(std::optional<std::string> deviceId) {
    auto self = shared_from_this();
    ensureInitialized();
    co_await selectDevice(ClassroomDeviceType::speaker, std::move(deviceId));

    // A newer tone takes over from one still playing.
    if (speakerRun_) finishSpeakerRun(speakerRun_);
    auto run = std::make_shared<SpeakerRun>();
    speakerRun_ = run;
    const auto failed = [this] {
        return DeviceOperationError(text("device.error.speakerTestPlayFailed", "Failed to play the speaker test tone."));
    };

    QString path;
    // The copied tone is reused while its file exists. If the file has disappeared, it is copied
    // again.
    if (!tonePath_.isEmpty() && QFileInfo::exists(tonePath_)) {
        path = tonePath_;
    } else if (services_.assets != nullptr) {
        auto copy = services_.assets->getAssetUrl(QString::fromLatin1(kDeviceTestToneAsset));
        path = co_await std::move(copy);
        tonePath_ = path;
    }
    // The copy may have suspended, so the run is checked again before any sound starts. Stopping
    // leaves speakerRun_ at this run with done completed, whereas a newer tone or dispose has
    // already changed speakerRun_, which must then stay untouched.
    if (disposed_ || speakerRun_ != run || run->done.isCompleted()) {
        // Stopped or replaced while the tone was copied.
        if (speakerRun_ == run) speakerRun_.reset();
        co_return;
    }

    trtc::TXDeviceManager* manager = deviceManager();
    if (manager == nullptr || manager->startSpeakerDeviceTest(path.toStdString()) < 0) {
        // Nothing suspends between the check above and this point, so speakerRun_ is still this
        // run and can be cleared without dropping a newer one.
        speakerRun_.reset();
        throw failed();
    }
    startEnvelope(run);
    try {
        // done completes only when the tone is stopped, replaced or disposed of. Otherwise the
        // wait ends by the six-second limit.
        auto wait = async::withTimeout(*services_.scheduler, run->done.future(), kSpeakerTestLimit);
        co_await std::move(wait);
    } catch (const async::TimeoutError&) {
        // The tone's normal end.
    }
    stopEnvelope(*run);
    // Only the tone still current stops the SDK's playing: a newer one
    // keeps playing.
    if (speakerRun_ == run) {
        if (trtc::TXDeviceManager* current = deviceManager()) current->stopSpeakerDeviceTest();
        speakerRun_.reset();
    }
}

QCoro::Task<void> NativeDevicePlatformAdapter::stopSpeakerTest() {
    // The envelope ends before zero is published, so no later tick raises the meter again. The
    // SDK's playing is stopped by the waiting playSpeakerTest call, not here.
    if (speakerRun_) finishSpeakerRun(speakerRun_);
    levels_->speaker.publish(0.0);
    co_return;
}

// The order matters: the flag is set first so that woken coroutines see it, and the manager is
// fetched while cloud_ is still set. The SDK tests are stopped before the listener is removed, and
// the broadcasts close after that.
void NativeDevicePlatformAdapter::dispose() {
    if (disposed_) return;
    disposed_ = true;
    trtc::TXDeviceManager* manager = initialized_ ? deviceManager() : nullptr;
    if (manager != nullptr) manager->stopMicDeviceTest();
    // Taking the run out of speakerRun_ makes the waiting playSpeakerTest call find it no longer
    // current, so it leaves the SDK alone when it resumes.
    std::shared_ptr<SpeakerRun> run = std::exchange(speakerRun_, nullptr);
    if (run) stopEnvelope(*run);
    if (manager != nullptr) {
        if (attachedView_) manager->stopCameraDeviceTest();
        manager->stopSpeakerDeviceTest();
    }
    // If the instance was replaced, liveCloud gives null and the handle is not passed to an
    // instance that never issued it.
    if (trtc::TRTCCloud* cloud = initialized_ ? liveCloud() : nullptr) cloud->unregisterListener(listener_);
    cloud_ = nullptr;
    listener_ = 0;
    attachedView_.reset();
    tonePath_.clear();
    initialized_ = false;
    levels_->microphone.close();
    levels_->speaker.close();
    // A tone still waiting ends now; it finds the adapter disposed.
    if (run && !run->done.isCompleted()) run->done.complete();
}

}  // namespace app
