/*
 * Sends HTTP requests as coroutines over Qt's network manager, with time limits, cancellation, a
 * cap on the answer's size and interceptor hooks. HttpClient::fetch merges the client's defaults
 * into the request and hands it to runCall, which runs the onRequest hooks, the exchange itself,
 * then the onResponse or onError hooks. For the exchange, sendOnWire creates an InFlight whose Qt
 * signals, timers and cancel listener lead to finish(); the WireOutcome built there becomes a
 * Response or a thrown HttpError in toResponse. The merge has to come first, because later steps
 * dereference optional settings that it fills.
 */
#include "http/http_client.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cctype>

#include "json/strict.h"

namespace http {

namespace {

// Compares header names without regard to letter case. The sizes are compared first because
// std::equal reads as many characters from b as a has.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and a plain char
               // may be negative, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Tries every start position, so the cost grows with both lengths. An empty needle is found in any
// haystack; a needle longer than the haystack is refused before the loop.
bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (sameName(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// Holds one reference to a manager until the event loop deletes it.
class ManagerKeeper final : public QObject {
public:
    explicit ManagerKeeper(std::shared_ptr<QNetworkAccessManager> network) : network_(std::move(network)) {}

private:
    std::shared_ptr<QNetworkAccessManager> network_;
};

// The manager must not die inside one of its replies' signals or destructors:
// its last reference is dropped from the event loop. A deferred deletion
// (not a queued functor): when the application ends first, the posted
// functor would be destroyed while Qt holds its posted-event lock, and the
// manager's destructor would wait for that lock for ever.
void releaseLater(std::shared_ptr<QNetworkAccessManager> network) {
    // A null pointer means the reference was already given up, which lets finish() and the
    // InFlight destructor both call this. Without an application object there is no event loop to
    // post to, so the reference is dropped when this function returns.
    if (!network || !QCoreApplication::instance()) return;
    (new ManagerKeeper(std::move(network)))->deleteLater();
}

// "GET http://host:port/path": never the query, user info or any header.
std::string describe(const RequestOptions& request) {
    const QUrl url = request.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    return request.method + " " + url.toString().toStdString();
}

// Integer division cuts off the fraction: 1500 microseconds print as "1 ms", 999 as "0 ms".
std::string millis(Micros d) { return std::to_string(d.count() / 1000) + " ms"; }

std::string networkErrorName(QNetworkReply::NetworkError error) {
    // valueToKey returns null for a value the enumeration does not list; the number is then used
    // instead.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? key : std::to_string(static_cast<int>(error));
}

}  // namespace

// ---- Headers ----------------------------------------------------------------

Headers::Headers(std::initializer_list<Entry> entries) {
    // Goes through add, not set, so a name listed twice stays twice.
    for (const auto& [name, value] : entries) add(name, value);
}

// Leaves exactly one entry for the name. The first match keeps its position and its spelling and
// gets the new value, and later matches are erased: with A=1, B=2, a=3, setting "a" to 9 gives
// A=9, B=2.
void Headers::set(std::string_view name, std::string_view value) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return sameName(e.first, name); });
    if (it == entries_.end()) {
        entries_.emplace_back(std::string(name), std::string(value));
        return;
    }
    it->second = std::string(value);
    entries_.erase(
        std::remove_if(std::next(it), entries_.end(), [&](const Entry& e) { return sameName(e.first, name); }),
        entries_.end());
}

// Appends without looking for an existing entry, so repeated names are kept in order; value() then
// sees only the first of them.
void Headers::add(std::string_view name, std::string_view value) {
    entries_.emplace_back(std::string(name), std::string(value));
}

void Headers::remove(std::string_view name) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return sameName(e.first, name); }),
        entries_.end());
}

bool Headers::contains(std::string_view name) const { return value(name).has_value(); }

// Returns the first match. A header that is present but empty gives an empty string, which differs
// from nullopt for an absent one, and contains() relies on that difference.
std::optional<std::string> Headers::value(std::string_view name) const {
    for (const auto& e : entries_) {
        if (sameName(e.first, name)) return e.second;
    }
    return std::nullopt;
}

// ---- CancelToken --------------------------------------------------------------

