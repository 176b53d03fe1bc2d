// `Im` made in running windows with each window's own services: an unreadable
// frame reaches the window's uncaught-error path, and a coach and a learner,
// each in a window runtime of its own, meet in one room over real sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "embedder/window.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/classroom/im/im.h"
#include "im_service.h"
#include "im_session.h"
#include "main.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using app::ImConnectionStatus;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const imtest::Member kCoach{"coach-7", "TEACHER", "Lin", "https://img.example.invalid/lin.png"};
const imtest::Member kLearner{"learner-9", "student", "Mia", ""};

// One member's session in a window of its own: the window's runtime, an API
// client with the member's link token and an `Im` on the window's services
// (logger, context, network, IM endpoint). The client and the `Im` go with
// the window, as the parts a window owns do.
struct WindowSession : imtest::Inbox {
    // The window's records with this message.
    std::vector<const app::LogRecord*> logged(const std::string& message) const {
        std::vector<const app::LogRecord*> out;
        for (const auto& r : records)
            if (r.message == message) out.push_back(&r);
        return out;
    }
    std::vector<const app::LogRecord*> uncaught() const { return logged("Uncaught app exception"); }

    std::string imToken() {
        async::Context::Scope scope(runtime->async());
        return testsupport::runTask(api->generateImToken()).token;
    }
    // Connects with a fresh token and waits for this connection's
    // group-initialisation frame.
    bool join() {
        const std::size_t before = framesOfType(-100).size();
        const std::string token = imToken();
        {
            async::Context::Scope scope(runtime->async());
            testsupport::runTask(im->connect(token));
        }
        return waitForType(-100, before + 1);
    }
    void disconnect() {
        async::Context::Scope scope(runtime->async());
        testsupport::runTask(im->disconnect());
    }
    void send(const app::ImOutgoingMessage& message) {
        async::Context::Scope scope(runtime->async());
        im->sendMessage(message);
    }
    // The back end's all-user answer for the room, one "userId info" text
    // per member, in its order.
    std::vector<std::string> allUsers(const std::string& roomId = "room-2077") {
        async::Context::Scope scope(runtime->async());
        std::vector<std::string> out;
        for (const auto& u : testsupport::runTask(api->getAllUsersInImRoom({roomId})))
            out.push_back(u.userId + " " + u.info.dump());
        return out;
    }

    // What the window's end does to its parts.
    void release() {
        messageSub.cancel();
        statusSub.cancel();
        im.reset();
        api.reset();
        runtime = nullptr;
        window = nullptr;
    }

    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    std::vector<app::LogRecord> records;  // everything the window logged, kept past its end
    std::unique_ptr<app::TavrinApi> api;
    std::unique_ptr<app::Im> im;
    async::Subscription messageSub;
    async::Subscription statusSub;
};

class ImWindowTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        // Every window enters the app with a folder of its own and the back
        // end's API and IM addresses. Without the multi-window channel it reads
        // no launch argument, so each starts as the main window of its own
        // session, as two clients on two machines do.
        registry.setEntry([this](embedder::WindowEngine& w) {
            folders.push_back(std::make_unique<QTemporaryDir>());
            app::StartOptions options = testsupport::isolatedStartOptions(folders.back()->path());
            options.services.apiBaseUrl = testsupport::loopback(backend.port());
            options.services.imEndpoint = testsupport::loopback(backend.port(), "ws");
            app::main(w, options);
        });
    }
    void TearDown() override {
        // The later windows first, the main window last.
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
            WindowSession& s = **it;
            if (!s.window) continue;
            {
                async::Context::Scope scope(s.runtime->async());
                testsupport::runTask(s.im->dispose());
            }
            const std::int64_t id = s.window->id();
            EXPECT_TRUE(testsupport::destroyAndWait(s.window, [&] { registry.destroyWindow(id); }));
        }
    }

    // A new window (the main window first, then hidden ones) with the
    // member's session in it; its `Im` not connected yet.
    WindowSession& open(const imtest::Member& member) {
        auto owned = std::make_unique<WindowSession>();
        WindowSession& s = *owned;
        sessions.push_back(std::move(owned));
        s.window = sessions.size() == 1 ? &registry.createMainWindow()
                                        : &registry.createWindow(QString::fromStdString(member.userId), true);
        EXPECT_EQ(testsupport::runTask(app::windowKindOf(*s.window)), app::WindowKind::main);
        s.runtime = app::AppRuntime::of(*s.window);
        s.runtime->logger().addSink([&s](const app::LogRecord& r) { s.records.push_back(r); });
        QObject::connect(s.window, &embedder::WindowEngine::destroyed_, [&s](std::int64_t) { s.release(); });
        async::Context::Scope scope(s.runtime->async());
        s.api = std::make_unique<app::TavrinApi>(imtest::linkToken(imtest::claimsOf(member)),
                                                 s.runtime->apiServices());
        s.im = std::make_unique<app::Im>(s.runtime->services().imEndpoint, s.runtime->logger());
        s.messageSub = s.im->listenMessage([&s](const app::ImIncomingMessage& m) { s.frames.push_back(m); });
        s.statusSub = s.im->listenStatus([&s](ImConnectionStatus status) { s.statuses.push_back(status); });
        return s;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    backend::Backend backend;
    // Before the registry: a window still open at the end goes first and
    // finds its session there.
    std::vector<std::unique_ptr<WindowSession>> sessions;
    embedder::WindowRegistry registry;
};

