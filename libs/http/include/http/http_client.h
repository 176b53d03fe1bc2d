#pragma once
// HTTP client over QNetworkAccessManager with interceptors, time limits,
// cancellation and send progress.
//
// - Interceptors see every request (in order), then every answer or every
//   failure (in the same order). A hook may change what it is given; a hook
//   that throws fails the call.
// - Time limits run on the async::Scheduler given to the client (virtual time
//   in tests): a connect limit until the connection shows its first sign of
//   life, a send limit between upload steps, a receive limit between answer
//   steps (waiting for the first byte included), and an overall limit on the
//   whole call, so that an answer trickled a byte at a time still ends. Qt's
//   own transfer time-out is only a backstop for a scheduler that is gone.
// - Answers are bounded: a body larger than the size limit fails the call as
//   soon as its announced length or the bytes received pass the limit (it is
//   never read whole, whatever its framing: length, chunks or the end of the
//   connection); Qt takes at most kReadBufferBytes of a body from the network
//   ahead of the client, so that the bytes are counted as they arrive; a body
//   may also be handed over piece by piece instead of being kept
//   (RequestOptions::onReceiveData); a JSON body nested deeper than json::kMaxDepth is bad
//   data; a header field longer than kMaxHeaderFieldBytes is ignored, as if the
//   server had not sent it (so is an over-long status message). Qt itself
//   neither fails nor finishes an answer with about 100 header fields or more,
//   or with a field of some 100 KB: such a call ends at its receive limit.
// - A call in flight owns what it uses (manager, interceptors, options): the
//   client object may be destroyed at any time; a late answer still runs the
//   interceptors and then goes nowhere.
// - Errors keep the answer (status, headers, body) when there was one and
//   never put header values or bodies into their message.
#include <QByteArray>
#include <QUrl>

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"

class QNetworkAccessManager;

namespace http {

using Json = nlohmann::ordered_json;
using Micros = std::chrono::microseconds;

// The size limit of an answer's body unless the client or the call sets one.
inline constexpr std::int64_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;
// The most bytes of an answer's body that Qt holds before the client has taken
// them (Qt otherwise reads ahead without bound while the client is busy).
inline constexpr std::int64_t kReadBufferBytes = 1024 * 1024;
// A response header field (name and value) longer than this is dropped.
inline constexpr std::size_t kMaxHeaderFieldBytes = 8 * 1024;

// Header fields in insertion order; names compare without regard to case.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Entry> entries);

    // Replaces every field of that name by one (appended when absent).
    void set(std::string_view name, std::string_view value);
    // Appends a field, keeping earlier ones of the same name.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    bool contains(std::string_view name) const;
    // The first value of that name.
    std::optional<std::string> value(std::string_view name) const;

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// Free-form values that travel with one request through the interceptors.
using Extras = std::map<std::string, std::any, std::less<>>;

// json: a body is decoded when the answer says it is JSON (a malformed or too
// deeply nested one fails the call), else it becomes a JSON text; an empty
// body is null.
// bytes: the body is kept raw and `data` stays null.
enum class ResponseType { json, bytes };

// Shared by every copy; cancelling aborts every call that carries it.
class CancelToken {
public:
    CancelToken();
    void cancel(std::string reason = "Request cancelled");
    bool isCancelled() const;
    std::string reason() const;

    // For the client: fn runs once when the token is cancelled (never inside
    // this call). Returns an id for removeListener.
    std::uint64_t addListener(std::function<void()> fn) const;
    void removeListener(std::uint64_t id) const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

using StatusCheck = std::function<bool(int status)>;
using ProgressFn = std::function<void(std::int64_t sent, std::int64_t total)>;
// A JSON body is sent as compact JSON text; bytes go as they are.
using Body = std::variant<std::monostate, Json, QByteArray>;

// What a call is made of. Fields left unset take the client's defaults.
struct RequestOptions {
    std::string method = "GET";
    std::string baseUrl;  // empty: the client's
    std::string path;     // joined to baseUrl; an absolute URL stands alone
    // Query items, sent percent-encoded, so that any value round-trips.
    std::vector<std::pair<std::string, std::string>> query;
    Headers headers;  // over the client's default headers
    Body body;
    Extras extras;
    std::optional<ResponseType> responseType;
    std::optional<Micros> connectTimeout;  // zero: no limit
    std::optional<Micros> sendTimeout;
    std::optional<Micros> receiveTimeout;
    std::optional<Micros> totalTimeout;  // the whole call; zero: no limit
    std::optional<std::int64_t> maxResponseBytes;
    StatusCheck validateStatus;  // null: the client's
    ProgressFn onSendProgress;
    // Set: the answer's body is handed over piece by piece as it arrives, in
    // order, and not kept (Response::body stays empty); the size limit counts
    // every piece. A sink that throws ends the call (kind unknown).
    std::function<void(const QByteArray& piece)> onReceiveData;
    std::optional<CancelToken> cancelToken;

