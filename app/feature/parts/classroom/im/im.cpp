/*
 * Holds at most one current websocket to the messaging service and passes its text frames and
 * status changes to listeners. A connect replaces the current channel, starts a handshake and
 * waits on that channel's completer; the socket's signals run in the owner's context and settle
 * the handshake, publish messages or end the channel. current_ decides which channel may still
 * speak, and it is emptied before its channel is closed, so an old socket cannot change the
 * status. Disconnecting and disposing also give the service a limited time to answer the close.
 */
#include "feature/parts/classroom/im/im.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>

#include <exception>
#include <utility>

#include "core/logger/logger.h"

namespace app {

namespace {

// Frames larger than this end the socket (outside input is bounded).
constexpr qint64 kMaxIncomingMessageBytes = 4 * 1024 * 1024;
// Socket error texts reach a log line or an error cut to this.
constexpr qsizetype kMaxErrorTextChars = 200;

// Writes a close frame (code 1000, masked as a client's frames are) on the
// websocket's own connection, leaving the connection open: the service
// answers the close and ends the connection. QWebSocket::close() ends the
// connection right after its close frame, so nothing would tell when the
// service has taken the close. False when the connection is not reachable.
bool writeCloseFrame(QWebSocket& socket) {
    // QWebSocket does not expose its connection, so it is looked up among the direct children; a
    // TLS socket is a QTcpSocket too. If none is found, the false result makes the caller use
    // QWebSocket::close().
    QTcpSocket* connection = socket.findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
    if (!connection || connection->state() != QAbstractSocket::ConnectedState) return false;
    const quint32 key = QRandomGenerator::system()->generate();
    const char mask[4] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
    const char code[2] = {char(QWebSocketProtocol::CloseCodeNormal >> 8), char(QWebSocketProtocol::CloseCodeNormal & 0xFF)};
    QByteArray frame;
    constexpr char kFinalCloseFrame = char(0x88);  // FIN + opcode 8 (close)
    frame.append(kFinalCloseFrame);
    frame.append(char(0x80 | 2));  // masked, two bytes
    frame.append(mask, 4);
    // Each payload byte is XORed with the mask byte at its position. Code 1000 is 0x03 0xE8; with
    // a mask starting 0x11 0x22 it goes out as 0x12 0xCA, in a frame of 8 bytes.
    frame.append(char(code[0] ^ mask[0]));
    frame.append(char(code[1] ^ mask[1]));
    return connection->write(frame) == frame.size();
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

std::string toString(ImConnectionStatus status) {
    switch (status) {
        case ImConnectionStatus::disconnected:
            return "ImConnectionStatus.disconnected";
        case ImConnectionStatus::connecting:
            return "ImConnectionStatus.connecting";
        case ImConnectionStatus::connected:
            return "ImConnectionStatus.connected";
        case ImConnectionStatus::error:
            return "ImConnectionStatus.error";
    }
    return "ImConnectionStatus.disconnected";
}

// The state of one socket from open() to its end. Shared ownership lets a suspended connect or
// disconnect go on using it after current_ has changed, and the QPointer turns null once the
// socket is deleted.
struct Im::Channel {
    QPointer<QWebSocket> socket;
    async::Completer<void> handshake;
    async::Completer<void> ended;  // the socket has ended (after closing: gone)
    bool open = false;    // the handshake is done
    bool closed = false;  // closed by this client, or ended
    std::string token;    // kept out of every error text
};

// Captures the context that is current at construction; the socket handlers run in it later, so
// build the client where its listeners should be called. sockets_ is the parent of the QWebSocket
// objects, which therefore go with the client at the latest.
Im::Im(std::string origin, Logger& logger)
    : origin_(std::move(origin)), logger_(&logger), owner_(async::ContextRef::current()),
      sockets_(std::make_unique<QObject>()) {}

Im::~Im() {
    // A connect or disconnect still waiting returns without touching anything.
    life_.end();
    // Set before closing, because closing completes a pending handshake, and a connect resumed by
    // that must find the flag raised.
    disposed_ = true;
    closeCurrent();
    messages_.close();
    statuses_.close();
}

void Im::checkOrigin(const std::string& origin) {
    const QUrl url(QString::fromStdString(origin), QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("wss");
    const bool loopback = scheme == QLatin1String("ws") && isLoopbackHost(url.host());
    // A path is allowed and later serves as a prefix. A query is refused because address() would
    // overwrite it with the token's.
    if (!url.isValid() || url.host().isEmpty() || (!secure && !loopback) || url.hasQuery() || url.hasFragment())
        throw ImConnectionError("Im: the IM origin must be a wss:// address, or ws:// for a loopback host: " +
                                origin.substr(0, kMaxErrorTextChars));
}

QUrl Im::address(const std::string& origin, const std::string& token) {
    QUrl url(QString::fromStdString(origin), QUrl::StrictMode);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // Trailing slashes are gone by now, so a path of "/a/" becomes "/a/im" and an empty one "/im".
    url.setPath(path + QStringLiteral("/im"));
    // Encoding the token first keeps its characters from being read as query syntax: "a+b" is sent
    // as token=a%2Bb.
    url.setQuery(QStringLiteral("token=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token))),
                 QUrl::StrictMode);
    return url;
}

void Im::announce(ImConnectionStatus status) {
    // Stored before publishing, so status_ already holds the new value while the listeners run.
    status_ = status;
    statuses_.publish(status);
}

QCoro::Task<void> Im::connect(std::string token) {
    if (disposed_) throw ImStateError("Im is already disposed");
    // Counted before the origin check, so that even a connect that fails there stops a waiting
    // disconnect from announcing over its error.
    ++connects_;
    // An earlier connect still waiting on the old channel has its handshake completed here and
    // returns without an error, as a stale one.
    closeCurrent();
    try {
        checkOrigin(origin_);
    } catch (...) {
        announce(ImConnectionStatus::error);
        throw;
    }
    const QUrl url = address(origin_, token);
    // Logs the origin and not url, which carries the token.
    logger_->info("Im.connect: connecting to " + origin_);
    announce(ImConnectionStatus::connecting);
    std::shared_ptr<Channel> channel = open(url, token);

    std::exception_ptr failure;
    try {
        co_await channel->handshake.future();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // onEnded has the same closing and announcing steps. Whichever runs first empties
        // current_, so the error is announced once for this channel.
        if (current_ == channel) {
            closeCurrent();
            announce(ImConnectionStatus::error);
        } else {
            closeChannelInstance(*channel);
        }
        std::rethrow_exception(failure);
    }
    if (disposed_) {
        closeChannelInstance(*channel);
        co_return;
    }
    // A completed handshake alone does not mean success, since closing a channel completes it too.
    // Only a channel that is still current is announced as connected; after a disconnect or a
    // newer connect this call ends quietly.
    if (current_ == channel) {
        announce(ImConnectionStatus::connected);
        co_return;
    }
    // Replaced meanwhile: this one is stale.
    try {
        closeChannelInstance(*channel);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Im._closeChannelInstance: failed to close a stale channel. error=" << e.what();
    }
}

std::shared_ptr<Im::Channel> Im::open(const QUrl& url, const std::string& token) {
    auto channel = std::make_shared<Channel>();
    channel->token = token;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, sockets_.get());
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    channel->socket = socket;
    // Current before the socket opens, because the message and end handlers ignore a channel that
    // is not.
    current_ = channel;

    // Every handler holds its own channel and acts only while that channel is
    // the current one; a closed channel's socket reports nothing any more.
    std::weak_ptr<Channel> weak = channel;
    // The handlers keep only a weak pointer, so the connections on a socket do not prolong the
    // life of its channel. The strong one taken per event keeps the channel alive while the
    // handler runs, even if that handler empties current_.
    const auto inContext = [this, weak](auto&& handle) {
        return [this, weak, handle](auto&&... args) {
            const std::shared_ptr<Channel> ch = weak.lock();
            if (!ch || ch->closed) return;
            owner_.run([&] { handle(ch, args...); });
        };
    };
    QObject::connect(socket, &QWebSocket::connected, socket, inContext([](const std::shared_ptr<Channel>& ch) {
                         ch->open = true;
                         ch->handshake.complete();
                     }));
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     inContext([this](const std::shared_ptr<Channel>& ch, const QString& text) { onText(ch, text); }));
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     inContext([this](const std::shared_ptr<Channel>& ch, const QByteArray&) { onBinary(ch); }));
    // An error and a disconnect can both arrive for one failure. The first one closes the current
    // channel, which removes the other handler, so it alone decides between error and
    // disconnected.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     inContext([this](const std::shared_ptr<Channel>& ch, QAbstractSocket::SocketError) {
                         onEnded(ch, true);
                     }));
    QObject::connect(socket, &QWebSocket::disconnected, socket,
                     inContext([this](const std::shared_ptr<Channel>& ch) { onEnded(ch, false); }));
    socket->open(url);
    return channel;
}

