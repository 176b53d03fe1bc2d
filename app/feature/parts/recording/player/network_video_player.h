#pragma once
// A video player for one media address on the network: our own platform
// layer over the machine's media framework. Everything runs on the window's
// thread; a player notifies its listeners from there only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <qcoro/qcorotask.h>

#include "async/broadcast.h"

namespace app {

// What a player reports about itself at one moment.
struct NetworkVideoPlayerValue {
    std::chrono::milliseconds position{0};  // where the media is now
    std::chrono::milliseconds duration{0};  // length of the media; 0 until initialised
    QSize naturalSize;                      // size of the decoded pictures; empty without video
    bool isInitialized = false;             // initialize() has succeeded
    bool isPlaying = false;
    bool isBuffering = false;  // waiting for media data (also: a seek that has not shown its picture)
    bool isCompleted = false;  // the media has played to its end
    bool isLooping = false;
    double volume = 1.0;         // 0 to 1
    double playbackSpeed = 1.0;
    std::optional<std::string> errorDescription;  // the player's error, once it has one

    bool operator==(const NetworkVideoPlayerValue&) const = default;
};

// The pictures of one player, handed to a view on the window's thread. A view
// attaches the sink of its video item (QML `VideoOutput.videoSink`): it gets
// the latest picture at once and every later one. Attached sinks are held
// weakly; a sink that goes away is simply forgotten.
class NetworkVideoSurface : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)

public:
    explicit NetworkVideoSurface(QObject* parent = nullptr);
    ~NetworkVideoSurface() override;

    Q_INVOKABLE void attach(QVideoSink* sink);
    Q_INVOKABLE void detach(QVideoSink* sink);

    // The latest picture (invalid before the first).
    QVideoFrame frame() const { return frame_; }
    QSize frameSize() const { return frame_.size(); }

    // Shows a picture (window thread only): kept as the latest and passed to
    // every attached sink.
    void present(const QVideoFrame& frame);

Q_SIGNALS:
    void frameChanged();

private:
    QVideoFrame frame_;
    std::vector<QPointer<QVideoSink>> sinks_;
};

// A player of one media address. Operations that fail throw; an error the
// player meets on its own shows in the value's errorDescription.
class NetworkVideoPlayer {
public:
    virtual ~NetworkVideoPlayer() = default;

    // Opens the media and completes once it is ready to show its first
    // picture at position 0, paused; throws when it cannot be played (an
    // unreachable address, an unsupported format).
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    // Asks for the position and completes once the player has taken the
    // request; the value shows when the picture there has arrived (buffering
    // until then).
    virtual QCoro::Task<void> seekTo(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<void> setPlaybackSpeed(double speed) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;  // 0 to 1
    virtual QCoro::Task<void> setLooping(bool looping) = 0;
    // Lets go of the media; the player notifies nobody afterwards. Later calls
    // do nothing.
    virtual QCoro::Task<void> dispose() = 0;

    virtual NetworkVideoPlayerValue value() const = 0;
    // Runs listener after every change of the value, on the window's thread,
    // until the subscription ends or the player is disposed.
    [[nodiscard]] virtual async::Subscription addListener(std::function<void()> listener) = 0;
    // The player's pictures; lives as long as the player.
    virtual NetworkVideoSurface& surface() = 0;
};

// Makes the window's player of a media address: no extra request headers, no
// options. Nothing happens on the network before initialize().
using NetworkVideoPlayerFactory = std::function<std::shared_ptr<NetworkVideoPlayer>(const QUrl& url)>;

// The player over Qt Multimedia.
std::shared_ptr<NetworkVideoPlayer> createNetworkVideoPlayer(const QUrl& url);

}  // namespace app
