/*
 * Builds the HTTP client an API class works with and puts the HTTP log, when there is one, first
 * in its chain. A derived class then adds its base address, headers and further interceptors to
 * the same client, so the order of construction sets the order of the chain.
 */
#include "feature/apis/base_api.h"

#include <QNetworkAccessManager>

#include <stdexcept>

#include "core/logger/logger.h"
#include "velmora/build_config.h"

namespace app {

using namespace std::chrono_literals;

std::string apiBaseUrl(const ApiServices& services) {
    return services.baseUrl.empty() ? std::string(velmora::build::kApiBaseUrl) : services.baseUrl;
}

BasePublicApi::BasePublicApi(const ApiServices& services) : services_(services) {
    // Checked first because the scheduler is dereferenced below.
    if (!services_.scheduler) throw std::invalid_argument("API client needs the window's scheduler");
    if (!services_.serverClock) throw std::invalid_argument("API client needs the window's server clock");
    apiClient_ = std::make_unique<http::HttpClient>(*services_.scheduler, services_.network, services_.alive);
    auto& options = apiClient_->options();
    options.responseType = http::ResponseType::json;
    options.connectTimeout = 10s;
    options.sendTimeout = 10s;
    options.receiveTimeout = 10s;
    if (services_.httpLog) apiClient_->interceptors().push_back(services_.httpLog);
}

BasePublicApi::~BasePublicApi() = default;

ReadWarning BasePublicApi::warning() const {
    Logger* logger = services_.logger;
    // Gives an empty function, so callers test it before calling.
    if (!logger) return {};
    // Captures no this: the sink may outlive the client, and alive tells whether the logger may
    // still be used.
    return [logger, alive = services_.alive](const std::string& message, std::exception_ptr error) {
        if (stillAlive(alive)) logger->warning(message, error);
    };
}

BaseApi::BaseApi(std::string token, const ApiServices& services) : BasePublicApi(services), token_(std::move(token)) {}

}  // namespace app