void Im::onText(const std::shared_ptr<Channel>& channel, const QString& text) {
    if (current_ != channel) return;
    try {
        // Anything thrown here is reported instead of escaping into Qt's signal delivery, and the
        // connection stays open for the next frame.
        messages_.publish(ImIncomingMessage::fromText(text.toStdString()));
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

void Im::onBinary(const std::shared_ptr<Channel>& channel) {
    if (current_ != channel) return;
    reportUncaught(std::make_exception_ptr(ImFormatError("Invalid message format: a binary frame")));
}

// Decides by channel.open what the end means. Before the handshake is done, the waiting connect
// gets an exception; afterwards nobody waits, and only the status tells the listeners.
void Im::onEnded(const std::shared_ptr<Channel>& channel, bool isError) {
    if (!channel->open) {
        // The handshake failed. The socket's own text may quote the address.
        std::string why = channel->socket->errorString().left(kMaxErrorTextChars).toStdString();
        // The address holds the token percent-encoded, so that form is looked for as well as the
        // raw one.
        for (const std::string& secret :
             {channel->token, QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(channel->token)))
                                  .toStdString()}) {
            // An empty string is found at position 0 again and again, so without the empty check
            // the loop would never end for an empty token.
            for (std::size_t at; !secret.empty() && (at = why.find(secret)) != std::string::npos;)
                why.replace(at, secret.size(), "<token>");
        }
        logger_->warning("Im.connect: the websocket handshake failed, origin=" + origin_ + ", error=" + why);
        // Its connect call resumes inside this call: it closes the channel,
        // announces `error` while the channel is current, and raises.
        auto handshake = channel->handshake;
        if (!handshake.isCompleted())
            handshake.completeError(std::make_exception_ptr(ImConnectionError("Im: the websocket handshake failed: " + why)));
        // Also when that call can no longer run.
        if (current_ == channel) {
            closeCurrent();
            announce(ImConnectionStatus::error);
        } else {
            closeChannelInstance(*channel);
        }
        return;
    }
    if (current_ != channel) return;
    // Closed before the announcement, so a listener that reacts by calling connect starts with no
    // current channel, and nothing here touches its new one afterwards.
    closeCurrent();
    announce(isError ? ImConnectionStatus::error : ImConnectionStatus::disconnected);
}