struct CancelToken::State {
    bool cancelled = false;
    std::string reason;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, std::function<void()>> listeners;
};

CancelToken::CancelToken() : s_(std::make_shared<State>()) {}

// Only the first call counts: later ones neither change the reason nor run anything. Listeners run
// synchronously, in the order they were added, since ids grow and the map is sorted by id.
void CancelToken::cancel(std::string reason) {
    if (s_->cancelled) return;
    s_->cancelled = true;
    s_->reason = std::move(reason);
    // The listeners are moved out before they run, so one that adds or removes listeners cannot
    // disturb this loop. The flag is already set by then, so a listener that calls cancel() again
    // returns at once.
    auto listeners = std::move(s_->listeners);
    s_->listeners.clear();
    for (auto& [id, fn] : listeners) fn();
}

bool CancelToken::isCancelled() const { return s_->cancelled; }

std::string CancelToken::reason() const { return s_->reason; }

// On a token that is already cancelled the listener is neither stored nor called, though an id is
// still returned. A caller therefore has to test isCancelled() first, as sendOnWire does before it
// starts a flight. Ids start at 1.
std::uint64_t CancelToken::addListener(std::function<void()> fn) const {
    const auto id = ++s_->lastId;
    if (!s_->cancelled) s_->listeners.emplace(id, std::move(fn));
    return id;
}

void CancelToken::removeListener(std::uint64_t id) const { s_->listeners.erase(id); }

// ---- RequestOptions -----------------------------------------------------------

std::string joinUrl(std::string_view base, std::string_view path) {
    if (path.find("://") != std::string_view::npos || base.empty()) return std::string(path);
    if (path.empty()) return std::string(base);
    const bool baseSlash = base.back() == '/';
    const bool pathSlash = path.front() == '/';
    if (baseSlash && pathSlash) return std::string(base) + std::string(path.substr(1));
    if (!baseSlash && !pathSlash) return std::string(base) + "/" + std::string(path);
    return std::string(base) + std::string(path);
}

QUrl RequestOptions::url() const {
    QUrl url(QString::fromStdString(joinUrl(baseUrl, path)));
    if (query.empty()) return url;
    // Starts from the query already written in the path, so the pairs are appended to it: "/s?a=1"
    // with q = "x&y" becomes "a=1&q=x%26y". Keys and values are encoded one by one, which keeps a
    // '&' or '=' inside them from being read as a separator.
    QByteArray encoded = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& [key, value] : query) {
        if (!encoded.isEmpty()) encoded += '&';
        encoded += QUrl::toPercentEncoding(QString::fromStdString(key));
        encoded += '=';
        encoded += QUrl::toPercentEncoding(QString::fromStdString(value));
    }
    // The text is already percent-encoded and is passed as such; QUrl's decoded mode would encode
    // each '%' a second time.
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

// JSON is serialised on each call and raw bytes are returned as they are. Any other body state
// gives an empty array, which start() treats as having no body.
QByteArray RequestOptions::bodyBytes() const {
    if (const auto* json = std::get_if<Json>(&body)) return QByteArray::fromStdString(json->dump());
    if (const auto* bytes = std::get_if<QByteArray>(&body)) return *bytes;
    return {};
}

// ---- HttpError ----------------------------------------------------------------

HttpError::HttpError(Kind kind, std::string message, std::shared_ptr<RequestOptions> request,
                     std::optional<Response> response)
    : std::runtime_error(std::move(message)),
      kind_(kind),
      request_(std::move(request)),
      response_(std::move(response)) {}

// The switch has no default, so compilers that check enumerations can point out a kind added later
// without a name. The final return covers a value outside the enumeration.
const char* kindName(HttpError::Kind kind) {
    switch (kind) {
        case HttpError::Kind::connectionTimeout:
            return "connectionTimeout";
        case HttpError::Kind::sendTimeout:
            return "sendTimeout";
        case HttpError::Kind::receiveTimeout:
            return "receiveTimeout";
        case HttpError::Kind::badResponse:
            return "badResponse";
        case HttpError::Kind::badData:
            return "badData";
        case HttpError::Kind::cancel:
            return "cancel";
        case HttpError::Kind::connectionError:
            return "connectionError";
        case HttpError::Kind::unknown:
            return "unknown";
    }
    return "unknown";
}

