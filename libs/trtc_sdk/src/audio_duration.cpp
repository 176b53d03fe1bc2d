#include "audio_duration.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

namespace trtc::detail {
namespace {

// ---- reading ----------------------------------------------------------------

// Reads a file through one window of bytes; every read is bounds-checked.
class Reader {
public:
    explicit Reader(QFile& file) : file_(file), size_(file.size()) {}

    qint64 size() const { return size_; }

    // n bytes at pos into out; false when they are not all in the file.
    bool read(qint64 pos, unsigned char* out, int n) {
        if (pos < 0 || n < 0 || pos > size_ - n) return false;
        if (pos < start_ || pos + n > start_ + window_.size()) {
            if (!file_.seek(pos)) return false;
            window_ = file_.read(kWindow);
            start_ = pos;
            if (window_.size() < n) return false;
        }
        std::copy_n(reinterpret_cast<const unsigned char*>(window_.constData()) + (pos - start_), n, out);
        return true;
    }

    bool startsWith(qint64 pos, const char* text, int n) {
        std::array<unsigned char, 16> bytes{};
        if (n > int(bytes.size()) || !read(pos, bytes.data(), n)) return false;
        return std::equal(bytes.begin(), bytes.begin() + n, reinterpret_cast<const unsigned char*>(text));
    }

private:
    static constexpr qint64 kWindow = 64 * 1024;
    QFile& file_;
    qint64 size_;
    QByteArray window_;
    qint64 start_ = 0;
};

std::uint32_t bigEndian32(const unsigned char* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

std::uint32_t littleEndian32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// ---- WAV -----------------------------------------------------------------------

std::int64_t wavDurationMs(Reader& in) {
    // The chunks before the samples lie in the first few kilobytes.
    constexpr qint64 kHeadLimit = 4096;
    unsigned char riff[12];
    if (!in.read(0, riff, 12) || !std::equal(riff, riff + 4, "RIFF") || !std::equal(riff + 8, riff + 12, "WAVE"))
        return 0;
    std::uint32_t byteRate = 0;
    qint64 at = 12;
    while (at + 8 <= std::min(in.size(), kHeadLimit)) {
        unsigned char chunk[8];
        if (!in.read(at, chunk, 8)) return 0;
        const std::uint32_t size = littleEndian32(chunk + 4);
        if (std::equal(chunk, chunk + 4, "fmt ")) {
            unsigned char format[12];
            if (size >= 12 && in.read(at + 8, format, 12)) byteRate = littleEndian32(format + 8);
        } else if (std::equal(chunk, chunk + 4, "data")) {
            std::int64_t dataSize = size;
            // Written while streaming: no size, or the size of a file that grew.
            if (dataSize == 0 || dataSize == 0xFFFFFFFF || dataSize > in.size() - (at + 8))
                dataSize = in.size() - (at + 8);
            return byteRate == 0 ? 0 : dataSize * 1000 / byteRate;
        }
        at += 8 + qint64(size) + (size & 1);
    }
    return 0;
}

// ---- MPEG audio ------------------------------------------------------------------

struct FrameHeader {
    int version = 0;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
    int layer = 0;    // 1..3
    int sampleRate = 0;
    int samples = 0;  // per frame
    int length = 0;   // bytes, header included
    bool mono = false;

    // Frames of one stream share these.
    bool sameStream(const FrameHeader& o) const {
        return version == o.version && layer == o.layer && sampleRate == o.sampleRate;
    }
};

// The header of a frame starting with these four bytes; none for anything
// else (free-format and reserved values included).
std::optional<FrameHeader> parseFrameHeader(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    const int padding = (b[2] >> 1) & 1;
    const int emphasis = b[3] & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        emphasis == 2)
        return std::nullopt;

    FrameHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.mono = (b[3] >> 6) == 3;

    static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    h.sampleRate = kRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];

    // kbit/s by [MPEG-1 layer I, II, III, MPEG-2/2.5 layer I, II and III][index - 1].
    static constexpr int kBitrates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    const int table = h.version == 1 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    const int bitrate = kBitrates[table][bitrateIndex - 1] * 1000;

    if (h.layer == 1) {
        h.samples = 384;
        h.length = (12 * bitrate / h.sampleRate + padding) * 4;
    } else {
        h.samples = h.layer == 3 && h.version != 1 ? 576 : 1152;
        h.length = h.samples / 8 * bitrate / h.sampleRate + padding;
    }
    return h;
}

// The MPEG audio stream of a file: where its first frame lies and how long
// the whole plays.
class MpegStream {
public:
    explicit MpegStream(Reader& in) : in_(in) {}

    std::int64_t durationMs() {
        const qint64 start = skipId3v2Tags();
        const auto first = findFirstFrame(start);
        if (!first) return 0;
        if (auto frames = taggedFrameCount(first->first, first->second))
            return std::int64_t(*frames) * first->second.samples * 1000 / first->second.sampleRate;
        return walkedDurationMs(first->first, first->second);
    }

private:
    // Work limits: how far the first frame is looked for, how far a lost
    // frame is looked for, and how many bytes of frames are walked (a longer
    // file is measured by the part walked).
    static constexpr qint64 kSyncSearch = 64 * 1024;
    static constexpr qint64 kResyncSearch = 8 * 1024;
    static constexpr qint64 kWalkLimit = 1024 * 1024;

