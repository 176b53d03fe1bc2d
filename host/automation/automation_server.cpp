/*
 * Answers requests sent as lines over a local socket: each complete line goes to the handler, and
 * its result is written back with a line break added. listen prepares the socket with system calls
 * and then hands the listening descriptor to QLocalServer, so the checks on the path and the file
 * mode are settled before Qt takes a connection. accept keeps peers of the process's own effective
 * user and ties each one to serve, which runs whenever bytes arrive. The handler runs inside
 * serve, so a slow one delays the other connections.
 */
#include "automation/automation_server.h"

#include <QFile>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace host {

namespace {

// Reads errno, so it must be called before any cleanup such as close or unlink, which could
// overwrite the cause.
QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Whether a server answers at the socket path.
bool answers(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // Succeeds once the listener's queue takes the connection, without waiting for an accept. A
    // socket file left by a process that is gone refuses it.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The bound and listening socket, or -1 with why.
int bindSocket(const QByteArray& path, QString& why) {
    // The path must be shorter than the field so that the terminating zero fits: with the 108
    // bytes of Linux, 107 pass and 108 are refused. Both memcpy calls into sun_path rely on this
    // check.
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        why = QStringLiteral("the socket path is empty or too long");
        return -1;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused as no socket even when it points
    // to one.
    if (::lstat(path.constData(), &st) == 0) {
        // Only a socket that nobody listens on is replaced.
        if (!S_ISSOCK(st.st_mode)) {
            why = QStringLiteral("something that is no socket is at the socket path");
            return -1;
        }
        if (answers(path)) {
            why = QStringLiteral("another server listens at the socket path");
            return -1;
        }
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            why = systemError("the stale socket could not be removed");
            return -1;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = systemError("no socket");
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    // bind never replaces what is at the path (EADDRINUSE), so nothing that
    // came there since the check above is touched.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = systemError("the socket could not be bound");
        ::close(fd);
        return -1;
    }
    // Owner-only before a single connection is taken.
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        // listen runs only after chmod has succeeded, and the message is built before the cleanup
        // calls can change errno.
        why = systemError("the socket could not be made owner-only and listening");
        ::unlink(path.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool fromOwnUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, not the peer's own data. If they cannot be read, the
    // peer counts as foreign.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

}  // namespace

AutomationServer::AutomationServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    connect(&server_, &QLocalServer::newConnection, this, &AutomationServer::accept);
}

AutomationServer::~AutomationServer() {
    if (!server_.isListening()) return;
    // Only the socket this server made: a file put there since stays.
    struct stat st {};
    const QByteArray path = QFile::encodeName(path_);
    server_.close();
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.constData());
}

QString AutomationServer::listen(const QString& path) {
    QString why;
    const int fd = bindSocket(QFile::encodeName(path), why);
    if (fd < 0) return why;
    if (!server_.listen(fd)) {
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        return QStringLiteral("the socket could not be served");
    }
    // Set only on success, because the destructor uses it to find the file to remove.
    path_ = path;
    return {};
}

void AutomationServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Connected before the user check, so a refused socket is freed as well. deleteLater waits
        // for the event loop, so a disconnect during serve does not destroy the socket in use
        // there.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!fromOwnUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        // Bytes that arrived before the connection above was made may bring no further readyRead,
        // so they are served now.
        serve(socket);
    }
}

void AutomationServer::serve(QLocalSocket* socket) {
    const auto refuseLongLine = [socket] {
        socket->write("{\"ok\":false,\"error\":\"the line is too long\"}\n");
        // Unlike abort, this lets the pending error reply go out before the connection closes.
        socket->disconnectFromServer();
    };
    // Several requests may be waiting; a line without its break waits for more.
    while (socket->state() == QLocalSocket::ConnectedState) {
        if (!socket->canReadLine()) {
            if (std::size_t(socket->bytesAvailable()) > kMaxLine) refuseLongLine();
            return;
        }
        // readLine keeps the line break, so it is cut off here, and then a carriage return before
        // it: "a\r\n" reaches the handler as "a".
        QByteArray line = socket->readLine();
        line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        // The check above sees only unfinished lines. A long line whose break has already arrived
        // is caught here.
        if (std::size_t(line.size()) > kMaxLine) return refuseLongLine();
        std::string reply = handler_(line.toStdString());
        reply.push_back('\n');
        socket->write(reply.data(), qint64(reply.size()));
    }
}

}  // namespace host
