/*
 * Builds the requests that go out without a credential and reads their answers. The constructor
 * readies one client with the base address, the identity header and the clock feed before a
 * request can be made. The two data calls hand their pending fetch and a record reader to
 * readEnvelopeData, while the clock probe runs its fetch under a time limit and drops the answer.
 */
#include "feature/apis/tavrin_public_api.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr async::Micros kServerTimeLimit = 2s;

// Awaits the call and drops its response; a failure, the timeout included, still reaches the
// caller.
QCoro::Task<void> ignoringAnswer(QCoro::Task<http::Response> call) { co_await std::move(call); }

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
    // No method is set here, so the default of RequestOptions applies.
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
    // The limit does not cancel the request: a late answer still corrects
    // the server clock.
    auto call = apiClient_->fetch(std::move(r));
    return ignoringAnswer(async::withTimeout(*services_.scheduler, std::move(call), kServerTimeLimit));
}

}  // namespace app
