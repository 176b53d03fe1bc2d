#pragma once
// What the HTTP client tells the logger about each exchange. The client calls
// onRequest before a request goes out, then onResponse or onError, after
// passing the exchange on to its next interceptor; the hooks never throw and
// never change the exchange.
//
// Lines: "[GET] <address>" then "Data: ..." (request); the same first line,
// "Status: 200", "Message: ..." and "Data: ..." (response); plus "Headers: ..."
// of the response on failures. Request headers are never logged; bodies are
// logged as JSON indented by two spaces with credentials masked.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

class Logger;

struct HttpLogRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;     // the full address with its query
    std::optional<std::string> body;  // the body as sent (JSON text or other text)
};

struct HttpLogResponse {
    int status = 0;
    std::string statusMessage;  // empty: none
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpLogError {
    std::string message;  // empty: none
    std::optional<HttpLogResponse> response;
};

class HttpLogInterceptor {
public:
    virtual ~HttpLogInterceptor() = default;
    virtual void onRequest(const HttpLogRequest& request) = 0;
    virtual void onResponse(const HttpLogRequest& request, const HttpLogResponse& response) = 0;
    virtual void onError(const HttpLogRequest& request, const HttpLogError& error) = 0;
};

// Logs through logger (titles "http-request", "http-response" at debug level,
// "http-error" at error level; stored and printed, never sent). The logger
// must outlive the interceptor.
std::shared_ptr<HttpLogInterceptor> createHttpLogInterceptor(Logger& logger);

// The logged form of a body: the JSON indented by two spaces with the values
// of userSig, privateMapKey, uploadUrl and any token masked (and, for the
// instant-messaging token call, the token text in "data"); a text that is not
// JSON as a JSON string; none when it cannot be written as JSON.
std::optional<std::string> httpLogBodyText(const std::string& url, const std::optional<std::string>& body);

}  // namespace app
