#pragma once
// The identity header "x-ua" that every API request carries:
// "ct=8&v=" + version name + "&channel=" + distribution channel code.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace app {

// Reads the application's version name (the marketing version, without the
// build number). Asynchronous, as the platform's application-information
// service is.
using VersionLookup = std::function<QCoro::Task<std::string>()>;

// The compiled-in version name.
QCoro::Task<std::string> compiledInVersion();

// The identity value; a null lookup reads the compiled-in version, the
// channel comes from the compiled-in channel setting unless one is given.
QCoro::Task<std::string> getXua(VersionLookup lookup = {}, std::optional<std::string> channelSetting = std::nullopt);

// Sets "x-ua" on every request, replacing any value there. The value is
// looked up at the first request through this instance and kept.
class XuaInterceptor : public http::Interceptor {
public:
    explicit XuaInterceptor(VersionLookup lookup = {}) : lookup_(std::move(lookup)) {}
    const std::optional<std::string>& xUa() const { return xUa_; }

    QCoro::Task<void> onRequest(http::RequestOptions& request) override;

private:
    VersionLookup lookup_;
    std::optional<std::string> xUa_;
};

}  // namespace app
