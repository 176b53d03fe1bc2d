/*
 * Turns each call into one message on the host's channel and awaits the answer. A read accepts
 * null or an integer, a write ignores the reply's value, and errors pass to the caller because
 * nothing is caught.
 */
#include "feature/plugins/tavrin_device_manager.h"

#include <stdexcept>

#include "embedder/channel.h"

namespace app {

QCoro::Task<std::optional<std::int64_t>> TavrinDeviceManager::getSpeakerVolume(std::string deviceId) {
    const embedder::MethodChannel channel(*messenger_, kChannel);
    embedder::Value arguments = embedder::Value::object();
    arguments["deviceId"] = deviceId;
    const embedder::Value reply = co_await channel.invokeMethod("getSpeakerVolume", std::move(arguments));
    if (reply.is_null()) co_return std::nullopt;
    // A fractional number such as 50.5 is refused too. The dump is cut to 200 bytes so a large
    // reply cannot swell the error text.
    if (!reply.is_number_integer())
        throw std::runtime_error("tavrin_device_manager.getSpeakerVolume: unexpected reply " + reply.dump().substr(0, 200));
    co_return reply.get<std::int64_t>();
}

QCoro::Task<void> TavrinDeviceManager::setSpeakerVolume(std::string deviceId, std::int64_t volume) {
    const embedder::MethodChannel channel(*messenger_, kChannel);
    embedder::Value arguments = embedder::Value::object();
    arguments["deviceId"] = deviceId;
    arguments["volume"] = volume;
    co_await channel.invokeMethod("setSpeakerVolume", std::move(arguments));
}

}  // namespace app
