#include "feature/apis/tavrin_public_api.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr async::Micros kServerTimeLimit = 2s;

// Completes with the call, or fails after limit while the call goes on.
// Unlike async::withTimeout it stops touching the scheduler once the
// window is gone, since the call may outlive the window.
QCoro::Task<void> boundWithoutCancelling(QCoro::Task<http::Response> call, async::Scheduler* scheduler,
                                         std::weak_ptr<void> alive, async::Micros limit) {
    async::Completer<void> result;
    const async::TimerId timer = scheduler->callAfter(limit, [result, limit]() mutable {
        if (!result.isCompleted()) result.completeError(std::make_exception_ptr(async::TimeoutError(limit)));
    });
    [](QCoro::Task<http::Response> call, async::Completer<void> result, async::Scheduler* scheduler,
       std::weak_ptr<void> alive, async::TimerId timer) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            co_await std::move(call);
        } catch (...) {
            error = std::current_exception();
        }
        if (result.isCompleted()) co_return;
        if (stillAlive(alive)) scheduler->cancel(timer);
        if (error) {
            result.completeError(error);
        } else {
            result.complete();
        }
    }(std::move(call), result, scheduler, std::move(alive), timer);
    co_await result.future();
}

}  // namespace

TavrinPublicApi::TavrinPublicApi(const ApiServices& services) : BasePublicApi(services) {
    apiClient_->options().baseUrl = apiBaseUrl(services_);
    apiClient_->interceptors().push_back(std::make_shared<XuaInterceptor>(services_.appVersion));
    apiClient_->interceptors().push_back(std::make_shared<ServerClockHttpInterceptor>(services_.serverClock));
}

QCoro::Task<TavrinPublicApiRequestAppLogFilesUploadUrlResponseData> TavrinPublicApi::requestAppLogFilesUploadUrl(
    TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body, std::optional<http::CancelToken> cancelToken) {
    http::RequestOptions r;
    r.method = "POST";
    r.path = "/customer/app-log-files/upload-url";
    r.body = body.toJson();
    r.cancelToken = std::move(cancelToken);
    return readEnvelopeData(apiClient_->fetch(std::move(r)), readUploadUrl);
}

QCoro::Task<TavrinPublicApiGetGlobalConfigurationResponseData> TavrinPublicApi::getGlobalConfiguration() {
    http::RequestOptions r;
    r.path = "/customer/global/configuration";
    return readEnvelopeData(apiClient_->fetch(std::move(r)), readGlobalConfiguration);
}

QCoro::Task<void> TavrinPublicApi::requestServerTime() {
    http::RequestOptions r;
    r.method = "OPTIONS";
    r.path = "/";
    r.receiveTimeout = kServerTimeLimit;
    r.validateStatus = [](int) { return true; };
    r.responseType = http::ResponseType::bytes;  // the body is ignored
    return boundWithoutCancelling(apiClient_->fetch(std::move(r)), services_.scheduler, services_.alive,
                                  kServerTimeLimit);
}

}  // namespace app
