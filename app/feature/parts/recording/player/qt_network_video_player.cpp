#include "feature/parts/recording/player/qt_network_video_player.h"

#include <algorithm>
#include <stdexcept>

#include <QAudioOutput>
#include <QVideoFrame>
#include <QVideoSink>

namespace app {

namespace {

// How far a decoded picture may lie from a seek's target and still show it.
constexpr std::chrono::milliseconds kSettledPicture{600};

bool isNear(std::chrono::microseconds frameStart, std::chrono::milliseconds target) {
    const auto d = frameStart - std::chrono::duration_cast<std::chrono::microseconds>(target);
    return (d < std::chrono::microseconds(0) ? -d : d) <= kSettledPicture;
}

}  // namespace

QtNetworkVideoPlayer::QtNetworkVideoPlayer(QUrl url)
    : url_(std::move(url)),
      relay_(std::make_unique<QObject>()),
      surface_(std::make_unique<NetworkVideoSurface>()),
      sink_(std::make_unique<QVideoSink>()),
      audio_(std::make_unique<QAudioOutput>()),
      player_(std::make_unique<QMediaPlayer>()) {
    player_->setAudioOutput(audio_.get());
    player_->setVideoSink(sink_.get());
    const std::weak_ptr<void> alive = life_.weak();
    // GStreamer's streaming threads hand each picture over here; the queued
    // call dies with the relay, and a call that runs after the player was
    // disposed finds it gone.
    QObject::connect(
        sink_.get(), &QVideoSink::videoFrameChanged, relay_.get(),
        [this, alive](const QVideoFrame& frame) {
            if (async::stillAlive(alive)) handleFrame(frame);
        },
        Qt::QueuedConnection);
    auto onChange = [this, alive] {
        if (async::stillAlive(alive)) changed();
    };
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, relay_.get(),
                     [this, alive](QMediaPlayer::MediaStatus status) {
                         if (!async::stillAlive(alive)) return;
                         // The pipeline has completed its change to paused
                         // (the status carried by the signal: the player's may
                         // have moved on to buffering since).
                         if (status == QMediaPlayer::LoadedMedia) loaded_ = true;
                         if (status == QMediaPlayer::EndOfMedia && unsettledSeek_) {
                             // A seek past the end shows no picture: the end settles it. One
                             // overtaken by the end (asked for while the media ran out) is
                             // asked for again, from the paused pipeline.
                             const auto target = *unsettledSeek_;
                             if (target + kSettledPicture >= std::chrono::milliseconds(player_->duration())) {
                                 unsettledSeek_.reset();
                             } else {
                                 player_->pause();
                                 player_->setPosition(target.count());
                             }
                         }
                         changed();
                     });
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, relay_.get(),
                     [this, alive](QMediaPlayer::Error error, const QString& text) {
                         if (!async::stillAlive(alive) || error == QMediaPlayer::NoError) return;
                         if (error_) return;  // the first error says why; later ones follow from it
                         error_ = text.isEmpty() ? std::string("The media could not be played") : text.toStdString();
                         changed();
                     });
    QObject::connect(player_.get(), &QMediaPlayer::durationChanged, relay_.get(), onChange);
    QObject::connect(player_.get(), &QMediaPlayer::positionChanged, relay_.get(), onChange);
    QObject::connect(player_.get(), &QMediaPlayer::playbackStateChanged, relay_.get(), onChange);
    QObject::connect(player_.get(), &QMediaPlayer::hasVideoChanged, relay_.get(), onChange);
    QObject::connect(player_.get(), &QMediaPlayer::playbackRateChanged, relay_.get(), onChange);
    QObject::connect(player_.get(), &QMediaPlayer::loopsChanged, relay_.get(), onChange);
    QObject::connect(audio_.get(), &QAudioOutput::volumeChanged, relay_.get(), onChange);
}

QtNetworkVideoPlayer::~QtNetworkVideoPlayer() {
    life_.end();
    tearDown();
}

QCoro::Task<void> QtNetworkVideoPlayer::initialize() {
    if (disposed_) throw std::logic_error("The video player is disposed");
    if (initialized_) co_return;
    if (!initialization_) {
        initialization_.emplace();
        player_->setSource(url_);
        // The paused pipeline with its first picture: seeks made before it
        // are lost.
        player_->pause();
    }
    auto pending = initialization_->future();
    checkInitialization();
    co_await std::move(pending);
}

QCoro::Task<void> QtNetworkVideoPlayer::play() {
    if (!disposed_) player_->play();
    co_return;
}

QCoro::Task<void> QtNetworkVideoPlayer::pause() {
    if (!disposed_) player_->pause();
    co_return;
}

QCoro::Task<void> QtNetworkVideoPlayer::seekTo(std::chrono::milliseconds position) {
    if (disposed_) co_return;
    // A seek to the position the player already shows makes no new picture
    // (the pipeline skips it): the picture shown is the settled one.
    const bool alreadyThere = lastFrameStart_ && player_->position() == position.count() &&
                              isNear(*lastFrameStart_, position);
    if (player_->hasVideo() && !alreadyThere) unsettledSeek_ = position;
    // A player that reached the end of its media has stopped, and a stopped
    // pipeline shows no picture for a seek: paused again, it does.
    if (player_->playbackState() == QMediaPlayer::StoppedState) player_->pause();
    qint64 target = position.count();
    // Qt skips a seek to the position the pipeline already reads. Without a
    // picture yet (the paused pipeline's first one can get lost on a busy
    // machine) that seek would bring none, and nothing would settle it: ask
    // for a position one millisecond beside it, which shows the same picture.
    if (!lastFrameStart_ && player_->hasVideo() && player_->position() == target) {
        target = target + 1 <= player_->duration() ? target + 1 : std::max<qint64>(0, target - 1);
    }
    player_->setPosition(target);
    changed();
}

