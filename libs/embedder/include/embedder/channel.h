#pragma once
// Named method channels over one window's messenger. Delivery is always
// queued: a call never runs its handler inside the caller's stack.
#include <QByteArray>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "embedder/codec.h"

namespace embedder {

// An error reply {code, message, details}.
class PlatformException : public std::runtime_error {
public:
    PlatformException(std::string code, std::optional<std::string> message = std::nullopt,
                      Value details = nullptr);
    const std::string& code() const { return code_; }
    const std::optional<std::string>& message() const { return message_; }
    const Value& details() const { return details_; }

private:
    std::string code_;
    std::optional<std::string> message_;
    Value details_;
};

// The channel has no handler on the other side, or the handler answered
// "not implemented" for the method.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const std::string& channel, const std::string& method);
};

// Thrown by a handler to give the not-implemented reply.
struct NotImplemented {};

// Raw messages, one messenger per window. Handlers are keyed by channel name.
class BinaryMessenger {
public:
    using Reply = std::optional<QByteArray>;  // nullopt: no handler / not implemented
    using Handler = std::function<QCoro::Task<Reply>(QByteArray message)>;

    BinaryMessenger();
    ~BinaryMessenger();
    void setHandler(const std::string& channel, Handler handler);  // empty handler removes
    bool hasHandler(const std::string& channel) const;
    // Delivers message to the channel's handler on a later turn of the event
    // loop and awaits its reply.
    QCoro::Task<Reply> send(std::string channel, QByteArray message);

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};

using MethodHandler = std::function<QCoro::Task<Value>(MethodCall call)>;

class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);
    const std::string& name() const { return name_; }
    // Throws PlatformException for an error reply, MissingPluginException for
    // a missing handler or the not-implemented reply.
    QCoro::Task<Value> invokeMethod(std::string method, Value arguments = nullptr) const;
    // The handler may throw PlatformException (error reply), NotImplemented
    // (not-implemented reply); any other standard exception becomes an error
    // reply with code "error" and the exception's text. What the channel
    // itself cannot carry (a call it cannot decode, a result it cannot encode,
    // a thrown value that is no standard exception) is an error reply with
    // code `channelFailureCode`. An empty handler removes it.
    void setMethodCallHandler(MethodHandler handler, std::string channelFailureCode = "error") const;

private:
    BinaryMessenger* messenger_;
    std::string name_;
};

}  // namespace embedder