// ---- Interceptor --------------------------------------------------------------

QCoro::Task<void> Interceptor::onRequest(RequestOptions&) { co_return; }
QCoro::Task<void> Interceptor::onResponse(Response&) { co_return; }
QCoro::Task<void> Interceptor::onError(HttpError&) { co_return; }

// Both ends are included: 200 and 299 pass, 199 and 300 do not. merged() uses this when neither
// the request nor the client brings a check of its own.
bool defaultStatusCheck(int status) { return status >= 200 && status <= 299; }

// ---- One call on the wire -------------------------------------------------------

namespace {

struct Environment {
    async::Scheduler* scheduler;
    // Tells whether the scheduler behind the raw pointer still exists. It is tested before each
    // use of that pointer, because a call may outlive the scheduler.
    std::weak_ptr<void> schedulerAlive;
    std::shared_ptr<QNetworkAccessManager> network;
};

// What the wire gave: an answer, or the reason there is none (a failure may
// still carry the answer's status and headers).
struct WireOutcome {
    // When this is set, toResponse throws and ignores body; the head fields count only if hasHead
    // is true.
    std::optional<HttpError::Kind> failure;
    std::string failureText;
    bool hasHead = false;
    int status = 0;
    std::string statusMessage;
    Headers headers;
    QByteArray body;
};

// One request in flight. The reply's connections own it until the reply is
// destroyed; timers and the cancel token only point at it.
class InFlight : public std::enable_shared_from_this<InFlight> {
public:
    // The order of the enumerators matters: enter() uses std::max on them to keep a call from
    // moving back to an earlier phase.
    enum class Phase { connecting, sending, receiving };

    InFlight(std::shared_ptr<RequestOptions> request, Environment env)
        : request_(std::move(request)), env_(std::move(env)) {}

    // Matters when the flight ends without finish() having run. After finish() the pointer is
    // already empty and this does nothing.
    ~InFlight() { releaseLater(std::move(env_.network)); }

    // Builds the Qt request, sends it, connects the signals and then starts the limits. The
    // timeouts and the size limit in the request must hold values, which merged() provides.
    void start() {
        QNetworkRequest wire(request_->url());
        for (const auto& [name, value] : request_->headers.entries()) {
            // setRawHeader replaces an earlier value of the same name, so of several entries
            // sharing a name the last one is sent.
            wire.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        const QByteArray body = request_->bodyBytes();
        // The JSON type is only a default: a Content-Type set by the client or the request, in any
        // letter case, is left alone.
        if (std::holds_alternative<Json>(request_->body) && !request_->headers.contains("Content-Type")) {
            wire.setRawHeader("Content-Type", "application/json");
        }
        hasBody_ = !body.isEmpty();
        // Backstop only: the scheduler's limits below are the ones that count.
        // Qt's timer restarts on every transfer step, so the sum of the three
        // limits never fires before them.
        const auto backstop = *request_->connectTimeout + *request_->sendTimeout + *request_->receiveTimeout;
        if (backstop.count() > 0) {
            // Converts microseconds to whole milliseconds. The added 1 makes up for the fraction
            // lost in the division and keeps the result above 0, which Qt reads as no timeout:
            // limits of 10, 20 and 30 s give 60001 ms. The cap keeps the value within int.
            wire.setTransferTimeout(static_cast<int>(std::min<std::int64_t>(backstop.count() / 1000 + 1, INT_MAX)));
        }

        const QByteArray verb = QByteArray::fromStdString(request_->method);
        // POST, PUT and PATCH pass a buffer even when it is empty, and other methods only when
        // there is something to send. The comparison is case-sensitive. The cast below picks one
        // overload, since a bare nullptr would fit more than one.
        const bool carriesBody = hasBody_ || verb == "POST" || verb == "PUT" || verb == "PATCH";
        reply_ = carriesBody ? env_.network->sendCustomRequest(wire, verb, body)
                             : env_.network->sendCustomRequest(wire, verb, static_cast<QIODevice*>(nullptr));
        // Qt stops reading from the connection while this much of the body
        // waits for us: the body is counted as it arrives, never after Qt
        // has buffered all of it.
        reply_->setReadBufferSize(kReadBufferBytes);

        // Each handler holds a strong reference, so the flight stays alive while a signal is being
        // handled, even if that handler ends the call. Using the reply as context ties the
        // connections to its lifetime.
        auto self = shared_from_this();
        QObject::connect(reply_, &QNetworkReply::uploadProgress, reply_,
                         [self](qint64 sent, qint64 total) { self->onUploadProgress(sent, total); });
        // Qt reports "sent" once the head is out; with a body, the upload
        // progress says when the whole request is on its way.
        QObject::connect(reply_, &QNetworkReply::requestSent, reply_,
                         [self] { self->enter(self->hasBody_ ? Phase::sending : Phase::receiving); });
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [self] { self->onHead(); });
        QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [self] { self->onBodyData(); });
        QObject::connect(reply_, &QNetworkReply::downloadProgress, reply_, [self](qint64 received, qint64) {
            if (received > 0) self->enter(Phase::receiving);
        });
        QObject::connect(reply_, &QNetworkReply::finished, reply_, [self] { self->finish(); });

