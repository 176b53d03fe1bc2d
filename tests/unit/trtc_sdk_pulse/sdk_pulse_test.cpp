// The media SDK stand-in's device tests on real devices: a private PulseAudio
// daemon with a null sink, a null source, and a source that carries what the
// sink plays (Qt lists no monitor sources, so a remapped source stands for the
// sink's monitor). The daemon is up before the Qt application exists: Qt
// Multimedia finds its sound server once per process.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "testsupport/pulse_audio_daemon.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

using trtc::TXDeviceInfo;
using trtc::TXMediaDeviceType;
namespace test = trtc::test;

namespace {

using Server = testsupport::DeviceTestSoundServer;
constexpr const char* kSink = Server::kSink;
constexpr const char* kSource = Server::kSource;
constexpr const char* kSinkEcho = Server::kSinkEcho;
constexpr const char* kTone = ":/assets/audios/device_test_tone.mp3";

// A steady 1 kHz sine of this peak (1: full scale), 16-bit mono 48 kHz WAV.
void writeSine(const QString& path, double peak, int seconds) {
    constexpr int rate = 48000;
    QByteArray samples;
    for (int n = 0; n < rate * seconds; ++n) {
        const auto v = static_cast<qint16>(std::lround(32767 * peak * std::sin(2 * std::numbers::pi * 1000 * n / rate)));
        samples.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF" + u32(36 + quint32(samples.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
            u32(rate * 2) + u16(2) + u16(16) + "data" + u32(quint32(samples.size())) + samples);
}

// Lines of `pactl list short <what>` on the daemon; -1 without pactl.
int pactlCount(const QString& what) {
    const QString pactl = QStandardPaths::findExecutable("pactl");
    if (pactl.isEmpty()) return -1;
    QProcess p;
    p.start(pactl, {"list", "short", what});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
    const QByteArray out = p.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.count('\n')) + 1;
}

class SdkPulseTest : public ::testing::Test {
protected:
    // One report every 100 ms: a second of silence.
    static constexpr int kQuietReports = 10;

    void SetUp() override {
        const testsupport::PulseAudioDaemon* daemon = Server::daemon();
        if (!daemon) GTEST_SKIP() << "no pulseaudio program";
        if (!daemon->running()) FAIL() << "the PulseAudio daemon did not come up:\n" << daemon->log().toStdString();
        test::reset();
        test::setScheduler(nullptr);  // real devices, real time
        cloud = trtc::TRTCCloud::sharedInstance();
        cloud->registerListener([this](trtc::TRTCCloudListener type, const trtc::Json& params) {
            if (type == trtc::TRTCCloudListener::onTestMicVolume) volumes.push_back(params["volume"].get<int>());
        });
        dm = cloud->getDeviceManager();
        ASSERT_NE(dm, nullptr);
    }
    void TearDown() override { test::reset(); }

