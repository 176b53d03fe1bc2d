#pragma once
// The client of the instant-messaging service: one websocket per session. It
// opens and closes the socket, reads incoming text frames into records,
// writes outgoing records, and announces its connection status and the frames
// on two broadcasts. What the frames mean is its owner's business.
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/parts/classroom/im/im_messages.h"

namespace app {

class Logger;

enum class ImConnectionStatus { disconnected, connecting, connected, error };

// "ImConnectionStatus." followed by the name.
std::string toString(ImConnectionStatus status);

// Used in the wrong state: after dispose, or sending without a connection.
class ImStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The socket could not be opened: an unusable origin or a failed handshake.
// The text never holds the token.
class ImConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Im {
public:
    // How long `disconnect` waits for the service to answer the close.
    static constexpr std::chrono::milliseconds kCloseTimeout{1000};

    // origin: the service's websocket origin (the build's IM endpoint), wss://
    // or, for a loopback host only, ws://. Made inside the window's context:
    // socket events are handled there, and an unreadable frame goes to its
    // uncaught-error path.
    Im(std::string origin, Logger& logger);
    ~Im();
    Im(const Im&) = delete;
    Im& operator=(const Im&) = delete;

    ImConnectionStatus status() const { return status_; }
    // A channel is open now (false from the start of a disconnect on).
    bool isOpen() const;
    bool isDisposed() const { return disposed_; }

    // Replaces any channel by a new one for the token and completes once its
    // handshake is done, or raises the failure (after announcing `error` when
    // the channel was still the current one). A call replaced by a later one,
    // or overtaken by dispose, returns without announcing `connected`.
    // Raises ImStateError "Im is already disposed" after dispose.
    QCoro::Task<void> connect(std::string token);
    // Closes the channel and waits until the service has answered the close
    // and the socket has ended, at most kCloseTimeout on the window's
    // scheduler (a socket still open then is aborted); then announces
    // `disconnected`, unless a later connect has begun meanwhile.
    QCoro::Task<void> disconnect();
    // Writes the record as one text frame. Raises ImStateError "Im is not
    // connected" without an open channel; nothing is queued.
    void sendMessage(const ImOutgoingMessage& message);

    [[nodiscard]] async::Subscription listenMessage(std::function<void(const ImIncomingMessage&)> listener);
    [[nodiscard]] async::Subscription listenStatus(std::function<void(ImConnectionStatus)> listener);

    // Disconnects and closes both broadcasts; the last status is
    // `disconnected`. A second call does nothing.
    QCoro::Task<void> dispose();

    // The connection address: origin + "/im?token=" + the query-encoded token.
    static QUrl address(const std::string& origin, const std::string& token);
    // Throws ImConnectionError unless origin is a wss:// address, or a ws://
    // address of a loopback host.
    static void checkOrigin(const std::string& origin);

private:
    struct Channel;

    void announce(ImConnectionStatus status);
    // Makes `channel` current and wires its socket to the handlers.
    std::shared_ptr<Channel> open(const QUrl& address, const std::string& token);
    void onText(const std::shared_ptr<Channel>& channel, const QString& text);
    void onBinary(const std::shared_ptr<Channel>& channel);
    void onEnded(const std::shared_ptr<Channel>& channel, bool isError);
    // Clears the current channel and closes it.
    void closeCurrent();
    // Closes one channel: its socket stops reporting and goes away once its
    // connection has ended, and a pending handshake ends without an error.
    // With awaitAnswer an open socket's connection stays up until the service
    // has answered the close (whoever waits for that bounds the wait).
    static void closeChannelInstance(Channel& channel, bool awaitAnswer = false);
    // Waits until the closed channel's socket has ended, aborting it after
    // kCloseTimeout.
    QCoro::Task<void> waitUntilEnded(std::shared_ptr<Channel> channel);
    void reportUncaught(std::exception_ptr error) const;

    std::string origin_;
    Logger* logger_;
    async::ContextRef owner_;
    std::unique_ptr<QObject> sockets_;  // parent of every socket still closing
    std::shared_ptr<Channel> current_;
    std::uint64_t connects_ = 0;  // connect calls so far
    async::LifeToken life_;  // expires with the client
    ImConnectionStatus status_ = ImConnectionStatus::disconnected;
    bool disposed_ = false;
    async::Broadcast<ImIncomingMessage> messages_;
    async::Broadcast<ImConnectionStatus> statuses_;
};

}  // namespace app