    // The full address: base, path and query.
    QUrl url() const;
    // The body as sent on the wire.
    QByteArray bodyBytes() const;
};

struct Response {
    int status = 0;
    std::string statusMessage;
    Headers headers;
    QByteArray body;  // as received
    Json data;        // decoded as the response type says
    // The request as the interceptors left it (extras included).
    std::shared_ptr<RequestOptions> request;
};

class HttpError : public std::runtime_error {
public:
    enum class Kind {
        connectionTimeout,  // no connection within the connect limit
        sendTimeout,        // the upload stalled longer than the send limit
        receiveTimeout,     // the answer stalled longer than the receive limit, or
                            // the call took longer than its overall limit
        badResponse,        // the status check rejected the answer
        badData,            // the answer claims JSON but is not, or is over the size limit
        cancel,             // a cancel token ended the call
        connectionError,    // refused, reset, closed without an answer, DNS, TLS
        unknown,            // anything else (an interceptor threw, ...)
    };

    HttpError(Kind kind, std::string message, std::shared_ptr<RequestOptions> request,
              std::optional<Response> response = std::nullopt);

    Kind kind() const { return kind_; }
    // The answer, when the server gave one (badResponse, badData; an answer
    // over the size limit keeps its status and headers, not its body).
    const std::optional<Response>& response() const { return response_; }
    std::optional<Response>& response() { return response_; }
    const std::shared_ptr<RequestOptions>& request() const { return request_; }
    // 0 without an answer.
    int status() const { return response_ ? response_->status : 0; }
    // The error that an interceptor threw, for kind unknown.
    std::exception_ptr cause() const { return cause_; }
    void setCause(std::exception_ptr cause) { cause_ = std::move(cause); }

private:
    Kind kind_;
    std::shared_ptr<RequestOptions> request_;
    std::optional<Response> response_;
    std::exception_ptr cause_;
};

const char* kindName(HttpError::Kind kind);

// Hooks over every call. The references stay valid until the hook's task ends.
class Interceptor {
public:
    virtual ~Interceptor() = default;
    virtual QCoro::Task<void> onRequest(RequestOptions& request);
    virtual QCoro::Task<void> onResponse(Response& response);
    virtual QCoro::Task<void> onError(HttpError& error);
};

// Defaults every call starts from.
struct ClientOptions {
    std::string baseUrl;
    Headers headers;
    Micros connectTimeout{0};  // zero: no limit
    Micros sendTimeout{0};
    Micros receiveTimeout{0};
    // Unset: the sum of the three phase limits (none when that is zero).
    std::optional<Micros> totalTimeout;
    std::int64_t maxResponseBytes = kDefaultMaxResponseBytes;
    ResponseType responseType = ResponseType::json;
    StatusCheck validateStatus;  // null: 200 to 299
};

class HttpClient {
public:
    // scheduler runs the time limits. schedulerAlive, when given, expires with
    // the scheduler: calls still in flight then stop touching it. network may
    // be shared (one per window); null makes one for this client. Either way a
    // call in flight keeps its manager alive until it ends.
    explicit HttpClient(async::Scheduler& scheduler, std::shared_ptr<QNetworkAccessManager> network = nullptr,
                        std::weak_ptr<void> schedulerAlive = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    ClientOptions& options() { return options_; }
    const ClientOptions& options() const { return options_; }
    std::vector<std::shared_ptr<Interceptor>>& interceptors() { return interceptors_; }

    // Sends one request. The options and interceptors are taken as they are
    // now; changing them later does not touch calls already started.
    QCoro::Task<Response> fetch(RequestOptions request);

private:
    async::Scheduler* scheduler_;
    std::weak_ptr<void> schedulerAlive_;
    std::shared_ptr<QNetworkAccessManager> network_;
    ClientOptions options_;
    std::vector<std::shared_ptr<Interceptor>> interceptors_;
};

// Ends everything a manager still does, at once: every reply in flight is
// aborted (its call fails as cancelled, or is never resumed when its owner is
// gone) and the manager's connection thread is stopped with the connections
// it kept. For the manager's owner at its end, on the manager's thread and
// outside its replies' signals; the manager stays usable (a later request
// starts a new thread), so references still held elsewhere do no harm.
void endNetworkWork(QNetworkAccessManager& network);

// 200 to 299.
bool defaultStatusCheck(int status);
// Joins a base address and a path with exactly one slash between them.
std::string joinUrl(std::string_view base, std::string_view path);

}  // namespace http
