/*
 * Sends a permission name to the host and checks the type of the reply before handing it on. The
 * two text queries share one coroutine, while opening the settings has its own because it expects
 * a boolean and tolerates null.
 */
#include "feature/plugins/tavrin_permission.h"

#include <stdexcept>

#include "embedder/channel.h"

namespace app {
namespace {

// The reply as it may appear in an error: bounded, whatever the host sent.
std::string describeReply(const embedder::Value& reply) {
    return reply.dump().substr(0, 200);
}

}  // namespace

QCoro::Task<std::string> TavrinPermission::status(std::string name) {
    return textReply("status", std::move(name));
}

QCoro::Task<std::string> TavrinPermission::request(std::string name) {
    return textReply("request", std::move(name));
}

// Both strings are taken by value, so the coroutine's frame owns them across the wait. The method
// name is not moved into the call because the error text still needs it.
QCoro::Task<std::string> TavrinPermission::textReply(std::string method, std::string name) {
    const embedder::MethodChannel channel(*messenger_, kChannel);
    auto pending = channel.invokeMethod(method, embedder::Value(std::move(name)));
    const embedder::Value reply = co_await std::move(pending);
    if (!reply.is_string())
        throw std::runtime_error(std::string(kChannel) + "." + method + ": unexpected reply " + describeReply(reply));
    co_return reply.get<std::string>();
}

QCoro::Task<bool> TavrinPermission::openSettings(std::string name) {
    const embedder::MethodChannel channel(*messenger_, kChannel);
    auto pending = channel.invokeMethod("openSettings", embedder::Value(std::move(name)));
    const embedder::Value reply = co_await std::move(pending);
    // Null has to be tested first, since it is not a boolean and would otherwise throw below.
    if (reply.is_null()) co_return false;
    if (!reply.is_boolean())
        throw std::runtime_error(std::string(kChannel) + ".openSettings: unexpected reply " + describeReply(reply));
    co_return reply.get<bool>();
}

}  // namespace app
