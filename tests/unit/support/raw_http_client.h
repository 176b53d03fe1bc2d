#pragma once
// A raw TCP client for the HTTP server tests: writes exactly the bytes given
// (one piece per TCP write) and reads responses framed by Content-Length.
#include <QHostAddress>
#include <QTcpSocket>

#include <optional>

#include "testsupport/http_server.h"
#include "testsupport/test_main.h"

namespace supporttest {

struct RawResponse {
    int status = 0;
    testsupport::Headers headers;
    QByteArray body;
};

class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        testsupport::waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    // Writes one piece and lets the server read it before the next piece.
    void send(const QByteArray& piece) {
        socket_.write(piece);
        socket_.flush();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // The next whole response, or nullopt when none arrives (closed or time-out).
    std::optional<RawResponse> readResponse(int maxMs = 5000) {
        std::optional<RawResponse> out;
        testsupport::waitUntil([&] { return (out = tryParse()).has_value() || !connectedOrReadable(); }, maxMs);
        if (!out) out = tryParse();
        return out;
    }

    // Waits until the server closed the connection.
    bool waitClosed(int maxMs = 5000) {
        return testsupport::waitUntil([&] { return socket_.state() == QAbstractSocket::UnconnectedState; }, maxMs);
    }

private:
    bool connectedOrReadable() {
        buffer_ += socket_.readAll();
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

    std::optional<RawResponse> tryParse() {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) return std::nullopt;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        RawResponse r;
        r.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            r.headers.add(line.left(colon), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("Content-Length", "0").toLongLong();
        const bool hasBody = r.status >= 200 && r.status != 204 && r.status != 304;
        const qsizetype total = end + 4 + (hasBody ? length : 0);
        if (buffer_.size() < total) return std::nullopt;
        r.body = buffer_.mid(end + 4, total - end - 4);
        buffer_.remove(0, total);
        return r;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

}  // namespace supporttest