        if (request_->cancelToken) {
            // The token may outlive the call, so its listener holds only weak references: it
            // neither keeps the flight alive nor touches a reply that is gone.
            std::weak_ptr<InFlight> weak = self;
            QPointer<QNetworkReply> reply = reply_;
            // Aborted from the event loop, so that cancel() never runs the
            // rest of the call inside its caller's stack.
            cancelListener_ = request_->cancelToken->addListener([weak, reply] {
                if (!reply) return;
                QMetaObject::invokeMethod(
                    reply.data(),
                    [weak] {
                        if (auto flight = weak.lock()) flight->abort(HttpError::Kind::cancel);
                    },
                    Qt::QueuedConnection);
            });
        }
        // The connecting phase starts here, with its own limit; the overall deadline runs beside
        // it and is not restarted by progress.
        arm();
        armDeadline();
    }

    QCoro::Task<WireOutcome> outcome() const { return done_.future(); }

private:
    std::int64_t maxBytes() const { return *request_->maxResponseBytes; }

    // The head is in: an announced length over the limit ends the call before
    // any of the body is read.
    void onHead() {
        // Entering the phase restarts the receive limit, so the arrival of the head counts as
        // progress.
        enter(Phase::receiving);
        if (finished_) return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        // A missing or unreadable length leaves ok false and skips the check; the running count in
        // takeBody then enforces the limit alone. A length equal to the limit passes: with a limit
        // of 1000, 1000 goes on and 1001 ends the call.
        const qint64 announced = length.isValid() ? length.toLongLong(&ok) : 0;
        if (ok && announced > maxBytes()) {
            abort(HttpError::Kind::badData, "the answer announces " + std::to_string(announced) +
                                                " bytes, over the limit of " + std::to_string(maxBytes()) + " bytes",
                  true);
        }
    }

    // Body bytes are taken as they come, so that the limit holds whatever the
    // server says about the length.
    void onBodyData() {
        enter(Phase::receiving);
        if (finished_) return;
        // readAll empties Qt's read buffer, which lets Qt go on reading from the connection. The
        // abort runs finish() before it returns, so nothing may follow it here.
        if (auto failure = takeBody(reply_->readAll())) abort(failure->first, std::move(failure->second), true);
    }