TEST_F(ImWindowTest, EachUnreadableFrameIsOneUncaughtAppExceptionAndTheNextFrameStillArrives) {
    const imtest::Member learner{"learner-9", "STUDENT", "Mia", ""};
    WindowSession& s = open(learner);
    ASSERT_TRUE(s.join());
    const std::size_t before = s.uncaught().size();

    ASSERT_TRUE(backend.im().sendText(learner.userId, QStringLiteral("[1, 2]")));
    ASSERT_TRUE(backend.im().sendBinary(learner.userId, QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(backend.im().sendType(learner.userId, 7));
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.frames.size() == 2; }));
    EXPECT_EQ(s.frames.back().type, 7);

    const auto reported = s.uncaught();
    ASSERT_EQ(reported.size(), before + 2);
    EXPECT_THAT(reported[before]->error, HasSubstr("Invalid message format"));
    EXPECT_THAT(reported[before + 1]->error, HasSubstr("binary"));
    EXPECT_EQ(s.im->status(), ImConnectionStatus::connected);
}

TEST_F(ImWindowTest, CoachAndLearnerEachInAWindowOfTheirOwnMeetOverRealSockets) {
    const std::string coachListed =
        R"(coach-7 {"name":"Lin","avatar":"https://img.example.invalid/lin.png","type":"TEACHER"})";
    const std::string learnerListed = R"(learner-9 {"name":"Mia","avatar":"","type":"STUDENT"})";

    WindowSession& coach = open(kCoach);
    WindowSession& learner = open(kLearner);
    ASSERT_NE(coach.runtime, learner.runtime);

    // The coach comes first: alone in the room, its own entry in upper case.
    ASSERT_TRUE(coach.join());
    {
        const auto init = coach.body<app::ImGroupInitIncomingMessage>(-100);
        EXPECT_THAT(init.onlineUsers, IsEmpty());
        ASSERT_TRUE(init.userInfo.has_value());
        EXPECT_EQ(init.userInfo->dump(),
                  R"({"id":"coach-7","name":"Lin","avatar":"https://img.example.invalid/lin.png","type":"TEACHER"})");
    }
    // The learner finds the coach listed; the coach hears the learner join.
    ASSERT_TRUE(learner.join());
    {
        const auto init = learner.body<app::ImGroupInitIncomingMessage>(-100);
        ASSERT_EQ(init.onlineUsers.size(), 1u);
        EXPECT_EQ(init.onlineUsers[0].id, "coach-7");
        EXPECT_EQ(init.onlineUsers[0].userInfo.dump(),
                  R"({"name":"Lin","avatar":"https://img.example.invalid/lin.png","type":"TEACHER"})");
        ASSERT_TRUE(init.userInfo.has_value());
        EXPECT_EQ(init.userInfo->dump(), R"({"id":"learner-9","name":"Mia","avatar":"","type":"STUDENT"})");
        ASSERT_TRUE(init.historyMessages.has_value());
        EXPECT_THAT(*init.historyMessages, IsEmpty());
    }
    ASSERT_TRUE(coach.waitForType(-101));
    {
        const auto join = coach.body<app::ImUserJoinIncomingMessage>(-101);
        EXPECT_EQ(join.userId, "learner-9");
        ASSERT_TRUE(join.userInfo.has_value());
        EXPECT_EQ(join.userInfo->dump(), R"({"name":"Mia","avatar":"","type":"STUDENT"})");
    }
    EXPECT_THAT(learner.framesOfType(-101), IsEmpty());

    // all-user lists exactly the two connected members, for either side; the
    // room is found by its training.
    EXPECT_THAT(coach.allUsers(), ElementsAre(coachListed, learnerListed));
    EXPECT_THAT(learner.allUsers(), ElementsAre(coachListed, learnerListed));
    {
        async::Context::Scope scope(learner.runtime->async());
        const auto room = testsupport::runTask(learner.api->getRtcRoom({"2077", "app-1"}));
        ASSERT_TRUE(room.has_value());
        EXPECT_EQ(room->id, "room-2077");
    }

    // State updates each way: merged on the service, the delta to the other.
    learner.send(app::ImStateOutgoingMessage{{{"isTrainingStarted", true}, {"extraDuration", 600.0}}});
    ASSERT_TRUE(coach.waitForType(-105));
    EXPECT_EQ(coach.body<app::ImStateSyncIncomingMessage>(-105).state.dump(),
              R"({"isTrainingStarted":true,"extraDuration":600.0})");
    coach.send(app::ImStateOutgoingMessage{{{"isTrainingStarted", nullptr}, {"trainingAppSize", "desktop"}}});
    ASSERT_TRUE(learner.waitForType(-105));
    EXPECT_EQ(learner.body<app::ImStateSyncIncomingMessage>(-105).state.dump(),
              R"({"isTrainingStarted":null,"trainingAppSize":"desktop"})");

    // Normal messages each way reach the other with their sender.
    learner.send(app::ImNormalOutgoingMessage{{{"kind", "networkQuality"}, {"isPoor", true}}});
    coach.send(app::ImNormalOutgoingMessage{{{"kind", "networkQuality"}, {"isPoor", false}}});
    ASSERT_TRUE(coach.waitForType(100));
    ASSERT_TRUE(learner.waitForType(100));
    {
        const auto atCoach = coach.body<app::ImNormalIncomingMessage>(100);
        EXPECT_EQ(atCoach.senderId, "learner-9");
        EXPECT_EQ(atCoach.payload.dump(), R"({"kind":"networkQuality","isPoor":true})");
        const auto atLearner = learner.body<app::ImNormalIncomingMessage>(100);
        EXPECT_EQ(atLearner.senderId, "coach-7");
        EXPECT_EQ(atLearner.payload.dump(), R"({"kind":"networkQuality","isPoor":false})");
    }
    // Nothing comes back to its sender: one update and one message each.
    // (A round trip over each socket first, so that an echo would be in.)
    struct Side {
        WindowSession* session;
        std::string userId;
    };
    for (const Side& side : {Side{&coach, kCoach.userId}, Side{&learner, kLearner.userId}}) {
        SCOPED_TRACE(side.userId);
        ASSERT_TRUE(backend.im().sendType(side.userId, -104));
        ASSERT_TRUE(side.session->waitForType(-104));
        EXPECT_EQ(side.session->framesOfType(-105).size(), 1u);
        EXPECT_EQ(side.session->framesOfType(100).size(), 1u);
    }

    // The coach closes its socket: the learner hears it and is listed alone.
    coach.disconnect();
    ASSERT_TRUE(learner.waitForType(-102));
    EXPECT_EQ(learner.body<app::ImUserExitIncomingMessage>(-102).userInfo.value_or(nullptr).dump(),
              R"({"id":"coach-7"})");
    EXPECT_THAT(learner.allUsers(), ElementsAre(learnerListed));

    // The coach comes back in the same window: the learner listed, the merged
    // state; the learner hears the coach join.
    ASSERT_TRUE(coach.join());
    {
        const auto init = coach.body<app::ImGroupInitIncomingMessage>(-100, 1);
        ASSERT_EQ(init.onlineUsers.size(), 1u);
        EXPECT_EQ(init.onlineUsers[0].id, "learner-9");
        EXPECT_EQ(init.state.dump(), R"({"extraDuration":600.0,"trainingAppSize":"desktop"})");
    }
    ASSERT_TRUE(learner.waitForType(-101));
    EXPECT_EQ(learner.body<app::ImUserJoinIncomingMessage>(-101).userId, "coach-7");
    EXPECT_THAT(coach.allUsers(), ElementsAre(learnerListed, coachListed));

    // The learner's window goes while its socket is open: the coach hears the
    // learner leave and stays connected, listed alone.
    EXPECT_EQ(learner.im->status(), ImConnectionStatus::connected);
    const std::int64_t learnerWindow = learner.window->id();
    ASSERT_TRUE(testsupport::destroyAndWait(learner.window, [&] { registry.destroyWindow(learnerWindow); }));
    EXPECT_EQ(learner.im.get(), nullptr);  // gone with its window
    ASSERT_TRUE(coach.waitForType(-102));
    EXPECT_EQ(coach.body<app::ImUserExitIncomingMessage>(-102).userInfo.value_or(nullptr).dump(),
              R"({"id":"learner-9"})");
    EXPECT_THAT(coach.allUsers(), ElementsAre(coachListed));
    EXPECT_EQ(coach.im->status(), ImConnectionStatus::connected);

    EXPECT_THAT(coach.uncaught(), IsEmpty());
    EXPECT_THAT(learner.uncaught(), IsEmpty());
}

}  // namespace
