/*
 * Runs a websocket endpoint on the loopback address whose traffic a test can inspect and steer. A
 * TCP connection passes from the listening socket to the websocket server for its handshake, then
 * gets a client id if its path fits. That id links the open socket, the recorded connection and
 * frames, and the signals. Everything runs through the event loop, so a test has to keep it
 * turning, for instance with the wait methods.
 */
#include "testsupport/websocket_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace testsupport {

namespace {

// The condition is tested before the clock, so a maxMs of 0 checks once without processing events.
bool waitFor(const std::function<bool()>& done, int maxMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Tested again because the last batch of events may have met the condition just as time ran
    // out.
    return done();
}

}  // namespace

WebSocketServer::WebSocketServer(const QString& path, QObject* parent)
    : QObject(parent),
      path_(path),
      tcp_(new QTcpServer(this)),
      ws_(new QWebSocketServer(QStringLiteral("velmora-test"), QWebSocketServer::NonSecureMode, this)) {
    // We own the listening socket so that refusing happens before the handshake;
    // accepted sockets are handed to the websocket server.
    connect(tcp_, &QTcpServer::newConnection, this, &WebSocketServer::onTcpConnection);
    connect(ws_, &QWebSocketServer::newConnection, this, &WebSocketServer::onWebSocketConnection);
}

WebSocketServer::~WebSocketServer() {
    // Cuts the handlers that use clients_ and the lists before those members are destroyed; the
    // sockets go later, as children.
    for (QWebSocket* socket : std::as_const(clients_)) socket->disconnect(this);
}

bool WebSocketServer::listen(quint16 port) { return tcp_->listen(QHostAddress::LocalHost, port); }

QString WebSocketServer::errorString() const { return tcp_->errorString(); }

quint16 WebSocketServer::port() const { return tcp_->serverPort(); }

QString WebSocketServer::url() const { return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path_); }

QList<int> WebSocketServer::openClients() const {
    QList<int> ids = clients_.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

void WebSocketServer::clearRecorded() {
    // Open clients and the id counter stay, but the wait methods count from zero again.
    connections_.clear();
    texts_.clear();
}

void WebSocketServer::sendText(const QString& text) {
    // Walks a sorted copy of the ids, so a change to clients_ during a send cannot upset the loop.
    for (int id : openClients()) sendText(id, text);
}

bool WebSocketServer::sendText(int client, const QString& text) {
    QWebSocket* socket = clients_.value(client);
    if (!socket) return false;
    socket->sendTextMessage(text);
    return true;
}

bool WebSocketServer::closeClient(int client, int code, const QString& reason) {
    QWebSocket* socket = clients_.value(client);
    if (!socket) return false;
    // The entry leaves clients_ in the disconnected handler, not here.
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    return true;
}

bool WebSocketServer::waitForConnections(int n, int maxMs) {
    return waitFor([&] { return connections_.size() >= n; }, maxMs);
}

bool WebSocketServer::waitForTexts(int n, int maxMs) {
    return waitFor([&] { return texts_.size() >= n; }, maxMs);
}

void WebSocketServer::onTcpConnection() {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        if (refuse_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ws_->handleConnection(socket);
    }
}

void WebSocketServer::onWebSocketConnection() {
    while (QWebSocket* socket = ws_->nextPendingConnection()) {
        socket->setParent(this);
        const QUrl url = socket->requestUrl();
        // The query is not compared: "/live?x=1" fits "/live".
        if (!path_.isEmpty() && url.path() != path_) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            continue;
        }
        // Ids are not reused, and a client turned away above takes none.
        const int id = nextClient_++;
        clients_.insert(id, socket);
        connections_.append({id, url.path(), QUrlQuery(url)});
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            texts_.append({id, text});
            emit textReceived(id, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            // Removed before the signal, so its receivers no longer find the id among
            // openClients().
            clients_.remove(id);
            socket->deleteLater();
            emit clientDisconnected(id);
        });
        emit clientConnected(id);
    }
}

}  // namespace testsupport
