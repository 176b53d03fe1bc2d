#pragma once
// What both API clients stand on: one HTTP client each, JSON answers, 10 s
// connect, send and receive limits, and the interceptor chain
// HTTP log -> identity header -> server clock.
#include <memory>
#include <string>
#include <type_traits>

#include "async/async.h"
#include "core/libraries/server_clock/server_clock.h"
#include "feature/apis/api_json.h"
#include "feature/apis/tavrin_api_readers.h"
#include "feature/apis/xua_interceptor.h"
#include "http/http_client.h"

class QNetworkAccessManager;

namespace app {

class Logger;

// The window's services an API client uses. Clients are cheap: make one per
// operation or per session, and drop it whenever; calls in flight keep what
// they use.
struct ApiServices {
    async::Scheduler* scheduler = nullptr;           // required: the window's scheduler
    std::weak_ptr<void> alive;                       // expires with the window (async::Context::alive())
    std::shared_ptr<QNetworkAccessManager> network;  // the window's manager; null: one per client
    std::shared_ptr<ServerClock> serverClock;        // required: the window's shared clock
    std::shared_ptr<http::Interceptor> httpLog;      // first in the chain; null: none
    Logger* logger = nullptr;                        // warnings about dropped list elements
    VersionLookup appVersion;                        // null: the compiled-in version
    std::string baseUrl;                             // empty: the compiled-in API base address
};

class BasePublicApi {
public:
    explicit BasePublicApi(const ApiServices& services);
    virtual ~BasePublicApi();
    BasePublicApi(const BasePublicApi&) = delete;
    BasePublicApi& operator=(const BasePublicApi&) = delete;

    http::HttpClient& apiClient() { return *apiClient_; }

protected:
    // Logs through the window's logger while the window lives.
    ReadWarning warning() const;

    ApiServices services_;
    std::unique_ptr<http::HttpClient> apiClient_;
};

class BaseApi : public BasePublicApi {
public:
    BaseApi(std::string token, const ApiServices& services);
    const std::string& token() const { return token_; }

private:
    std::string token_;
};

// The API base address the services name.
std::string apiBaseUrl(const ApiServices& services);

using async::stillAlive;

// Awaits the call and reads the envelope's data with read. Works on values
// only, so the client may be gone by the time the answer comes.
template <typename Read>
auto readEnvelopeData(QCoro::Task<http::Response> call, Read read)
    -> QCoro::Task<std::invoke_result_t<Read&, const json::Value&>> {
    http::Response response = co_await std::move(call);
    const TavrinApiResponseDataWrapper envelope = readEnvelope(std::move(response.data));
    co_return read(envelope.data);
}

}  // namespace app
