// A coach and a learner, each a real `Velmora` with a HOME of its own, open
// their classroom links on one X server (no window manager) against the local
// back end, and are driven through their automation hooks from the terms to
// the running session and out: the learner leaves, the coach sees it. What
// each shows is read from the hook's `state` and the back end's request log;
// every step's window grabs go to the screenshot folder with the `state` they
// were taken with.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/automation_client.h"
#include "testsupport/backend_process.h"
#include "testsupport/client_process.h"
#include "testsupport/link_token.h"
#include "testsupport/paths.h"
#include "testsupport/sanitizer.h"

namespace {

using namespace clientprocess;
using Json = nlohmann::json;

// The local preset's service address is compiled into the client.
constexpr quint16 kServicePort = 18080;

constexpr bool kSanitized = testsupport::kAddressSanitizerBuild;

// Upper bounds. The whole session, from both clients showing the terms to
// the coach seeing the learner gone; the leave's own bounds (stretched as
// much as the session's in the sanitizer build).
constexpr int kSessionBoundMs = kSanitized ? 240'000 : 90'000;
constexpr int kStretch = kSanitized ? 3 : 1;
constexpr int kLearnerHomeBoundMs = 6'000 * kStretch;
constexpr int kCoachSeesLeaveBoundMs = 5'000 * kStretch;
// Permission checks (three of at least a second each) and the 2 s countdown.
constexpr qint64 kPermissionAtLeastMs = 5'000;
constexpr int kControlBoundMs = 10'000;

std::string freshId(const char* prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

// One request to the local back end, its answer's body as JSON; none (and
// why in `why`) when no answer came or it was no JSON.
std::optional<Json> callBackEnd(QNetworkAccessManager& network, const QByteArray& verb, const QString& path,
                                const std::optional<Json>& body, std::string& why) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(kServicePort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply =
        network.sendCustomRequest(request, verb, body ? QByteArray::fromStdString(body->dump()) : QByteArray());
    const bool done = waitFor([reply] { return reply->isFinished(); }, kControlBoundMs);
    reply->deleteLater();
    if (!done || reply->error() != QNetworkReply::NoError) {
        why = verb.toStdString() + " " + path.toStdString() + ": " +
              (done ? reply->errorString().toStdString() : "no answer within the bound");
        return std::nullopt;
    }
    Json parsed = Json::parse(reply->readAll().toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        why = verb.toStdString() + " " + path.toStdString() + ": the answer is no JSON";
        return std::nullopt;
    }
    return parsed;
}

// The largest share of the area's pixels (every second one each way) that
// has one colour, at 4 bits per channel: moving stripes stay well below it,
// a flat fill or an empty view covers nearly all.
double largestColourShare(const QImage& image, const QRect& area) {
    std::vector<int> counts(4096, 0);
    int all = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ++counts[((qRed(p) >> 4) << 8) | ((qGreen(p) >> 4) << 4) | (qBlue(p) >> 4)];
            ++all;
        }
    return all == 0 ? 1.0 : double(*std::max_element(counts.begin(), counts.end())) / all;
}

QRect rectOf(const Json& rect) {
    return QRectF(rect[0].get<double>(), rect[1].get<double>(), rect[2].get<double>(), rect[3].get<double>())
        .toAlignedRect();
}

// The first window of `state` whose `main` is as given.
std::optional<Json> windowOf(const Json& state, bool main) {
    for (const Json& w : state.value("windows", Json::array()))
        if (w.value("main", false) == main) return w;
    return std::nullopt;
}

bool ok(const Json& reply) { return reply.value("ok", false) == true; }

// A session member: its client, hook and identity.
struct Member {
    std::string role;  // "coach" or "learner", in the artefacts' names
    std::string userId;
    std::string token;
    ClientProcess client;
    QString socket;
    testsupport::AutomationClient hook;

