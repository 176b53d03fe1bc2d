#pragma once
// The training app's sound in the media room of a session. In the mode
// systemAudioLoopback the SDK captures the computer's sound while the local
// screen share runs; in the mode bgm the training app's audio files are
// played into the room through the background-music channel and the
// loop-back stays silent. This part of the media room holder follows the
// mode from the feature flags, starts and stops the loop-back with the share,
// keeps its volume right for the mode, watches a named capture device and
// provides the audio player of the mode bgm.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/apis/tavrin_user_type.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "flags/client.h"

namespace app {

class Growthbook;
class Logger;

// Looks the loop-back's capture device up; none: the whole system audio.
using ClassroomLoopbackDeviceLookup = std::function<QCoro::Task<std::optional<std::string>>()>;

// What the window gives for the external audio of a session.
struct ClassroomExternalAudioServices {
    Growthbook* growthbook = nullptr;  // null: the mode stays systemAudioLoopback
    // The audio player's download cache, made on first use; null: plays of
    // remote files fail.
    std::function<std::unique_ptr<AudioFileCache>()> makeAudioCache;
    ClassroomLoopbackDeviceLookup lookupDeviceName;  // null: the platform's lookup
};

// What the external audio reads and changes of its media room holder.
struct ClassroomExternalAudioHost {
    const async::Context* context = nullptr;
    Logger* logger = nullptr;
    std::shared_ptr<TrtcEngine> engine;
    TavrinUserType userType = TavrinUserType::student;
    // The holder's capture device name (absent: the whole system audio);
    // other parts of the holder set and clear it too.
    std::optional<std::string>* deviceName = nullptr;
    std::function<bool()> isClosed;
    std::function<bool()> isInitialized;
    std::function<bool()> isConnected;
    std::function<bool()> isScreenSharing;  // the local screen share runs
    std::function<void(TrtcEngineExternalAudioMode)> emitMode;
    // Keeps the holder (and with it this object) while work is under way;
    // null once the holder is going.
    std::function<std::shared_ptr<void>()> keepAlive;
};

class ClassroomExternalAudio {
public:
    static constexpr std::int64_t kLoopbackVolume = 100;
    static constexpr std::int64_t kBgmLoopbackVolume = 0;
    static constexpr std::chrono::milliseconds kWatchdogInterval{5000};
    static constexpr int kErrorRestartLimit = 100;

    ClassroomExternalAudio(ClassroomExternalAudioHost host, ClassroomExternalAudioServices services);
    ~ClassroomExternalAudio();
    ClassroomExternalAudio(const ClassroomExternalAudio&) = delete;
    ClassroomExternalAudio& operator=(const ClassroomExternalAudio&) = delete;

    TrtcEngineExternalAudioMode mode() const { return mode_; }

    // Subscribes to the flag refreshes once (the subscription answers at once
    // when the flags are already there) and applies each resolved mode.
    void startFollowingMode();
    // Ends the subscription; later refreshes change nothing.
    void stopFollowingMode();

    // Not awaited: each starts its work and returns. A start yields once
    // before it looks at the holder, so a caller that changes the state right
    // after the call has its change seen.
    void syncVolume();
    void startServices();
    void stopServices();
    void stopWatchdog();
    // An error of the loop-back capture: a non-zero code restarts it, zero
    // re-arms the restarts after the limit.
    void onLoopbackError(std::int64_t errorCode);

    // In the mode bgm the session's player (made on first read, then the same
    // one); none in any other mode.
    std::shared_ptr<TavrinAudioPlayer> audioPlayer();
    // Disposes a player made earlier and forgets it with its manager.
    QCoro::Task<void> disposeAudioPlayer();

private:
    std::shared_ptr<void> keepAlive() const;
    void spawn(std::function<QCoro::Task<void>()> makeTask);
    bool fitsLoopback() const;

    void onFlags(flags::Client& client);
    void applyMode(TrtcEngineExternalAudioMode mode);
    void appendModeSync(TrtcEngineExternalAudioMode mode);
    QCoro::Task<void> runChained(async::Completer<void> previous, async::Completer<void> done,
                                 TrtcEngineExternalAudioMode mode);
    QCoro::Task<void> syncMode(TrtcEngineExternalAudioMode mode);

    QCoro::Task<std::optional<std::string>> lookupDeviceName();
    QCoro::Task<void> setVolume();
    QCoro::Task<void> setVolumeKept();
    QCoro::Task<void> startServicesAfterYield();
    QCoro::Task<void> startServicesNow();
    QCoro::Task<void> stopServicesKept();
    QCoro::Task<void> stopServicesNow();
    void startWatchdog();
    void armWatchdog();
    QCoro::Task<void> recover(bool force);

    ClassroomExternalAudioHost host_;
    ClassroomExternalAudioServices services_;
    TrtcEngineExternalAudioMode mode_ = TrtcEngineExternalAudioMode::systemAudioLoopback;
    std::optional<async::Subscription> flagSubscription_;
    bool unlistened_ = false;
    // The last mode sync appended; each waits for the one before it.
    async::Completer<void> syncChainTail_;
    std::optional<async::TimerId> watchdogTimer_;
    bool recoveryRunning_ = false;
    int errorRestartCount_ = 0;
    bool restartLimitWarned_ = false;
    std::shared_ptr<TrtcAudioManager> audioManager_;
    std::shared_ptr<TavrinAudioPlayer> audioPlayer_;
    // Expires with this object: timer callbacks check it first.
    async::LifeToken alive_;
};

}  // namespace app
