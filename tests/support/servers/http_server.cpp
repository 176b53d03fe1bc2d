/*
 * Serves HTTP and websockets on loopback for tests, from one event loop. A new socket goes to an
 * Opening, which peeks at the first head and passes the socket to openWebSocket or to a
 * Connection. The Connection parses, records and queues requests, then answers them in order: the
 * fault for the path decides how, the route table decides what. Routes, faults and recorded
 * requests are used here without locks, so they belong to the server's thread; ServerThread moves
 * the whole server to a thread of its own and waits for it at start and end.
 */
#include "testsupport/http_server.h"

#include "http_request_parser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <exception>

namespace testsupport {

// ---- Headers ---------------------------------------------------------------

Headers::Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

// Keeps an earlier field of the same name, so repeated headers stay separate and in order; set is
// the one that replaces.
void Headers::add(const QByteArray& name, const QByteArray& value) { entries_.emplace_back(name, value); }

// Writes into the first match, keeping its place and spelling, and erases later ones: with A: 1,
// b: 2, a: 3, setting "a" to 9 leaves A: 9, b: 2.
void Headers::set(const QByteArray& name, const QByteArray& value) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == entries_.end()) {
        add(name, value);
        return;
    }
    it->second = value;
    entries_.erase(std::remove_if(std::next(it), entries_.end(),
                                  [&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; }),
                   entries_.end());
}

void Headers::remove(const QByteArray& name) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; }),
                   entries_.end());
}

bool Headers::contains(const QByteArray& name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The first match wins, and the fallback is used only when the name is absent: a field that is
// present but empty gives an empty value.
QByteArray Headers::value(const QByteArray& name, const QByteArray& fallback) const {
    for (const Entry& e : entries_)
        if (e.first.compare(name, Qt::CaseInsensitive) == 0) return e.second;
    return fallback;
}

QList<QByteArray> Headers::values(const QByteArray& name) const {
    QList<QByteArray> out;
    for (const Entry& e : entries_)
        if (e.first.compare(name, Qt::CaseInsensitive) == 0) out.append(e.second);
    return out;
}

// ---- Response --------------------------------------------------------------

Response Response::text(const QByteArray& body, int status, const QByteArray& contentType) {
    Response r;
    r.status = status;
    r.headers.add("Content-Type", contentType);
    r.body = body;
    return r;
}

Response Response::html(const QByteArray& body, int status) {
    return text(body, status, "text/html; charset=utf-8");
}

// The dump throws on strings that are not valid UTF-8; inside a route handler that ends as a 500
// answer.
Response Response::json(const nlohmann::ordered_json& value, int status) {
    return text(QByteArray::fromStdString(value.dump()), status, "application/json");
}

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A fault or handler may use a status that is not listed, and the status line still gets a
    // phrase.
    default: return "Status";
    }
}

