// Two participants of one session, each a session peer process with its own
// media SDK, meet in the media room through the local back end's room relay:
// each sees the other join and leave, a published camera reaches the other's
// state and, once a view is attached, its window. Real time throughout; the
// waits are upper bounds only.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/backend_process.h"
#include "testsupport/link_token.h"
#include "testsupport/own_x_server.h"
#include "testsupport/session_peer_process.h"
#include "testsupport/paths.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::SessionPeerProcess;

constexpr int kBoundMs = SessionPeerProcess::kWaitBoundMs;
const std::string kCoach = "coach-7";
const std::string kLearner = "learner-9";
const std::string kConsultant = "consultant-3";

// A link token (its signature is not checked) for a member of training "order-31".
std::string linkToken(const std::string& userId, const std::string& userType) {
    return testsupport::sessionMemberToken("order-31", kCoach, kLearner, userId, userType);
}

// The environment of a peer: the test's own display, or offscreen without one.
QProcessEnvironment peerEnvironment(const testsupport::OwnXServer& x) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VANTLE_TEST"));  // it would switch the peer's log off
    if (x.running()) return x.environmentFor(env);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

using testsupport::grabDisplay;
using testsupport::litShare;

const Json* remoteUser(const Json& state, const std::string& userId) {
    const auto users = state.find("remoteUsers");
    if (users == state.end()) return nullptr;
    const auto user = users->find(userId);
    return user == users->end() ? nullptr : &*user;
}

// The named flag of the remote user in a state report (false without the entry).
bool remoteFlag(const Json& state, const std::string& userId, const char* flag) {
    const Json* user = remoteUser(state, userId);
    return user && user->value(flag, false);
}

class TwoPeersTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(x.start(why, QStringLiteral("1600x900x24"))) << why;
        const std::string started = backEnd.start();
        ASSERT_TRUE(started.empty()) << started;
    }

    // A peer of the member, started at the window position x.
    std::unique_ptr<SessionPeerProcess> startPeer(const std::string& userId, const std::string& userType, int left) {
        auto peer = std::make_unique<SessionPeerProcess>(userId);
        const std::string started =
            peer->start("http://127.0.0.1:" + std::to_string(backEnd.port()), linkToken(userId, userType),
                        peerEnvironment(x), left);
        EXPECT_TRUE(started.empty()) << started;
        return started.empty() ? std::move(peer) : nullptr;
    }

    // Runs the command and expects it done.
    static void expectDone(SessionPeerProcess& peer, const std::string& command) {
        const std::optional<Json> outcome = peer.command(command);
        ASSERT_TRUE(outcome) << "no outcome of \"" << command << "\"\n" << peer.report();
        ASSERT_EQ(outcome->value("event", std::string()), "done") << outcome->dump() << "\n" << peer.report();
    }

    testsupport::OwnXServer x;
    testsupport::BackendProcess backEnd;
};

