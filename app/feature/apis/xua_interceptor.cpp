/*
 * Builds the identity string from a version name and a channel code, and puts it on requests from
 * a copy kept per interceptor.
 */
#include "feature/apis/xua_interceptor.h"

#include "feature/apis/channel.h"
#include "velmora/build_config.h"

namespace app {

QCoro::Task<std::string> compiledInVersion() { co_return std::string(velmora::build::kAppVersion); }

QCoro::Task<std::string> getXua(VersionLookup lookup, std::optional<std::string> channelSetting) {
    std::string version;
    if (lookup) {
        version = co_await lookup();
    } else {
        version = co_await compiledInVersion();
    }
    // A given setting wins even when it is an empty string.
    const Channel channel =
        Channel::fromConfig(channelSetting ? *channelSetting : std::string(velmora::build::kDistributionChannel));
    co_return "ct=8&v=" + version + "&channel=" + std::to_string(channel.code());
}

QCoro::Task<void> XuaInterceptor::onRequest(http::RequestOptions& request) {
    // A lookup that throws leaves xUa_ empty, so the next request tries again.
    if (!xUa_) xUa_ = co_await getXua(lookup_);
    request.headers.set("x-ua", *xUa_);
}

}  // namespace app