// RFC 1123 date, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray httpDate() {
    // The C locale keeps day and month names English whatever the system language. The quoted GMT
    // is literal text, true because the time is taken in UTC.
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// The cases in which HTTP lets no body follow the head: answers to HEAD, 1xx, 204 and 304. Bytes
// sent there would be read as the start of the next answer.
bool bodyAllowed(const QByteArray& method, int status) {
    return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// The status line and header fields; a length of -1 announces none.
QByteArray serializeHead(Response response, qint64 length, bool close) {
    // The response is a copy, so these changes do not reach the caller. A Date from the handler is
    // kept, but its Content-Length is replaced by the real one or removed.
    if (!response.headers.contains("Date")) response.headers.add("Date", httpDate());
    if (response.status != 204 && response.status >= 200 && length >= 0)
        response.headers.set("Content-Length", QByteArray::number(length));
    else
        response.headers.remove("Content-Length");
    response.headers.remove("Transfer-Encoding");
    if (close) response.headers.set("Connection", "close");

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers.entries()) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray serialize(const QByteArray& method, const Response& response, bool close) {
    QByteArray out = serializeHead(response, response.body.size(), close);
    if (bodyAllowed(method, response.status)) out += response.body;
    return out;
}

bool hasToken(const QList<QByteArray>& values, QByteArrayView token) {
    for (const QByteArray& v : values)
        for (const QByteArray& part : v.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool asksForWebSocket(const Request& request) {
    return request.method == "GET" && hasToken(request.headers.values("Upgrade"), "websocket") &&
           hasToken(request.headers.values("Connection"), "upgrade");
}

// How much of a new connection's first request head is looked at, and for
// how long, before the connection is taken for plain HTTP.
constexpr qint64 kOpeningMaxBytes = 16 * 1024;
constexpr int kOpeningMaxMs = 10000;

}  // namespace

// ---- Connection ------------------------------------------------------------

// One client connection: parses requests as bytes arrive and answers them in
// order; a delayed answer holds back the ones behind it, a stall stops them.
class HttpServer::Connection : public QObject {
public:
    // The connection owns the socket from here and is itself a child of the server.
    Connection(HttpServer* server, QTcpSocket* socket) : QObject(server), server_(server), socket_(socket) {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        // Deletion is deferred because the signal comes from the socket, which this object owns
        // and which is still in use while it emits.
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // The Opening only peeked, so the first request may already be buffered. No new readyRead
        // would announce it, and it would wait until the client sent more.
        if (socket_->bytesAvailable() > 0) onReadyRead();
    }
    ~Connection() override {
        // A connection that ends during a delay never runs its timer, so the count is given back
        // here.
        if (delaying_) --*delayedAnswers_;
    }

private:
    struct Pending {
        Request request;
        bool keepAlive = true;
    };

    void onReadyRead() {
        // Later bytes are still taken in and thrown away: closing with unread data can reset the
        // connection and cost the peer the last answer.
        if (broken_) {
            socket_->readAll();
            return;
        }
        parser_.append(socket_->readAll());
        for (;;) {
            Request request;
            const auto result = parser_.next(request);
            // The flag is still set only when the body has not fully come, so this must follow the
            // parser call and precede the break for NeedMore.
            if (parser_.takeContinueRequest()) write("HTTP/1.1 100 Continue\r\n\r\n");
            if (result == detail::RequestParser::Result::NeedMore) break;
            if (result == detail::RequestParser::Result::Error) {
                broken_ = true;
                badRequest_ = parser_.error();
                break;
            }
            request.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
            // Recording happens at parsing, before an answer is chosen, so requests that are later
            // stalled, dropped or delayed are listed too.
            server_->record(request);
            // The keep-alive answer is stored with the request because the next head parsed in
            // this loop overwrites it in the parser.
            pending_.push_back({std::move(request), parser_.keepAlive()});
        }
        pump();
    }

    // Runs after each read and again after each delay. It stops as soon as a dispatched request
    // sets waiting_ or stalled_, which is what keeps answers in order.
    void pump() {
        while (!waiting_ && !stalled_ && !pending_.empty()) {
            Pending next = std::move(pending_.front());
            pending_.pop_front();
            dispatch(next);
        }
        if (!waiting_ && !stalled_ && pending_.empty() && broken_ && !badRequest_.isEmpty()) {
            // Requests parsed before the malformed one were answered; now say why we stop.
            const QString reason = std::exchange(badRequest_, QString());
            // The malformed request has no usable method, so GET stands in to let the body
            // through. The exchange above makes sure this answer is sent once.
            write(serialize("GET", Response::text("bad request: " + reason.toUtf8() + '\n', 400), true));
            socket_->disconnectFromHost();
        }
    }

    // Stall and Drop take effect before the handler, which then does not run. The other faults let
    // it run and change its response or the way it is sent.
    void dispatch(const Pending& pending) {
        const Request& request = pending.request;
        const Fault fault = server_->faultFor(request.path);
        switch (fault.kind) {
        case Fault::Kind::Stall:
            stalled_ = true;
            server_->log(request, QStringLiteral("stalled"));
            return;
        case Fault::Kind::Drop:
            server_->log(request, QStringLiteral("dropped"));
            pending_.clear();
            broken_ = true;
            socket_->disconnectFromHost();
            return;
        default:
            break;
        }

        Response response = server_->handle(request);
        // Only the status changes; the body and headers remain those of the handler.
        if (fault.kind == Fault::Kind::Status) response.status = fault.statusCode;
        if (fault.kind == Fault::Kind::Body) response.body = fault.bodyText;
        switch (fault.kind) {
        case Fault::Kind::Stream:
            server_->log(request, QStringLiteral("%1 streamed").arg(response.status));
            startStream(response, fault);
            return;
        case Fault::Kind::Trickle:
            server_->log(request, QStringLiteral("%1 trickled").arg(response.status));
            startTrickle(response, fault.delayMs);
            return;
        case Fault::Kind::Reset:
            server_->log(request, QStringLiteral("%1 reset").arg(response.status));
            startReset(response, fault.size);
            return;
        default:
            break;
        }
        // With a body of 10 bytes and a stall after 4, the head announces 10, 4 are sent and the
        // connection stays open. A negative value turns this off, and one at or past the body size
        // gives a normal answer.
        if (response.stallAfterBytes >= 0 && bodyAllowed(request.method, response.status) &&
            response.stallAfterBytes < response.body.size()) {
            server_->log(request, QStringLiteral("%1 stalled after %2 bytes").arg(response.status).arg(response.stallAfterBytes));
            takeOver();
            write(serializeHead(response, response.body.size(), false) + response.body.left(response.stallAfterBytes));
            return;
        }
        // Either side can end the connection: the client through its request, the handler through
        // a Connection header.
        const bool close = !pending.keepAlive ||
                           response.headers.value("Connection").compare("close", Qt::CaseInsensitive) == 0;
        const QByteArray bytes = serialize(request.method, response, close);

        // A Delay fault replaces the delay set by the handler, even when the fault's own is
        // shorter.
        const int delayMs = fault.kind == Fault::Kind::Delay ? fault.delayMs : response.delayMs;
        if (delayMs > 0) {
            server_->log(request, QStringLiteral("%1 after %2 ms").arg(response.status).arg(delayMs));
            // Two flags, because takeOver also sets waiting_ without an answer being delayed; only
            // delaying_ goes with the shared count.
            waiting_ = true;
            delaying_ = true;
            ++*delayedAnswers_;
            // The connection is the timer's context, so the callback is dropped when the
            // connection goes first. The bytes were built before the delay and do not reflect
            // later changes.
            QTimer::singleShot(delayMs, this, [this, bytes, close] {
                waiting_ = false;
                delaying_ = false;
                --*delayedAnswers_;
                send(bytes, close);
                // Requests that queued up during the delay are answered now; nothing else would
                // wake the queue if the client sends no more.
                pump();
            });
            return;
        }
        server_->log(request, QString::number(response.status));
        send(bytes, close);
    }

    // The connection's output goes through here to keep the server's count right. It counts bytes
    // given to the socket, which need not have reached the client.
    void write(const QByteArray& bytes) {
        server_->bytesSent_ += bytes.size();
        socket_->write(bytes);
    }

    // The rest of the connection belongs to one answer; nothing after it is read.
    void takeOver() {
        waiting_ = true;
        pending_.clear();
        broken_ = true;
    }

    // The body is generated from a repeated pattern up to the fault's size, and the response's own
    // body is not sent. This allows large answers without holding them in memory.
    void startStream(const Response& response, const Fault& fault) {
        takeOver();
        Response head = response;
        if (fault.chunked) head.headers.set("Transfer-Encoding", "chunked");
        write(serializeHead(head, fault.announceLength ? fault.size : -1, true));
        streamChunked_ = fault.chunked;
        streamLeft_ = fault.size;
        // The pattern must not be empty: the copy loop would make no progress and the offset would
        // be divided by zero.
        streamPattern_ = fault.bodyText.isEmpty() ? QByteArray("x") : fault.bodyText;
        connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::pumpStream);
        pumpStream();
    }

    // Called again on bytesWritten, it tops up the socket's buffer only while less than 256 KiB is
    // waiting, so a slow reader slows the generator down.
    void pumpStream() {
        constexpr qint64 kChunk = 64 * 1024;
        while (streamLeft_ > 0 && socket_->bytesToWrite() < 4 * kChunk && socket_->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min(kChunk, streamLeft_);
            QByteArray chunk;
            chunk.reserve(n);
            while (chunk.size() < n) {
                const qint64 take = std::min<qint64>(n - chunk.size(), streamPattern_.size() - streamOffset_);
                chunk.append(streamPattern_.constData() + streamOffset_, take);
                // The offset carries the pattern across pieces: "abc" fills 65536 bytes with 21845
                // full rounds and one "a", so the next piece starts at "b".
                streamOffset_ = (streamOffset_ + take) % streamPattern_.size();
            }
            streamLeft_ -= n;
            write(streamChunked_ ? QByteArray::number(n, 16) + "\r\n" + chunk + "\r\n" : chunk);
        }
        if (streamLeft_ == 0 && socket_->state() == QAbstractSocket::ConnectedState) {
            // The value -1 marks the end as handled. The last writes bring further bytesWritten
            // signals, which would otherwise enter this block again.
            streamLeft_ = -1;
            if (streamChunked_) write("0\r\n\r\n");
            socket_->disconnectFromHost();
        }
    }

    // Sends the head at once and then one body byte per tick. With 3 bytes and 100 ms, they go out
    // at about 100, 200 and 300 ms, and the tick at 400 closes the connection.
    void startTrickle(const Response& response, int intervalMs) {
        takeOver();
        write(serializeHead(response, response.body.size(), true));
        trickleBody_ = response.body;
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (trickleAt_ >= trickleBody_.size()) {
                timer->stop();
                socket_->disconnectFromHost();
                return;
            }
            write(trickleBody_.mid(trickleAt_++, 1));
        });
        // An interval of zero would fire on each pass of the event loop, hence the minimum of 1
        // ms.
        timer->start(std::max(1, intervalMs));
    }

    // The head announces the full body length, so a client can tell that an answer cut short by
    // the reset is incomplete.
    void startReset(const Response& response, qint64 bytes) {
        takeOver();
        write(serializeHead(response, response.body.size(), true) + response.body.left(bytes));
        // Once the bytes are out, drop the connection without a proper close:
        // no lingering means the peer gets a reset.
        auto resetWhenFlushed = [this] {
            // Both bytesWritten and the timer below may call this, so it waits for an empty buffer
            // and acts once.
            if (socket_->bytesToWrite() > 0 || resetDone_) return;
            resetDone_ = true;
            const linger now{1, 0};
            ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket_->abort();
            deleteLater();
        };
        connect(socket_, &QTcpSocket::bytesWritten, this, resetWhenFlushed);
        socket_->flush();
        // If the flush already emptied the buffer, no later bytesWritten can be counted on, so the
        // check is queued separately.
        if (socket_->bytesToWrite() == 0) QTimer::singleShot(0, this, resetWhenFlushed);
    }

    void send(const QByteArray& bytes, bool close) {
        write(bytes);
        if (close) {
            pending_.clear();
            broken_ = true;
            // Disconnecting lets the socket write out its buffer first, so the answer just written
            // still goes out. Requests queued behind it were dropped above.
            socket_->disconnectFromHost();
        }
    }

    HttpServer* server_;
    QTcpSocket* socket_;
    detail::RequestParser parser_;
    std::deque<Pending> pending_;
    // Set while an answer is delayed, or for good once one answer has taken over the connection.
    bool waiting_ = false;
    bool delaying_ = false;  // an answer held back by a delay
    // The server's count, kept by the connection: it may go after the server.
    std::shared_ptr<std::atomic<int>> delayedAnswers_ = server_->delayedAnswers_;
    // Never cleared: a stalled connection stays silent until the client leaves or the server ends.
    bool stalled_ = false;
    bool broken_ = false;  // no further requests are read or answered
    QString badRequest_;
    // Bytes still to be generated; 0 means the end has to be written, -1 that it has been.
    qint64 streamLeft_ = 0;
    qint64 streamOffset_ = 0;
    bool streamChunked_ = false;
    QByteArray streamPattern_;
    QByteArray trickleBody_;
    qint64 trickleAt_ = 0;
    bool resetDone_ = false;
};