void Im::closeCurrent() {
    // current_ is emptied first because closing can resume a waiting connect, which compares its
    // own channel with current_.
    if (std::shared_ptr<Channel> channel = std::exchange(current_, nullptr)) closeChannelInstance(*channel);
}

// Closes a channel once; later calls return at the flag. With awaitAnswer a connected socket only
// sends its close frame and stays until the service ends the connection, which completes
// channel.ended. Without it, or when the frame cannot be written, QWebSocket::close() ends the
// connection.
void Im::closeChannelInstance(Channel& channel, bool awaitAnswer) {
    if (channel.closed) return;
    channel.closed = true;
    QWebSocket* socket = channel.socket;
    // open() registered its handlers with the socket as receiver, so this removes them all. It has
    // to come before the new disconnected handler is added, which it would remove too.
    if (socket) QObject::disconnect(socket, nullptr, socket, nullptr);
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        // Goes once its connection has ended (or with its client).
        QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, ended = channel.ended]() mutable {
            socket->deleteLater();
            if (!ended.isCompleted()) ended.complete();
        });
        if (!awaitAnswer || !writeCloseFrame(*socket)) socket->close();
    } else {
        if (socket) {
            // With no established connection there is no close to exchange: the socket is aborted
            // and ended completes at once, so a disconnect during a handshake does not sit out the
            // time limit.
            socket->abort();
            socket->deleteLater();
        }
        if (!channel.ended.isCompleted()) channel.ended.complete();
    }
    // A connect still waiting for this handshake goes on without an error.
    if (!channel.handshake.isCompleted()) {
        auto handshake = channel.handshake;
        handshake.complete();
    }
}

