/*
 * Follows the external audio mode from the feature flags and keeps the engine's system audio
 * loop-back in step with it, with the screen share and with the connection. A mode change is
 * applied at once, and its slower engine work is queued so that one sync ends before the next
 * begins. While loop-back captures a named device, a watchdog looks the name up again at intervals
 * and restarts the capture when it changes; engine errors force a restart. Work runs as spawned
 * tasks, so conditions are checked again after waits. In bgm mode the class also supplies an audio
 * player.
 */
#include "feature/parts/classroom/classroom_external_audio.h"

#include <utility>

#include "core/growthbook/growthbook.h"
#include "core/logger/logger.h"
#include "feature/packages/trtc/trtc_external_audio.h"

namespace app {

namespace {

using Mode = TrtcEngineExternalAudioMode;

std::string modeName(Mode mode) { return std::string(name(mode)); }

std::string nameText(const std::optional<std::string>& deviceName) { return deviceName.value_or("null"); }

}  // namespace

// keepAlive and emitMode may be empty. The host's state queries, such as isClosed and isConnected,
// are called without a check and must be set.
ClassroomExternalAudio::ClassroomExternalAudio(ClassroomExternalAudioHost host, ClassroomExternalAudioServices services)
    : host_(std::move(host)), services_(std::move(services)) {
    if (!host_.context || !host_.logger || !host_.engine || !host_.deviceName)
        throw std::invalid_argument("ClassroomExternalAudio needs a context, a logger, an engine and a device name");
    // The first sync waits for this tail like any other; were it not completed, the whole chain
    // would hang.
    syncChainTail_.complete();
}

ClassroomExternalAudio::~ClassroomExternalAudio() {
    if (watchdogTimer_) host_.context->scheduler().cancel(*watchdogTimer_);
    if (flagSubscription_) flagSubscription_->cancel();
}

// Tasks hold the result across their waits so that the owner does not go while they are suspended.
// Null when the host gives no such function.
std::shared_ptr<void> ClassroomExternalAudio::keepAlive() const {
    return host_.keepAlive ? host_.keepAlive() : nullptr;
}

void ClassroomExternalAudio::spawn(std::function<QCoro::Task<void>()> makeTask) {
    if (host_.context->isClosed()) return;
    async::spawn(*host_.context, std::move(makeTask));
}

// The state in which loop-back should be running. Mode, share and connection can each change
// during a wait, so it is asked again afterwards.
bool ClassroomExternalAudio::fitsLoopback() const {
    return mode_ == Mode::systemAudioLoopback && host_.isScreenSharing() && host_.isConnected();
}

// ---------------------------------------------------------------- the mode

void ClassroomExternalAudio::startFollowingMode() {
    // Calling this twice keeps the one subscription, and without a flag service the mode is simply
    // not followed.
    if (flagSubscription_ || !services_.growthbook) return;
    unlistened_ = false;
    async::Context::Scope scope(*host_.context);
    // The subscription is cancelled before this object goes.
    async::Subscription subscription =
        services_.growthbook->getAndListenGrowthbookRefresh([this](flags::Client& client) { onFlags(client); });
    flagSubscription_.emplace(std::move(subscription));
}

void ClassroomExternalAudio::stopFollowingMode() {
    // Set before the cancel, so a notification that still arrives is ignored by onFlags().
    unlistened_ = true;
    if (!flagSubscription_) return;
    flagSubscription_->cancel();
    flagSubscription_.reset();
}

void ClassroomExternalAudio::onFlags(flags::Client& client) {
    if (unlistened_ || host_.isClosed()) return;
    applyMode(getTrtcExternalAudioMode(host_.userType, &client));
}

void ClassroomExternalAudio::applyMode(Mode mode) {
    Logger& log = *host_.logger;
    // A flag refresh may bring the same mode again; returning here avoids another engine call and
    // another sync.
    if (mode == mode_) {
        log.warning("ClassroomTrtcCubit: externalAudioMode already " + modeName(mode) + ", skipping");
        return;
    }
    // Stored before the sync is queued, because syncs compare their own mode with this one to see
    // whether they are outdated.
    mode_ = mode;
    host_.engine->setExternalAudioMode(mode);
    log.info("ClassroomTrtcCubit: externalAudioMode updated to " + modeName(mode));
    if (host_.emitMode) host_.emitMode(mode);
    appendModeSync(mode);
}

// Each sync waits for the completer of the one before and leaves its own as the new tail. This
// relies on copies of a completer sharing one completion.
void ClassroomExternalAudio::appendModeSync(Mode mode) {
    async::Completer<void> previous = syncChainTail_;
    async::Completer<void> done;
    syncChainTail_ = done;
    spawn([this, previous, done, mode] { return runChained(previous, done, mode); });
}

QCoro::Task<void> ClassroomExternalAudio::runChained(async::Completer<void> previous, async::Completer<void> done,
                                                     Mode mode) {
    auto self = keepAlive();
    auto waiting = previous.future();
    co_await std::move(waiting);
    try {
        auto sync = syncMode(mode);
        co_await std::move(sync);
    } catch (...) {
        host_.logger->warning("externalAudioModeSync: failed to sync system audio loopback", std::current_exception());
    }
    // Must be reached after a failed sync too, or those queued behind it would wait forever.
    done.complete();
}

QCoro::Task<void> ClassroomExternalAudio::syncMode(Mode mode) {
    // The mode may have moved on while this sync was queued: a loop-back sync that finds bgm set
    // returns and leaves the work to the later one.
    if (host_.isClosed() || mode_ != mode) co_return;
    if (mode == Mode::bgm) {
        // With no share and no stored device only the volume needs setting. Otherwise the capture
        // is stopped, and that path sets the volume itself when the room is connected.
        if (!host_.isScreenSharing() && !host_.deviceName->has_value()) {
            auto volume = setVolume();
            co_await std::move(volume);
        } else {
            auto stop = stopServicesNow();
            co_await std::move(stop);
        }
        co_return;
    }
    if (!host_.isInitialized() || !host_.isConnected() || !host_.isScreenSharing()) co_return;
    std::optional<std::string> deviceName;
    try {
        auto lookup = lookupDeviceName();
        deviceName = co_await std::move(lookup);
    } catch (...) {
        host_.logger->warning("externalAudioModeSync: failed to resolve system audio loopback device name",
                              std::current_exception());
        co_return;
    }
    // The lookup was a wait, so everything is checked again; the name is stored only if loop-back
    // is still wanted.
    if (host_.isClosed() || mode_ != mode || !host_.isInitialized() || !fitsLoopback()) co_return;
    *host_.deviceName = deviceName;
    auto start = startServicesNow();
    co_await std::move(start);
    // The share, the mode or the connection may have gone while the start was waiting.
    if (!fitsLoopback()) {
        auto stop = stopServicesNow();
        co_await std::move(stop);
    }
}

// ---------------------------------------------------------------- loop-back services

QCoro::Task<std::optional<std::string>> ClassroomExternalAudio::lookupDeviceName() {
    // A lookup given in the services takes the place of the platform's own.
    if (services_.lookupDeviceName) {
        auto lookup = services_.lookupDeviceName();
        co_return co_await std::move(lookup);
    }
    auto lookup = getTrtcSystemAudioLoopbackWindowsWebView2AudioServiceDeviceNamePlatform();
    co_return co_await std::move(lookup);
}

void ClassroomExternalAudio::syncVolume() {
    spawn([this] { return setVolumeKept(); });
}

// Holds the owner for a spawned call. setVolume(), startServicesNow() and stopServicesNow() hold
// nothing themselves and count on their caller for that.
QCoro::Task<void> ClassroomExternalAudio::setVolumeKept() {
    auto self = keepAlive();
    auto volume = setVolume();
    co_await std::move(volume);
}

QCoro::Task<void> ClassroomExternalAudio::setVolume() {
    if (!host_.isInitialized()) co_return;
    // Copied before the wait, so the log names the mode the volume was chosen for even if it
    // changes meanwhile.
    const Mode mode = mode_;
    const std::int64_t volume = mode == Mode::bgm ? kBgmLoopbackVolume : kLoopbackVolume;
    try {
        auto setting = host_.engine->setSystemAudioLoopbackVolumeNativeOnly(volume);
        co_await std::move(setting);
        host_.logger->info("systemAudioLoopbackVolume: set to " + std::to_string(volume) +
                           ", externalAudioMode=" + modeName(mode));
    } catch (...) {
        // A failure is logged and not passed on, so a start or stop that includes this step
        // carries on.
        host_.logger->warning("systemAudioLoopbackVolume: failed to set system audio loopback volume, volume=" +
                                  std::to_string(volume),
                              std::current_exception());
    }
}

void ClassroomExternalAudio::startServices() {
    spawn([this] { return startServicesAfterYield(); });
}

QCoro::Task<void> ClassroomExternalAudio::startServicesAfterYield() {
    auto self = keepAlive();
    // The caller changes the state right after starting this (a share that
    // started): look at the holder only after that.
    co_await host_.context->microtasks().yieldOnce();
    auto start = startServicesNow();
    co_await std::move(start);
}

QCoro::Task<void> ClassroomExternalAudio::startServicesNow() {
    // The share is not tested here but after the start, where fitsLoopback() decides between
    // watchdog and stop.
    if (mode_ != Mode::systemAudioLoopback || !host_.isInitialized() || !host_.isConnected()) co_return;
    auto volume = setVolume();
    co_await std::move(volume);
    // A copy, since the stored name can be changed or cleared by other tasks during the wait; the
    // engine call and the log then agree.
    const std::optional<std::string> deviceName = *host_.deviceName;
    try {
        auto start = host_.engine->startSystemAudioLoopbackNativeOnly(deviceName);
        co_await std::move(start);
        host_.logger->info("startSystemAudioLoopback: started, deviceName=" + nameText(deviceName));
    } catch (...) {
        host_.logger->warning("startSystemAudioLoopback: failed to start system audio loopback",
                              std::current_exception());
    }
    // Also reached when the start failed: the watchdog then still runs and restarts the capture
    // once the looked-up name changes.
    if (fitsLoopback()) {
        startWatchdog();
    } else {
        auto stop = stopServicesNow();
        co_await std::move(stop);
    }
}

void ClassroomExternalAudio::stopServices() {
    spawn([this] { return stopServicesKept(); });
}

QCoro::Task<void> ClassroomExternalAudio::stopServicesKept() {
    auto self = keepAlive();
    auto stop = stopServicesNow();
    co_await std::move(stop);
}

QCoro::Task<void> ClassroomExternalAudio::stopServicesNow() {
    // The watchdog and the name are cleared before any wait and even without a connection. A
    // recovery that begins during the stop finds no name and returns.
    stopWatchdog();
    host_.deviceName->reset();
    if (!host_.isInitialized() || !host_.isConnected()) co_return;
    try {
        auto stop = host_.engine->stopSystemAudioLoopbackNativeOnly();
        co_await std::move(stop);
        host_.logger->info("stopSystemAudioLoopback: stopped");
    } catch (...) {
        host_.logger->warning("stopSystemAudioLoopback: failed to stop system audio loopback",
                              std::current_exception());
    }
    // Chosen by the mode as it is now, so leaving loop-back for bgm ends with the bgm volume.
    auto volume = setVolume();
    co_await std::move(volume);
}

// ---------------------------------------------------------------- watchdog and recovery

void ClassroomExternalAudio::startWatchdog() {
    // Without a device name the whole system audio is captured, and there is no name whose change
    // could be watched.
    if (!host_.deviceName->has_value()) {
        host_.logger->info("systemAudioLoopbackWatchdog: skipped, capturing the whole system audio");
        return;
    }
    // A new start gets the full allowance of error restarts again.
    errorRestartCount_ = 0;
    restartLimitWarned_ = false;
    stopWatchdog();
    host_.logger->info("systemAudioLoopbackWatchdog: started, deviceName=" + **host_.deviceName +
                       ", interval=" + std::to_string(kWatchdogInterval.count()) + "ms");
    armWatchdog();
}

// Each timer fires once and arms the next. The callback tests the weak token before touching this
// object, and takes the context by its own pointer so it can test that as well.
void ClassroomExternalAudio::armWatchdog() {
    std::weak_ptr<void> alive = alive_.weak();
    const async::Context* ctx = host_.context;
    watchdogTimer_ = ctx->scheduler().callAfter(kWatchdogInterval, [this, alive, ctx] {
        if (!async::stillAlive(alive) || ctx->isClosed()) return;
        async::Context::Scope scope(*ctx);
        // The next tick does not wait for this recovery.
        armWatchdog();
        spawn([this] { return recover(false); });
    });
}

void ClassroomExternalAudio::stopWatchdog() {
    if (!watchdogTimer_) return;
    host_.logger->info("systemAudioLoopbackWatchdog: stopped");
    host_.context->scheduler().cancel(*watchdogTimer_);
    watchdogTimer_.reset();
}

void ClassroomExternalAudio::onLoopbackError(std::int64_t errorCode) {
    // Code 0 resets the count, so the limit applies to error restarts without such a report in
    // between.
    if (errorCode == 0) {
        errorRestartCount_ = 0;
        restartLimitWarned_ = false;
        return;
    }
    spawn([this] { return recover(true); });
}

// Without force, as from the watchdog, a restart happens only when the looked-up name differs from
// the stored one. With force, as after an engine error, the same name is restarted too.
QCoro::Task<void> ClassroomExternalAudio::recover(bool force) {
    auto self = keepAlive();
    Logger& log = *host_.logger;
    // Only one recovery runs at a time. A tick or error that arrives during it is dropped, not
    // queued.
    if (mode_ == Mode::bgm || !host_.deviceName->has_value() || !host_.isInitialized() || !host_.isConnected() ||
        !host_.isScreenSharing() || recoveryRunning_) {
        co_return;
    }
    // The limit stops forced restarts only; the watchdog can still restart on a new name. The
    // warning is given once until the count is reset.
    if (force && errorRestartCount_ >= kErrorRestartLimit) {
        if (!restartLimitWarned_) {
            log.warning("systemAudioLoopbackWatchdog: 系统声音采集连续 100 次重启仍失败，已停止错误触发的自动重启，"
                        "等待采集目标进程变化或下次投屏");
            restartLimitWarned_ = true;
        }
        co_return;
    }
    // The waits from here to the reset at the end sit in try blocks that catch everything, so a
    // failure cannot leave this set and block later recoveries.
    recoveryRunning_ = true;
    std::optional<std::string> lookedUp;
    bool resolved = false;
    try {
        auto lookup = lookupDeviceName();
        lookedUp = co_await std::move(lookup);
        resolved = true;
    } catch (...) {
        log.warning("systemAudioLoopbackWatchdog: failed to resolve system audio loopback device name",
                    std::current_exception());
    }
    // Read after the lookup, because a stop during that wait clears the name and must prevent the
    // restart.
    const std::optional<std::string> stored = *host_.deviceName;
    // Stored "A" and found "B" restarts with "B" even without force. An empty result counts as
    // unchanged, so a forced restart then uses "A" again.
    const bool unchanged = !lookedUp || lookedUp == stored;
    if (resolved && stored && (force || !unchanged)) {
        const std::string next = lookedUp.value_or(*stored);
        log.warning("systemAudioLoopbackWatchdog: restarting system audio loopback, previous=" + *stored +
                    ", next=" + next + ", force=" + (force ? "true" : "false"));
        *host_.deviceName = next;
        // Counted before the attempt, so restarts that fail use up the allowance as well.
        if (force) ++errorRestartCount_;
        try {
            auto stop = host_.engine->stopSystemAudioLoopbackNativeOnly();
            co_await std::move(stop);
        } catch (...) {
            // A failed stop does not end the recovery; the start below is still tried.
            log.warning("systemAudioLoopbackWatchdog: failed to stop system audio loopback", std::current_exception());
        }
        try {
            auto start = host_.engine->startSystemAudioLoopbackNativeOnly(next);
            co_await std::move(start);
        } catch (...) {
            log.warning("systemAudioLoopbackWatchdog: failed to restart system audio loopback",
                        std::current_exception());
        }
        // The mode or the share may have ended during the restart, and the start above could have
        // followed their stop. Stopping again keeps the capture from running on unwanted.
        if (mode_ == Mode::bgm || !host_.isScreenSharing()) {
            host_.deviceName->reset();
            try {
                auto stop = host_.engine->stopSystemAudioLoopbackNativeOnly();
                co_await std::move(stop);
            } catch (...) {
                log.warning("systemAudioLoopbackWatchdog: failed to stop system audio loopback after mode changed",
                            std::current_exception());
            }
        }
    }
    recoveryRunning_ = false;
}

// ---------------------------------------------------------------- audio player

std::shared_ptr<TavrinAudioPlayer> ClassroomExternalAudio::audioPlayer() {
    // A player made earlier is kept when the mode leaves bgm, and is handed out again when it
    // returns.
    if (mode_ != Mode::bgm) return nullptr;
    if (!audioPlayer_) {
        if (!audioManager_) {
            audioManager_ = std::make_shared<TrtcAudioManager>(
                host_.engine, TrtcAudioServices{host_.context, host_.logger, services_.makeAudioCache});
        }
        audioPlayer_ = std::make_shared<TavrinAudioPlayer>(audioManager_);
    }
    return audioPlayer_;
}

QCoro::Task<void> ClassroomExternalAudio::disposeAudioPlayer() {
    // Taken out before the wait, so a second call finds nothing to dispose and audioPlayer()
    // builds a new one. No member is used after the wait.
    std::shared_ptr<TavrinAudioPlayer> player = std::exchange(audioPlayer_, nullptr);
    audioManager_.reset();
    if (!player) co_return;
    auto disposing = player->dispose();
    co_await std::move(disposing);
}

}  // namespace app
