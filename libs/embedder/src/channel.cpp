#include "embedder/channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

#include "async/async.h"

namespace embedder {
namespace {

std::string describePlatformError(const std::string& code, const std::optional<std::string>& message) {
    std::string s = "PlatformException(" + code;
    if (message) s += ", " + *message;
    return s + ")";
}

// Resumes the awaiting coroutine from the event loop, never inline, and only
// while the context it waits in is open.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        QObject* loop = QCoreApplication::instance();
        if (!loop) throw std::logic_error("BinaryMessenger: no application event loop to deliver on");
        QMetaObject::invokeMethod(loop, [resume = async::Resumption(h)] { resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// An error reply that can always be encoded, whatever the details hold.
QByteArray safeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                             const Value& details) {
    try {
        return encodeErrorEnvelope(code, message, details);
    } catch (const CodecError& e) {
        return encodeErrorEnvelope(code, (message ? *message + " " : std::string()) + "(details dropped: " +
                                             e.what() + ")",
                                   nullptr);
    }
}

// Runs a method handler for one raw message and turns every outcome into a
// reply; nothing escapes to the messenger. The handler is taken by value so it
// lives in this frame for as long as its own coroutine may need it.
QCoro::Task<BinaryMessenger::Reply> dispatchMethodCall(MethodHandler handler, std::string channelFailureCode,
                                                       QByteArray message) {
    MethodCall call;
    try {
        call = decodeMethodCall(message);
    } catch (const CodecError& e) {
        co_return safeErrorEnvelope(channelFailureCode, "the call cannot be decoded: " + std::string(e.what()),
                                    nullptr);
    }
    Value result;
    try {
        result = co_await handler(std::move(call));
    } catch (const PlatformException& e) {
        co_return safeErrorEnvelope(e.code(), e.message(), e.details());
    } catch (const NotImplemented&) {
        co_return std::nullopt;
    } catch (const std::exception& e) {
        co_return safeErrorEnvelope("error", std::string(e.what()), nullptr);
    } catch (...) {
        co_return safeErrorEnvelope(channelFailureCode, std::string("unknown error"), nullptr);
    }
    try {
        co_return encodeSuccessEnvelope(result);
    } catch (const CodecError& e) {
        co_return safeErrorEnvelope(channelFailureCode, "the result cannot be encoded: " + std::string(e.what()),
                                    nullptr);
    }
}

}  // namespace

PlatformException::PlatformException(std::string code, std::optional<std::string> message, Value details)
    : std::runtime_error(describePlatformError(code, message)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingPluginException::MissingPluginException(const std::string& channel, const std::string& method)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel) {}

struct BinaryMessenger::Impl {
    struct Entry {
        Handler handler;
        // The context of the code that registered the handler: the handler
        // runs there, and a call in flight ends when it ends.
        async::ContextRef owner;
    };
    std::map<std::string, Entry> handlers;
};

BinaryMessenger::BinaryMessenger() : d_(std::make_shared<Impl>()) {}

BinaryMessenger::~BinaryMessenger() {
    // Messages still queued find no handler: their senders get the no-handler reply.
    d_->handlers.clear();
}

void BinaryMessenger::setHandler(const std::string& channel, Handler handler) {
    if (handler)
        d_->handlers[channel] = Impl::Entry{std::move(handler), async::ContextRef::current()};
    else
        d_->handlers.erase(channel);
}

bool BinaryMessenger::hasHandler(const std::string& channel) const {
    return d_->handlers.count(channel) != 0;
}

QCoro::Task<BinaryMessenger::Reply> BinaryMessenger::send(std::string channel, QByteArray message) {
    // Only the shared state is used after the first suspension: the messenger
    // itself may be gone by then.
    std::shared_ptr<Impl> d = d_;
    co_await NextTurn{};
    auto it = d->handlers.find(channel);
    if (it == d->handlers.end() || !it->second.owner.usable()) co_return std::nullopt;
    // Copied: the handler may replace itself while it runs.
    Impl::Entry entry = it->second;
    auto reply = async::callIn<Reply>(entry.owner, [handler = std::move(entry.handler), message]() mutable {
        return handler(std::move(message));
    });
    try {
        co_return co_await std::move(reply);
    } catch (const async::ContextClosedError&) {
        // The handler's window closed before answering: as if it had none.
        co_return std::nullopt;
    }
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

QCoro::Task<Value> MethodChannel::invokeMethod(std::string method, Value arguments) const {
    // Copied before the first suspension: the channel object may be a temporary.
    const std::string channel = name_;
    auto pending = messenger_->send(channel, encodeMethodCall(MethodCall{method, std::move(arguments)}));
    const BinaryMessenger::Reply reply = co_await std::move(pending);
    if (!reply || reply->isEmpty()) throw MissingPluginException(channel, method);
    co_return decodeEnvelope(*reply);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler, std::string channelFailureCode) const {
    if (!handler) {
        messenger_->setHandler(name_, nullptr);
        return;
    }
    messenger_->setHandler(name_, [handler = std::move(handler), code = std::move(channelFailureCode)](QByteArray message) {
        return dispatchMethodCall(handler, code, std::move(message));
    });
}

}  // namespace embedder
