#pragma once
// Incremental HTTP/1.x request parser: feed bytes as they arrive, take whole
// requests out. Handles Content-Length and chunked bodies and several requests
// back to back on one connection.
#include "testsupport/http_server.h"

#include <QByteArray>
#include <QString>

namespace testsupport::detail {

class RequestParser {
public:
    enum class Result { NeedMore, Complete, Error };

    void append(const QByteArray& data) { buffer_.append(data); }

    // Parses the next request from the buffered bytes. On Complete, out holds the
    // request (receivedAtMs unset) and the parser is ready for the next one.
    // On Error, error() says why; the connection cannot be used further.
    Result next(Request& out);

    QString error() const { return error_; }
    // True once when the current request asked for "100 Continue" and its
    // body has not arrived yet.
    bool takeContinueRequest();
    // Whether the last complete request lets the connection stay open.
    bool keepAlive() const { return keepAlive_; }

private:
    enum class Stage { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailer, Failed };

    Result fail(const QString& message);
    Result parseHead(qsizetype end);
    Result finish(Request& out);

    QByteArray buffer_;
    qsizetype pos_ = 0;
    Stage stage_ = Stage::Head;
    Request current_;
    qint64 remaining_ = 0;
    bool continueRequested_ = false;
    bool keepAlive_ = true;
    QString error_;
};

}  // namespace testsupport::detail
