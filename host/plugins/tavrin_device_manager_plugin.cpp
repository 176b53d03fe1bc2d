/*
 * Translates calls on the device-manager channel into SpeakerVolumeService requests and their
 * outcomes into replies. handleCall picks the method, and the chosen coroutine checks the
 * arguments, awaits the service and wraps the result. Bad arguments are reported before the
 * service is touched. A TavrinDeviceManagerError becomes a platform error whose code tells a
 * failed read from a failed write.
 */
#include "plugins/tavrin_device_manager_plugin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "json/strict.h"

namespace host {
namespace {

constexpr char kInvalidArguments[] = "invalid_arguments";
constexpr char kGetFailed[] = "get_speaker_volume_failed";
constexpr char kSetFailed[] = "set_speaker_volume_failed";

// The string deviceId of a map of arguments.
std::optional<std::string> deviceIdOf(const embedder::Value& arguments) {
    return json::Reader(arguments).ifString("deviceId");
}

// The integer volume of a map of arguments (a real or a bool is not one).
std::optional<std::int64_t> volumeOf(const embedder::Value& arguments) {
    return json::Reader(arguments).ifInt("volume");
}

// arguments is taken by value so that it lives in this coroutine's frame and not in the caller's.
QCoro::Task<embedder::Value> getSpeakerVolume(SpeakerVolumeService* volumes, embedder::Value arguments) {
    std::optional<std::string> deviceId = deviceIdOf(arguments);
    if (!deviceId) throw embedder::PlatformException(kInvalidArguments, std::string("deviceId (String) is required."));
    std::optional<int> volume;
    try {
        auto pending = volumes->getSpeakerVolume(std::move(*deviceId));
        volume = co_await std::move(pending);
    } catch (const TavrinDeviceManagerError& e) {
        // Only the service's own error type is translated, its text passed on as the message;
        // other exceptions leave this coroutine unchanged.
        throw embedder::PlatformException(kGetFailed, std::string(e.what()));
    }
    // Null means that no volume could be read; a silent device answers 0.
    if (!volume) co_return embedder::Value(nullptr);
    co_return embedder::Value(*volume);
}

QCoro::Task<embedder::Value> setSpeakerVolume(SpeakerVolumeService* volumes, embedder::Value arguments) {
    std::optional<std::string> deviceId = deviceIdOf(arguments);
    const std::optional<std::int64_t> volume = volumeOf(arguments);
    // Both arguments are checked together, so a half-valid call changes nothing. The range is not
    // checked here: a volume of 150 is accepted and the service sets 100.
    if (!deviceId || !volume)
        throw embedder::PlatformException(kInvalidArguments,
                                          std::string("deviceId (String) and volume (int) are required."));
    try {
        auto pending = volumes->setSpeakerVolume(std::move(*deviceId), *volume);
        co_await std::move(pending);
    } catch (const TavrinDeviceManagerError& e) {
        throw embedder::PlatformException(kSetFailed, std::string(e.what()));
    }
    co_return embedder::Value(nullptr);
}

QCoro::Task<embedder::Value> handleCall(SpeakerVolumeService* volumes, embedder::MethodCall call) {
    // Method names match exactly, case included.
    if (call.method == "getSpeakerVolume") {
        auto reply = getSpeakerVolume(volumes, std::move(call.arguments));
        co_return co_await std::move(reply);
    }
    if (call.method == "setSpeakerVolume") {
        auto reply = setSpeakerVolume(volumes, std::move(call.arguments));
        co_return co_await std::move(reply);
    }
    throw embedder::NotImplemented{};
}

}  // namespace

void registerTavrinDeviceManagerPlugin(embedder::BinaryMessenger& messenger, SpeakerVolumeService& volumes) {
    embedder::MethodChannel(messenger, kDeviceManagerChannel)
        .setMethodCallHandler([volumes = &volumes](embedder::MethodCall call) {
            // The handler only starts handleCall, a free function that gets its own copy of the
            // pointer and the call. Once suspended, it needs nothing from the lambda's captures.
            return handleCall(volumes, std::move(call));
        });
}

}  // namespace host
