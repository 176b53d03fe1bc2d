// Pictures for the client's network images (avatars and the like):
//   GET /images/<name>.png   a 96 × 96 PNG generated from the name: a diagonal
//                            gradient between two colours the name picks, so
//                            different names give different pictures and the
//                            same name the same bytes. Names are letters,
//                            digits, '-' and '_'; anything else is 404.
// Faults as for every route: POST /__control/fault {"path": "/images/a.png", ...}.
#include "backend.h"
#include "crc32.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

#include <cstdint>

namespace backend {

namespace {

constexpr int kSide = 96;

void putU32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void chunk(QByteArray& png, const char* type, const QByteArray& data) {
    putU32(png, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    putU32(png, crc32(typed));
}

// An 8-bit RGB picture, every row unfiltered.
QByteArray picturePng(const QString& name) {
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    const auto channel = [&](int i) { return static_cast<std::uint8_t>(digest.at(i)); };
    QByteArray rows;
    rows.reserve(kSide * (1 + 3 * kSide));
    for (int y = 0; y < kSide; ++y) {
        rows.append('\0');
        for (int x = 0; x < kSide; ++x) {
            const int t = x + y;  // 0 .. 2 (side - 1)
            for (int c = 0; c < 3; ++c)
                rows.append(static_cast<char>((channel(c) * (2 * (kSide - 1) - t) + channel(3 + c) * t) /
                                              (2 * (kSide - 1))));
        }
    }
    QByteArray header;
    putU32(header, kSide);
    putU32(header, kSide);
    header.append(char(8));  // bit depth
    header.append(char(2));  // colour type: RGB
    header.append(3, '\0');  // compression, filter, interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", qCompress(rows).mid(4));  // qCompress puts the length before the zlib stream
    chunk(png, "IEND", {});
    return png;
}

bool plainName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    return true;
}

}  // namespace

void Backend::installImagesRoutes() {
    server_.routePrefix("GET", QStringLiteral("/images/"), [](const testsupport::Request& request) {
        const QString file = request.path.mid(QStringLiteral("/images/").size());
        const QString name = file.chopped(file.endsWith(QStringLiteral(".png")) ? 4 : 0);
        if (!file.endsWith(QStringLiteral(".png")) || !plainName(name))
            return testsupport::Response::text("no such picture\n", 404);
        testsupport::Response response;
        response.headers.set("Content-Type", "image/png");
        response.body = picturePng(name);
        return response;
    });
}

}  // namespace backend
