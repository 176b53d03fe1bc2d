/*
 * Finds Qt Multimedia devices by id and runs the three device tests on them. The microphone probe
 * sums squared samples as they arrive and turns the sum into a 0..100 level when asked. The
 * speaker test first decodes the file into memory, up to a size limit, then hands the result to an
 * audio sink; finish() ends the test on success and failure alike. The camera test passes its
 * frames to the view registered under an id. Decoding, playback and capture advance through Qt
 * signals, so the constructors return before any result exists.
 */
#include "device_tests.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

#include "trtc_sdk/video_view.h"

namespace trtc::detail {

namespace {
// A test file longer than this (about 5 minutes of 48 kHz stereo floats) is
// played up to here.
constexpr qsizetype kMaxDecodedBytes = 64 * 1024 * 1024;

template <typename Device>
std::optional<Device> findById(const QList<Device>& devices, const std::string& id) {
    if (id.empty()) {
        return std::nullopt;
    }
    const QByteArray wanted = QByteArray::fromStdString(id);
    for (const Device& d : devices) {
        if (d.id() == wanted) {
            return d;
        }
    }
    return std::nullopt;
}
}  // namespace

std::optional<QAudioDevice> qtAudioInput(const std::string& id) { return findById(QMediaDevices::audioInputs(), id); }

std::optional<QAudioDevice> qtAudioOutput(const std::string& id) {
    return findById(QMediaDevices::audioOutputs(), id);
}

std::optional<QCameraDevice> qtCamera(const std::string& id) { return findById(QMediaDevices::videoInputs(), id); }

int levelFromRms(double rms) {
    // Written as a negation so that NaN also gives 0. An RMS of 0.25 gives 100 * 1.414 * 0.25 =
    // 35.4, so 35; a full-scale square wave (RMS 1) would give 141 and is clamped to 100.
    if (!(rms > 0)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::lround(100.0 * std::sqrt(2.0) * rms), 0L, 100L));
}

// ---------------------------------------------------------------- microphone

MicLevelProbe::MicLevelProbe(const QAudioDevice& device) : format_(device.preferredFormat()) {
    source_ = std::make_unique<QAudioSource>(device, format_);
    input_ = source_->start();
    if (input_) {
        QObject::connect(input_, &QIODevice::readyRead, this, [this] { readAvailable(); });
    }
}

MicLevelProbe::~MicLevelProbe() {
    if (source_) {
        source_->stop();
    }
}

void MicLevelProbe::readAvailable() {
    const QByteArray data = input_->readAll();
    const int bytesPerSample = format_.bytesPerSample();
    // With a sample size of 0 the loop below would never advance.
    if (bytesPerSample <= 0) {
        return;
    }
    for (qsizetype at = 0; at + bytesPerSample <= data.size(); at += bytesPerSample) {
        const double v = format_.normalizedSampleValue(data.constData() + at);
        sumSquares_ += v * v;
        ++samples_;
    }
}

int MicLevelProbe::takeLevel() {
    if (input_) {
        readAvailable();  // what arrived since the last readyRead
    }
    const int level = samples_ == 0 ? 0 : levelFromRms(std::sqrt(sumSquares_ / double(samples_)));
    sumSquares_ = 0;
    samples_ = 0;
    return level;
}

// ---------------------------------------------------------------- speaker

SpeakerTestPlayer::SpeakerTestPlayer(const QAudioDevice& device, const QString& path)
    : device_(device), format_(device.preferredFormat()) {
    decoder_ = std::make_unique<QAudioDecoder>();
    decoder_->setAudioFormat(format_);
    // A ':' path is a Qt resource, opened here as a QFile that the decoder reads as a device.
    // file_ is declared before decoder_, so it is destroyed after it.
    if (path.startsWith(QLatin1Char(':'))) {
        file_ = std::make_unique<QFile>(path);
        if (!file_->open(QIODevice::ReadOnly)) {
            active_ = false;
            return;
        }
        decoder_->setSourceDevice(file_.get());
    } else {
        decoder_->setSource(QUrl::fromLocalFile(path));
    }
    QObject::connect(decoder_.get(), &QAudioDecoder::bufferReady, this, [this] { takeDecoded(); });
    QObject::connect(decoder_.get(), &QAudioDecoder::finished, this, [this] { play(); });
    QObject::connect(decoder_.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
                     [this](QAudioDecoder::Error) {
                         // Once a sink exists the decoded audio is already playing, so a late
                         // decoder error doesn't cut it off.
                         if (!sink_) {
                             finish();
                         }
                     });
    decoder_->start();
}

SpeakerTestPlayer::~SpeakerTestPlayer() {
    if (sink_) {
        sink_->stop();
    }
    if (decoder_) {
        decoder_->stop();
    }
}

void SpeakerTestPlayer::takeDecoded() {
    while (decoder_->bufferAvailable()) {
        const QAudioBuffer b = decoder_->read();
        if (pcm_.size() + b.byteCount() > kMaxDecodedBytes) {
            decoder_->stop();
            play();
            return;
        }
        // The decoder may keep its own format when it cannot convert.
        format_ = b.format();
        pcm_.append(b.constData<char>(), b.byteCount());
    }
}

void SpeakerTestPlayer::play() {
    if (sink_ || !active_) {
        return;
    }
    takeDecoded();
    // takeDecoded() calls play() itself on reaching the size limit, so by now the sink may exist
    // or the test may be over.
    if (sink_ || !active_) {
        return;
    }
    if (pcm_.isEmpty() || !format_.isValid()) {
        finish();
        return;
    }
    buffer_.setData(pcm_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device_, format_);
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // The sink also goes idle when it merely runs short of data; playback is over only when
        // the buffer has been read to its end as well.
        if (state == QAudio::IdleState && buffer_.atEnd()) {
            finish();
        } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
            finish();
        }
    });
    sink_->start(&buffer_);
}

// Keeps sink_ alive after stopping it, because this can run inside that sink's own stateChanged
// signal; the sink is freed with the player.
void SpeakerTestPlayer::finish() {
    active_ = false;
    if (sink_ && sink_->state() != QAudio::StoppedState) {
        sink_->stop();
    }
}

// ---------------------------------------------------------------- camera

CameraTestCapture::CameraTestCapture(const QCameraDevice& device, std::int64_t viewId)
    : viewId_(viewId),
      camera_(std::make_unique<QCamera>(device)),
      sink_(std::make_unique<QVideoSink>()),
      session_(std::make_unique<QMediaCaptureSession>()) {
    session_->setCamera(camera_.get());
    session_->setVideoSink(sink_.get());
    QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // Looked up again for each frame, so frames are dropped while no view is registered under
        // the id.
        if (VideoSink* view = findVideoView(viewId_)) {
            const QImage image = frame.toImage();
            if (!image.isNull()) {
                view->presentFrame(image);
            }
        }
    });
    camera_->start();
}

CameraTestCapture::~CameraTestCapture() {
    camera_->stop();
    // Detached before the view is cleared, so that no later frame is drawn over the empty image.
    session_->setVideoSink(nullptr);
    session_->setCamera(nullptr);
    if (VideoSink* view = findVideoView(viewId_)) {
        view->presentFrame(QImage());
    }
}

}  // namespace trtc::detail
