/*
 * Carries app links between two processes of one user over a local socket, with both ends of the
 * protocol here. A message is a 4-byte length followed by that many bytes of link, a length of
 * zero asks for the main window, and the answer is a single byte. On the server side a file lock
 * picks the one listener, acceptConnections checks who is calling, readFrom gathers the message as
 * it arrives, and finish or drop ends the connection. Failures pass through report, which limits
 * how often one user can trigger an error. The client side is exchange, a blocking round trip
 * under one deadline.
 */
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
#include <utility>

namespace host {

namespace {

// Connections the system may queue before acceptConnections takes them; maxPending limits those
// already taken.
constexpr int kListenBacklog = 8;

// Most significant byte first: 00 00 01 02 gives 258. The cast to unsigned char matters because a
// plain char of 0x80 or more may be negative and would set all the higher bits. The header must
// hold at least 4 bytes.
std::size_t frameLength(const QByteArray& header) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
    return length;
}

bool isUtf8(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end count as an error; otherwise the decoder
    // would hold it back and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && !text.isNull();
}

QByteArray frameHeader(std::size_t size) {
    // Capped, not truncated: a size of exactly 2^32 would otherwise wrap to 0, which is the
    // request to come to the front.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0xFFFFFFFFu));
    QByteArray header;
    for (int shift = 24; shift >= 0; shift -= 8) header.append(static_cast<char>((length >> shift) & 0xFF));
    return header;
}

// Reads errno, so call it before anything else can change that value.
QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

// An empty link would produce the same bytes as the request to come to the front, so callers must
// rule it out first, as handOverAppLink does.
QByteArray appLinkFrame(const std::string& link) {
    QByteArray frame = frameHeader(link.size());
    frame.append(link.data(), static_cast<qsizetype>(link.size()));
    return frame;
}

// The kernel supplies these credentials, not the sender, so a message cannot claim another user. A
// bad descriptor or a failed query gives no value, which acceptConnections treats as a refusal.
std::optional<uid_t> localPeerUid(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

AppLinkSocketServer::AppLinkSocketServer(async::Scheduler& scheduler, Options options)
    : scheduler_(&scheduler), options_(std::move(options)), server_(new QLocalServer(this)) {
    // acceptConnections calls peerUid without a check, so it must be set from here on; an option
    // passed in replaces the real lookup.
    if (!options_.peerUid) options_.peerUid = localPeerUid;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setListenBacklogSize(kListenBacklog);
    connect(server_, &QLocalServer::newConnection, this, &AppLinkSocketServer::acceptConnections);
}

AppLinkSocketServer::~AppLinkSocketServer() {
    for (auto& [socket, pending] : pending_) {
        // The scheduled calls and the socket signals capture this, so both are cut before members
        // go away. The sockets outlive this body, because they belong to server_, and could
        // otherwise still report a disconnect.
        scheduler_->cancel(pending.deadline);
        disconnect(socket, nullptr, this, nullptr);
    }
    pending_.clear();
    for (auto& [peer, window] : reportWindows_) scheduler_->cancel(window.end);
    reportWindows_.clear();
    // Removes the socket file while the lock still says it is this instance's.
    server_->close();
    // Closing the descriptor releases the lock. The lock file itself stays on disk, which does no
    // harm because only the lock on it counts.
    if (lockFd_ >= 0) ::close(lockFd_);
}

void AppLinkSocketServer::setHandlers(std::function<void(std::string)> onLink,
                                      std::function<void(std::exception_ptr)> onError) {
    onLink_ = std::move(onLink);
    onError_ = std::move(onError);
}

bool AppLinkSocketServer::isListening() const { return server_->isListening(); }

// Takes the lock first and listens second. otherInstance means that another process holds the
// lock, and nothing of its socket has been touched by then.
AppLinkSocketServer::StartResult AppLinkSocketServer::start(const QString& socketPath, QString* error) {
    auto fail = [error](QString why) {
        if (error) *error = std::move(why);
        return StartResult::failed;
    };
    if (server_->isListening()) return fail(QStringLiteral("already listening"));
    // The lock is kept when listen fails below, so a second call skips this step and tries only to
    // listen again.
    if (lockFd_ < 0) {
        const QByteArray lockPath = QFile::encodeName(socketPath + QStringLiteral(".lock"));
        // O_CLOEXEC keeps the descriptor out of programs this process starts. One that inherited
        // it would keep the lock held after this instance has ended.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return fail(systemError("cannot open the lock file"));
        // LOCK_NB makes a held lock return at once with EWOULDBLOCK instead of blocking the launch
        // until the other instance ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved because close may overwrite errno, and put back below for systemError to read.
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
        // The receiver is the socket itself, not this object, so the connection survives the
        // disconnect calls in finish and in the destructor.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const Peer peer = options_.peerUid(socket->socketDescriptor());
        if (!peer || *peer != options_.ownUid) {
            socket->abort();
            socket->deleteLater();
            report(peer, peer ? "App link connection refused: the sender runs as user " + std::to_string(*peer) +
                                    ", not as user " + std::to_string(options_.ownUid)
                              : std::string("App link connection refused: the sender's user is unknown"));
            continue;
        }
        // A connection that keeps its place without sending must not keep a
        // later sender out: the newcomer gets the place of the oldest.
        if (pending_.size() >= options_.maxPending) {
            // With no places at all there is no older connection to push out, and going on would
            // let this one wait despite the limit.
            if (options_.maxPending == 0) {
                socket->abort();
                socket->deleteLater();
                report(peer, "App link connection refused: no connection may wait to deliver a link");
                continue;
            }
            dropOldestPending();
        }
        Pending& pending = pending_[socket];
        // A running number, so a smaller one means an older connection; dropOldestPending compares
        // by it.
        pending.order = ++accepted_;
        // One limit for the whole message. Data that trickles in does not extend it.
        pending.deadline = scheduler_->callAfter(options_.receiveLimit, [this, socket] {
            if (!pending_.count(socket)) return;
            // This timer has already fired; zero tells finish that there is nothing to cancel.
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
        // The message may have arrived before readyRead was connected, and no further signal would
        // announce it, so look once right away.
        readFrom(socket);
    }
}

void AppLinkSocketServer::dropOldestPending() {
    auto oldest = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (oldest == pending_.end()) {
            oldest = it;
            continue;
        }
        // false sorts before true, so connections that sent nothing go first and age decides only
        // among equals. With 1 (sent part), 2 (silent) and 3 (silent), number 2 is dropped
        // although 1 is older.
        const auto rank = [](const Pending& p) { return std::pair(p.sentAnything, p.order); };
        if (rank(it->second) < rank(oldest->second)) oldest = it;
    }
    if (oldest == pending_.end()) return;
    // The text is built before drop runs, which matters because drop erases the entry that oldest
    // points to.
    drop(oldest->first, std::nullopt,
         std::string("App link not received: the connection gave its place to a later one after ") +
             (oldest->second.sentAnything ? "sending part of a link" : "sending nothing"));
}

// Runs again whenever more bytes arrive and picks up where it stopped: received holds the header
// until length is known, then the link itself.
void AppLinkSocketServer::readFrom(QLocalSocket* socket) {
    auto it = pending_.find(socket);
    if (it == pending_.end()) return;
    Pending& pending = it->second;
    if (socket->bytesAvailable() > 0) pending.sentAnything = true;
    if (!pending.length) {
        // Asks only for the missing header bytes, so the start of the link stays in the socket.
        // With 3 bytes already here it reads at most 1.
        pending.received += socket->read(4 - pending.received.size());
        if (pending.received.size() < 4) return;
        const std::size_t length = frameLength(pending.received);
        pending.received.clear();
        if (length == 0) {
            // A later launch without a link: the main window comes to the front.
            if (!onFront_) {
                drop(socket, kAppLinkRefused, "App link request refused: this instance brings no window to the front");
                return;
            }
            // The sender is answered and the entry removed before the handler runs, so a slow
            // handler does not use up the sender's time limit. The same order holds for links
            // below.
            finish(socket, kAppLinkAccepted);
            onFront_();
            return;
        }
        // Checked before reserve, so a header that announces up to 4 GiB sets no such memory
        // aside.
        if (length > kMaxAppLinkBytes) {
            drop(socket, kAppLinkRefused,
                 "App link refused: " + std::to_string(length) + " bytes, at most " +
                     std::to_string(kMaxAppLinkBytes));
            return;
        }
        pending.length = length;
        pending.received.reserve(static_cast<qsizetype>(length));
    }
    // Never reads past the announced length. For a link of 10 bytes with 4 received, this asks for
    // 6; if fewer come, the next readyRead continues.
    pending.received += socket->read(static_cast<qint64>(*pending.length) - pending.received.size());
    if (static_cast<std::size_t>(pending.received.size()) < *pending.length) return;
    if (!isUtf8(pending.received)) {
        drop(socket, kAppLinkRefused, "App link refused: the link is not UTF-8 text");
        return;
    }
    // Copied out before finish, which erases the entry that pending refers to.
    std::string link = pending.received.toStdString();
    finish(socket, kAppLinkAccepted);
    if (onLink_) onLink_(std::move(link));
}

// Ends a connection for good: with an answer it closes after sending it, without one it aborts.
// Callers must not use the socket's pending entry afterwards.
void AppLinkSocketServer::finish(QLocalSocket* socket, std::optional<char> answer) {
    auto it = pending_.find(socket);
    if (it != pending_.end()) {
        if (it->second.deadline) scheduler_->cancel(it->second.deadline);
        pending_.erase(it);
    }
    // Must come before the socket is closed below, or the disconnected signal would reach the
    // handler that reports a sender closing early.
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

// For connections that end without a delivered request. The socket is dealt with first, so the
// error handler finds the entry already gone.
void AppLinkSocketServer::drop(QLocalSocket* socket, std::optional<char> answer, const std::string& why) {
    finish(socket, answer);
    // Every pending connection is of this instance's own user.
    report(options_.ownUid, why);
}

// The first failure of a peer goes out at once and opens an interval; later ones in that interval
// are only counted. Senders whose user is unknown share one interval, as they have the same empty
// key.
void AppLinkSocketServer::report(const Peer& peer, const std::string& why) {
    auto it = reportWindows_.find(peer);
    if (it != reportWindows_.end()) {
        ++it->second.held;
        return;
    }
    // Opened before the error goes out, so a failure reported from within the handler is counted
    // instead of emitted.
    openReportWindow(peer);
    emitError(why);
}

void AppLinkSocketServer::openReportWindow(const Peer& peer) {
    reportWindows_[peer].end = scheduler_->callAfter(options_.reportInterval, [this, peer] { closeReportWindow(peer); });
}

// If six failures come in one interval, the first was emitted at once and this emits "5 more
// connections" at its end. That opens another interval; if it stays quiet, the entry is removed
// and the next failure goes out at once again.
void AppLinkSocketServer::closeReportWindow(const Peer& peer) {
    auto it = reportWindows_.find(peer);
    if (it == reportWindows_.end()) return;
    const std::size_t held = it->second.held;
    reportWindows_.erase(it);
    if (held == 0) return;
    // The count goes out as the next interval's one report.
    openReportWindow(peer);
    // Whole seconds, rounded down: an interval of 1500 ms is reported as 1 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.reportInterval).count();
    emitError("App link: " + std::to_string(held) + " more connection" + (held == 1 ? "" : "s") + " of " +
              (peer ? "user " + std::to_string(*peer) : std::string("an unknown user")) +
              " refused or dropped in the last " + std::to_string(seconds) + " s");
}

void AppLinkSocketServer::emitError(const std::string& why) {
    if (onError_) onError_(std::make_exception_ptr(AppLinkReceiveError(why)));
}

namespace {

// Sends one message to the instance at socketPath and reads its answer.
AppLinkHandOverResult exchange(const QString& socketPath, const QByteArray& message, std::chrono::milliseconds timeout) {
    // Connecting, writing and reading share this deadline, so the three waits together stay within
    // timeout.
    const QDeadlineTimer deadline(timeout);
    const QString noAnswer =
        QStringLiteral("no answer from the running instance within %1 ms").arg(static_cast<qint64>(timeout.count()));
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        const auto error = socket.error();
        // No socket file, or a file with nobody listening behind it: both mean that this launch
        // may become the instance. Other errors count as failed, since an instance may well be
        // there.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return {AppLinkHandOver::noInstance, socket.errorString()};
        return {AppLinkHandOver::failed, deadline.hasExpired() ? noAnswer : socket.errorString()};
    }
    socket.write(message);
    // One wait may cover only part of the message, so repeat until the buffer is empty.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return {AppLinkHandOver::failed, deadline.hasExpired() ? noAnswer : socket.errorString()};
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // The server closes right after its answer, so a closed connection is a failure only
            // if no byte came with it.
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < 1)
                return {AppLinkHandOver::failed, QStringLiteral("the running instance closed the connection without an answer")};
            if (deadline.hasExpired()) return {AppLinkHandOver::failed, noAnswer};
        }
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer == kAppLinkAccepted) return {AppLinkHandOver::delivered, {}};
    if (answer == kAppLinkRefused) return {AppLinkHandOver::refused, QStringLiteral("the running instance refused it")};
    // An unknown byte counts as failed, not as no instance, because something did accept the
    // connection.
    return {AppLinkHandOver::failed, QStringLiteral("an answer the running instance does not give")};
}

}  // namespace

AppLinkHandOverResult handOverAppLink(const QString& socketPath, const std::string& link,
                                      std::chrono::milliseconds timeout) {
    // An empty message asks for something else: an empty link goes nowhere.
    if (link.empty()) return {AppLinkHandOver::refused, QStringLiteral("the link is empty")};
    // For a link the instance cannot take, its length alone: the instance
    // refuses it, and says so in its log.
    AppLinkHandOverResult result =
        exchange(socketPath, link.size() > kMaxAppLinkBytes ? frameHeader(link.size()) : appLinkFrame(link), timeout);
    // exchange also serves the request to come to the front and words a refusal neutrally; here it
    // is known to be about a link.
    if (result.outcome == AppLinkHandOver::refused)
        result.detail = QStringLiteral("the running instance refused the link");
    return result;
}

AppLinkHandOverResult askInstanceToFront(const QString& socketPath, std::chrono::milliseconds timeout) {
    // The header alone is the whole message, as a length of zero has no bytes to follow.
    return exchange(socketPath, frameHeader(0), timeout);
}

}  // namespace host
