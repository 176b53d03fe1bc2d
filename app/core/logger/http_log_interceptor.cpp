#include "http_log_interceptor.h"

#include <QUrl>

#include <cctype>

#include <nlohmann/json.hpp>

#include "core/logger/log_line.h"
#include "core/logger/logger.h"

namespace app {

namespace {

using nlohmann::ordered_json;

// The path of the call that answers with the instant-messaging token as its data.
constexpr std::string_view kImTokenPath = "/customer/im/generate-token";

bool isSecretKey(const std::string& key) {
    if (key == "userSig" || key == "privateMapKey" || key == "uploadUrl") return true;
    // token, imToken, accessToken, ...
    if (key.size() < 5) return false;
    std::string tail = key.substr(key.size() - 5);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == "token";
}

void maskSecrets(ordered_json& value) {
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            if (isSecretKey(key) && !item.is_null())
                item = std::string(kLogSecretMask);
            else
                maskSecrets(item);
        }
    } else if (value.is_array()) {
        for (auto& item : value) maskSecrets(item);
    }
}

// Response headers that carry credentials.
bool isSecretHeader(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name == "authorization" || name == "proxy-authorization" || name == "cookie" || name == "set-cookie";
}

bool isImTokenCall(const std::string& url) {
    const QString path = QUrl(QString::fromStdString(url)).path();
    return path.endsWith(QString::fromUtf8(kImTokenPath.data(), qsizetype(kImTokenPath.size())));
}

std::string firstLine(const HttpLogRequest& request) {
    std::string url = request.url;
    redactLogSecrets(url);
    return "[" + request.method + "] " + url;
}

void appendData(std::string& text, const HttpLogRequest& request, const std::optional<std::string>& body) {
    if (auto data = httpLogBodyText(request.url, body)) {
        text += "\nData: ";
        text += *data;
    }
}

class LoggerHttpInterceptor final : public HttpLogInterceptor {
public:
    explicit LoggerHttpInterceptor(Logger& logger) : logger_(&logger) {}

    void onRequest(const HttpLogRequest& request) override {
        guarded([&] {
            std::string text = firstLine(request);
            appendData(text, request, request.body);
            logger_->logObserved(LogLevel::debug, "http-request", std::move(text));
        });
    }

    void onResponse(const HttpLogRequest& request, const HttpLogResponse& response) override {
        guarded([&] {
            std::string text = firstLine(request);
            text += "\nStatus: " + std::to_string(response.status);
            if (!response.statusMessage.empty()) text += "\nMessage: " + response.statusMessage;
            appendData(text, request, response.body);
            logger_->logObserved(LogLevel::debug, "http-response", std::move(text));
        });
    }

    void onError(const HttpLogRequest& request, const HttpLogError& error) override {
        guarded([&] {
            std::string text = firstLine(request);
            if (error.response) text += "\nStatus: " + std::to_string(error.response->status);
            if (!error.message.empty()) text += "\nMessage: " + error.message;
            if (error.response) {
                appendData(text, request, error.response->body);
                if (!error.response->headers.empty()) {
                    ordered_json headers = ordered_json::object();
                    for (const auto& [name, value] : error.response->headers) {
                        auto& slot = headers[name];
                        if (!slot.is_array()) slot = ordered_json::array();
                        slot.push_back(isSecretHeader(name) ? std::string(kLogSecretMask) : value);
                    }
                    text += "\nHeaders: " + headers.dump(2, ' ', false, ordered_json::error_handler_t::replace);
                }
            }
            logger_->logObserved(LogLevel::error, "http-error", std::move(text));
        });
    }

private:
    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            // Building the record never affects the exchange.
        }
    }

    Logger* logger_;
};

}  // namespace

std::optional<std::string> httpLogBodyText(const std::string& url, const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    ordered_json value = ordered_json::parse(*body, nullptr, false);
    if (value.is_discarded()) {
        value = *body;  // plain text is logged as a JSON string
    } else {
        maskSecrets(value);
        if (isImTokenCall(url) && value.is_object()) {
            auto data = value.find("data");
            if (data != value.end() && data->is_string()) *data = std::string(kLogSecretMask);
        }
    }
    try {
        return value.dump(2);
    } catch (const ordered_json::exception&) {
        return std::nullopt;  // not UTF-8: cannot be written as JSON
    }
}

std::shared_ptr<HttpLogInterceptor> createHttpLogInterceptor(Logger& logger) {
    return std::make_shared<LoggerHttpInterceptor>(logger);
}

}  // namespace app
