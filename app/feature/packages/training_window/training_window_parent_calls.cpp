#include "feature/packages/training_window/training_window_parent_calls.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "embedder/window.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/utils/inter_window_calls.h"

namespace app {

namespace m = training_window_methods;
using embedder::Value;

namespace {

bool succeeded(const Value& reply) {
    if (!reply.is_object()) return false;
    const auto it = reply.find("success");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> errorText(const Value& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("error");
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

QCoro::Task<Value> requestTrainingWindowAudio(TrainingWindowParent parent, std::string op, Value argument) {
    const std::string method = "training_window.audio_" + op;
    const std::string failed = "Failed to request audio " + op + " from the main window.";
    Value reply;
    std::exception_ptr failure;
    try {
        auto call = parent.client->invokeMethod(parent.windowId, method, std::move(argument));
        reply = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && callDidNotArrive(failure)) throw TavrinSdkException(failed);
    if (!failure && reply.is_null())
        failure = std::make_exception_ptr(std::runtime_error("Main window did not respond to audio " + op + "."));
    if (failure) {
        parent.logger->warning(method + " failed", failure);
        throw TavrinSdkException(failed);
    }
    if (succeeded(reply)) {
        const auto data = reply.find("data");
        co_return data != reply.end() && data->is_object() ? *data : Value::object();
    }
    throw TavrinSdkException(errorText(reply).value_or(failed));
}

QCoro::Task<TavrinSdk::PlayAudioResult> relayAudioPlay(TrainingWindowParent parent, std::string url, double volume,
                                                       double playbackRate) {
    auto request = requestTrainingWindowAudio(
        parent, "play", Value{{"url", std::move(url)}, {"volume", volume}, {"playbackRate", playbackRate}});
    const Value data = co_await std::move(request);
    TavrinSdk::PlayAudioResult result{2, 0};
    if (const auto d = data.find("duration"); d != data.end() && d->is_number()) result.duration = d->get<double>();
    if (const auto id = data.find("id"); id != data.end() && id->is_number_integer())
        result.id = id->get<std::int64_t>();
    co_return result;
}

QCoro::Task<void> relayAudioStop(TrainingWindowParent parent, std::int64_t id) {
    auto request = requestTrainingWindowAudio(parent, "stop", Value{{"id", id}});
    co_await std::move(request);
}

QCoro::Task<std::int64_t> relayAudioPrecache(TrainingWindowParent parent, std::vector<std::string> urls) {
    auto request = requestTrainingWindowAudio(parent, "precache", Value{{"urls", std::move(urls)}});
    const Value data = co_await std::move(request);
    if (const auto c = data.find("cached"); c != data.end() && c->is_number_integer()) co_return c->get<std::int64_t>();
    co_return 0;
}

QCoro::Task<void> forwardReportedUserId(TrainingWindowParent parent, std::string userId) {
    std::exception_ptr failure;
    try {
        auto call = parent.client->invokeMethod(parent.windowId, m::kReportUserId, Value{{"userId", std::move(userId)}});
        const Value reply = co_await std::move(call);
        if (!succeeded(reply)) throw TavrinSdkException(errorText(reply).value_or("Failed to report userId."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    parent.logger->error("Failed to forward the reported userId to the main window.", failure);
    std::rethrow_exception(failure);
}

QCoro::Task<bool> forwardUploadLogRequest(TrainingWindowParent parent, std::string userId) {
    try {
        auto call =
            parent.client->invokeMethod(parent.windowId, m::kRequestUploadLog, Value{{"userId", std::move(userId)}});
        const Value reply = co_await std::move(call);
        co_return succeeded(reply);
    } catch (...) {
        parent.logger->error("Failed to forward the log upload request to the main window.", std::current_exception());
    }
    co_return false;
}

}  // namespace app
