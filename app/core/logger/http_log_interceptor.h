#pragma once
// What the HTTP client tells the logger about each exchange. The client calls
// onRequest before a request goes out, then onResponse or onError, after
// passing the exchange on to its next interceptor; the hooks never throw and
// never change the exchange.
//
// Lines: "[GET] <address>" then "Data: ..." (request); the same first line,
// "Status: 200", "Message: ..." and "Data: ..." (response); plus "Headers: ..."
// of the response on failures, from an allow-list only (kLoggedResponseHeaders).
// Request headers are never logged; bodies are logged as JSON indented by two
// spaces with credentials masked, cut at kMaxLoggedBodyBytes.
//
// Whatever the server sends, a record stays bounded: bodies are written
// without recursion, containers deeper than kMaxLoggedBodyDepth become a
// placeholder, and the written form stops at the size limit (the rest is only
// counted).
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

class Logger;

// The most bytes of a body's logged form; the rest is left out with a note
// "... [123456 bytes more]".
inline constexpr std::size_t kMaxLoggedBodyBytes = 8 * 1024;
// Containers nested deeper than this are logged as the text "[nested deeper
// than 32 levels]".
inline constexpr std::size_t kMaxLoggedBodyDepth = 32;
// The response headers a failure line shows (names in lower case); every
// other header is left out, whatever it carries.
inline constexpr std::array<std::string_view, 6> kLoggedResponseHeaders = {
    "content-type", "content-length", "content-encoding", "date", "retry-after", "x-request-id"};
// The most bytes of a header value or status message in a line.
inline constexpr std::size_t kMaxLoggedHeaderBytes = 256;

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

// The logged form of a body: the JSON indented by two spaces with the value
// of every key that isLogSecretName calls a credential masked (and, for the
// instant-messaging token call, the token text in "data"); a text that is not
// JSON as a JSON string; none when it is not UTF-8. Cut at
// kMaxLoggedBodyBytes, deeper containers than kMaxLoggedBodyDepth replaced.
// The logger masks the whole line once more (redactLogSecrets), which also
// reaches JSON carried inside a string value.
std::optional<std::string> httpLogBodyText(const std::string& url, const std::optional<std::string>& body);

}  // namespace app
