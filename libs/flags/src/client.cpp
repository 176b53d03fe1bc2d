#include "flags/client.h"

#include <QUrl>

#include <optional>
#include <utility>

#include "http/http_client.h"
#include "json/strict.h"

namespace flags {

namespace {

// Every features request has limits of its own for each phase: connecting,
// then each wait for answer data. They match the bound of a whole fetch, and
// they also end a call whose scheduler is gone (the HTTP client then falls
// back on the network layer's transfer limit, which it derives from these).
constexpr std::chrono::seconds kConnectTimeout{5};
constexpr std::chrono::seconds kReceiveTimeout{5};

// The longest reason a failure message quotes from the JSON reader.
constexpr std::size_t kMaxReasonLength = 160;

std::string millis(std::chrono::microseconds d) { return std::to_string(d.count() / 1000) + " ms"; }

// The failure of a call in words that name neither the address nor the key.
std::string describe(const http::HttpError& e) {
    if (e.kind() == http::HttpError::Kind::badResponse)
        return "features request failed with status " + std::to_string(e.status());
    return std::string("features request failed: ") + http::kindName(e.kind());
}

// The body as the service sent it, read with the nesting limit for outside
// input (whatever the answer's content type says).
Json readFeatures(const QByteArray& body) {
    Json payload;
    try {
        payload = json::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const json::ReadError& e) {
        std::string reason = e.what();
        if (reason.size() > kMaxReasonLength) reason = reason.substr(0, kMaxReasonLength) + "...";
        throw FetchError("features payload refused: " + reason);
    }
    if (!payload.is_object()) throw FetchError("features payload is not a JSON object");
    auto it = payload.find("features");
    if (it == payload.end() || !it->is_object()) throw FetchError("features payload has no \"features\" object");
    return std::move(*it);
}

template <typename Fn, typename... Args>
void notify(const Fn& fn, Args&&... args) {
    if (!fn) return;
    try {
        fn(std::forward<Args>(args)...);
    } catch (...) {
        // Callbacks must not throw; the client's state stays consistent.
    }
}

}  // namespace

struct Client::State {
    async::Scheduler* scheduler = nullptr;
    std::weak_ptr<void> schedulerAlive;
    ClientOptions options;
    ClientCallbacks callbacks;
    std::unique_ptr<http::HttpClient> http;
    Evaluator evaluator;
    Json features = Json::object();
    std::optional<std::int64_t> answeredAt;  // steady micros of the last answer
    std::optional<std::int64_t> failedAt;    // steady micros of the last failed fetch
    // Concurrent refreshes share one fetch; the next refresh after it makes a
    // new one (nothing is kept: the answer lives in `features`).
    async::SharedResult<void> inFlight{false};
    bool disposed = false;

    bool usable() const { return !disposed && async::stillAlive(schedulerAlive); }
    std::int64_t now() const { return scheduler->clock().steadyMicros(); }
    bool fresh() const { return answeredAt && now() - *answeredAt < options.cacheTtl.count(); }

    std::string featuresPath() const {
        const QByteArray key = QUrl::toPercentEncoding(QString::fromStdString(options.clientKey));
        return http::joinUrl(options.apiHost, "api/features/" + key.toStdString());
    }

    static QCoro::Task<void> fetch(std::shared_ptr<State> s) {
        auto shared = s->inFlight.get([s] { return fetchOnce(s); });
        co_await std::move(shared);
    }

    // Never fails: the outcome goes to the callbacks.
    static QCoro::Task<void> fetchOnce(std::shared_ptr<State> s) {
        http::CancelToken cancel;
        http::RequestOptions request;
        request.method = "GET";
        request.path = s->featuresPath();
        request.responseType = http::ResponseType::bytes;
        request.connectTimeout = kConnectTimeout;
        request.receiveTimeout = kReceiveTimeout;
        request.cancelToken = cancel;
        const auto limit = s->options.fetchTimeout;

        std::exception_ptr error;
        Json features;
        try {
            auto call = async::withTimeout(*s->scheduler, s->http->fetch(std::move(request)), limit);
            http::Response response = co_await std::move(call);
            features = readFeatures(response.body);
        } catch (const async::TimeoutError&) {
            cancel.cancel("features request timed out");
            error = std::make_exception_ptr(FetchError("features request got no answer within " + millis(limit)));
        } catch (const http::HttpError& e) {
            error = std::make_exception_ptr(FetchError(describe(e)));
        } catch (...) {
            error = std::current_exception();
        }

        if (s->usable()) {
            if (!error) {
                s->features = std::move(features);
                s->answeredAt = s->now();
                s->failedAt.reset();
                notify(s->callbacks.onRefresh, true, std::exception_ptr());
            } else {
                s->failedAt = s->now();
                notify(s->callbacks.onInitializationFailure, error);
                notify(s->callbacks.onRefresh, false, error);
            }
        }
        // Forgotten before its waiters resume: a refresh from now on fetches anew.
        s->inFlight.reset();
    }
};

Client::Client(async::Scheduler& scheduler, ClientOptions options, ClientCallbacks callbacks,
               std::shared_ptr<QNetworkAccessManager> network, std::weak_ptr<void> schedulerAlive)
    : s_(std::make_shared<State>()) {
    if (options.apiHost.empty()) throw std::invalid_argument("feature-flag client needs the service's address");
    if (options.clientKey.empty()) throw std::invalid_argument("feature-flag client needs a client key");
    if (!options.attributes.is_object()) throw std::invalid_argument("feature-flag attributes must be a JSON object");
    if (options.cacheTtl.count() <= 0 || options.fetchTimeout.count() <= 0)
        throw std::invalid_argument("feature-flag cache lifetime and fetch time limit must be positive");
    s_->scheduler = &scheduler;
    s_->schedulerAlive = schedulerAlive;
    s_->options = std::move(options);
    s_->callbacks = std::move(callbacks);
    s_->http = std::make_unique<http::HttpClient>(scheduler, std::move(network), std::move(schedulerAlive));
}

Client::~Client() {
    s_->disposed = true;
    s_->callbacks = {};
}

QCoro::Task<void> Client::refresh() {
    auto s = s_;
    if (!s->usable() || s->fresh()) co_return;
    co_await State::fetch(s);
}

FeatureResult Client::feature(std::string_view key) {
    State& s = *s_;
    if (s.usable() && !s.fresh() && !s.inFlight.isPending() &&
        (!s.failedAt || s.now() - *s.failedAt >= s.options.cacheTtl.count())) {
        // Runs on by itself; its outcome reaches the callbacks.
        auto background = State::fetch(s_);
    }
    FeatureResult result = s.evaluator.evalFeature(s.features, key, s.options.attributes);
    if (!s.disposed) notify(s.callbacks.onFeatureUsage, std::string(key), result);
    return result;
}

const Json& Client::attributes() const { return s_->options.attributes; }

void Client::setAttributes(Json attributes) {
    if (!attributes.is_object()) throw std::invalid_argument("feature-flag attributes must be a JSON object");
    s_->options.attributes = std::move(attributes);
}

void Client::clearCache() { s_->answeredAt.reset(); }

bool Client::isFetching() const { return s_->inFlight.isPending(); }

bool Client::isCacheFresh() const { return async::stillAlive(s_->schedulerAlive) && s_->fresh(); }

}  // namespace flags
