#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and the local back end.
// Handlers answer synchronously; every request is recorded; faults (stall,
// delay, drop, status or body override) can be set globally or per path.
// Websocket clients are served on the same port, on the paths registered
// for them.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QThread;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

// Header fields in their order on the wire, looked up without regard to case.
class Headers {
public:
    using Entry = std::pair<QByteArray, QByteArray>;

    Headers() = default;
    Headers(std::initializer_list<Entry> entries);

    // Appends a field, keeping any earlier one of the same name.
    void add(const QByteArray& name, const QByteArray& value);
    // Replaces every field of that name by one (appended if absent).
    void set(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);

    bool contains(const QByteArray& name) const;
    // The first value of that name, or fallback.
    QByteArray value(const QByteArray& name, const QByteArray& fallback = {}) const;
    QList<QByteArray> values(const QByteArray& name) const;

    const std::vector<Entry>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

struct Request {
    QByteArray method;
    QByteArray target;  // request target as sent, e.g. "/a%20b?x=1"
    QString path;       // percent-decoded path, e.g. "/a b"
    QUrlQuery query;
    Headers headers;
    QByteArray body;    // de-chunked
    qint64 receivedAtMs = 0;  // wall time the request was complete
};

struct Response {
    int status = 200;
    Headers headers;
    QByteArray body;
    // Sends nothing for this long, then the answer (as Fault::delay does for
    // one path); the answers behind it on the connection wait for it.
    int delayMs = 0;
    // Sends the head (the whole body's length announced) and this many bytes
    // of the body, then nothing more: the connection stays open, and nothing
    // behind it on the connection is answered. Negative: the whole answer.
    qint64 stallAfterBytes = -1;

    static Response text(const QByteArray& body, int status = 200,
                         const QByteArray& contentType = "text/plain; charset=utf-8");
    static Response html(const QByteArray& body, int status = 200);
    static Response json(const nlohmann::ordered_json& value, int status = 200);
};

// What the server does instead of (or to) the normal answer.
struct Fault {
    enum class Kind { None, Stall, Delay, Drop, Status, Body, Stream, Trickle, Reset };

    Kind kind = Kind::None;
    int delayMs = 0;  // Delay; Trickle: between two bytes
    int statusCode = 0;
    QByteArray bodyText;  // Body; Stream: the pattern
    qint64 size = 0;      // Stream: body size; Reset: bytes written before the reset
    bool announceLength = true;
    bool chunked = false;  // Stream: the body goes in chunks of the chunked transfer coding

    // Reads the request and never answers; the connection stays open.
    static Fault stall() { return {Kind::Stall, 0, 0, {}}; }
    // Answers normally after ms milliseconds.
    static Fault delay(int ms) { return {Kind::Delay, ms, 0, {}}; }
    // Closes the connection without answering.
    static Fault drop() { return {Kind::Drop, 0, 0, {}}; }
    // Answers with the handler's response under another status.
    static Fault status(int code) { return {Kind::Status, 0, code, {}}; }
    // Answers with the handler's status and headers but this body.
    static Fault body(const QByteArray& text) { return {Kind::Body, 0, 0, text}; }
    // Answers with the handler's status and headers and a body of `bytes`
    // bytes: `pattern` repeated, made as the socket drains (never held whole).
    // With announceLength the head carries the length; without, the body runs
    // until the connection closes. The connection closes after it.
    static Fault stream(qint64 bytes, const QByteArray& pattern, bool announceLength) {
        return {Kind::Stream, 0, 0, pattern, bytes, announceLength};
    }
    // The same body in the chunked transfer coding (no length announced; the
    // last chunk ends it), made as the socket drains.
    static Fault chunkedStream(qint64 bytes, const QByteArray& pattern) {
        return {Kind::Stream, 0, 0, pattern, bytes, false, true};
    }
    // Answers with the handler's response, its body one byte every ms
    // milliseconds; the connection closes after it.
    static Fault trickle(int ms) { return {Kind::Trickle, ms, 0, {}}; }
    // Answers with the handler's head (its full length announced) and the
    // first `bytes` bytes of its body, then resets the connection.
    static Fault reset(qint64 bytes) { return {Kind::Reset, 0, 0, {}, bytes}; }
};

// What a websocket path's gate decides for one upgrade request.
struct WebSocketAdmission {
    enum class Kind { Accept, Refuse, Stall };
    Kind kind = Kind::Accept;
    Response refusal;  // Refuse: the answer, sent instead of the upgrade

