/*
 * Serves the same generated silent WAV for any single-segment .wav name under /audio/, building
 * the bytes field by field on each request, so no sound file is needed on disk.
 */
#include "audio_routes.h"

#include <QtEndian>


namespace backend {

namespace {

// RIFF numbers are little-endian, so the value is converted explicitly instead of copying the
// host's byte order.
void putU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putU16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

}  // namespace

QByteArray silentWav() {
    constexpr quint32 rate = 8000;
    constexpr quint16 channels = 1;
    constexpr quint16 bits = 16;
    constexpr quint32 byteRate = rate * channels * bits / 8;
    // 8000 samples of 2 bytes make 16000 bytes a second, so 500 ms would take 8000 bytes.
    constexpr quint32 dataBytes = byteRate * kSilentWavMs / 1000;
    QByteArray out;
    out.append("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    putU32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    putU32(out, 16);
    putU16(out, 1);  // PCM
    putU16(out, channels);
    putU32(out, rate);
    putU32(out, byteRate);
    putU16(out, channels * bits / 8);
    putU16(out, bits);
    out.append("data");
    putU32(out, dataBytes);
    // Zero is silence for signed 16-bit samples; 8-bit WAV samples are unsigned and would need
    // 128.
    out.append(QByteArray(static_cast<int>(dataBytes), '\0'));
    return out;
}

void installAudioRoutes(testsupport::HttpServer& server) {
    server.routePrefix("GET", QStringLiteral("/audio/"), [](const testsupport::Request& request) {
        const QString name = request.path.mid(QStringLiteral("/audio/").size());
        // The length test refuses a bare ".wav".
        if (name.size() <= 4 || !name.endsWith(QStringLiteral(".wav")) || name.contains(QLatin1Char('/')))
            return testsupport::Response::text("no such sound\n", 404);
        testsupport::Response response;
        response.status = 200;
        response.headers.set("Content-Type", "audio/wav");
        response.body = silentWav();
        return response;
    });
}

}  // namespace backend
