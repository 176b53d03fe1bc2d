// The duration of an MPEG audio file (MP3, layers I and II) as background
// music reports it: from its frame headers, from an encoder's information
// frame where there is one, and nothing (0) for a file that is not audio or
// is broken, whatever its bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "sdk_fixture.h"
#include "testsupport/paths.h"

namespace {

// One frame header's fields. version: 1, 2 or 25 (MPEG-2.5).
struct Frame {
    int version = 1;
    int layer = 3;
    int bitrateIndex = 9;  // 128 kbit/s for MPEG-1 layer III
    int rateIndex = 0;     // 44.1 kHz for MPEG-1
    bool padding = false;
    bool mono = false;
    int length = 0;  // bytes, header included
};

QByteArray header(const Frame& f) {
    const int versionBits = f.version == 1 ? 3 : f.version == 2 ? 2 : 0;
    QByteArray h(4, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xE0 | versionBits << 3 | (4 - f.layer) << 1 | 1);  // no CRC
    h[2] = char(f.bitrateIndex << 4 | f.rateIndex << 2 | (f.padding ? 2 : 0));
    h[3] = char((f.mono ? 3 : 0) << 6);
    return h;
}

// A frame of silence-like content: its header, then zeros.
QByteArray frame(const Frame& f) { return header(f) + QByteArray(f.length - 4, '\0'); }

QByteArray frames(const Frame& f, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += frame(f);
    return out;
}

QByteArray bigEndian(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The first frame of f carrying an information frame: text at `at` bytes
// from the frame's start, then what follows it.
QByteArray infoFrame(const Frame& f, int at, const QByteArray& text) {
    QByteArray out = frame(f);
    out.replace(at, text.size(), text);
    return out;
}

QByteArray id3v2Tag(int bodyBytes) {
    // Synchsafe size: seven bits a byte.
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((bodyBytes >> shift) & 0x7F);
    return tag + QByteArray(bodyBytes, 'x');
}

QByteArray id3v1Tag() { return QByteArray("TAG") + QByteArray(125, ' '); }

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The app's device-test tone, as shipped.
QString toneFile() { return testsupport::qtSourcePath("app/assets/audios/device_test_tone.mp3"); }

// MPEG-1 layer III, 128 kbit/s: 417 bytes at 44.1 kHz, 384 bytes at 48 kHz.
constexpr Frame kCd{1, 3, 9, 0, false, false, 417};
constexpr Frame k48{1, 3, 9, 1, false, false, 384};

class MusicDurationTest : public SdkTest {
protected:
    std::int64_t durationOf(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("music-%1").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return cloud->getAudioEffectManager()->getMusicDurationInMS(path.toStdString());
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(MusicDurationTest, IsReadFromTheFramesOfAnMpegAudioFile) {
    const QByteArray tone = fileBytes(toneFile());
    ASSERT_FALSE(tone.isEmpty());
    Frame low = k48;  // 64 kbit/s: 192 bytes
    low.bitrateIndex = 5;
    low.length = 192;
    Frame high = k48;  // 320 kbit/s: 960 bytes
    high.bitrateIndex = 14;
    high.length = 960;
    QByteArray mixed;
    for (int i = 0; i < 25; ++i) mixed += frame(low) + frame(high);
    Frame padded = kCd;
    padded.padding = true;
    padded.length = 418;

    struct Case {
        const char* name;
        QByteArray bytes;
        std::int64_t ms;
    };
    const std::vector<Case> cases = {
        // 247 frames of 1152 samples at 48 kHz, as the encoder wrote them.
        {"the shipped speaker test tone", tone, 5928},
        {"constant bit rate between an ID3v2 and an ID3v1 tag",
         id3v2Tag(1000) + frames(kCd, 50) + frames(padded, 50) + id3v1Tag(), 100 * 1152 * 1000 / 44100},
        {"variable bit rate without an information frame", mixed, 50 * 1152 * 1000 / 48000},
        // The information frame counts the frames after it: 20, not 21.
        {"a Xing frame's frame count",
         infoFrame(kCd, 4 + 32, QByteArray("Xing") + bigEndian(1) + bigEndian(20)) + frames(kCd, 20),
         20 * 1152 * 1000 / 44100},
        {"a LAME Info frame's frame count",
         infoFrame(kCd, 4 + 32, QByteArray("Info") + bigEndian(0xF) + bigEndian(20)) + frames(kCd, 20),
         20 * 1152 * 1000 / 44100},
        {"a VBRI frame's frame count",
         infoFrame(k48, 4 + 32, QByteArray("VBRI") + QByteArray(10, '\0') + bigEndian(30)) + frames(k48, 30),
         30 * 1152 * 1000 / 48000},
        // A count that the file's size cannot hold is not believed: the frames are walked.
        {"an information frame with an impossible count",
         infoFrame(kCd, 4 + 32, QByteArray("Xing") + bigEndian(1) + bigEndian(0xFFFFFFFF)) + frames(kCd, 20),
         21 * 1152 * 1000 / 44100},
        {"MPEG-2 layer III, mono, 24 kHz", frames({2, 3, 8, 1, false, true, 192}, 100), 100 * 576 * 1000 / 24000},
        {"MPEG-2.5 layer III, 8 kHz", frames({25, 3, 1, 2, false, false, 72}, 50), 50 * 576 * 1000 / 8000},
        {"MPEG-1 layer II, 48 kHz", frames({1, 2, 10, 1, false, false, 576}, 25), 25 * 1152 * 1000 / 48000},
        {"MPEG-1 layer I, 44.1 kHz", frames({1, 1, 12, 0, false, false, 416}, 100), 100 * 384 * 1000 / 44100},
        {"damage inside the stream is skipped",
         frames(k48, 40) + QByteArray(100, '\x5A') + frames(k48, 40), 80 * 1152 * 1000 / 48000},
        {"a truncated last frame does not count", frames(k48, 10) + frame(k48).left(200), 10 * 1152 * 1000 / 48000},
        {"one frame alone", frame(k48), 1152 * 1000 / 48000},
        {"leading junk before the first frame", QByteArray(3000, '\x01') + frames(k48, 10), 10 * 1152 * 1000 / 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(durationOf(c.bytes), c.ms);
    }
}

// A long file is measured by its first megabyte of frames and scaled up to
// its size. Whichever frame boundary the walk stops at, the whole file
// counts: here 2,277 plain and 237 padded frames end 1 byte short of the
// walked megabyte, where no further header fits.
TEST_F(MusicDurationTest, ALongFileIsScaledUpFromThePartWalked) {
    Frame padded = kCd;
    padded.padding = true;
    padded.length = 418;
    const QByteArray walked = frames(kCd, 2277) + frames(padded, 237);
    ASSERT_EQ(walked.size(), 1024 * 1024 - 1);
    const std::int64_t trueMs = std::int64_t{2 * 2514} * 1152 * 1000 / 44100;
    EXPECT_NEAR(durationOf(walked + walked), trueMs, 2);
}

TEST_F(MusicDurationTest, AFileThatIsNoAudioOrIsBrokenHasNone) {
    Frame freeFormat = k48;
    freeFormat.bitrateIndex = 0;
    Frame reservedRate = k48;
    reservedRate.rateIndex = 3;
    QByteArray reservedVersion = frames(k48, 10);
    for (int at = 0; at < reservedVersion.size(); at += k48.length) reservedVersion[at + 1] = char(0xEB);
    QByteArray hugeTag = id3v2Tag(0);
    hugeTag.chop(4);
    hugeTag += QByteArray("\x7F\x7F\x7F\x7F", 4);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"an empty file", {}},
        {"text", "not really audio"},
        {"a frame header followed by too little", header(k48) + QByteArray(100, '\0')},
        {"a frame whose successor is no frame", frame(k48) + QByteArray(500, '\x33')},
        {"an ID3v2 tag larger than the file", hugeTag + frames(k48, 5)},
        {"free-format frames", frames({1, 3, 0, 1, false, false, 384}, 10)},
        {"a reserved sample rate", frames(reservedRate, 10)},
        {"a reserved MPEG version", reservedVersion},
        {"all bits set", QByteArray(20000, '\xFF')},
        {"frames beyond the first 64 KiB", QByteArray(70 * 1024, '\0') + frames(k48, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(durationOf(c.bytes), 0);
    }
}

TEST_F(MusicDurationTest, AStartedMp3PlaysForItsOwnDuration) {
    const QString path = dir.filePath(QStringLiteral("tone.mp3"));
    ASSERT_TRUE(QFile::copy(toneFile(), path));
    std::vector<std::string> seen;
    auto observer = std::make_shared<trtc::TXMusicPlayObserver>();
    observer->onPlayProgress = [&](int, std::int64_t pos, std::int64_t duration) {
        seen.push_back(std::to_string(pos) + "/" + std::to_string(duration));
    };
    observer->onComplete = [&](int, int code) { seen.push_back("complete " + std::to_string(code)); };
    auto* fx = cloud->getAudioEffectManager();
    fx->setMusicObserver(1, observer);
    fx->startPlayMusic({.id = 1, .path = path.toStdString(), .publish = true});
    advanceMs(7000);
    EXPECT_EQ(seen, (std::vector<std::string>{"1000/5928", "2000/5928", "3000/5928", "4000/5928", "5000/5928",
                                              "complete 0"}));
}

}  // namespace
