// A review link opened by the real client on the build's local back end: the
// review asks for the room and the recorded media with the link's token as
// the bearer, its players fetch every usable media file (in ranges), its
// screen shows the review ready, and the token stays out of everything the
// client prints and stores. On an X server of the test's own, the display
// shows the review paused at 0 below the main window's menu bar, the
// learner's and the coach's cameras showing their media's pictures and the
// guardian's card saying that its media failed to load.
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

// The main window's menu bar (host/shell/AppMenuBar.qml): 28 high, its last
// row a line of its own colour.
constexpr int kMenuBarHeight = 28;
const QColor kMenuBarColour(0x1b, 0x1e, 0x24);
const QColor kMenuBarLineColour(0x2a, 0x2e, 0x36);

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::optional<QRectF> rectOf(const Json& reply) {
    const Json& r = reply.value("rect", Json());
    if (!r.is_array() || r.size() != 4) return std::nullopt;
    return QRectF(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
}

TEST(RecordingLink, TheReviewOpensPausedAtZeroBelowTheMenuBarWithTheCamerasPictures) {
    clientprocess::OwnXServer x;
    std::string why;
    ASSERT_TRUE(x.start(why, QStringLiteral("1600x1000x24"))) << why;
    if (x.skipped()) GTEST_SKIP() << why;
    if (const std::string missing = testsupport::missingDisplayGrabTool(); !missing.empty())
        GTEST_SKIP() << "no " << missing;

    testsupport::BackendProcess backEnd;
    const std::string started = backEnd.start(kLocalServicePort);
    ASSERT_TRUE(started.empty()) << started;
    const std::string token = testsupport::recordedTrainingReviewToken();

    testsupport::PulseAudioDaemon sound;
    clientprocess::ClientProcess client;
    client.environment = x.environmentFor(client.environment);
    testsupport::AutomationClient hook;
    openReviewLink(client, sound, token, hook);
    if (HasFatalFailure()) return;
    // The hook is asked twice a second: a request on every turn of the wait
    // keeps the client's players from finishing their start.
    QElapsedTimer asked;
    const bool ready = waitFor([&] {
        if (asked.isValid() && asked.elapsed() < 500) return !client.running();
        asked.start();
        return !client.running() || hook.text("recordingReadySlot").value("ok", false);
    }, kStartBoundMs);
    ASSERT_TRUE(ready && client.running())
        << hook.text("recordingStatusMessage").dump() << "\nmedia requests: " << requestsUnder("/media/").dump()
        << "\n" << client.report();

    // Where the main window lies on the display, and the page's items in it.
    std::optional<QRectF> window;
    for (const auto& w : hook.state().value("windows", Json::array()))
        if (w.value("main", false)) window = rectOf(w);
    ASSERT_TRUE(window) << hook.lastState().dump();
    const auto onDisplay = [&](const std::string& name) -> std::optional<QRectF> {
        const auto r = rectOf(hook.text(name));
        return r ? std::optional(r->translated(window->topLeft())) : std::nullopt;
    };
    const auto learner = onDisplay("recordingCameraCard_student");
    const auto coach = onDisplay("recordingCameraCard_teacher");
    const auto guardian = onDisplay("recordingCameraCard_guardian");
    const auto playButton = onDisplay("recordingPlayButton");
    ASSERT_TRUE(learner && coach && guardian && playButton)
        << hook.text("recordingCameraCard_student").dump() << hook.text("recordingCameraCard_guardian").dump()
        << hook.text("recordingPlayButton").dump();
    // The page starts right below the menu bar.
    const auto page = rectOf(hook.text("recordingView"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->y(), kMenuBarHeight);
    EXPECT_EQ(page->bottom(), window->height());

    // The guardian's media answers 404: the card says so, in the language of
    // a client that has none chosen yet.
    const Json failed = hook.text("recordingPlaceholderMessage");
    EXPECT_EQ(failed.value("text", Json()), "资源加载失败");
    const auto failedAt = rectOf(failed);
    ASSERT_TRUE(failedAt);
    EXPECT_TRUE(guardian->contains(failedAt->translated(window->topLeft()))) << failed.dump();

    // The display once the learner's camera shows its grey (luma 60 of its
    // media) and the coach's its own (luma 120), both as RGB on the video range.
    const QString shot = testsupport::screenshotDir() + "/client_process/recording-review-display.png";
    QImage image;
    const bool shown = waitFor([&] {
        if (!client.running() || !testsupport::grabDisplay(x.display(), shot)) return !client.running();
        image = QImage(shot);
        return near(testsupport::middleColour(image, *learner), QColor(51, 51, 51), 10) &&
               near(testsupport::middleColour(image, *coach), QColor(121, 121, 121), 10);
    }, kStartBoundMs);
    ASSERT_TRUE(shown && client.running()) << "see " << shot.toStdString() << "\n" << client.report();
    // Still at 0 and paused: the review does not start on its own.
    EXPECT_EQ(hook.text("recordingPositionText").value("text", Json()), "00:00:00");
    // The play button shows the play triangle, whose middle is lit (between
    // the bars of the pause sign it would be dark).
    EXPECT_GT(qGray(image.pixel(playButton->center().toPoint())), 200) << "see " << shot.toStdString();

    // Above the page, the window's menu bar: its colour from the left edge
    // across the window (right of the menu's title), its line in its last row.
    const int left = int(window->x());
    const int top = int(window->y());
    int offBar = 0;
    for (int y = top; y < top + kMenuBarHeight - 1; ++y)
        for (int px = left + 120; px < left + int(window->width()); px += 16)
            if (!near(image.pixelColor(px, y), kMenuBarColour, 2)) ++offBar;
    EXPECT_EQ(offBar, 0) << "see " << shot.toStdString();
    EXPECT_TRUE(near(image.pixelColor(left + 200, top + kMenuBarHeight - 1), kMenuBarLineColour, 2))
        << "see " << shot.toStdString();

    quitAndExpectTheTokenKeptOut(client, token);
}

}  // namespace