    std::string report() const { return client.report(role); }
};

class TwoClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(coach.client.ok && learner.client.ok);
        std::string why;
        ASSERT_TRUE(x.start(why, QStringLiteral("1920x1080x24"))) << why;
        if (x.skipped()) GTEST_SKIP() << why;
        {
            // A back end (or anything) of somebody else on the port is left
            // alone: the run fails naming it.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, kServicePort))
                << "port " << kServicePort << " is held by another process: " << probe.errorString().toStdString();
        }
        reached = "the back end starting";
        ASSERT_EQ(backEnd.start(kServicePort), "");
        const std::string order = freshId("order-");
        const std::optional<Json> rule =
            callBackEnd(network, "POST", QStringLiteral("/__control/trainings"),
                        Json{{"trainingOrderId", order}, {"roomOnlyOnceStarted", true}}, why);
        ASSERT_TRUE(rule) << why;

        coach.role = "coach";
        learner.role = "learner";
        coach.userId = freshId("coach-");
        learner.userId = freshId("learner-");
        coach.token = testsupport::sessionMemberToken(order, coach.userId, learner.userId, coach.userId, "teacher");
        learner.token =
            testsupport::sessionMemberToken(order, coach.userId, learner.userId, learner.userId, "student");
    }

    void TearDown() override {
        if (HasFailure()) {
            std::string kept;
            for (Member* m : {&coach, &learner}) {
                // Its main window as the failure left it, beside its console and log.
                if (m->client.running() && m->hook.connected())
                    m->hook.grab(0, m->client.home.filePath(QStringLiteral("failed.png")));
                m->client.end();  // its own process, by its pid
                m->client.home.setAutoRemove(false);
                kept += "\n" + m->role + "'s console, log and last grab kept in " +
                        m->client.home.path().toStdString();
            }
            ADD_FAILURE() << "last step reached: " << reached << kept << "\nthe step grabs are in "
                          << testsupport::screenshotDir().toStdString() << "\nthe back end's last lines:\n"
                          << backEnd.output().right(4000).toStdString();
        }
        coach.client.end();
        learner.client.end();
    }

    // Starts m's client on its link with its own hook socket, and waits for
    // its terms.
    void startShowingTerms(Member& m) {
        m.socket = m.client.home.filePath(
            QStringLiteral("hook-%1.sock").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
        m.client.environment = x.environmentFor(m.client.environment);
        m.client.environment.insert(QStringLiteral("VELMORA_AUTOMATION"), m.socket);
        m.client.environment.insert(QStringLiteral("VELMORA_CAPTURE_AUTHORIZATION"),
                                    QStringLiteral("camera=authorized,microphone=authorized"));
        const QString link =
            QStringLiteral("tavrin://x/classroom?token=%1").arg(QString::fromStdString(m.token));
        ASSERT_TRUE(m.client.start({link})) << m.report();
        ASSERT_EQ(m.hook.connect(m.socket, [&m] { return m.client.running(); }, kStartBoundMs), "") << m.report();
        const auto terms = m.hook.waitForState([](const Json& s) { return s["step"] == "tos"; }, kStartBoundMs);
        ASSERT_TRUE(terms) << m.role << ": " << m.hook.lastState().dump() << "\n" << m.report();
    }

    int remainingMs() const { return int(std::max<qint64>(1, kSessionBoundMs - session.elapsed())); }

    // Reads m's `state` until pred holds, within the session's bound and
    // `boundMs`; the state, or a failure naming what was awaited.
    std::optional<Json> awaitState(Member& m, const std::string& what, const std::function<bool(const Json&)>& pred,
                                   int boundMs = kSessionBoundMs) {
        const auto seen = m.hook.waitForState(pred, std::min(boundMs, remainingMs()));
        if (!seen) {
            ADD_FAILURE() << m.role << " never showed " << what << "; last state: " << m.hook.lastState().dump()
                          << "\nrunning: " << m.client.running() << ", back end running: "
                          << (backEnd.process().state() == QProcess::Running) << "\n"
                          << m.report();
        }
        return seen;
    }

    // Polls `request` until its reply is ok, within the bound.
    Json awaitOk(Member& m, const std::function<Json()>& request, int boundMs) {
        Json reply;
        waitFor([&] { return ok(reply = request()) || !m.client.running(); }, std::min(boundMs, remainingMs()));
        return reply;
    }

    // Saves m's `state` as <name>.json and the window's grab as <name>.png
    // in the screenshot folder; the state saved, or none when either failed.
    std::optional<Json> artefact(Member& m, const QString& name, std::int64_t windowId = 0) {
        const QDir dir(testsupport::screenshotDir());
        dir.mkpath(QStringLiteral("."));
        const Json state = m.hook.state();
        QFile json(dir.filePath(name + QStringLiteral(".json")));
        if (!ok(state) || !json.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ADD_FAILURE() << name.toStdString() << ": no state to save: " << state.dump();
            return std::nullopt;
        }
        json.write(QByteArray::fromStdString(state.dump(2)));
        const Json grabbed = m.hook.grab(windowId, dir.filePath(name + QStringLiteral(".png")));
        if (!ok(grabbed)) {
            ADD_FAILURE() << name.toStdString() << ": " << grabbed.dump();
            return std::nullopt;
        }
        return state;
    }

    QString grabPath(const Member& m, const char* step) const {
        return QDir(testsupport::screenshotDir())
            .filePath(QStringLiteral("two-client-%1-%2").arg(QString::fromStdString(m.role), QLatin1String(step)));
    }

    // Requests to the back end whose path starts with prefix, counted by
    // the bearer token they carried.
    std::map<std::string, int> requestsByToken(const QString& prefix, const char* method) {
        std::string why;
        const auto log = callBackEnd(network, "GET", QStringLiteral("/__control/requests?path=") + prefix,
                                     std::nullopt, why);
        std::map<std::string, int> out;
        if (!log) {
            ADD_FAILURE() << why;
            return out;
        }
        for (const Json& r : *log) {
            if (r.value("method", "") != method) continue;
            std::string token = "(none)";
            for (const auto& [name, value] : r["headers"].items())
                if (QString::fromStdString(name).compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0)
                    token = QString::fromStdString(value.get<std::string>())
                                .remove(QRegularExpression(QStringLiteral("^Bearer ")))
                                .toStdString();
            ++out[token];
        }
        return out;
    }

    OwnXServer x;
    testsupport::BackendProcess backEnd;
    QNetworkAccessManager network;
    Member coach, learner;
    QElapsedTimer session;
    std::string reached = "set-up";
};