    // Waits for the next `count` reports and returns them.
    std::vector<int> nextVolumes(std::size_t count) {
        const std::size_t from = volumes.size();
        EXPECT_TRUE(testsupport::waitUntil([&] { return volumes.size() >= from + count; }, 20000))
            << "no microphone test volumes";
        return {volumes.begin() + std::ptrdiff_t(std::min(from, volumes.size())), volumes.end()};
    }
    // Waits until a report satisfies pred; false when none does in time.
    bool volumeBecomes(const std::function<bool(int)>& pred) {
        std::size_t seen = volumes.size();
        return testsupport::waitUntil(
            [&] {
                for (; seen < volumes.size(); ++seen) {
                    if (pred(volumes[seen])) return true;
                }
                return false;
            },
            20000);
    }
    // Waits for kQuietReports silent reports in a row after report `from`;
    // returns the count of reports up to the end of that run (0: none in time).
    // The tone's own pauses are far shorter than such a run.
    std::size_t quietAfter(std::size_t from) {
        std::size_t end = 0;
        testsupport::waitUntil(
            [&] {
                int run = 0;
                for (std::size_t i = from; i < volumes.size(); ++i) {
                    run = volumes[i] == 0 ? run + 1 : 0;
                    if (run == kQuietReports) {
                        end = i + 1;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return end;
    }
    // Starts the microphone test on the source that carries the sink.
    void listenToTheSink() {
        ASSERT_EQ(dm->setCurrentDevice(TXMediaDeviceType::speaker, kSink), 0);
        ASSERT_EQ(dm->setCurrentDevice(TXMediaDeviceType::mic, kSinkEcho), 0);
        ASSERT_EQ(dm->startMicDeviceTestAndPlayback(100, true), 0);
        // Nothing plays yet: the first reports are silent.
        for (int v : nextVolumes(3)) EXPECT_EQ(v, 0);
    }

    trtc::TRTCCloud* cloud = nullptr;
    trtc::TXDeviceManager* dm = nullptr;
    std::vector<int> volumes;
};

TEST_F(SdkPulseTest, DeviceListsAreTheDaemonsSinkAndSources) {
    const std::vector<TXDeviceInfo> speakers = dm->getDevicesList(TXMediaDeviceType::speaker);
    const std::vector<TXDeviceInfo> mics = dm->getDevicesList(TXMediaDeviceType::mic);
    EXPECT_EQ(speakers, (std::vector<TXDeviceInfo>{{kSink, "Null Output"}}));
    ASSERT_EQ(mics.size(), 2u);
    EXPECT_NE(std::find(mics.begin(), mics.end(), TXDeviceInfo{kSource, "Null Input"}), mics.end());
    EXPECT_NE(std::find(mics.begin(), mics.end(), TXDeviceInfo{kSinkEcho, "Remapped Monitor of Null Output"}),
              mics.end());
}

TEST_F(SdkPulseTest, MicLevelRisesWhileTheToneIsPlayedAndFallsAfterTheStop) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("tone.mp3");
    ASSERT_TRUE(QFile::copy(kTone, copy));
    // The client's resource path and a file of the disk play alike.
    for (const QString& path : {QString(kTone), copy}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_NO_FATAL_FAILURE(listenToTheSink());
        const std::size_t started = volumes.size();
        ASSERT_EQ(dm->startSpeakerDeviceTest(path.toStdString()), 0);
        EXPECT_TRUE(volumeBecomes([](int v) { return v >= 20; })) << "the tone never reached the microphone";
        ASSERT_EQ(dm->stopSpeakerDeviceTest(), 0);
        // Silent again (once what the sink still held has drained), long
        // before the ~6 s tone would have ended: it takes ~59 reports to play.
        // A machine too busy to report on time gives fewer reports, never more.
        const std::size_t quietEnd = quietAfter(started);
        EXPECT_GT(quietEnd, 0u) << "the microphone never fell silent";
        EXPECT_LT(quietEnd - started, 45u) << "the stop did not end the tone";
        ASSERT_EQ(dm->stopMicDeviceTest(), 0);
    }
}

TEST_F(SdkPulseTest, MicLevelOfASteadySineFollowsItsPeak) {
    // A full-scale sine is 100, half of it 50: the level scales with the RMS.
    struct Case {
        double peak;
        int level;
    };
    const std::vector<Case> cases = {{1.0, 100}, {0.5, 50}, {0.2, 20}};
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(listenToTheSink());
    for (const Case& c : cases) {
        SCOPED_TRACE("peak " + std::to_string(c.peak));
        const QString path = dir.filePath(QString("sine-%1.wav").arg(c.level));
        ASSERT_NO_FATAL_FAILURE(writeSine(path, c.peak, 4));
        const std::size_t from = volumes.size();
        ASSERT_EQ(dm->startSpeakerDeviceTest(path.toStdString()), 0);
        // Reports over whole stretches of the sine: several in a row at its level.
        const bool steady = testsupport::waitUntil(
            [&] {
                int run = 0;
                for (std::size_t i = from; i < volumes.size(); ++i) {
                    run = std::abs(volumes[i] - c.level) <= 3 ? run + 1 : 0;
                    if (run == 5) return true;
                }
                return false;
            },
            20000);
        std::string seen;
        for (std::size_t i = from; i < volumes.size(); ++i) seen += std::to_string(volumes[i]) + " ";
        EXPECT_TRUE(steady) << "reports: " << seen;
        ASSERT_EQ(dm->stopSpeakerDeviceTest(), 0);
        EXPECT_GT(quietAfter(volumes.size()), 0u);
    }
}

TEST_F(SdkPulseTest, ToneEndsByItselfAndEveryStopReleasesTheDevices) {
    const int baseOutputs = pactlCount("source-outputs");  // the remapped source's own
    const int baseInputs = pactlCount("sink-inputs");
    ASSERT_NO_FATAL_FAILURE(listenToTheSink());
    if (baseOutputs >= 0) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return pactlCount("source-outputs") == baseOutputs + 1; }));
        // A second start replaces the capture.
        ASSERT_EQ(dm->startMicDeviceTestAndPlayback(100, true), 0);
        nextVolumes(2);
        EXPECT_EQ(pactlCount("source-outputs"), baseOutputs + 1);
    }

    ASSERT_EQ(dm->startSpeakerDeviceTest(kTone), 0);
    EXPECT_TRUE(volumeBecomes([](int v) { return v >= 20; }));
    if (baseInputs >= 0) {
        EXPECT_EQ(pactlCount("sink-inputs"), baseInputs + 1);
    }
    // The tone is about 6 s: silent again without a stop, its stream gone.
    EXPECT_GT(quietAfter(volumes.size()), 0u) << "the tone did not end";
    if (baseInputs >= 0) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return pactlCount("sink-inputs") == baseInputs; }));
    }

    // A start while the previous one still decodes replaces it; a tone
    // playing and a capture running go with the instance.
    ASSERT_EQ(dm->startSpeakerDeviceTest(kTone), 0);
    ASSERT_EQ(dm->startSpeakerDeviceTest(kTone), 0);
    EXPECT_TRUE(volumeBecomes([](int v) { return v >= 20; }));
    if (baseInputs >= 0) {
        EXPECT_EQ(pactlCount("sink-inputs"), baseInputs + 1);
    }
    trtc::TRTCCloud::destroySharedInstance();
    if (baseOutputs >= 0) {
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return pactlCount("source-outputs") == baseOutputs && pactlCount("sink-inputs") == baseInputs;
        }));
    }
}

TEST_F(SdkPulseTest, NullSourceIsSilentAndFilesThatAreNoSoundPlayNothing) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.mp3");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();

    ASSERT_EQ(dm->setCurrentDevice(TXMediaDeviceType::speaker, kSink), 0);
    ASSERT_EQ(dm->setCurrentDevice(TXMediaDeviceType::mic, kSource), 0);
    test::setMicTestVolume(64);  // for synthetic microphones only
    ASSERT_EQ(dm->startMicDeviceTestAndPlayback(100, true), 0);
    for (const QString& path : {QString("/nonexistent/tone.mp3"), text}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(dm->startSpeakerDeviceTest(path.toStdString()), 0);
        for (int v : nextVolumes(4)) EXPECT_EQ(v, 0);
        if (const int inputs = pactlCount("sink-inputs"); inputs >= 0) EXPECT_EQ(inputs, 0);
    }
    EXPECT_EQ(dm->stopSpeakerDeviceTest(), 0);
}

}  // namespace
