// The local back end's recorded media: byte ranges, the per-file knobs and
// their reset, over loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "backend.h"
#include "recording_media.h"
#include "testsupport/test_main.h"

namespace {

using nlohmann::ordered_json;

// Checks how the local back end serves recorded media, by comparing replies with the bytes of the
// same file read from disk. Most requests go through send(), which waits for the finished reply;
// the stall test uses a raw socket instead. Control requests change how one file is served, and
// each test gets its own back end from the fixture, so settings do not carry over between tests.
// Within a test they stay in force until replaced or reset, so the order of steps matters.
constexpr const char* kR1 = "/media/rec-2001-r1.mp4";

class RecordingMediaRoutesTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        QFile file(QDir(QString::fromUtf8(backend::recordingMediaDir())).filePath(QStringLiteral("rec-2001-r1.mp4")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the build writes the media";
        r1 = file.readAll();
        // The tests ask for positions up to byte 2000 and expect data beyond them, so a tiny file
        // would make the cases meaningless.
        ASSERT_GT(r1.size(), 10'000);
    }

    struct Reply {
        int status = 0;
        QByteArray body;
        // Kept so that headers can be read after send() returns; header() needs it to be set. It
        // is owned here because the network manager does not delete finished replies by default.
        std::unique_ptr<QNetworkReply> reply;
        QByteArray header(const char* name) const { return reply->rawHeader(name); }
    };

    // The range text is sent as it stands, malformed or not. Without a value no Range header is
    // sent at all, which is a different case from an unreadable one.
    Reply send(const QByteArray& method, const QString& path, std::optional<QByteArray> range = std::nullopt,
               const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(backend.server().baseUrl() + path));
        if (range) request.setRawHeader("Range", *range);
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        Reply out;
        // A custom "HEAD" would wait for the body its length announces.
        out.reply.reset(method == "HEAD" ? nam.head(request) : nam.sendCustomRequest(request, method, body));
        testsupport::waitUntil([&] { return out.reply->isFinished(); });
        out.status = out.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = out.reply->readAll();
        return out;
    }

    // Returns only the status, so callers can assert 200 before relying on the new setting.
    int control(const ordered_json& body) {
        return send("POST", QStringLiteral("/__control/media"), std::nullopt, QByteArray::fromStdString(body.dump()))
            .status;
    }

    QByteArray size() const { return QByteArray::number(r1.size()); }

    backend::Backend backend;
    QNetworkAccessManager nam;
    QByteArray r1;
};

struct RangeCase {
    const char* range;
    int status;
    qint64 first;  // of the body in the file (200 and 206); -1: no body
    qint64 last;   // inclusive; negative: from the end (-1 the last byte)
};

TEST_F(RecordingMediaRoutesTest, AnswersRangesAsAsked) {
    // Expected positions are worked out from the real file size, so a rebuilt file of another
    // length needs no change here.
    const qint64 n = r1.size();
    const RangeCase cases[] = {
        {"bytes=100-199", 206, 100, 199},
        {"bytes=100-", 206, 100, -1},
        {"bytes=-10", 206, n - 10, -1},
        {"bytes=-99999999", 206, 0, -1},  // a suffix longer than the file: all of it
        {"bytes=0-99999999", 206, 0, -1},
        {"bytes= 5 - 5 ", 206, 5, 5},
        {"bytes=-0", 416, -1, 0},
        {"bytes=99999999-", 416, -1, 0},
        // Not one readable range: the whole file.
        {"bytes=5-2", 200, 0, -1},
        {"bytes=0-1,5-6", 200, 0, -1},
        {"bytes=x-", 200, 0, -1},
        {"items=0-1", 200, 0, -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        const Reply reply = send("GET", kR1, QByteArray(c.range));
        EXPECT_EQ(reply.status, c.status);
        // For 416 there is no body to compare, and Content-Range gives just the total size. The
        // row's last value is not used.
        if (c.first < 0) {
            EXPECT_EQ(reply.header("Content-Range"), "bytes */" + size());
            EXPECT_TRUE(reply.body.isEmpty());
            continue;
        }
        // Turns a negative end into a position: -1 becomes n - 1, so "bytes=100-" expects n - 100
        // bytes.
        const qint64 last = c.last < 0 ? n + c.last : c.last;
        // mid() takes a length while the range is inclusive, hence the + 1: 100-199 is 100 bytes.
        EXPECT_EQ(reply.body, r1.mid(c.first, last - c.first + 1));
        EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
        EXPECT_EQ(reply.header("Content-Type"), "video/mp4");
        // rawHeader() gives an empty array for a header that is not there, so a 200 reply is
        // expected to carry no Content-Range.
        EXPECT_EQ(reply.header("Content-Range"),
                  c.status == 206 ? "bytes " + QByteArray::number(c.first) + "-" + QByteArray::number(last) + "/" + size()
                                  : QByteArray());
    }

    const Reply head = send("HEAD", kR1);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(head.header("Content-Length"), size());
    EXPECT_TRUE(head.body.isEmpty());
    // A range counts for HEAD too: status and length describe the ten bytes that a GET would
    // return.
    const Reply audio = send("HEAD", QStringLiteral("/media/rec-2001-r4.m4a"), QByteArray("bytes=0-9"));
    EXPECT_EQ(audio.status, 206);
    EXPECT_EQ(audio.header("Content-Type"), "audio/mp4");
    EXPECT_EQ(audio.header("Content-Length"), "10");

    // The last path decodes to /media/../stamp and has to end in 404 like any unknown name.
    for (const char* missing : {"/media/rec-2001-r5.mp4", "/media/stamp", "/media/", "/media/%2E%2E%2Fstamp"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(send("GET", QString::fromLatin1(missing)).status, 404);
    }
}

TEST_F(RecordingMediaRoutesTest, StallsFromTheByteAskedKeepingTheConnection) {
    ASSERT_EQ(control({{"path", kR1}, {"stallFromByte", 1000}}), 200);
    // The length announced in the header and the bytes that really arrive are kept apart, because
    // a stall is exactly the gap between them.
    struct StallCase {
        const char* range;  // empty: none
        qint64 announced;
        qint64 sent;
    };
    const qint64 n = r1.size();
    // The stall position counts in the file, not in the reply: from byte 500 only 500 to 999
    // arrive, and from 2000, already past the stall, no body does.
    const StallCase cases[] = {
        {"", n, 1000},
        {"bytes=500-", n - 500, 500},
        {"bytes=2000-", n - 2000, 0},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.range);
        // The counter covers everything the server has sent, so this request's share is the
        // difference from here.
        const qint64 before = backend.server().bytesSent();
        // A plain socket is used because a QNetworkReply would not finish while announced bytes
        // are still missing.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QByteArray request = QByteArray("GET ") + kR1 + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (*c.range) request += QByteArray("Range: ") + c.range + "\r\n";
        socket.write(request + "\r\n");
        QByteArray received;
        // The server writes the part in one go: once everything it wrote has
        // arrived, nothing more is coming.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            received += socket.readAll();
            // The first condition is needed: before the server has written anything, both sides of
            // the comparison are 0 and the wait would end at once.
            return backend.server().bytesSent() > before && received.size() == backend.server().bytesSent() - before;
        }));
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        ASSERT_GT(headEnd, 0);
        EXPECT_TRUE(received.contains("\r\nContent-Length: " + QByteArray::number(c.announced) + "\r\n"));
        // The 4 is the length of the blank line sequence that ends the headers.
        EXPECT_EQ(received.size() - headEnd - 4, c.sent);
        // Every range here runs to the end of the file, so n - announced is its first byte: n - (n
        // - 500) = 500.
        EXPECT_EQ(received.mid(headEnd + 4), r1.mid(n - c.announced, c.sent));
        // A closed connection would tell the client that the reply was cut off; a stall has to
        // leave it open.
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    }
    // A range that ends before the stall is answered whole.
    EXPECT_EQ(send("GET", kR1, QByteArray("bytes=0-99")).body, r1.left(100));
}