    // Keeps a piece of the body, or hands it to the request's sink; what
    // ends the call because of it, if anything.
    std::optional<std::pair<HttpError::Kind, std::string>> takeBody(QByteArray piece) {
        if (piece.isEmpty()) return std::nullopt;
        // Counts bytes whether they are stored or handed on, so the limit holds for both. With a
        // limit of 10 and pieces of 6 and 5, the first is taken; the second makes 11 and fails
        // before it is stored or reaches the receiver.
        received_ += piece.size();
        if (received_ > maxBytes()) {
            body_.clear();
            return std::pair{HttpError::Kind::badData,
                             "the answer is larger than the limit of " + std::to_string(maxBytes()) + " bytes"};
        }
        // With a receiver set, body_ stays empty, so the final Response has no body and nothing to
        // decode. The receiver gets the bytes whatever the status is, since validateStatus runs
        // only after the exchange has ended.
        if (!request_->onReceiveData) {
            body_ += piece;
            return std::nullopt;
        }
        // Exceptions must not cross Qt's signal delivery.
        std::string failure;
        try {
            request_->onReceiveData(piece);
            return std::nullopt;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        return std::pair{HttpError::Kind::unknown, "the body's receiver failed: " + failure};
    }

    void onUploadProgress(qint64 sent, qint64 total) {
        if (request_->onSendProgress && (sent > 0 || total > 0)) request_->onSendProgress(sent, total);
        // Once the answer is awaited, later upload reports still reach the callback but no longer
        // restart the receive limit.
        if (phase_ == Phase::receiving) return;
        // With a total of 100, a report of 40 enters or extends the sending phase, and 100 moves
        // on to receiving. A total that is not positive cannot show completion, so such a call
        // stays in sending until another signal moves it on.
        if (total > 0 && sent >= total) {
            enter(Phase::receiving);
        } else if (sent > 0) {
            enter(Phase::sending);
        }
    }

    // Every step forward restarts the limit of the phase it lands in; no
    // step goes back.
    void enter(Phase phase) {
        if (finished_) return;
        phase_ = std::max(phase_, phase);
        arm();
    }

    bool schedulerUsable() const { return async::stillAlive(env_.schedulerAlive); }

    // The limit of the current phase; arm() takes zero or less as no limit. The return after the
    // switch is reached only by a value outside the enumeration.
    Micros limit() const {
        switch (phase_) {
            case Phase::connecting:
                return *request_->connectTimeout;
            case Phase::sending:
                return *request_->sendTimeout;
            case Phase::receiving:
                return *request_->receiveTimeout;
        }
        return Micros{0};
    }

    // The phase at the moment of expiry picks the kind, for the overall deadline too: if that runs
    // out while still connecting, the error is a connectionTimeout.
    HttpError::Kind timeoutKind() const {
        switch (phase_) {
            case Phase::connecting:
                return HttpError::Kind::connectionTimeout;
            case Phase::sending:
                return HttpError::Kind::sendTimeout;
            case Phase::receiving:
                return HttpError::Kind::receiveTimeout;
        }
        return HttpError::Kind::receiveTimeout;
    }

    std::string timeoutText() const {
        switch (phase_) {
            case Phase::connecting:
                return "no connection within " + millis(limit());
            case Phase::sending:
                return "sending stalled for " + millis(limit());
            case Phase::receiving:
                return "no answer data within " + millis(limit());
        }
        return "timed out";
    }

    // Forgets the timer id even when the scheduler is gone; only the call through the raw pointer
    // depends on it being alive.
    void disarm() {
        if (timer_ && schedulerUsable()) env_.scheduler->cancel(*timer_);
        timer_.reset();
    }

    // Replaces the running phase timer, so at most one is pending. The callback holds a weak
    // reference, so a pending timer does not keep the call alive.
    void arm() {
        disarm();
        const Micros d = limit();
        if (d.count() <= 0 || !schedulerUsable()) return;
        std::weak_ptr<InFlight> weak = weak_from_this();
        timer_ = env_.scheduler->callAfter(d, [weak] {
            if (auto self = weak.lock()) {
                // This timer has just fired, so its id is cleared first; otherwise disarm(),
                // reached through abort() and finish(), would try to cancel it.
                self->timer_.reset();
                self->abort(self->timeoutKind());
            }
        });
    }

    // The whole call's limit, from the start to the last byte of the answer.
    void armDeadline() {
        const Micros total = *request_->totalTimeout;
        if (total.count() <= 0 || !schedulerUsable()) return;
        std::weak_ptr<InFlight> weak = weak_from_this();
        deadline_ = env_.scheduler->callAfter(total, [weak] {
            if (auto self = weak.lock()) {
                self->deadline_.reset();
                self->abort(self->timeoutKind(), "the call took longer than its overall limit of " +
                                                     millis(*self->request_->totalTimeout));
            }
        });
    }

    void abort(HttpError::Kind kind) {
        abort(kind, kind == HttpError::Kind::cancel
                        ? "cancelled (" + (request_->cancelToken ? request_->cancelToken->reason() : "") + ")"
                        : timeoutText());
    }

    // keepHead: the failure still reports the answer's status and headers.
    void abort(HttpError::Kind kind, std::string text, bool keepHead = false) {
        // Timers, the queued cancel and the size checks may all try to end the same call. Once
        // finish() has run, later attempts are ignored, so the first cause is the one reported.
        if (finished_ || !reply_) return;
        // These fields must be set before reply_->abort(), because finish() runs inside that call
        // and reads them.
        failure_ = kind;
        failureText_ = std::move(text);
        keepHead_ = keepHead;
        reply_->abort();  // emits finished() at once
    }

    void readHead(WireOutcome& out) const {
        out.hasHead = true;
        out.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::string reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        // An oversized reason phrase is left out, not shortened, and so is a header whose name and
        // value together exceed the limit. The rest of the head is still reported.
        if (reason.size() <= kMaxHeaderFieldBytes) out.statusMessage = std::move(reason);
        for (const auto& [name, value] : reply_->rawHeaderPairs()) {
            if (std::size_t(name.size() + value.size()) > kMaxHeaderFieldBytes) continue;
            out.headers.add(name.toStdString(), value.toStdString());
        }
    }

    void finish() {
        if (finished_) return;
        // Set before anything else, so that whatever the cleanup sets off finds the call closed:
        // enter() and abort() both return early on it.
        finished_ = true;
        disarm();
        if (deadline_ && schedulerUsable()) env_.scheduler->cancel(*deadline_);
        deadline_.reset();
        if (request_->cancelToken && cancelListener_) request_->cancelToken->removeListener(*cancelListener_);

        WireOutcome out;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply_->error();
        // Our own cause is tested first because reply_->abort() leaves OperationCanceledError on
        // the reply; without this order a cancelled call would fall into the next branch and be
        // reported as a timeout.
        if (failure_) {
            out.failure = failure_;
            out.failureText = failureText_;
            if (keepHead_ && status.isValid()) readHead(out);
        } else if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
            out.failure = timeoutKind();  // Qt's backstop
            out.failureText = timeoutText();
        } else if (!status.isValid() || (error != QNetworkReply::NoError && error < 200)) {
            // Below 200: the network, proxy or TLS layer failed; any status
            // seen belongs to an answer that did not arrive in full.
            out.failure = HttpError::Kind::connectionError;
            out.failureText = "connection failed (" + networkErrorName(error) + ")";
        } else {
            // Qt also reports HTTP error statuses as errors, from 200 upwards: a 404 carries error
            // 203 and a valid status. It is a complete answer here, and validateStatus decides
            // later whether to accept it.
            readHead(out);
            // Bytes that no readyRead handler has taken are still in the reply. They pass through
            // the same limit and receiver as the earlier pieces.
            if (auto failure = takeBody(reply_->readAll())) {
                // Starts from a fresh outcome because readHead appends headers; reading the head
                // again into the old one would list each header twice.
                out = WireOutcome{};
                out.failure = failure->first;
                out.failureText = std::move(failure->second);
                readHead(out);
            } else {
                out.body = std::move(body_);
            }
        }
        // The reply's deletion is posted before the release of the manager, which keeps this
        // call's reference to the manager until the reply's turn has come.
        reply_->deleteLater();
        releaseLater(std::move(env_.network));
        // Last on purpose: when the waiting coroutine can continue, the timers, the cancel
        // listener and the manager reference have already been given up.
        done_.complete(std::move(out));
    }

