// The room relay on the command line wins over the build's: a client started
// with --room-relay enters its media room on the relay of a back end on
// another port than the build's relay.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

#include "testsupport/client_process.h"
#include "testsupport/backend_process.h"
#include "testsupport/paths.h"

namespace {

using namespace clientprocess;

// The users of a room on the relay of the back end at port, as its control
// route lists them.
QStringList relayUsers(quint16 port, const QString& room) {
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/relay").arg(port))));
    waitFor([reply] { return reply->isFinished(); }, kQuitBoundMs);
    const QJsonObject rooms = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    QStringList users;
    for (const QJsonValue r : rooms.value(QStringLiteral("rooms")).toArray()) {
        if (r[QStringLiteral("roomId")].toString() != room) continue;
        for (const QJsonValue u : r[QStringLiteral("users")].toArray()) users << u[QStringLiteral("userId")].toString();
    }
    return users;
}

class RoomRelayOptionTest : public ClientProcessTest {};

TEST_F(RoomRelayOptionTest, TheCommandLinesRelayWinsOverTheBuilds) {
    testsupport::BackendProcess backEnd;  // on a free port: never the build's relay
    const std::string started = backEnd.start();
    ASSERT_TRUE(started.empty()) << started;
    QProcessEnvironment env = client.processEnvironment();
    env.insert(QStringLiteral("VELMORA_MEDIA_CHECK"), QStringLiteral("room=option-room&user=carol"));
    client.setProcessEnvironment(env);

    client.start(testsupport::builtProgram("Velmora"),
                 {QStringLiteral("--room-relay=ws://127.0.0.1:%1/relay").arg(backEnd.port())});
    ASSERT_TRUE(client.waitForStarted(kQuitBoundMs)) << client.errorString().toStdString();
    const QString entered = QStringLiteral("[info] | media check: entered room option-room as carol");
    auto printed = [&](const QString& prefix) {
        const QStringList records = consoleRecords(console());
        return std::any_of(records.begin(), records.end(), [&](const QString& r) { return r.startsWith(prefix); });
    };
    waitFor([&] {
        return client.state() == QProcess::NotRunning || printed(entered) ||
               printed(QStringLiteral("[info] | media check: failed: "));
    }, kStartBoundMs);
    ASSERT_TRUE(printed(entered)) << "console:\n" << console().toStdString() << "\nstderr:\n" << errors().toStdString();
    EXPECT_EQ(relayUsers(backEnd.port(), QStringLiteral("option-room")), QStringList{QStringLiteral("carol")});
}

}  // namespace
