#pragma once
// A websocket client for the server tests: keeps what it received and
// whether its connection ended (closed or failed).
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include "testsupport/test_main.h"

namespace supporttest {

struct WsClient {
    explicit WsClient(const QString& url) {
        QObject::connect(&socket, &QWebSocket::connected, [this] { wasConnected = true; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { texts.append(t); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { ended = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { ended = true; });
        socket.open(QUrl(url));
    }
    bool waitConnected() {
        return testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Waits until the connection failed or was closed.
    bool waitEnded() { return testsupport::waitUntil([&] { return ended; }); }

    QWebSocket socket;
    bool wasConnected = false;
    bool ended = false;
    QStringList texts;
};

}  // namespace supporttest