TEST_F(TwoClientTest, CoachAndLearnerMeetInTheRunningSessionAndTheCoachSeesTheLearnerLeave) {
    // Set-up: the second client starts once the first shows its terms (two
    // web engines starting at once stall each other).
    reached = "the coach's client starting";
    startShowingTerms(coach);
    if (HasFatalFailure()) return;
    reached = "the learner's client starting";
    startShowingTerms(learner);
    if (HasFatalFailure()) return;
    // Two live clients: the learner's link went to a process of its own.
    ASSERT_TRUE(coach.client.running() && learner.client.running());
    ASSERT_NE(coach.client.process.processId(), learner.client.process.processId());
    ASSERT_EQ(coach.hook.state()["step"], "tos") << coach.hook.lastState().dump();
    session.start();

    // 1. Terms agreed; permission passed to prepare with no input.
    reached = "1: terms";
    std::map<const Member*, QElapsedTimer> sinceAgree;
    for (Member* m : {&coach, &learner}) {
        ASSERT_TRUE(artefact(*m, grabPath(*m, "tos")));
        // The box takes input only once the terms were read to the end.
        ASSERT_TRUE(ok(m->hook.scrollToEnd("tosScroll"))) << m->hook.lastState().dump();
        const Json refused = m->hook.click("tosAgree");
        EXPECT_EQ(refused, (Json{{"ok", false}, {"error", "disabled"}}));
        ASSERT_TRUE(ok(m->hook.click("tosCheckbox")));
        // Timed from before the press that was taken, so the wait below is
        // never read shorter than the client's own.
        const Json agreed = awaitOk(*m, [m, &sinceAgree] {
            sinceAgree[m].start();
            return m->hook.click("tosAgree");
        }, 5'000 * kStretch);
        ASSERT_TRUE(ok(agreed)) << m->role << ": " << agreed.dump();
    }
    for (Member* m : {&coach, &learner}) {
        ASSERT_TRUE(awaitState(*m, "the permission step", [](const Json& s) { return s["step"] == "permission"; }));
        ASSERT_TRUE(artefact(*m, grabPath(*m, "permission")));
    }
    for (Member* m : {&coach, &learner}) {
        ASSERT_TRUE(awaitState(*m, "the prepare step", [](const Json& s) { return s["step"] == "prepare"; }));
        EXPECT_GE(sinceAgree[m].elapsed(), kPermissionAtLeastMs) << m->role;
        ASSERT_TRUE(artefact(*m, grabPath(*m, "prepare")));
    }

    // 2. Both users in each member list, the own one first.
    reached = "2: members";
    for (auto [m, other] : {std::pair{&coach, &learner}, std::pair{&learner, &coach}}) {
        const auto listed = awaitState(*m, "both members", [](const Json& s) { return s["members"].size() == 2; });
        ASSERT_TRUE(listed);
        EXPECT_EQ((*listed)["members"], (Json{m->userId, other->userId})) << m->role;
    }

    // 4 (first half). Both in the running session, connected, no overlay row.
    reached = "4: running session";
    for (Member* m : {&coach, &learner}) {
        const auto running = awaitState(*m, "the running session, connected", [](const Json& s) {
            return s["step"] == "ongoing" && s["media"] == "connected" && s["im"] == "connected";
        });
        ASSERT_TRUE(running);
        EXPECT_TRUE((*running)["overlay"].is_null()) << m->role << ": " << running->dump();
    }

    // 3. The training started once, by the coach; one signature per member.
    reached = "3: request log";
    EXPECT_EQ(requestsByToken(QStringLiteral("/customer/training-room/training/start"), "POST"),
              (std::map<std::string, int>{{coach.token, 1}}));
    EXPECT_EQ(requestsByToken(QStringLiteral("/customer/rtc-rooms/usersig"), "POST"),
              (std::map<std::string, int>{{coach.token, 1}, {learner.token, 1}}));

    // 4 (second half). Each header clock advances.
    reached = "4: header clocks";
    for (Member* m : {&coach, &learner}) {
        const Json first = m->hook.text("classroomHeaderClock");
        ASSERT_TRUE(ok(first) && first["text"].is_string()) << m->role << ": " << first.dump();
        Json later;
        EXPECT_TRUE(waitFor([&] {
            later = m->hook.text("classroomHeaderClock");
            return later["text"] != first["text"];
        }, std::min(4'000 * kStretch, remainingMs())))
            << m->role << ": the clock stays at " << first.dump();
        EXPECT_TRUE(ok(later)) << later.dump();
    }

    // 5. The coach's two windows as the screen's layout gives them; the
    // learner's main window with its side panel and waiting view.
    reached = "5: windows";
    const auto laidOut = awaitState(coach, "its training window", [](const Json& s) {
        const auto training = windowOf(s, false);
        return training && (*training)["rect"] == Json{420, 0, 1440, 1080};
    });
    ASSERT_TRUE(laidOut);
    EXPECT_EQ((*laidOut)["windows"].size(), 2u) << laidOut->dump();
    EXPECT_EQ((*windowOf(*laidOut, true))["rect"], (Json{60, 0, 360, 1080})) << laidOut->dump();
    EXPECT_EQ((*windowOf(*laidOut, false))["title"], "维莫拉 训练") << laidOut->dump();
    ASSERT_TRUE(artefact(coach, grabPath(coach, "training-window"),
                         (*windowOf(*laidOut, false))["id"].get<std::int64_t>()));
    {
        const Json state = learner.hook.state();
        ASSERT_TRUE(windowOf(state, true)) << state.dump();
        const QRect main = rectOf((*windowOf(state, true))["rect"]);
        EXPECT_GE(main.width(), 400) << state.dump();
        EXPECT_GE(main.height(), 750) << state.dump();
        for (const char* shown : {"ongoingSidePanel", "waitingTeacherView"}) {
            const Json item = learner.hook.text(shown);
            EXPECT_TRUE(ok(item)) << shown << ": " << item.dump();
        }
    }

    // 6. Each sees the other's video in the first card: moving stripes, no
    // flat fill. The grab that shows it is the step's artefact.
    reached = "6: video";
    for (Member* m : {&coach, &learner}) {
        const std::string other = m == &coach ? learner.userId : coach.userId;
        const QString path = grabPath(*m, "ongoing");
        double share = 1.0;
        Json last;
        const bool seen = waitFor([&] {
            const Json s = m->hook.state();
            if (!ok(s) || s["cards"].empty()) return false;
            const Json& card = s["cards"][0];
            if (card["userId"] != other || !card["online"].get<bool>() || !card["video"].get<bool>() ||
                card["rect"].is_null())
                return false;
            const auto saved = artefact(*m, path);
            if (!saved || (*saved)["cards"].empty() || (*saved)["cards"][0]["rect"].is_null()) return false;
            last = *saved;
            share = largestColourShare(QImage(path + QStringLiteral(".png")), rectOf(last["cards"][0]["rect"]));
            return share < 0.6;
        }, remainingMs());
        ASSERT_TRUE(seen) << m->role << ": largest colour share " << share << " in " << last.dump() << "; state "
                          << m->hook.lastState().dump();
    }

    // 7. The learner leaves; its IM socket closes; the coach sees it.
    reached = "7: the learner leaves";
    ASSERT_TRUE(ok(learner.hook.click("classroomLeaveButton"))) << learner.hook.lastState().dump();
    const Json confirmed =
        awaitOk(learner, [this] { return learner.hook.click("confirmDialogConfirm"); }, kLearnerHomeBoundMs);
    ASSERT_TRUE(ok(confirmed)) << confirmed.dump();
    ASSERT_TRUE(awaitState(learner, "the home route", [](const Json& s) { return s["route"] == "/"; },
                           kLearnerHomeBoundMs));
    std::string why;
    Json rooms;
    const bool gone = waitFor([&] {
        const auto listing = callBackEnd(network, "GET", QStringLiteral("/__control/im"), std::nullopt, why);
        if (!listing) return false;
        rooms = *listing;
        for (const Json& room : rooms.value("rooms", Json::array()))
            for (const Json& member : room.value("members", Json::array()))
                if (member == learner.userId || (member.is_object() && member.value("userId", "") == learner.userId))
                    return false;
        return true;
    }, std::min(kLearnerHomeBoundMs, remainingMs()));
    ASSERT_TRUE(gone) << "the learner stays in the IM room: " << rooms.dump() << " " << why;

    reached = "7: the coach sees the learner gone";
    const auto left = awaitState(coach, "the learner's card offline and the learner gone", [&](const Json& s) {
        for (const Json& card : s["cards"])
            if (card["userId"] == learner.userId) return !card["online"].get<bool>() && s["trainingMemberLeft"] == true;
        return false;
    }, kCoachSeesLeaveBoundMs);
    ASSERT_TRUE(left);
    const Json disconnected = coach.hook.text("participantDisconnected");
    ASSERT_TRUE(ok(disconnected)) << disconnected.dump();
    for (const Json& card : (*left)["cards"])
        if (card["userId"] == learner.userId && !card["rect"].is_null())
            EXPECT_TRUE(rectOf(card["rect"]).contains(rectOf(disconnected["rect"])))
                << "the disconnected mark lies outside the learner's card: " << disconnected.dump() << " "
                << left->dump();
    ASSERT_TRUE(artefact(coach, grabPath(coach, "after-leave")));
    // Still one start: leaving started nothing again.
    EXPECT_EQ(requestsByToken(QStringLiteral("/customer/training-room/training/start"), "POST"),
              (std::map<std::string, int>{{coach.token, 1}}));
    reached = "done";
}

}  // namespace
