// A review link opened by the real client on the build's local back end: the
// review asks for the room and the recorded media with the link's token as
// the bearer, its players fetch every usable media file (in ranges), its
// screen shows the review ready, and the token stays out of everything the
// client prints and stores.
#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRectF>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/automation_client.h"
#include "testsupport/backend_process.h"
#include "testsupport/client_process.h"
#include "testsupport/link_token.h"
#include "testsupport/paths.h"
#include "testsupport/pulse_audio_daemon.h"

namespace {

using clientprocess::kQuitBoundMs;
using clientprocess::kStartBoundMs;
using clientprocess::waitFor;
using Json = nlohmann::json;

// The build's local service address: where the `local` client sends its requests.
constexpr quint16 kLocalServicePort = 18080;

QByteArray send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& bearer = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(kLocalServicePort).arg(pathAndQuery)));
    if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
    QNetworkReply* reply = network.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The requests the back end recorded under the path prefix.
Json requestsUnder(const QString& prefix) {
    return Json::parse(send("GET", QStringLiteral("/__control/requests?path=") + prefix).toStdString(), nullptr,
                       false);
}

// Starts the client on the review link with its automation hook, connected
// through hook; its players play their sound on the test's own sound server
// (when this machine has one), as on a desktop.
void openReviewLink(clientprocess::ClientProcess& client, const testsupport::PulseAudioDaemon& sound,
                    const std::string& token, testsupport::AutomationClient& hook) {
    ASSERT_TRUE(client.ok);
    if (sound.running()) {
        for (const auto& [name, value] : sound.clientEnvironment())
            client.environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    const QString socket = client.home.filePath(QStringLiteral("hook"));
    client.environment.insert(QStringLiteral("VELMORA_AUTOMATION"), socket);
    ASSERT_TRUE(client.start({QString::fromStdString("tavrin://x/recording?token=" + token)}));
    ASSERT_EQ(hook.connect(socket, [&] { return client.running(); }), "") << client.report();
}

// Ends the client as a signal does, then: it ended cleanly and wrote its log,
// and neither the token nor its claims are in any log file it wrote nor in
// what it printed.
void quitAndExpectTheTokenKeptOut(clientprocess::ClientProcess& client, const std::string& token) {
    ASSERT_EQ(::kill(static_cast<pid_t>(client.process.processId()), SIGTERM), 0);
    ASSERT_TRUE(client.process.waitForFinished(kQuitBoundMs)) << client.report();
    EXPECT_EQ(client.process.exitCode(), 0) << client.report();
    EXPECT_FALSE(client.storedLog().isEmpty());
    QString everything = client.console() + client.errors();
    QDirIterator logs(client.home.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) everything += clientprocess::readText(logs.next());
    const QString payload = QString::fromStdString(token).section(QLatin1Char('.'), 1, 1);
    EXPECT_FALSE(everything.contains(QString::fromStdString(token)));
    EXPECT_FALSE(everything.contains(payload));
}

TEST(RecordingLink, TheReviewLoadsWithTheLinksTokenAndFetchesEveryUsableMedia) {
    testsupport::BackendProcess backEnd;
    const std::string started = backEnd.start(kLocalServicePort);
    ASSERT_TRUE(started.empty()) << started;

    const std::string token = testsupport::recordedTrainingReviewToken();
    // The media files the review must fetch: every recording with an address.
    const Json listed = Json::parse(
        send("GET", QStringLiteral("/customer/training-room/vedio-resource?trainingOrderId=rec-2001"),
             QByteArray::fromStdString(token))
            .toStdString(),
        nullptr, false);
    ASSERT_TRUE(listed.is_object() && listed["data"].is_array()) << listed.dump();
    std::set<std::string> media;
    for (const auto& item : listed["data"]) {
        const std::string address = item.value("videoResource", "");
        if (!address.empty()) media.insert(QUrl(QString::fromStdString(address)).path().toStdString());
    }
    ASSERT_FALSE(media.empty());
    send("POST", QStringLiteral("/__control/reset"));  // the listing above is no request of the client

    testsupport::PulseAudioDaemon sound;
    clientprocess::ClientProcess client;
    testsupport::AutomationClient hook;
    openReviewLink(client, sound, token, hook);
    if (HasFatalFailure()) return;

    const std::string bearer = "Bearer " + token;
    const auto reviewRequested = [&] {
        std::set<std::string> paths;
        for (const auto& r : requestsUnder(QStringLiteral("/customer/training-room")))
            if (r["headers"].value("Authorization", "") == bearer) paths.insert(r["path"].get<std::string>());
        return paths == std::set<std::string>{"/customer/training-room", "/customer/training-room/vedio-resource"};
    };
    bool ranged = false;
    std::set<std::string> fetched;
    const auto mediaFetched = [&] {
        fetched.clear();
        ranged = false;
        for (const auto& r : requestsUnder(QStringLiteral("/media/"))) {
            fetched.insert(r["path"].get<std::string>());
            if (r["headers"].contains("Range") || r["headers"].contains("range")) ranged = true;
        }
        for (const auto& path : media)
            if (!fetched.contains(path)) return false;
        return ranged;
    };
    const bool loaded = waitFor([&] { return !client.running() || (reviewRequested() && mediaFetched()); },
                                kStartBoundMs);
    ASSERT_TRUE(loaded && client.running()) << client.report();
    EXPECT_TRUE(ranged);
    // The screen: the review of the training order, ready (its ready view
    // shown in place of the loading card).
    const auto shows = [&](const std::string& name, const std::string& text) {
        return hook.text(name).value("text", Json()) == text;
    };
    EXPECT_TRUE(waitFor([&] { return !client.running() || hook.text("recordingReadySlot").value("ok", false); },
                        kStartBoundMs))
        << hook.text("recordingLoadingMessage").dump() << client.report();
    EXPECT_TRUE(shows("recordingTrainingIdValue", "rec-2001"));

    quitAndExpectTheTokenKeptOut(client, token);
}

}  // namespace
