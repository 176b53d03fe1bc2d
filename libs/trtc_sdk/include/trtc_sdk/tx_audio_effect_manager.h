#pragma once
// Audio effect manager of the media SDK stand-in: background music. Playback
// is simulated on the scheduler (no sound): the observer of a music id hears
// its start result, progress about every second, and completion.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "trtc_sdk/trtc_types.h"

namespace trtc {

namespace detail {
struct CloudState;
}

// Callbacks of one music id; absent callbacks are skipped. Called later, on
// the GUI thread, never inside the call that caused them.
struct TXMusicPlayObserver {
    std::function<void(int id, int errCode)> onStart;
    std::function<void(int id, std::int64_t curPtsMS, std::int64_t durationMS)> onPlayProgress;
    std::function<void(int id, int errCode)> onComplete;
};

class TXAudioEffectManager {
public:
    TXAudioEffectManager(const TXAudioEffectManager&) = delete;
    TXAudioEffectManager& operator=(const TXAudioEffectManager&) = delete;

    // Sets (or, with null, clears) the observer of a music id.
    void setMusicObserver(int musicId, std::shared_ptr<TXMusicPlayObserver> observer);
    // Starts a music; a running music with the same id is replaced. The result
    // arrives as the observer's onStart (0 started; -4001 when the path is
    // empty or names a local file that does not exist).
    void startPlayMusic(const AudioMusicParam& param);
    void stopPlayMusic(int musicId);
    void pausePlayMusic(int musicId);
    void resumePlayMusic(int musicId);
    void setMusicPlayoutVolume(int musicId, int volume);  // 0..100
    void setMusicPublishVolume(int musicId, int volume);  // 0..100
    void setMusicSpeedRate(int musicId, float speedRate);  // 0.5..2.0
    // Duration of a file in ms: scripted by the test control, else read from
    // the file (WAV chunk headers, MPEG audio frame headers: MP3 and layers I
    // and II), else 0 for an existing file of another format or a malformed
    // one, -1 when the file does not exist.
    std::int64_t getMusicDurationInMS(const std::string& path);

private:
    friend class TRTCCloud;
    explicit TXAudioEffectManager(detail::CloudState* state) : s_(state) {}
    detail::CloudState* s_;
};

}  // namespace trtc
