#pragma once
// The network video player over Qt Multimedia (GStreamer): a QMediaPlayer
// with an audio output and a video sink of its own.
//
// - Settled: after a seek the value reads buffering until a decoded picture
//   within 600 ms of the target has arrived (the player's position reads the
//   target at once, before the picture, and also when the media never comes);
//   media without video count as settled by their media status.
// - GStreamer drops a seek made before the pipeline has completed its change
//   to paused (reported as the loaded status, which may come after the first
//   picture and after buffering statuses): initialize() pauses and waits for
//   the loaded status, a duration and the first picture, so later seeks land.
// - Pictures come on GStreamer's threads; they reach the window's thread as
//   queued calls to an object the player owns, which drops them when it goes.
#include <chrono>
#include <memory>
#include <optional>

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/parts/recording/player/network_video_player.h"

class QAudioOutput;
class QVideoSink;

namespace app {

class QtNetworkVideoPlayer final : public NetworkVideoPlayer {
public:
    explicit QtNetworkVideoPlayer(QUrl url);
    ~QtNetworkVideoPlayer() override;
    QtNetworkVideoPlayer(const QtNetworkVideoPlayer&) = delete;
    QtNetworkVideoPlayer& operator=(const QtNetworkVideoPlayer&) = delete;

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> seekTo(std::chrono::milliseconds position) override;
    QCoro::Task<void> setPlaybackSpeed(double speed) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setLooping(bool looping) override;
    QCoro::Task<void> dispose() override;

    NetworkVideoPlayerValue value() const override;
    async::Subscription addListener(std::function<void()> listener) override;
    NetworkVideoSurface& surface() override { return *surface_; }

private:
    void handleFrame(const QVideoFrame& frame);
    // Something changed: listeners hear of it on a later turn (once for a
    // burst of changes), never inside the media player's own signals.
    void changed();
    void deliverChange();
    // Settles a pending initialisation when its media is ready or failed.
    void checkInitialization();
    bool mediaReady() const;
    std::optional<std::string> currentError() const;
    void tearDown();

    QUrl url_;
    // Window-thread objects; the receiver of every queued call is relay_.
    std::unique_ptr<QObject> relay_;
    std::unique_ptr<NetworkVideoSurface> surface_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_;

    bool initialized_ = false;
    bool initializing_ = false;
    bool disposed_ = false;
    bool changePosted_ = false;
    bool loaded_ = false;  // the media player has reported LoadedMedia
    std::optional<std::chrono::milliseconds> unsettledSeek_;
    std::optional<std::chrono::microseconds> lastFrameStart_;  // of the picture shown last
    std::optional<std::string> error_;
    QSize naturalSize_;
    NetworkVideoPlayerValue lastValue_;  // what value() reads once disposed
    std::optional<async::Completer<void>> initialization_;
    async::Broadcast<std::monostate> changes_;
    async::LifeToken life_;
};

}  // namespace app