    std::optional<FrameHeader> headerAt(qint64 pos) {
        unsigned char b[4];
        if (!in_.read(pos, b, 4)) return std::nullopt;
        return parseFrameHeader(b);
    }

    // A frame at pos whose successor is a frame of the same stream, or that
    // ends the file exactly.
    std::optional<FrameHeader> confirmedFrameAt(qint64 pos, const FrameHeader* stream) {
        const auto h = headerAt(pos);
        if (!h || (stream && !h->sameStream(*stream)) || pos + h->length > in_.size()) return std::nullopt;
        const qint64 next = pos + h->length;
        if (next == in_.size()) return h;
        const auto following = headerAt(next);
        if (!following || !following->sameStream(*h)) return std::nullopt;
        return h;
    }

    qint64 skipId3v2Tags() {
        qint64 pos = 0;
        for (int tags = 0; tags < 4; ++tags) {
            unsigned char b[10];
            if (!in_.read(pos, b, 10) || !std::equal(b, b + 3, "ID3") || b[3] == 0xFF || b[4] == 0xFF) break;
            if ((b[6] | b[7] | b[8] | b[9]) & 0x80) break;  // not a tag size
            const qint64 size = qint64(b[6]) << 21 | qint64(b[7]) << 14 | qint64(b[8]) << 7 | qint64(b[9]);
            pos += 10 + size + ((b[5] & 0x10) ? 10 : 0);
        }
        return pos;
    }

    std::optional<std::pair<qint64, FrameHeader>> findFirstFrame(qint64 from) {
        const qint64 end = std::min(in_.size(), from + kSyncSearch);
        for (qint64 pos = from; pos + 4 <= end; ++pos)
            if (auto h = confirmedFrameAt(pos, nullptr)) return std::make_pair(pos, *h);
        return std::nullopt;
    }

    // The number of audio frames that an encoder's information frame (Xing,
    // Info or VBRI) in the first frame gives, when it gives a believable one.
    std::optional<std::uint32_t> taggedFrameCount(qint64 pos, const FrameHeader& h) {
        if (h.layer != 3) return std::nullopt;
        const qint64 sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
        std::optional<std::uint32_t> frames;
        unsigned char b[8];
        if ((in_.startsWith(pos + 4 + sideInfo, "Xing", 4) || in_.startsWith(pos + 4 + sideInfo, "Info", 4)) &&
            in_.read(pos + 4 + sideInfo + 4, b, 8) && (bigEndian32(b) & 1)) {
            frames = bigEndian32(b + 4);
        } else if (in_.startsWith(pos + 4 + 32, "VBRI", 4) && in_.read(pos + 4 + 32 + 14, b, 4)) {
            frames = bigEndian32(b);
        }
        // Every frame has at least a header's worth of bytes beyond its header.
        if (!frames || *frames == 0 || qint64(*frames) > (in_.size() - pos) / 8) return std::nullopt;
        return frames;
    }

    // A tag after the frames (ID3v1, APE, Lyrics3) ends the stream.
    bool tagAt(qint64 pos) {
        return in_.startsWith(pos, "TAG", 3) || in_.startsWith(pos, "APETAGEX", 8) || in_.startsWith(pos, "LYRICS", 6);
    }

    std::int64_t walkedDurationMs(qint64 first, const FrameHeader& stream) {
        std::int64_t samples = 0;
        qint64 pos = first;
        const qint64 limit = std::min(in_.size(), first + kWalkLimit);
        while (pos + 4 <= limit && !tagAt(pos)) {
            auto h = headerAt(pos);
            if (h && h->sameStream(stream) && pos + h->length <= in_.size()) {
                samples += h->samples;
                pos += h->length;
                continue;
            }
            // Damage inside the stream: the next confirmed frame goes on.
            std::optional<qint64> found;
            for (qint64 p = pos + 1; p + 4 <= std::min(in_.size(), pos + kResyncSearch); ++p) {
                if (confirmedFrameAt(p, &stream)) {
                    found = p;
                    break;
                }
            }
            if (!found) break;
            pos = *found;
        }
        std::int64_t ms = samples * 1000 / stream.sampleRate;
        // A longer file: the rest plays at the rate of the part walked. The
        // walk ends at the limit when no further header fits before it.
        if (pos + 4 > limit && limit < in_.size() && pos > first) {
            const qint64 audioEnd = in_.size() - (in_.startsWith(in_.size() - 128, "TAG", 3) ? 128 : 0);
            ms = static_cast<std::int64_t>(double(ms) * double(audioEnd - first) / double(pos - first));
        }
        return ms;
    }

    Reader& in_;
};

}  // namespace

std::int64_t audioFileDurationMs(const std::string& path) {
    const QString name = QString::fromStdString(path);
    // Only a plain file: opening a pipe would wait for its writer.
    if (!QFileInfo(name).isFile()) return 0;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) return 0;
    Reader in(file);
    if (in.startsWith(0, "RIFF", 4)) return wavDurationMs(in);
    return MpegStream(in).durationMs();
}

}  // namespace trtc::detail
