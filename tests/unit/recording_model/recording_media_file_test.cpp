// The recorded training's media files as the build made them: decoded with
// GStreamer, every video frame shows its own number in the band and its
// file's grey, and each file is as long as its recording's span.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

#include "recording_media.h"

namespace {

// Rows 0 to 47: the band and a strip of the grey below it.
constexpr int kRows = 48;

// Decodes a file's pictures (kRows rows of each) or its sound (16-bit mono
// samples at 64 kHz) into raw bytes.
QByteArray decode(const QString& name, bool video) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("raw"));
    QStringList args{QStringLiteral("-q"), QStringLiteral("filesrc"),
                     QStringLiteral("location=") + QDir(QString::fromUtf8(backend::recordingMediaDir())).filePath(name),
                     QStringLiteral("!"), QStringLiteral("qtdemux"), QStringLiteral("!")};
    if (video)
        args << QStringLiteral("avdec_h264") << QStringLiteral("!") << QStringLiteral("videoconvert")
             << QStringLiteral("!") << QStringLiteral("videocrop")
             << QStringLiteral("bottom=%1").arg(backend::kRecordingFrameHeight - kRows) << QStringLiteral("!")
             << QStringLiteral("video/x-raw,format=GRAY8");
    else
        args << QStringLiteral("avdec_aac") << QStringLiteral("!") << QStringLiteral("audioconvert")
             << QStringLiteral("!") << QStringLiteral("audio/x-raw,format=S16LE,channels=1,rate=64000");
    args << QStringLiteral("!") << QStringLiteral("filesink") << QStringLiteral("location=") + out;
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"), args);
    if (!gst.waitForFinished(60'000) || gst.exitCode() != 0) {
        ADD_FAILURE() << "gst-launch-1.0 failed: " << gst.readAllStandardError().toStdString();
        return {};
    }
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct VideoCase {
    const char* name;
    int seconds;
    int luma;
};

TEST(RecordingMediaFileTest, EveryFrameShowsItsNumberOnTheFilesGrey) {
    constexpr int w = backend::kRecordingFrameWidth;
    for (const VideoCase& c : {VideoCase{"rec-2001-r1.mp4", 60, 60}, VideoCase{"rec-2001-r2.mp4", 40, 120},
                               VideoCase{"rec-2001-r3.mp4", 30, 180}}) {
        SCOPED_TRACE(c.name);
        const QByteArray raw = decode(QString::fromLatin1(c.name), true);
        const int frameBytes = w * kRows;
        ASSERT_EQ(raw.size() % frameBytes, 0);
        ASSERT_EQ(raw.size() / frameBytes, c.seconds * backend::kRecordingFramesPerSecond);
        int wrong = 0;
        for (int n = 0; n < raw.size() / frameBytes; ++n) {
            const auto* frame = reinterpret_cast<const unsigned char*>(raw.constData()) + n * frameBytes;
            const int code = backend::decodeRecordingFrameCode([&](int x, int y) { return int(frame[y * w + x]); });
            if (code != n && ++wrong <= 3) ADD_FAILURE() << "frame " << n << " shows " << code;
            EXPECT_LE(std::abs(int(frame[40 * w + w / 2]) - c.luma), 2) << "frame " << n;
            if (::testing::Test::HasFailure()) break;
        }
    }
}

TEST(RecordingMediaFileTest, SoundOnlyFileIsAsLongAsItsSpan) {
    const QByteArray raw = decode(QStringLiteral("rec-2001-r4.m4a"), false);
    // The encoder's one frame of priming may or may not be cut by the decoder.
    const qint64 samples = raw.size() / 2;
    EXPECT_GE(samples, 60 * 64'000 - 1024);
    EXPECT_LE(samples, 60 * 64'000);
}

}  // namespace