// ---- Opening ---------------------------------------------------------------

// A new connection until its first request's head shows whether it asks for
// a websocket. The bytes are only peeked at, never taken: whichever side the
// connection goes to reads the request itself. A first request that is not a
// GET, or whose head is too large, too slow or malformed, is plain HTTP.
class HttpServer::Opening : public QObject {
public:
    Opening(HttpServer* server, QTcpSocket* socket) : QObject(server), server_(server), socket_(socket) {
        // The socket belongs to the server and not to this object, which deletes itself after the
        // handover and would take the socket with it.
        socket_->setParent(server);
        connect(socket_, &QTcpSocket::readyRead, this, &Opening::look);
        // The client left before it was clear what it wanted, so nobody else will delete the
        // socket.
        connect(socket_, &QTcpSocket::disconnected, this, [this] {
            socket_->deleteLater();
            finish();
        });
        QTimer::singleShot(kOpeningMaxMs, this, [this] { handOver(nullptr); });
        if (socket_->bytesAvailable() > 0) look();
    }

private:
    void look() {
        if (done_) return;
        // One byte more than the limit is peeked at, 16385 in all, so that a head over the limit
        // can be told from one that just fills it.
        const QByteArray seen = socket_->peek(std::min(socket_->bytesAvailable(), kOpeningMaxBytes + 1));
        // Empty lines before a request line are tolerated, as the parser does.
        qsizetype start = 0;
        while (start < seen.size() && (seen[start] == '\r' || seen[start] == '\n')) ++start;
        // The test is turned round so that a partial method counts: "GE" and even nothing are
        // beginnings of "GET " and keep waiting, while "PO" goes to plain HTTP at once.
        if (!QByteArray("GET ").startsWith(seen.mid(start, 4))) return handOver(nullptr);
        const qsizetype end = seen.indexOf("\r\n\r\n", start);
        if (end < 0) {
            if (seen.size() > kOpeningMaxBytes) handOver(nullptr);
            return;
        }
        // A throwaway parser that sees the head alone. A GET that announces a body is therefore
        // not Complete here and goes to plain HTTP.
        detail::RequestParser parser;
        parser.append(seen.left(end + 4));
        Request request;
        if (parser.next(request) != detail::RequestParser::Result::Complete || !asksForWebSocket(request))
            return handOver(nullptr);
        request.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
        handOver(&request);
    }

