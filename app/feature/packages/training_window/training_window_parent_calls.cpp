/*
 * Relays requests from the training window to the main window and turns the replies into results
 * or page-ready errors. The three audio relays build an argument map and pass through
 * requestTrainingWindowAudio, which judges the reply, so they only read fields from data that
 * already succeeded. The user id and log-upload forwards call the client directly, because they
 * log and report failure differently: one rethrows, the other answers false. Nothing is kept
 * between calls.
 */
#include "feature/packages/training_window/training_window_parent_calls.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "embedder/window.h"
#include "feature/packages/training_window/training_window_methods.h"
#include "feature/utils/inter_window_calls.h"
#include "json/strict.h"

namespace app {

namespace m = training_window_methods;
using embedder::Value;

namespace {

// A reply whose success field is absent counts as a failure, so a caller never takes silence for
// consent.
bool succeeded(const Value& reply) { return json::Reader(reply).ifBool("success").value_or(false); }

std::optional<std::string> errorText(const Value& reply) { return json::Reader(reply).ifString("error"); }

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
    // A call that did not arrive is reported to the page without a log line; the failures below
    // are logged first.
    if (failure && callDidNotArrive(failure)) throw TavrinSdkException(failed);
    // A null reply becomes an exception here so that it shares the logging and the generic text of
    // a failed call.
    if (!failure && reply.is_null())
        failure = std::make_exception_ptr(std::runtime_error("Main window did not respond to audio " + op + "."));
    if (failure) {
        parent.logger->warning(method + " failed", failure);
        throw TavrinSdkException(failed);
    }
    if (succeeded(reply)) {
        const Value* data = json::Reader(reply).ifObject("data");
        co_return data ? *data : Value::object();
    }
    // The main window answered and refused: its own error text goes to the page, and nothing is
    // logged on this side.
    throw TavrinSdkException(errorText(reply).value_or(failed));
}

QCoro::Task<TavrinSdk::PlayAudioResult> relayAudioPlay(TrainingWindowParent parent, std::string url, double volume,
                                                       double playbackRate) {
    auto request = requestTrainingWindowAudio(
        parent, "play", Value{{"url", std::move(url)}, {"volume", volume}, {"playbackRate", playbackRate}});
    const Value data = co_await std::move(request);
    // Defaults for fields the reply lacks: data of {"id": 7} gives duration 2 and id 7, and an
    // empty map gives 2 and 0.
    TavrinSdk::PlayAudioResult result{2, 0};
    const json::Reader fields(data);
    result.duration = fields.ifNumber("duration").value_or(result.duration);
    result.id = fields.ifInt("id").value_or(result.id);
    co_return result;
}

// The reply's data is dropped, but awaiting the request still lets its failure reach the caller.
QCoro::Task<void> relayAudioStop(TrainingWindowParent parent, std::int64_t id) {
    auto request = requestTrainingWindowAudio(parent, "stop", Value{{"id", id}});
    co_await std::move(request);
}

QCoro::Task<std::int64_t> relayAudioPrecache(TrainingWindowParent parent, std::vector<std::string> urls) {
    auto request = requestTrainingWindowAudio(parent, "precache", Value{{"urls", std::move(urls)}});
    const Value data = co_await std::move(request);
    co_return json::Reader(data).ifInt("cached").value_or(0);
}

QCoro::Task<void> forwardReportedUserId(TrainingWindowParent parent, std::string userId) {
    std::exception_ptr failure;
    try {
        auto call = parent.client->invokeMethod(parent.windowId, m::kReportUserId, Value{{"userId", std::move(userId)}});
        const Value reply = co_await std::move(call);
        // Thrown inside the try on purpose, so that a refusal takes the same path as a failed
        // call: caught, logged below and rethrown.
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
        // A refusal answers false without a log line; only an exception is logged.
        co_return succeeded(reply);
    } catch (...) {
        parent.logger->error("Failed to forward the log upload request to the main window.", std::current_exception());
    }
    co_return false;
}

}  // namespace app