TEST_F(TwoPeersTest, MeetLeaveAndShowTheOthersCamera) {
    auto coach = startPeer(kCoach, "teacher", 1000);
    auto learner = startPeer(kLearner, "student", 0);
    ASSERT_TRUE(coach && learner);

    expectDone(*coach, "enter");
    expectDone(*learner, "enter");
    for (const auto& meeting : {std::pair{coach.get(), kLearner}, std::pair{learner.get(), kCoach}}) {
        SessionPeerProcess* self = meeting.first;
        const std::string other = meeting.second;
        SCOPED_TRACE(other);
        const auto met = self->waitForState([&](const Json& s) {
            return s["status"] == "connected" && remoteFlag(s, other, "joined");
        });
        ASSERT_TRUE(met) << self->report();
        EXPECT_FALSE(remoteFlag(*met, other, "cameraEnabled"));
    }

    // The coach publishes the camera: the learner's entry says so.
    expectDone(*coach, "camera on");
    ASSERT_TRUE(learner->waitForState([](const Json& s) { return remoteFlag(s, kCoach, "cameraEnabled"); }))
        << learner->report();

    // The learner attaches a view: it pulls the coach's camera and shows its frames.
    expectDone(*learner, "attach " + kCoach + " camera");
    const auto viewed = learner->waitForState([](const Json& s) {
        const Json* coachEntry = remoteUser(s, kCoach);
        return coachEntry && (*coachEntry)["cameraViewId"].is_number() && (*coachEntry)["cameraSize"].is_array();
    });
    ASSERT_TRUE(viewed) << learner->report();
    ASSERT_TRUE(learner->waitForReport([](const Json& r) {
        return r.value("event", std::string()) == "frames" && r.value("userId", std::string()) == kCoach &&
               r.value("shown", false);
    })) << learner->report();

    if (x.running()) {
        // The learner's window is at the display's left edge, its one view
        // 16 px in from the top left, 480 x 300.
        const QString shot = testsupport::screenshotDir() + "/session_peer/learner_sees_coach_camera.png";
        // The grab is repeated until the view was drawn (a few frames may
        // pass between the first frame and the window's next swap).
        bool drawn = false;
        for (int attempt = 0; attempt < 20 && !drawn; ++attempt) {
            if (attempt > 0) QThread::msleep(250);
            ASSERT_TRUE(grabDisplay(x.display(), shot)) << "no screenshot of the display";
            drawn = litShare(QImage(shot), QRect(16, 16, 480, 300)) > 0.5;
        }
        EXPECT_TRUE(drawn) << "the view should show the coach's frames; see " << shot.toStdString();
    }

    // The coach leaves the room: the learner keeps the entry, not joined, its view id kept.
    expectDone(*coach, "leave");
    const auto left = learner->waitForState(
        [](const Json& s) { return remoteUser(s, kCoach) && !remoteFlag(s, kCoach, "joined"); });
    ASSERT_TRUE(left) << learner->report();
    const Json& coachEntry = *remoteUser(*left, kCoach);
    EXPECT_FALSE(coachEntry["cameraEnabled"].get<bool>());
    EXPECT_EQ(coachEntry["cameraViewId"], (*viewed)["remoteUsers"][kCoach]["cameraViewId"]);
    EXPECT_TRUE(coach->waitForState([](const Json& s) { return s["status"] == "disconnected"; })) << coach->report();

    EXPECT_EQ(learner->quit(), 0) << learner->report();
    EXPECT_EQ(coach->quit(), 0) << coach->report();
}

TEST_F(TwoPeersTest, AConsultantsShareWhileTheCoachSharesFailsWithTheAlreadySharingText) {
    auto coach = startPeer(kCoach, "teacher", 1000);
    auto consultant = startPeer(kConsultant, "consultant", 0);
    ASSERT_TRUE(coach && consultant);
    expectDone(*coach, "enter");
    expectDone(*consultant, "enter");
    ASSERT_TRUE(consultant->waitForState([](const Json& s) {
        return s["status"] == "connected" && remoteFlag(s, kCoach, "joined");
    })) << consultant->report();

    expectDone(*coach, "share on");
    ASSERT_TRUE(coach->waitForState([](const Json& s) { return s["localUser"]["screenShareEnabled"] == true; }))
        << coach->report();
    ASSERT_TRUE(consultant->waitForState([](const Json& s) { return remoteFlag(s, kCoach, "screenShareEnabled"); }))
        << consultant->report();

    // The holder's own text reaches the user unchanged through the failure texts.
    const std::optional<Json> refused = consultant->command("share on");
    ASSERT_TRUE(refused) << consultant->report();
    EXPECT_EQ(refused->value("event", std::string()), "failed") << refused->dump();
    EXPECT_EQ(refused->value("message", std::string()),
              "Failed to start screen sharing. Another user is already sharing their screen!")
        << refused->dump();

    EXPECT_EQ(consultant->quit(), 0) << consultant->report();
    EXPECT_EQ(coach->quit(), 0) << coach->report();
}

}  // namespace