TEST_F(RecordingMediaRoutesTest, IgnoresRangesStatusesAndResetWhenTold) {
    ASSERT_EQ(control({{"path", kR1}, {"ignoreRange", true}}), 200);
    Reply reply = send("GET", kR1, QByteArray("bytes=100-199"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, r1);
    EXPECT_FALSE(reply.reply->hasRawHeader("Accept-Ranges"));
    EXPECT_EQ(send("GET", QStringLiteral("/media/rec-2001-r2.mp4"), QByteArray("bytes=0-9")).status, 206)
        << "the knob is per file";

    // Each setting replaces the file's earlier one.
    ASSERT_EQ(control({{"path", kR1}, {"stallFromByte", 50}}), 200);
    // 206 shows that ignoreRange is gone, although the new request did not mention it. Bytes 0-9
    // end before the stall at 50, so the reply can finish.
    EXPECT_EQ(send("GET", kR1, QByteArray("bytes=0-9")).status, 206);

    const auto fault = ordered_json{{"path", kR1}, {"mode", "status"}, {"status", 503}}.dump();
    ASSERT_EQ(send("POST", QStringLiteral("/__control/fault"), std::nullopt, QByteArray::fromStdString(fault)).status,
              200);
    // The fault is set through another route, yet it wins over the range handling of the same
    // path.
    EXPECT_EQ(send("GET", kR1, QByteArray("bytes=0-9")).status, 503);

    ASSERT_EQ(send("POST", QStringLiteral("/__control/reset"), std::nullopt, "{}").status, 200);
    // This range starts past the stall at 50, so with that setting still in place no body would
    // arrive. The 206 also shows that the 503 fault was cleared.
    reply = send("GET", kR1, QByteArray("bytes=100-"));
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, r1.mid(100)) << "no stall after the reset";
}

TEST_F(RecordingMediaRoutesTest, RejectsMalformedKnobs) {
    // In turn: not an object, no path, a path outside /media/, a negative position, a string for a
    // number and a number for a boolean.
    const char* cases[] = {
        "[]",
        R"({"stallFromByte": 5})",
        R"({"path": "/audio/a.wav", "ignoreRange": true})",
        R"({"path": "/media/rec-2001-r1.mp4", "stallFromByte": -1})",
        R"({"path": "/media/rec-2001-r1.mp4", "stallFromByte": "5"})",
        R"({"path": "/media/rec-2001-r1.mp4", "ignoreRange": 1})",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        // Calls send() directly because the text must go out unchanged and the reply body is
        // needed as well.
        const Reply reply = send("POST", QStringLiteral("/__control/media"), std::nullopt, QByteArray(body));
        EXPECT_EQ(reply.status, 400);
        // With exceptions turned off, a body that is not JSON parses to a discarded value, for
        // which contains() is false, so the check fails without throwing.
        EXPECT_TRUE(ordered_json::parse(reply.body.toStdString(), nullptr, false).contains("error"));
    }
    // Ten bytes and not the whole file: the refused ignoreRange left no trace.
    EXPECT_EQ(send("GET", kR1, QByteArray("bytes=0-9")).body, r1.left(10));
}

}  // namespace