    // upgrade: the first request when it asks for a websocket, else null.
    void handOver(const Request* upgrade) {
        if (done_) return;
        // Cut before the handover, so that later data or a disconnect reaches only the new owner.
        socket_->disconnect(this);
        if (upgrade)
            server_->openWebSocket(socket_, *upgrade);
        else
            server_->openHttp(socket_);
        finish();
    }

    void finish() {
        // Deletion happens later, and the timeout or another signal may still come before it;
        // done_ turns those into no-ops.
        done_ = true;
        deleteLater();
    }

    HttpServer* server_;
    QTcpSocket* socket_;
    bool done_ = false;
};

// ---- HttpServer ------------------------------------------------------------

HttpServer::HttpServer(QObject* parent) : QObject(parent), tcp_(new QTcpServer(this)) {
    connect(tcp_, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer() = default;

// Only the loopback address is bound, so other machines cannot connect. With port 0 the system
// picks one, which port then reports.
bool HttpServer::listen(quint16 port) { return tcp_->listen(QHostAddress::LocalHost, port); }

QString HttpServer::errorString() const { return tcp_->errorString(); }

quint16 HttpServer::port() const { return tcp_->serverPort(); }

QString HttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QUrl HttpServer::url(const QString& pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

// Registering the same method and path again replaces the handler in place. Exact and prefix
// routes are kept apart, so one never replaces the other.
void HttpServer::route(const QByteArray& method, const QString& path, Handler handler) {
    for (Route& r : routes_) {
        if (!r.prefix && r.method == method && r.path == path) {
            r.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back({method, path, false, std::move(handler)});
}

void HttpServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler) {
    for (Route& r : routes_) {
        if (r.prefix && r.method == method && r.path == prefix) {
            r.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back({method, prefix, true, std::move(handler)});
}

// The websocket server is made on first use and never listens itself; it gets its sockets from
// openWebSocket. Registering a path again without a gate also removes its former gate.
void HttpServer::webSocketPath(const QString& path, WebSocketHandler onClient, WebSocketGate gate) {
    if (!ws_) {
        ws_ = new QWebSocketServer(QStringLiteral("velmora-test"), QWebSocketServer::NonSecureMode, this);
        connect(ws_, &QWebSocketServer::newConnection, this, &HttpServer::onWebSocketConnection);
    }
    webSocketPaths_.insert(path, std::move(onClient));
    if (gate)
        webSocketGates_.insert(path, std::move(gate));
    else
        webSocketGates_.remove(path);
}

void HttpServer::resetWebSocket(QWebSocket* socket, const QByteArray& bytes) {
    // The websocket reads and writes through the connection it was upgraded
    // from, which it keeps as its child.
    QTcpSocket* tcp = socket->findChild<QTcpSocket*>();
    if (!tcp) {
        socket->abort();
        return;
    }
    // The bytes go out raw, not as a websocket frame, and must be flushed first because abort
    // discards what is still buffered.
    if (!bytes.isEmpty()) {
        tcp->write(bytes);
        tcp->flush();
    }
    const linger now{1, 0};
    ::setsockopt(int(tcp->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    tcp->abort();
}

void HttpServer::setFault(const Fault& fault) {
    if (fault.kind == Fault::Kind::None)
        globalFault_.reset();
    else
        globalFault_ = fault;
}

// A fault of kind None removes the path's entry, after which a global fault applies to that path
// again.
void HttpServer::setFault(const QString& path, const Fault& fault) {
    if (fault.kind == Fault::Kind::None)
        pathFaults_.remove(path);
    else
        pathFaults_.insert(path, fault);
}

void HttpServer::clearFault(const QString& path) { pathFaults_.remove(path); }

void HttpServer::clearFaults() {
    pathFaults_.clear();
    globalFault_.reset();
}

void HttpServer::setRequestLog(RequestLog log) { requestLog_ = std::move(log); }

QList<Request> HttpServer::requests() const { return requests_; }

void HttpServer::clearRequests() { requests_.clear(); }

// Runs the calling thread's event loop in steps of up to 10 ms, since the server needs it to
// receive anything. The count starts at the last clearRequests, and false means the time ran out.
bool HttpServer::waitForRequests(int n, int maxMs) {
    QElapsedTimer timer;
    timer.start();
    while (requests_.size() < n && timer.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return requests_.size() >= n;
}

// One signal can stand for several waiting connections, so the queue is emptied each time.
void HttpServer::onNewConnection() {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) new Opening(this, socket);
}

void HttpServer::openHttp(QTcpSocket* socket) { new Connection(this, socket); }

void HttpServer::openWebSocket(QTcpSocket* socket, const Request& upgrade) {
    record(upgrade);
    // The request is already recorded, so refused upgrades show up in requests as well.
    if (!ws_ || !webSocketPaths_.contains(upgrade.path)) {
        log(upgrade, QStringLiteral("404"));
        // Take the request in, so that closing does not reset the connection
        // before the answer is read.
        socket->readAll();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const QByteArray bytes = serialize(upgrade.method, Response::text("not found\n", 404), true);
        // No Connection exists for this socket, so the count is kept by hand.
        bytesSent_ += bytes.size();
        socket->write(bytes);
        socket->disconnectFromHost();
        return;
    }
    WebSocketAdmission admission;
    if (const auto gate = webSocketGates_.constFind(upgrade.path); gate != webSocketGates_.constEnd())
        admission = (*gate)(upgrade);
    if (admission.kind != WebSocketAdmission::Kind::Accept) {
        // Take the request in, so that closing does not reset the connection
        // before the answer is read.
        socket->readAll();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Neither answered nor closed: the client's handshake hangs until the client gives up.
        if (admission.kind == WebSocketAdmission::Kind::Stall) {
            log(upgrade, QStringLiteral("stalled"));
            return;
        }
        log(upgrade, QString::number(admission.refusal.status));
        const QByteArray bytes = serialize(upgrade.method, admission.refusal, true);
        bytesSent_ += bytes.size();
        socket->write(bytes);
        socket->disconnectFromHost();
        return;
    }
    log(upgrade, QStringLiteral("websocket"));
    // The request was only peeked at, so the websocket server still finds it in the socket and
    // does the handshake itself.
    ws_->handleConnection(socket);
}

void HttpServer::onWebSocketConnection() {
    while (QWebSocket* socket = ws_->nextPendingConnection()) {
        socket->setParent(this);
        // The fully decoded path matches the parser's decoding, so a path registered as "/a b" is
        // found for a request to "/a%20b".
        const auto it = webSocketPaths_.constFind(socket->requestUrl().path(QUrl::FullyDecoded));
        // A path registered with an empty handler gets through the handshake and is closed here
        // with a policy code.
        if (it == webSocketPaths_.constEnd() || !*it) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no websocket here"));
            continue;
        }
        // A copy: the handler may register paths, which moves the table.
        const WebSocketHandler handler = *it;
        handler(socket);
    }
}

void HttpServer::record(const Request& request) { requests_.append(request); }

// A fault for the exact path wins over the global one; the two are not combined.
Fault HttpServer::faultFor(const QString& path) const {
    if (auto it = pathFaults_.constFind(path); it != pathFaults_.constEnd()) return *it;
    return globalFault_.value_or(Fault{});
}

Response HttpServer::handle(const Request& request) const {
    // Exact path before prefix, longer prefix before shorter, named method before "*".
    const Route* match = nullptr;
    // For GET /a/b, an exact "*" route for /a/b beats a GET prefix /a, because the method counts
    // only when kind and length are equal. Between equals the route registered first stays.
    auto better = [&](const Route& r) {
        if (!match) return true;
        if (r.prefix != match->prefix) return !r.prefix;
        if (r.path.size() != match->path.size()) return r.path.size() > match->path.size();
        return match->method == "*" && r.method != "*";
    };
    for (const Route& r : routes_) {
        // Prefixes are compared as plain text, so "/a" matches "/ab" as well as "/a/b".
        const bool pathMatches = r.prefix ? request.path.startsWith(r.path) : r.path == request.path;
        const bool methodMatches = r.method == "*" || r.method == request.method;
        if (pathMatches && methodMatches && better(r)) match = &r;
    }
    if (!match || !match->handler) return Response::text("not found\n", 404);
    // A copy: the handler may add routes, which moves the table.
    const Handler handler = match->handler;
    // An exception becomes a 500 answer and does not travel up into Qt's event loop, which cannot
    // carry it.
    try {
        return handler(request);
    } catch (const std::exception& e) {
        return Response::text(QByteArray("handler failed: ") + e.what() + '\n', 500);
    } catch (...) {
        return Response::text("handler failed\n", 500);
    }
}

void HttpServer::log(const Request& request, const QString& outcome) const {
    if (requestLog_) requestLog_(request, outcome);
}

// ---- ServerThread ----------------------------------------------------------

ServerThread::ServerThread() : thread_(std::make_unique<QThread>()), server_(new HttpServer) {}

// The blocking call waits for the other thread, so destroying this object on the server's own
// thread would deadlock. A thread that is not running has no loop to wait for, and the server is
// deleted directly.
ServerThread::~ServerThread() {
    if (thread_->isRunning()) {
        // The server and its connections end on their own thread.
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
    } else {
        delete server_;
    }
}

bool ServerThread::start() {
    thread_->start();
    // The listening socket is a child of the server and moves with it. This has to be called on
    // the thread the server still belongs to.
    server_->moveToThread(thread_.get());
    bool listening = false;
    // Listening runs on the new thread, where the connections are then handled. The blocking call
    // keeps the reference to the local valid and has the port ready for the base URL.
    QMetaObject::invokeMethod(server_, [this, &listening] { listening = server_->listen(); },
                              Qt::BlockingQueuedConnection);
    baseUrl_ = server_->baseUrl();
    return listening;
}

}  // namespace testsupport