    std::shared_ptr<RequestOptions> request_;
    Environment env_;
    // Not owned and not cleared after finish(); finished_ keeps the handlers from using it once it
    // is due for deletion.
    QNetworkReply* reply_ = nullptr;
    bool hasBody_ = false;
    bool finished_ = false;
    Phase phase_ = Phase::connecting;
    std::optional<async::TimerId> timer_;
    std::optional<async::TimerId> deadline_;
    std::optional<std::uint64_t> cancelListener_;
    std::optional<HttpError::Kind> failure_;
    std::string failureText_;
    bool keepHead_ = false;
    QByteArray body_;
    qint64 received_ = 0;  // body bytes taken so far
    async::Completer<WireOutcome> done_;
};

// Fills each setting the request leaves open from the client's defaults. Client headers come first
// and the request's are set over them, so the request wins on a shared name, whatever its letter
// case.
RequestOptions merged(const ClientOptions& defaults, RequestOptions request) {
    if (request.baseUrl.empty()) request.baseUrl = defaults.baseUrl;
    Headers headers = defaults.headers;
    for (const auto& [name, value] : request.headers.entries()) headers.set(name, value);
    request.headers = std::move(headers);
    if (!request.connectTimeout) request.connectTimeout = defaults.connectTimeout;
    if (!request.sendTimeout) request.sendTimeout = defaults.sendTimeout;
    if (!request.receiveTimeout) request.receiveTimeout = defaults.receiveTimeout;
    // Has to follow the three lines above, since it adds up their values: limits of 10, 20 and 30
    // s give 60 s overall. A total given as zero counts as given and turns the deadline off in
    // armDeadline().
    if (!request.totalTimeout) {
        request.totalTimeout = defaults.totalTimeout ? *defaults.totalTimeout
                                                     : *request.connectTimeout + *request.sendTimeout +
                                                           *request.receiveTimeout;
    }
    if (!request.maxResponseBytes) request.maxResponseBytes = defaults.maxResponseBytes;
    if (!request.responseType) request.responseType = defaults.responseType;
    if (!request.validateStatus)
        request.validateStatus = defaults.validateStatus ? defaults.validateStatus : defaultStatusCheck;
    return request;
}

