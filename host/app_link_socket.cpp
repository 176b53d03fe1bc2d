#include "app_link_socket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>

namespace host {

namespace {

constexpr int kListenBacklog = 8;

std::size_t frameLength(const QByteArray& header) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
    return length;
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && !text.isNull();
}

QByteArray frameHeader(std::size_t size) {
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0xFFFFFFFFu));
    QByteArray header;
    for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>((length >> shift) & 0xFF));
    return header;
}

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

QByteArray appLinkFrame(const std::string& link) {
    QByteArray frame = frameHeader(link.size());
    frame.append(link.data(), static_cast<qsizetype>(link.size()));
    return frame;
}

std::optional<uid_t> localPeerUid(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

AppLinkSocketServer::AppLinkSocketServer(async::Scheduler& scheduler, Options options)
    : scheduler_(&scheduler), options_(std::move(options)), server_(new QLocalServer(this)) {
    if (!options_.peerUid) options_.peerUid = localPeerUid;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setListenBacklogSize(kListenBacklog);
    connect(server_, &QLocalServer::newConnection, this, &AppLinkSocketServer::acceptConnections);
}

AppLinkSocketServer::~AppLinkSocketServer() {
    for (auto& [socket, pending] : pending_) {
        scheduler_->cancel(pending.deadline);
        disconnect(socket, nullptr, this, nullptr);
    }
    pending_.clear();
    // Removes the socket file while the lock still says it is this instance's.
    server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

void AppLinkSocketServer::setHandlers(std::function<void(std::string)> onLink,
                                      std::function<void(std::exception_ptr)> onError) {
    onLink_ = std::move(onLink);
    onError_ = std::move(onError);
}

bool AppLinkSocketServer::isListening() const { return server_->isListening(); }

AppLinkSocketServer::StartResult AppLinkSocketServer::start(const QString& socketPath, QString* error) {
    auto fail = [error](QString why) {
        if (error) *error = std::move(why);
        return StartResult::failed;
    };
    if (server_->isListening()) return fail(QStringLiteral("already listening"));
    if (lockFd_ < 0) {
        const QByteArray lockPath = QFile::encodeName(socketPath + QStringLiteral(".lock"));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return fail(systemError("cannot open the lock file"));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            ::close(fd);
            if (lockError == EWOULDBLOCK) return StartResult::otherInstance;
            errno = lockError;
            return fail(systemError("cannot lock the lock file"));
        }
        lockFd_ = fd;
    }
    // Holding the lock, whatever socket file is there was left behind.
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) return fail(server_->errorString());
    return StartResult::listening;
}

void AppLinkSocketServer::acceptConnections() {
    while (server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) return;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (pending_.size() >= options_.maxPending) {
            socket->abort();
            socket->deleteLater();
            report("App link connection refused: " + std::to_string(pending_.size()) +
                   " connections are already waiting to deliver a link");
            continue;
        }
        const std::optional<uid_t> peer = options_.peerUid(socket->socketDescriptor());
        if (!peer || *peer != options_.ownUid) {
            socket->abort();
            socket->deleteLater();
            report(peer ? "App link connection refused: the sender runs as user " + std::to_string(*peer) +
                              ", not as user " + std::to_string(options_.ownUid)
                        : std::string("App link connection refused: the sender's user is unknown"));
            continue;
        }
        Pending& pending = pending_[socket];
        pending.deadline = scheduler_->callAfter(options_.receiveLimit, [this, socket] {
            if (!pending_.count(socket)) return;
            pending_[socket].deadline = 0;
            drop(socket, std::nullopt,
                 "App link not received: the sender sent no whole link within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(options_.receiveLimit).count()) +
                     " ms");
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (pending_.count(socket)) drop(socket, std::nullopt, "App link not received: the sender closed the connection early");
        });
        readFrom(socket);
    }
}

void AppLinkSocketServer::readFrom(QLocalSocket* socket) {
    auto it = pending_.find(socket);
    if (it == pending_.end()) return;
    Pending& pending = it->second;
    if (!pending.length) {
        pending.received += socket->read(4 - pending.received.size());
        if (pending.received.size() < 4) return;
        const std::size_t length = frameLength(pending.received);
        pending.received.clear();
        if (length == 0 || length > kMaxAppLinkBytes) {
            drop(socket, kAppLinkRefused,
                 "App link refused: " + std::to_string(length) + " bytes, at most " +
                     std::to_string(kMaxAppLinkBytes));
            return;
        }
        pending.length = length;
        pending.received.reserve(static_cast<qsizetype>(length));
    }
    pending.received += socket->read(static_cast<qint64>(*pending.length) - pending.received.size());
    if (static_cast<std::size_t>(pending.received.size()) < *pending.length) return;
    if (!isUtf8(pending.received)) {
        drop(socket, kAppLinkRefused, "App link refused: the link is not UTF-8 text");
        return;
    }
    std::string link = pending.received.toStdString();
    finish(socket, kAppLinkAccepted);
    if (onLink_) onLink_(std::move(link));
}

void AppLinkSocketServer::finish(QLocalSocket* socket, std::optional<char> answer) {
    auto it = pending_.find(socket);
    if (it != pending_.end()) {
        if (it->second.deadline) scheduler_->cancel(it->second.deadline);
        pending_.erase(it);
    }
    disconnect(socket, nullptr, this, nullptr);
    if (answer && socket->state() == QLocalSocket::ConnectedState) {
        // One byte goes out at once; the socket may go right after.
        socket->write(&*answer, 1);
        socket->flush();
        socket->disconnectFromServer();
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

void AppLinkSocketServer::drop(QLocalSocket* socket, std::optional<char> answer, const std::string& why) {
    finish(socket, answer);
    report(why);
}

void AppLinkSocketServer::report(const std::string& why) {
    if (onError_) onError_(std::make_exception_ptr(AppLinkReceiveError(why)));
}

AppLinkHandOverResult handOverAppLink(const QString& socketPath, const std::string& link,
                                      std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return {AppLinkHandOver::noInstance, socket.errorString()};
        return {AppLinkHandOver::failed, socket.errorString()};
    }
    // For a link the instance cannot take, its length alone: the instance
    // refuses it, and says so in its log.
    socket.write(link.empty() || link.size() > kMaxAppLinkBytes ? frameHeader(link.size()) : appLinkFrame(link));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return {AppLinkHandOver::failed, socket.errorString()};
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < 1)
                return {AppLinkHandOver::failed, QStringLiteral("the running instance closed the connection without an answer")};
            if (deadline.hasExpired())
                return {AppLinkHandOver::failed, QStringLiteral("no answer from the running instance in time")};
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer == kAppLinkAccepted) return {AppLinkHandOver::delivered, {}};
    if (answer == kAppLinkRefused)
        return {AppLinkHandOver::refused, QStringLiteral("the running instance refused the link")};
    return {AppLinkHandOver::failed, QStringLiteral("an answer the running instance does not give")};
}

}  // namespace host
