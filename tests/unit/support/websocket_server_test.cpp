/*
 * Runs a local websocket server and real clients in one process, so frames and state changes
 * arrive only while an event loop turns. The tests therefore act, wait with waitUntil or a
 * client's wait method, and then compare both ends. They cover echoing and recording, closing one
 * client among two, and turning connections away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWebSocket>

#include <memory>

#include "testsupport/test_main.h"
#include "testsupport/websocket_server.h"
#include "ws_client.h"

using testing::ElementsAre;
using testsupport::WebSocketServer;
using Client = supporttest::WsClient;

namespace {


class WebSocketServerTest : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()) << server.errorString().toStdString(); }

    WebSocketServer server{"/im"};
};

TEST_F(WebSocketServerTest, EchoesTextFramesAndRecordsTheRequestQuery) {
    // Connected before the client exists, so the first frame cannot arrive unheard. The reply goes
    // to the sender's id alone.
    QObject::connect(&server, &WebSocketServer::textReceived,
                     [this](int client, const QString& text) { server.sendText(client, "echo " + text); });

    Client client(server.url() + "?token=a%20b&room=7");
    ASSERT_TRUE(client.waitConnected());
    client.socket.sendTextMessage("hello");
    client.socket.sendTextMessage("again");
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.texts.size() == 2; }));

    EXPECT_THAT(client.texts, ElementsAre("echo hello", "echo again"));
    ASSERT_EQ(server.connections().size(), 1);
    const WebSocketServer::Connection connection = server.connections().at(0);
    EXPECT_EQ(connection.path, "/im");
    EXPECT_EQ(connection.query.queryItemValue("token", QUrl::FullyDecoded), "a b");
    EXPECT_EQ(connection.query.queryItemValue("room"), "7");
    ASSERT_EQ(server.receivedTexts().size(), 2);
    EXPECT_EQ(server.receivedTexts()[1].client, connection.client);
    EXPECT_EQ(server.receivedTexts()[1].text, "again");
}

TEST_F(WebSocketServerTest, SendsToAllAndClosesOneClientWithItsCode) {
    Client first(server.url());
    Client second(server.url());
    ASSERT_TRUE(first.waitConnected() && second.waitConnected());
    // A client may count as connected before the server has recorded it, and the indexing of
    // connections() below needs both entries.
    ASSERT_TRUE(server.waitForConnections(2));

    server.sendText("to all");
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.texts.size() == 1 && second.texts.size() == 1; }));
    EXPECT_EQ(first.texts[0], "to all");
    EXPECT_EQ(second.texts[0], "to all");

    // The ids are read by position: entry 0 is taken for the client opened first. If the order
    // were swapped, the close would hit the other client and first.waitEnded() would fail.
    const int firstId = server.connections()[0].client;
    const int secondId = server.connections()[1].client;
    ASSERT_TRUE(server.closeClient(firstId, 4001, "kicked"));
    ASSERT_TRUE(first.waitEnded());
    // Application codes have no name in the protocol enumeration: compare numbers.
    EXPECT_EQ(static_cast<int>(first.socket.closeCode()), 4001);
    EXPECT_EQ(first.socket.closeReason(), "kicked");
    // The client can see the close before the server has dropped its entry, so the server's list
    // is polled too.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.openClients().size() == 1; }));
    EXPECT_THAT(server.openClients(), ElementsAre(secondId));
    EXPECT_FALSE(server.sendText(firstId, "gone"));
    EXPECT_EQ(second.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(WebSocketServerTest, RefusesConnectionsWhenToldAndClientsOnOtherPaths) {
    server.setRefuseConnections(true);
    Client refused(server.url());
    ASSERT_TRUE(refused.waitEnded());
    // Ended without ever having been connected: this tells a refusal from a connection that was
    // accepted and then closed.
    EXPECT_FALSE(refused.wasConnected);

    server.setRefuseConnections(false);
    const QString otherPath = QStringLiteral("ws://127.0.0.1:%1/elsewhere").arg(server.port());
    Client wrongPath(otherPath);
    ASSERT_TRUE(wrongPath.waitEnded());
    EXPECT_EQ(wrongPath.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Neither the refused client nor the one on the other path may be recorded, so the wait for
    // one connection below can be met only by the accepted client.
    EXPECT_TRUE(server.connections().isEmpty());

    Client accepted(server.url());
    EXPECT_TRUE(accepted.waitConnected());
    EXPECT_TRUE(server.waitForConnections(1));
}

}  // namespace