    static WebSocketAdmission accept() { return {}; }
    static WebSocketAdmission refuse(Response answer) { return {Kind::Refuse, std::move(answer)}; }
    // Reads the request and never answers; the connection stays open.
    static WebSocketAdmission stall() { return {Kind::Stall, {}}; }
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Response(const Request&)>;
    using WebSocketHandler = std::function<void(QWebSocket*)>;
    // Looks at an upgrade request before the handshake.
    using WebSocketGate = std::function<WebSocketAdmission(const Request&)>;
    // Called once per request when it is dispatched; outcome is e.g. "200",
    // "404", "503 after 200 ms", "stalled", "dropped".
    using RequestLog = std::function<void(const Request&, const QString& outcome)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port. False (see errorString) when
    // the port cannot be bound.
    bool listen(quint16 port = 0);
    QString errorString() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // baseUrl() + pathAndQuery as a URL, e.g. url("/v1/me?x=1").
    QUrl url(const QString& pathAndQuery) const;

    // Serves method + exact path. Method "*" matches any method. A second
    // route for the same method and path replaces the first.
    void route(const QByteArray& method, const QString& path, Handler handler);
    // Serves every path starting with prefix; the longest matching prefix wins,
    // exact routes win over prefixes. Unmatched requests get 404.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);
    // Serves websocket clients on exactly this (decoded) path: a connection
    // whose first request asks to upgrade to a websocket on it goes through
    // the websocket handshake, and onClient gets each websocket once it is
    // open, a child of this server until onClient gives it another parent.
    // A second handler for the same path replaces the first. An upgrade on
    // any other path is answered 404 and closed; a connection whose first
    // request does not ask to upgrade is plain HTTP throughout. Upgrade
    // requests are recorded and logged like the others; faults do not apply.
    // A gate, when given, sees each upgrade request on the path first and may
    // refuse it with an HTTP answer or stall it.
    void webSocketPath(const QString& path, WebSocketHandler onClient, WebSocketGate gate = {});

    // Writes `bytes` raw on the websocket's connection (a part of a frame,
    // say) and resets the connection: the peer reads them, then a reset.
    static void resetWebSocket(QWebSocket* socket, const QByteArray& bytes = {});

    // A global fault applies to every request whose path has no fault of its own.
    void setFault(const Fault& fault);
    void setFault(const QString& path, const Fault& fault);
    void clearFault(const QString& path);
    void clearFaults();

    void setRequestLog(RequestLog log);

    QList<Request> requests() const;
    void clearRequests();
    // Every byte written to clients so far, heads included (readable from
    // any thread).
    qint64 bytesSent() const { return bytesSent_.load(); }
    // Answers held back by a delay (Fault::delay, Response::delayMs) that are
    // neither sent yet nor gone with their connection.
    int delayedAnswers() const { return delayedAnswers_->load(); }
    // Processes events until at least n requests were recorded or maxMs passed.
    bool waitForRequests(int n, int maxMs = 10000);

private:
    class Connection;
    friend class Connection;
    class Opening;
    friend class Opening;

    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        Handler handler;
    };

    void onNewConnection();
    // Where a new connection goes once its first request's head is seen.
    void openHttp(QTcpSocket* socket);
    void openWebSocket(QTcpSocket* socket, const Request& upgrade);
    void onWebSocketConnection();
    void record(const Request& request);
    Fault faultFor(const QString& path) const;
    Response handle(const Request& request) const;
    void log(const Request& request, const QString& outcome) const;

    QTcpServer* tcp_ = nullptr;
    std::vector<Route> routes_;
    QHash<QString, WebSocketHandler> webSocketPaths_;
    QHash<QString, WebSocketGate> webSocketGates_;
    QWebSocketServer* ws_ = nullptr;  // made with the first websocket path
    std::optional<Fault> globalFault_;
    QHash<QString, Fault> pathFaults_;
    QList<Request> requests_;
    RequestLog requestLog_;
    std::atomic<qint64> bytesSent_{0};
    std::shared_ptr<std::atomic<int>> delayedAnswers_ = std::make_shared<std::atomic<int>>(0);
};

// An HttpServer on a thread of its own: it answers at its own pace however
// busy the test's thread is, as a server in another process would. Routes
// and faults are set on server() before start(); afterwards the server
// belongs to its thread and only baseUrl() and bytesSent() are read.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    HttpServer& server() { return *server_; }
    // Moves the server to its thread and listens on 127.0.0.1 there.
    bool start();
    QString baseUrl() const { return baseUrl_; }
    qint64 bytesSent() const { return server_->bytesSent(); }

private:
    std::unique_ptr<QThread> thread_;
    HttpServer* server_;
    QString baseUrl_;
};

}  // namespace testsupport
