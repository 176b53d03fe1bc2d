// Background music of the desktop engine: the SDK's audio effect manager
// plays a file (or URL) locally and publishes it to the room.
#include <algorithm>
#include <cmath>

#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/packages/trtc/trtc_engine_native.h"

namespace app {

namespace {

// The fixed music parameters of every start: once, published, whole file.
trtc::AudioMusicParam musicParam(std::int64_t musicId, const std::string& path) {
    trtc::AudioMusicParam param;
    // The SDK identifies music by int, so an id has to fit in one: onStart reports the narrowed
    // value back to listeners.
    param.id = static_cast<int>(musicId);
    param.path = path;
    param.loopCount = 0;
    param.publish = true;
    param.isShortFile = false;
    param.startTimeMS = 0;
    param.endTimeMS = 0;
    return param;
}

// Limits first and narrows afterwards, so a huge value cannot wrap: -5 gives 0, 60 stays 60, 150
// gives 100.
int volumeArgument(std::int64_t volume) { return static_cast<int>(std::clamp<std::int64_t>(volume, 0, 100)); }

}  // namespace

// Gives callers a reference they need not test. Called inside a coroutine, its exception reaches
// whoever awaits the task.
trtc::TXAudioEffectManager& TrtcEngineNative::initializedAudioEffectManager() const {
    auto* effects = initializedCloud().getAudioEffectManager();
    if (effects == nullptr) throw TrtcEngineStateError("TRTCCloud is not initialized");
    return *effects;
}

// Creates the observer on first use and shares it between all music ids; the callback's id tells
// the pieces apart.
std::shared_ptr<trtc::TXMusicPlayObserver> TrtcEngineNative::ensureBgmPlayObserver() {
    if (musicObserver_) return musicObserver_;
    auto observer = std::make_shared<trtc::TXMusicPlayObserver>();
    auto owner = async::ContextRef::of(*ctx_);
    std::weak_ptr<void> alive = alive_.weak();
    observer->onStart = [this, owner, alive](int id, int errCode) {
        // Must come before any use of this, since the SDK can still hold the observer when the
        // engine is gone.
        if (!async::stillAlive(alive)) return;
        // This block refers to id and errCode by reference and so needs the callback's frame alive
        // while it runs; the step given to the emitter carries its own copies.
        owner.run([&] {
            const std::int64_t musicId = id;
            const std::int64_t code = errCode;
            emitter().notifyAllListener([musicId, code](TrtcEngineEventListener& l) {
                if (l.onBgmPlayStarted) l.onBgmPlayStarted(musicId, code);
            });
        });
    };
    // Progress and completion announce nothing: a player learns only its start.
    observer->onPlayProgress = [](int, std::int64_t, std::int64_t) {};
    observer->onComplete = [](int, int) {};
    musicObserver_ = observer;
    return musicObserver_;
}

// The observer is set before playback begins, so that the start report has somewhere to go.
QCoro::Task<void> TrtcEngineNative::startBgm(std::int64_t musicId, std::string pathOrUrl) {
    auto& effects = initializedAudioEffectManager();
    const trtc::AudioMusicParam param = musicParam(musicId, pathOrUrl);
    logger_->info("TrtcEngineNative.startBgm: id=" + std::to_string(musicId) + ", path=" + loggedUrl(pathOrUrl) +
                  ", loopCount=" + std::to_string(param.loopCount) +
                  ", publish=" + std::string(param.publish ? "true" : "false") +
                  ", isShortFile=" + std::string(param.isShortFile ? "true" : "false") +
                  ", startTimeMs=" + std::to_string(param.startTimeMS) +
                  ", endTimeMs=" + std::to_string(param.endTimeMS));
    effects.setMusicObserver(param.id, ensureBgmPlayObserver());
    // Starting id 7 twice leaves one entry, so the single erase in stopBgm is enough to forget it.
    if (std::find(musicIds_.begin(), musicIds_.end(), musicId) == musicIds_.end()) musicIds_.push_back(musicId);
    effects.startPlayMusic(param);
    co_return;
}

// The stop request goes to the SDK even for an id that was never started. Only a recorded id has
// its observer detached, so a second stop leaves the observer alone.
QCoro::Task<void> TrtcEngineNative::stopBgm(std::int64_t musicId) {
    auto& effects = initializedAudioEffectManager();
    logger_->info("TrtcEngineNative.stopBgm: id=" + std::to_string(musicId));
    effects.stopPlayMusic(static_cast<int>(musicId));
    auto it = std::find(musicIds_.begin(), musicIds_.end(), musicId);
    if (it != musicIds_.end()) {
        musicIds_.erase(it);
        effects.setMusicObserver(static_cast<int>(musicId), nullptr);
    }
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setBgmPlayoutVolume(std::int64_t musicId, std::int64_t volume) {
    initializedAudioEffectManager().setMusicPlayoutVolume(static_cast<int>(musicId), volumeArgument(volume));
    co_return;
}

QCoro::Task<void> TrtcEngineNative::setBgmPublishVolume(std::int64_t musicId, std::int64_t volume) {
    initializedAudioEffectManager().setMusicPublishVolume(static_cast<int>(musicId), volumeArgument(volume));
    co_return;
}

// The rate is passed on without a range check, merely narrowed to float.
QCoro::Task<void> TrtcEngineNative::setBgmSpeedRate(std::int64_t musicId, double rate) {
    initializedAudioEffectManager().setMusicSpeedRate(static_cast<int>(musicId), static_cast<float>(rate));
    co_return;
}

// Works from the path alone, so the music need not have been started, but the SDK must be
// initialized.
QCoro::Task<std::int64_t> TrtcEngineNative::getBgmDurationMs(std::string path) {
    co_return initializedAudioEffectManager().getMusicDurationInMS(path);
}

}  // namespace app