// Turns what the wire gave into an answer, or throws the call's error.
Response toResponse(WireOutcome out, const std::shared_ptr<RequestOptions>& request) {
    if (out.failure) {
        // An error carries a Response only if a head was read; it then holds status and headers
        // but no body.
        std::optional<Response> head;
        if (out.hasHead) {
            head.emplace();
            head->status = out.status;
            head->statusMessage = std::move(out.statusMessage);
            head->headers = std::move(out.headers);
            head->request = request;
        }
        throw HttpError(*out.failure, describe(*request) + ": " + out.failureText, request, std::move(head));
    }

    Response response;
    response.status = out.status;
    response.statusMessage = std::move(out.statusMessage);
    response.headers = std::move(out.headers);
    response.body = std::move(out.body);
    response.request = request;

    // The verdict is taken now but acted on after decoding, so an error for a rejected status
    // still carries the decoded body.
    const bool accepted = request->validateStatus(response.status);
    std::optional<std::string> decodeFailure;
    if (*request->responseType == ResponseType::json && !response.body.isEmpty()) {
        const std::string contentType = response.headers.value("Content-Type").value_or("");
        // Looks for "json" anywhere in the type, so "application/problem+json; charset=utf-8" is
        // parsed as well. Any other type, or none, puts the body into data as a text.
        if (containsNoCase(contentType, "json")) {
            try {
                response.data = json::parse(std::string_view(response.body.constData(), response.body.size()));
            } catch (const json::ReadError& e) {
                // The reader's message names the fault and where, never the text.
                std::string_view why = e.what();
                // Drops the reader's own prefix, 14 characters long, so that the message built
                // below does not say it twice.
                if (why.starts_with("invalid JSON: ")) why.remove_prefix(14);
                response.data = Json(response.body.toStdString());
                decodeFailure = "the answer is not valid JSON: " + std::string(why);
            }
        } else {
            response.data = Json(response.body.toStdString());
        }
    }
    // A rejected status comes before a decoding failure: a 500 whose body is broken JSON is
    // reported as badResponse, with the raw text in data.
    if (!accepted) {
        throw HttpError(HttpError::Kind::badResponse,
                        describe(*request) + ": status " + std::to_string(response.status) + " rejected", request,
                        std::move(response));
    }
    if (decodeFailure) {
        throw HttpError(HttpError::Kind::badData, describe(*request) + ": " + *decodeFailure, request,
                        std::move(response));
    }
    return response;
}

