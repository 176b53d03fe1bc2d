/*
 * Checks that one server port carries both websockets and plain HTTP, and how the first request on
 * a connection decides between them. The fixture registers /ws twice, as a websocket path and as a
 * plain route, so the answer tells which side took a request. A callback logs accepted upgrades in
 * a list, and tests of refused or plain requests expect that list to stay empty. Qt's websocket
 * client covers ordinary use, and a raw client covers cuts, odd headers and late upgrades.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <memory>

#include "raw_http_client.h"
#include "ws_client.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"

using supporttest::RawHttpClient;
using supporttest::WsClient;
using testing::ElementsAre;
using testsupport::HttpServer;
using testsupport::Request;
using testsupport::Response;

namespace {


// The head of a valid websocket handshake for target (the key is the one
// the protocol's own example uses).
QByteArray handshake(const QByteArray& target) {
    // The key fixes the Sec-WebSocket-Accept value that the test of a handshake in pieces expects,
    // so the two have to change together. The head ends with its empty line, which that test
    // splits off as the last piece.
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A server with one websocket path that echoes text frames and plain routes,
// one of them answering every method on the websocket path itself.
class HttpWebSocketTest : public testing::Test {
protected:
    void SetUp() override {
        server.route("GET", "/hello", [](const Request&) { return Response::text("hello"); });
        // Names the method in its answer, so a request on /ws that was not upgraded shows up as
        // "plain GET" or "plain POST".
        server.route("*", "/ws", [](const Request& r) { return Response::text("plain " + r.method); });
        // Runs for an accepted websocket. The socket is also the context of the connection, so the
        // echo ends when the socket is destroyed.
        server.webSocketPath("/ws", [this](QWebSocket* socket) {
            accepted.append(socket->requestUrl());
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString& text) { socket->sendTextMessage("echo " + text); });
        });
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    }

    // Usable once the server listens, since the port is part of the address.
    QString wsUrl(const QString& pathAndQuery) const {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery);
    }

    // One plain GET through Qt's HTTP client.
    std::pair<int, QByteArray> get(const QString& path) {
        QNetworkRequest request(server.url(path));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        // The 5 s transfer time-out set above finishes a reply that got stuck, which then reads as
        // status 0.
        testsupport::waitUntil([&] { return reply->isFinished(); });
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    HttpServer server;
    QNetworkAccessManager nam;
    // The addresses of accepted upgrades in the order of acceptance, query included. Empty means
    // that no request became a websocket.
    QList<QUrl> accepted;
};

TEST_F(HttpWebSocketTest, UpgradeOnARegisteredPathExchangesTextFramesBesidePlainRequests) {
    WsClient first(wsUrl("/ws?room=7"));
    WsClient second(wsUrl("/ws"));
    ASSERT_TRUE(first.waitConnected() && second.waitConnected());
    first.socket.sendTextMessage("one");
    second.socket.sendTextMessage("two");
    first.socket.sendTextMessage("three");

    // Plain HTTP on the same port, while the websockets are open.
    EXPECT_EQ(get("/hello"), std::make_pair(200, QByteArray("hello")));
    EXPECT_EQ(get("/ws"), std::make_pair(200, QByteArray("plain GET")));

    // Waits for the full number of echoes on both sides before looking at the texts. Each socket
    // must get back its own texts in the order it sent them, with none from the other.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.texts.size() == 2 && second.texts.size() == 1; }));
    EXPECT_THAT(first.texts, ElementsAre("echo one", "echo three"));
    EXPECT_THAT(second.texts, ElementsAre("echo two"));
    ASSERT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted[0].path(), "/ws");
    EXPECT_EQ(accepted[0].query(), "room=7");

    // The upgrades are recorded with the plain requests.
    QStringList upgrades;
    // The plain GET on /ws is in the record too, but it has no Upgrade header and is skipped. The
    // "?" is added in any case, so the upgrade without a query reads "/ws?".
    for (const Request& r : server.requests())
        if (r.headers.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
            upgrades.append(r.path + "?" + r.query.toString());
    EXPECT_THAT(upgrades, testing::UnorderedElementsAre("/ws?room=7", "/ws?"));
}

TEST_F(HttpWebSocketTest, HandshakeArrivingInPiecesIsAnsweredWhole) {
    RawHttpClient client(server.port());
    const QByteArray head = handshake("/ws");
    // Cut inside the request line, inside a header name and before the last CRLF.
    client.send(head.left(6));
    client.send(head.mid(6, 40));
    client.send(head.mid(46, head.size() - 48));
    // The pieces join without gap or overlap: 6 + 40 + (size - 48) + 2 = size. The first is "GET
    // /w" and the last is the CRLF of the empty line, so the head is incomplete until this piece
    // arrives.
    client.send(head.right(2));

    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 101);
    // Follows from the key in handshake(): the SHA-1 of the key joined to the protocol's fixed
    // GUID, in base64.
    EXPECT_EQ(response->headers.value("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The client may have the answer before the callback has run, hence the wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return accepted.size() == 1; }));
    EXPECT_TRUE(client.connected());
}

// A target that is no websocket path. It serves as raw bytes in the handshake and as part of a
// websocket address.
struct RefusedCase {
    const char* name;
    QByteArray target;
};

// Must be in the namespace of the type for GoogleTest to find it; it prints the name in place of
// raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class HttpWebSocketRefusedTest : public HttpWebSocketTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(HttpWebSocketRefusedTest, UpgradeOnAnotherPathGetsPlainNotFoundAndClose) {
    RawHttpClient client(server.port());
    client.send(handshake(GetParam().target));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "not found\n");
    EXPECT_TRUE(client.waitClosed());

    // The same target again through Qt's client, which has to report an end without ever having
    // been connected.
    WsClient ws(wsUrl(QString::fromLatin1(GetParam().target)));
    ASSERT_TRUE(ws.waitEnded());
    EXPECT_FALSE(ws.wasConnected);
    EXPECT_TRUE(accepted.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HttpWebSocketRefusedTest,
    testing::Values(RefusedCase{"Unknown", "/other"},
                    // A plain route on the path does not make it a websocket path.
                    RefusedCase{"PlainRouteOnly", "/hello"},
                    // Websocket paths match exactly, never as a prefix.
                    RefusedCase{"BelowTheRegisteredPath", "/ws/deeper"},
                    RefusedCase{"ParentOfTheRegisteredPath", "/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes written in one go and the bodies to come back. One response is read for each body, so
// the list needs as many entries as the bytes hold requests.
struct PlainCase {
    const char* name;
    QByteArray request;
    QList<QByteArray> bodies;  // of the answers, in order
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class HttpWebSocketPlainTest : public HttpWebSocketTest, public testing::WithParamInterface<PlainCase> {};

TEST_P(HttpWebSocketPlainTest, FirstRequestThatDoesNotAskForAWebSocketStaysHttp) {
    RawHttpClient client(server.port());
    client.send(GetParam().request);
    for (const QByteArray& body : GetParam().bodies) {
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, body);
    }
    // Even where the bytes include a valid handshake, no websocket may have been opened.
    EXPECT_TRUE(accepted.isEmpty());
}

// An upgrade needs a GET, "Upgrade: websocket" and "Connection: Upgrade" together, and early rows
// miss one or more of these. The large head has them all, but behind 20480 bytes of another
// header. In the last row the connection is already plain HTTP when the handshake comes, so the
// route answers it.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpWebSocketPlainTest,
    testing::Values(
        PlainCase{"NoUpgradeHeaders", "GET /ws HTTP/1.1\r\nHost: h\r\n\r\n", {"plain GET"}},
        PlainCase{"UpgradeWithoutConnectionUpgrade", "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", {"plain GET"}},
        PlainCase{"UpgradeToAnotherProtocol", "GET /ws HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n",
                  {"plain GET"}},
        PlainCase{"NotAGet",
                  "POST /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nContent-Length: 0\r\n\r\n",
                  {"plain POST"}},
        // A head larger than the server looks at before deciding.
        PlainCase{"HeadTooLargeToLookAt",
                  "GET /ws HTTP/1.1\r\nX-Large: " + QByteArray(20 * 1024, 'a') + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                  {"plain GET"}},
        // Two requests on one connection: the second asks too late.
        PlainCase{"UpgradeAfterAPlainRequest",
                  "GET /hello HTTP/1.1\r\n\r\n" + handshake("/ws"), {"hello", "plain GET"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpWebSocketTest, ClientStallingInsideItsFirstHeadDoesNotHoldUpOthers) {
    RawHttpClient slow(server.port());
    // Stops in the middle of a header name, so the server can neither finish this head nor decide
    // what kind of connection it is.
    slow.send("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Sl");

    WsClient ws(wsUrl("/ws"));
    ASSERT_TRUE(ws.waitConnected());
    ws.socket.sendTextMessage("meanwhile");
    // A websocket and a plain request both get through while the first connection is still
    // waiting.
    EXPECT_EQ(get("/hello"), std::make_pair(200, QByteArray("hello")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ws.texts.size() == 1; }));
    EXPECT_EQ(ws.texts[0], "echo meanwhile");

    // The slow client's bytes were kept for it: its request completes as sent.
    slow.send("ow: 1\r\n\r\n");
    const auto response = slow.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    const QList<Request> recorded = server.requests();
    // get() asked for /hello as well, so the path does not tell the two requests apart. The header
    // does.
    const auto it = std::find_if(recorded.begin(), recorded.end(),
                                 [](const Request& r) { return r.headers.contains("X-Slow"); });
    ASSERT_NE(it, recorded.end());
    EXPECT_EQ(it->headers.value("X-Slow"), "1");
}

}  // namespace