// False during the handshake as well, so sendMessage throws until the connection is established
// instead of queuing.
bool Im::isOpen() const { return current_ && current_->open; }

void Im::sendMessage(const ImOutgoingMessage& message) {
    if (!isOpen()) throw ImStateError("Im is not connected");
    // The replace handler turns invalid UTF-8 in a message into U+FFFD, where the default handler
    // would make dump throw.
    current_->socket->sendTextMessage(QString::fromStdString(
        toJson(message).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

async::Subscription Im::listenMessage(std::function<void(const ImIncomingMessage&)> listener) {
    return messages_.listen(std::move(listener));
}

async::Subscription Im::listenStatus(std::function<void(ImConnectionStatus)> listener) {
    return statuses_.listen([listener = std::move(listener)](const ImConnectionStatus& s) { listener(s); });
}

QCoro::Task<void> Im::disconnect() {
    // The client may be destroyed during the wait. After it, this local is the only thing to
    // consult before touching a member.
    const std::weak_ptr<void> life = life_.weak();
    // If connects_ is 3 here and a connect during the wait makes it 4, disconnected is not
    // announced over that connect's status.
    const std::uint64_t connects = connects_;
    // Taking the channel out first makes isOpen() false at once, so nothing more is sent while the
    // service answers the close.
    if (std::shared_ptr<Channel> channel = std::exchange(current_, nullptr)) {
        closeChannelInstance(*channel, true);
        QCoro::Task<void> ending = waitUntilEnded(std::move(channel));
        co_await std::move(ending);
        if (!async::stillAlive(life)) co_return;
    }
    // A connect begun meanwhile has announced its own status.
    if (connects_ == connects) announce(ImConnectionStatus::disconnected);
}

QCoro::Task<void> Im::waitUntilEnded(std::shared_ptr<Channel> channel) {
    const std::weak_ptr<void> life = life_.weak();
    const async::Context* context = owner_.context();
    // Without a context there is no scheduler to time the wait, so the caller goes on at once.
    if (!context || channel->ended.isCompleted()) co_return;
    try {
        QCoro::Task<void> ended = channel->ended.future();
        QCoro::Task<void> limited = async::withTimeout(context->scheduler(), std::move(ended), kCloseTimeout);
        co_await std::move(limited);
    } catch (const async::TimeoutError&) {
        if (!async::stillAlive(life)) co_return;
        logger_->warning("Im.disconnect: the service did not answer the close within " +
                         std::to_string(kCloseTimeout.count()) + " ms, dropping the socket.");
        // The socket may have been deleted by now, in which case the QPointer gives null and there
        // is nothing to drop.
        if (QWebSocket* socket = channel->socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    if (!async::stillAlive(life)) co_return;
    // The socket's own signal may have resumed this: go on outside it.
    if (const async::Context* current = owner_.context()) co_await current->microtasks().yieldOnce();
}

QCoro::Task<void> Im::dispose() {
    if (disposed_) co_return;
    // Raised before the wait: from here on connect throws, and a second dispose returns at once
    // without waiting for the first.
    disposed_ = true;
    const std::weak_ptr<void> life = life_.weak();
    QCoro::Task<void> closing = disconnect();
    co_await std::move(closing);
    if (!async::stillAlive(life)) co_return;
    // Closed only after disconnect has announced its status, so listeners still receive the final
    // disconnected.
    messages_.close();
    statuses_.close();
}

void Im::reportUncaught(std::exception_ptr error) const {
    if (const async::Context* context = owner_.context()) {
        context->reportUncaught(std::move(error));
        return;
    }
    qWarning().noquote() << "Im: an unreadable frame outside a window:" << QString::fromStdString(Logger::describe(error));
}

}  // namespace app