QCoro::Task<void> QtNetworkVideoPlayer::setPlaybackSpeed(double speed) {
    if (!disposed_) player_->setPlaybackRate(speed);
    co_return;
}

QCoro::Task<void> QtNetworkVideoPlayer::setVolume(double volume) {
    if (!disposed_) audio_->setVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
    co_return;
}

QCoro::Task<void> QtNetworkVideoPlayer::setLooping(bool looping) {
    if (!disposed_) player_->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    co_return;
}

QCoro::Task<void> QtNetworkVideoPlayer::dispose() {
    if (disposed_) co_return;
    lastValue_ = value();
    disposed_ = true;
    changes_.close();
    tearDown();
    // A pending initialisation ends now; its waiter may end this object.
    if (initialization_ && !initialization_->isCompleted()) {
        async::Completer<void> pending = *initialization_;
        pending.completeError(std::make_exception_ptr(std::logic_error("The video player is disposed")));
    }
    co_return;
}

NetworkVideoPlayerValue QtNetworkVideoPlayer::value() const {
    if (disposed_) return lastValue_;
    NetworkVideoPlayerValue v;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    v.position = std::chrono::milliseconds(player_->position());
    v.duration = std::chrono::milliseconds(std::max<qint64>(0, player_->duration()));
    v.naturalSize = naturalSize_;
    v.isInitialized = initialized_;
    v.isPlaying = player_->playbackState() == QMediaPlayer::PlayingState;
    v.isBuffering = unsettledSeek_.has_value() || status == QMediaPlayer::LoadingMedia ||
                    status == QMediaPlayer::StalledMedia;
    v.isCompleted = status == QMediaPlayer::EndOfMedia;
    v.isLooping = player_->loops() == QMediaPlayer::Infinite;
    v.volume = audio_->volume();
    v.playbackSpeed = player_->playbackRate();
    v.errorDescription = currentError();
    return v;
}

async::Subscription QtNetworkVideoPlayer::addListener(std::function<void()> listener) {
    if (!listener) throw std::invalid_argument("QtNetworkVideoPlayer::addListener needs a listener");
    return changes_.listen([listener = std::move(listener)](const std::monostate&) { listener(); });
}

void QtNetworkVideoPlayer::handleFrame(const QVideoFrame& frame) {
    if (disposed_ || !frame.isValid()) return;
    naturalSize_ = frame.size();
    if (frame.startTime() >= 0) lastFrameStart_ = std::chrono::microseconds(frame.startTime());
    if (unsettledSeek_ && frame.startTime() >= 0 &&
        isNear(std::chrono::microseconds(frame.startTime()), *unsettledSeek_)) {
        unsettledSeek_.reset();
    }
    surface_->present(frame);
    changed();
}

void QtNetworkVideoPlayer::changed() {
    if (disposed_ || changePosted_) return;
    changePosted_ = true;
    const std::weak_ptr<void> alive = life_.weak();
    QMetaObject::invokeMethod(
        relay_.get(),
        [this, alive] {
            if (async::stillAlive(alive)) deliverChange();
        },
        Qt::QueuedConnection);
}

void QtNetworkVideoPlayer::deliverChange() {
    changePosted_ = false;
    if (disposed_) return;
    const std::weak_ptr<void> alive = life_.weak();
    checkInitialization();  // its waiter may dispose or end this player
    if (async::stillAlive(alive) && !disposed_) changes_.publish(std::monostate{});
}

void QtNetworkVideoPlayer::checkInitialization() {
    if (!initialization_ || initialization_->isCompleted()) return;
    async::Completer<void> pending = *initialization_;
    if (const auto error = currentError()) {
        pending.completeError(std::make_exception_ptr(std::runtime_error(*error)));
    } else if (mediaReady()) {
        initialized_ = true;
        pending.complete();
    }
}

bool QtNetworkVideoPlayer::mediaReady() const {
    if (!player_) return false;
    // Opened once the pipeline has completed its change to paused (the loaded
    // status): a seek before it is dropped. Its first picture is not waited
    // for: under load the sink may never get the paused pipeline's picture,
    // and a player waiting for it would keep the review loading for good; a
    // seek makes the pipeline show one.
    if (!loaded_) return false;
    switch (player_->mediaStatus()) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
            break;
        default:
            return false;
    }
    return player_->duration() > 0;
}

std::optional<std::string> QtNetworkVideoPlayer::currentError() const {
    if (error_) return error_;
    if (player_ && player_->mediaStatus() == QMediaPlayer::InvalidMedia) return "The media could not be played";
    return std::nullopt;
}

void QtNetworkVideoPlayer::tearDown() {
    if (!relay_) return;
    QObject::disconnect(sink_.get(), nullptr, relay_.get(), nullptr);
    QObject::disconnect(player_.get(), nullptr, relay_.get(), nullptr);
    QObject::disconnect(audio_.get(), nullptr, relay_.get(), nullptr);
    // The pipeline stops with the media player (its streaming threads end
    // inside), so no picture reaches the sink after it.
    player_.reset();
    sink_.reset();
    audio_.reset();
    // Calls already queued to the relay (pictures among them) are dropped with
    // it; it may be the receiver running right now, hence later.
    relay_.release()->deleteLater();
}

std::shared_ptr<NetworkVideoPlayer> createNetworkVideoPlayer(const QUrl& url) {
    return std::make_shared<QtNetworkVideoPlayer>(url);
}

}  // namespace app
