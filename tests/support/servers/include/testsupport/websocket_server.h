#pragma once
// A websocket server on 127.0.0.1 for tests: accepts clients on one path,
// records each connection's request URL and every text frame received, sends
// text frames, closes clients with a code and can refuse new connections.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocketProtocol>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

class WebSocketServer : public QObject {
    Q_OBJECT
public:
    struct Connection {
        int client = 0;
        QString path;
        QUrlQuery query;
    };
    struct TextFrame {
        int client = 0;
        QString text;
    };

    // Clients are accepted on path; an empty path accepts any. A client on
    // another path is closed with a policy-violation code and not recorded.
    explicit WebSocketServer(const QString& path = QStringLiteral("/"), QObject* parent = nullptr);
    ~WebSocketServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    QString errorString() const;
    quint16 port() const;
    // "ws://127.0.0.1:<port><path>"
    QString url() const;

    // Every accepted connection, in order of arrival.
    QList<Connection> connections() const { return connections_; }
    // Every text frame received from any client, in order of arrival.
    QList<TextFrame> receivedTexts() const { return texts_; }
    QList<int> openClients() const;
    void clearRecorded();

    void sendText(const QString& text);
    bool sendText(int client, const QString& text);
    // code: any close code, application codes (4000-4999) included, which the
    // protocol enumeration does not name.
    bool closeClient(int client, int code = QWebSocketProtocol::CloseCodeNormal,
                     const QString& reason = {});

    // While set, new TCP connections are closed before the handshake.
    void setRefuseConnections(bool refuse) { refuse_ = refuse; }

    // Process events until the count is reached or maxMs passed.
    bool waitForConnections(int n, int maxMs = 10000);
    bool waitForTexts(int n, int maxMs = 10000);

signals:
    void clientConnected(int client);
    void textReceived(int client, const QString& text);
    void clientDisconnected(int client);

private:
    void onTcpConnection();
    void onWebSocketConnection();

    QString path_;
    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    bool refuse_ = false;
    int nextClient_ = 1;
    QHash<int, QWebSocket*> clients_;
    QList<Connection> connections_;
    QList<TextFrame> texts_;
};

}  // namespace testsupport
