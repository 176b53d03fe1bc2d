#pragma once
// Puts the logger's HTTP log interceptor at the head of an API client's chain.
#include <memory>

#include "core/logger/http_log_interceptor.h"
#include "http/http_client.h"

namespace app {

// What the HTTP client shows the log: method, full address, the body as
// sent; status, message, headers and body of an answer; the error's text
// and answer. Request headers are never shown. Once windowAlive expires
// (the logger is gone) late answers are not logged.
std::shared_ptr<http::Interceptor> adaptHttpLog(std::shared_ptr<HttpLogInterceptor> log,
                                                std::weak_ptr<void> windowAlive = {});

}  // namespace app
