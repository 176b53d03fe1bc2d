#pragma once
// Device tests on the machine's real devices (Qt Multimedia): the microphone's
// level, a file played on a speaker, a camera's frames shown in a view. Each
// object releases its device when destroyed; none blocks waiting for one.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QBuffer>
#include <QCameraDevice>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAudioDecoder;
class QAudioSink;
class QAudioSource;
class QCamera;
class QFile;
class QIODevice;
class QMediaCaptureSession;
class QVideoSink;

namespace trtc::detail {

// The Qt device with this id, if Qt Multimedia lists one.
std::optional<QAudioDevice> qtAudioInput(const std::string& id);
std::optional<QAudioDevice> qtAudioOutput(const std::string& id);
std::optional<QCameraDevice> qtCamera(const std::string& id);

// 0..100 from the RMS of samples in -1..1: a full-scale sine is 100, silence 0.
int levelFromRms(double rms);

// Captures from a microphone and keeps the sum of squares of what arrived.
class MicLevelProbe : public QObject {
public:
    explicit MicLevelProbe(const QAudioDevice& device);
    ~MicLevelProbe() override;

    // The level of the samples received since the previous call (0 when none).
    int takeLevel();

private:
    void readAvailable();

    QAudioFormat format_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;  // owned by source_
    double sumSquares_ = 0;
    std::int64_t samples_ = 0;
};

// Decodes a file (a local path or a ":/" resource) and plays it once on an output device.
class SpeakerTestPlayer : public QObject {
public:
    SpeakerTestPlayer(const QAudioDevice& device, const QString& path);
    ~SpeakerTestPlayer() override;

    // Decoding or playing; false once the file has ended or failed.
    bool active() const { return active_; }

private:
    void takeDecoded();
    void play();
    void finish();

    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QFile> file_;  // a resource file fed to the decoder
    std::unique_ptr<QAudioDecoder> decoder_;
    QByteArray pcm_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
    bool active_ = true;
};

// A camera's frames into the view registered under viewId.
class CameraTestCapture : public QObject {
public:
    CameraTestCapture(const QCameraDevice& device, std::int64_t viewId);
    ~CameraTestCapture() override;  // clears the view

private:
    std::int64_t viewId_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaCaptureSession> session_;
};

}  // namespace trtc::detail