QCoro::Task<Response> sendOnWire(std::shared_ptr<RequestOptions> request, Environment env) {
    // Checked after the onRequest hooks, so a cancel during them stops the call before anything is
    // sent. No suspension lies between this test and the listener added in start(), which matters
    // because a cancelled token ignores new listeners.
    if (request->cancelToken && request->cancelToken->isCancelled()) {
        throw HttpError(HttpError::Kind::cancel,
                        describe(*request) + ": cancelled (" + request->cancelToken->reason() + ")", request);
    }
    const QUrl url = request->url();
    // QUrl accepts relative addresses as valid, so scheme and host are tested separately: "/v1"
    // without a base address fails here. The message names only the method, not the address.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw HttpError(HttpError::Kind::unknown, request->method + ": not a valid address", request);
    }
    if (!env.network) env.network = std::make_shared<QNetworkAccessManager>();
    auto flight = std::make_shared<InFlight>(request, std::move(env));
    flight->start();
    WireOutcome out = co_await flight->outcome();
    co_return toResponse(std::move(out), request);
}

// Gives the hooks one error type to deal with. An HttpError passes through with its kind and
// response; anything else becomes kind unknown and keeps the original exception as its cause.
// HttpError is caught first because it is itself a std::exception.
HttpError asHttpError(std::exception_ptr failure, const std::shared_ptr<RequestOptions>& request) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        return e;
    } catch (const std::exception& e) {
        HttpError error(HttpError::Kind::unknown, describe(*request) + ": " + e.what(), request);
        error.setCause(failure);
        return error;
    } catch (...) {
        HttpError error(HttpError::Kind::unknown, describe(*request) + ": unknown error", request);
        error.setCause(failure);
        return error;
    }
}

QCoro::Task<Response> runCall(RequestOptions options, std::vector<std::shared_ptr<Interceptor>> interceptors,
                              Environment env) {
    // One shared object for the whole call: what an onRequest hook changes is what gets sent, and
    // the response and the errors refer to it too.
    auto request = std::make_shared<RequestOptions>(std::move(options));
    std::exception_ptr failure;
    try {
        for (const auto& interceptor : interceptors) co_await interceptor->onRequest(*request);
        Response response = co_await sendOnWire(request, std::move(env));
        for (const auto& interceptor : interceptors) co_await interceptor->onResponse(response);
        co_return response;
    } catch (...) {
        // co_await is not allowed inside a catch block, so the exception is stored here and the
        // onError hooks run after it. Exceptions from the onRequest and onResponse hooks take this
        // path too.
        failure = std::current_exception();
    }
    HttpError error = asHttpError(failure, request);
    // Hooks get the error by reference, so their changes show in what is thrown. If a hook throws,
    // its exception reaches the caller instead and the remaining hooks are skipped.
    for (const auto& interceptor : interceptors) co_await interceptor->onError(error);
    throw error;
}

}  // namespace

// ---- HttpClient -----------------------------------------------------------------

void endNetworkWork(QNetworkAccessManager& network) {
    // Each abort finishes its reply at once, and what that runs may delete others.
    std::vector<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>()) replies.emplace_back(reply);
    for (const QPointer<QNetworkReply>& reply : replies)
        if (reply && reply->isRunning()) reply->abort();
    // Comes after the aborts, so connections that those replies were using can be dropped as well.
    network.clearConnectionCache();
}

HttpClient::HttpClient(async::Scheduler& scheduler, std::shared_ptr<QNetworkAccessManager> network,
                       std::weak_ptr<void> schedulerAlive)
    : scheduler_(&scheduler), schedulerAlive_(std::move(schedulerAlive)), network_(std::move(network)) {}

// Gives up only the client's own reference. Calls still running hold theirs through InFlight, so
// the manager lasts until they are done.
HttpClient::~HttpClient() { releaseLater(std::move(network_)); }

QCoro::Task<Response> HttpClient::fetch(RequestOptions request) {
    // One manager per client unless the owner shares one; made on first use
    // so that a client that never sends costs nothing.
    if (!network_) network_ = std::make_shared<QNetworkAccessManager>();
    // runCall takes everything by value, so a running call keeps its own copy of the options and
    // the interceptor list and does not refer back to this client.
    return runCall(merged(options_, std::move(request)), interceptors_,
                   Environment{scheduler_, schedulerAlive_, network_});
}

}  // namespace http
