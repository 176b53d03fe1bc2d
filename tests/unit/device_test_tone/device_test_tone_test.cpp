// The speaker test's tone as the client ships it: decoded from its resource,
// its length and its loudness every 50 ms.
#include <gtest/gtest.h>

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testsupport/test_main.h"
#include "testsupport/tone_levels.h"

// The resources of the client library (which this program uses for nothing else).
static void initAppAssets() { Q_INIT_RESOURCE(app_assets); }

namespace {

constexpr int kRate = 48000;
constexpr int kWindow = kRate / 20;  // 50 ms

struct Decoded {
    std::vector<float> samples;  // mono, kRate
    bool failed = false;
    QString error;
};

Decoded decode(const QString& path) {
    Decoded out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.failed = true;
        out.error = "cannot open " + path;
        return out;
    }
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    QAudioDecoder decoder;
    decoder.setAudioFormat(format);
    decoder.setSourceDevice(&file);
    bool finished = false;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, [&] {
        while (decoder.bufferAvailable()) {
            const QAudioBuffer b = decoder.read();
            EXPECT_EQ(b.format(), format);
            const float* data = b.constData<float>();
            out.samples.insert(out.samples.end(), data, data + b.sampleCount());
        }
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, [&] { finished = true; });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), [&] {
        out.failed = true;
        out.error = decoder.errorString();
    });
    decoder.start();
    testsupport::waitUntil([&] { return finished || out.failed; }, 30000);
    if (!finished && !out.failed) {
        out.failed = true;
        out.error = "decoding did not finish";
    }
    return out;
}

TEST(DeviceTestTone, IsAboutSixSecondsOfTheRingWithItsLoudnessEvery50Ms) {
    // The loudness the ring must have, one value per 50 ms, 1.00 the loudest.
    const std::vector<double> kEnvelope = testsupport::recordedToneLevels();
    ASSERT_EQ(kEnvelope.size(), 118u);
    initAppAssets();
    const Decoded tone = decode(":/assets/audios/device_test_tone.mp3");
    ASSERT_FALSE(tone.failed) << tone.error.toStdString();
    const double seconds = double(tone.samples.size()) / kRate;
    EXPECT_GE(seconds, 5.8);
    EXPECT_LE(seconds, 6.2);

    // The encoder may put some silence first: windows start at the first sound
    // (the ring starts loud).
    const auto first = std::find_if(tone.samples.begin(), tone.samples.end(), [](float v) { return std::abs(v) > 0.02f; });
    ASSERT_NE(first, tone.samples.end());
    const std::size_t start = static_cast<std::size_t>(first - tone.samples.begin());
    ASSERT_LT(start, std::size_t(kWindow));

    std::vector<double> rms;
    for (std::size_t at = start; at + kWindow <= tone.samples.size() && rms.size() < kEnvelope.size(); at += kWindow) {
        double sum = 0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += double(tone.samples[i]) * tone.samples[i];
        rms.push_back(std::sqrt(sum / kWindow));
    }
    // The last windows are silent: the file may end before them.
    ASSERT_GE(rms.size(), kEnvelope.size() - 5);
    const double loudest = *std::max_element(rms.begin(), rms.end());
    ASSERT_GT(loudest, 0);
    for (std::size_t i = 0; i < rms.size(); ++i) {
        EXPECT_NEAR(rms[i] / loudest, kEnvelope[i], 0.05) << "window " << i << " (" << i * 50 << " ms)";
    }

    // 1.00 is about 0.9 of full scale at its peak: a two-tone ring's RMS is
    // below its peak, so the loudest window's peak is what counts.
    float peak = 0;
    for (float v : tone.samples) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.9, 0.08);
}

}  // namespace
