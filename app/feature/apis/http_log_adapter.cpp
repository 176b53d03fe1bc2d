/*
 * Lets a log interceptor with its own record types listen on the HTTP client's chain: each
 * callback copies the request, answer or error into the log's records and hands them over. The
 * exchange itself is not changed, and the callbacks finish without waiting for anything.
 */
#include "feature/apis/http_log_adapter.h"

#include "feature/apis/base_api.h"

namespace app {

namespace {

HttpLogRequest toLog(const http::RequestOptions& request) {
    HttpLogRequest out;
    out.method = request.method;
    out.url = request.url().toString(QUrl::FullyEncoded).toStdString();
    const QByteArray body = request.bodyBytes();
    // An empty body leaves the record's body at its default.
    if (!body.isEmpty()) out.body = body.toStdString();
    return out;
}

HttpLogResponse toLog(const http::Response& response) {
    HttpLogResponse out;
    out.status = response.status;
    out.statusMessage = response.statusMessage;
    if (!response.body.isEmpty()) out.body = response.body.toStdString();
    out.headers = response.headers.entries();
    return out;
}

class HttpLogAdapter final : public http::Interceptor {
public:
    HttpLogAdapter(std::shared_ptr<HttpLogInterceptor> log, std::weak_ptr<void> alive)
        : log_(std::move(log)), alive_(std::move(alive)) {}

    QCoro::Task<void> onRequest(http::RequestOptions& request) override {
        if (stillAlive(alive_)) log_->onRequest(toLog(request));
        co_return;
    }

    QCoro::Task<void> onResponse(http::Response& response) override {
        // Without its request an answer cannot be logged, as the log takes both.
        if (response.request && stillAlive(alive_)) log_->onResponse(toLog(*response.request), toLog(response));
        co_return;
    }

    QCoro::Task<void> onError(http::HttpError& error) override {
        if (!error.request() || !stillAlive(alive_)) co_return;
        HttpLogError out;
        out.message = error.what();
        // A failure before any answer, such as a refused connection, is logged without a response.
        if (error.response()) out.response = toLog(*error.response());
        log_->onError(toLog(*error.request()), out);
    }

private:
    std::shared_ptr<HttpLogInterceptor> log_;
    std::weak_ptr<void> alive_;
};

}  // namespace

std::shared_ptr<http::Interceptor> adaptHttpLog(std::shared_ptr<HttpLogInterceptor> log,
                                                std::weak_ptr<void> windowAlive) {
    // Null stays null, which BasePublicApi takes as no log to add.
    if (!log) return nullptr;
    return std::make_shared<HttpLogAdapter>(std::move(log), std::move(windowAlive));
}

}  // namespace app
