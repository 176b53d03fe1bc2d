// The coach's content pane over stand-in holders, on virtual time and
// frames: what lies over the web app, the finish confirmation, the debounced
// size reports and the capture profile, the web app's requests and the exit
// unloader.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/async.h"
#include "embedder/channel.h"
#include "embedder/window.h"
#include "core/libraries/window_frames/window_frames.h"
#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/parts/classroom/mobile/pane/coach_content_pane.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "testsupport/captured_log.h"
#include "testsupport/fake_web_view_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::AutoLogUploadResult;
using app::CoachContentPane;
using app::CoachPaneOverlay;

TEST(CoachPaneOverlayTest, WhatLiesOverTheWebAppFollowsTheLearnerAndWhoShares) {
    // An empty optional stands for no share at all, which differs from a share by some other
    // member.
    const std::optional<std::string> nobody;
    // The columns follow the order of the inputs, except the coach's own id, which is the same in
    // every row. With the learner gone, a remote share does not matter, and a dismissal counts
    // only while the coach shares: the last row is dismissed but still shows the notice.
    const struct {
        const char* name;
        bool learnerPresent;
        std::optional<std::string> sharer;
        bool localShareOn;
        bool dismissed;
        CoachPaneOverlay overlay;
    } cases[] = {
        {"learner present, nobody shares", true, nobody, false, false, CoachPaneOverlay::sharePrompt},
        {"learner present, another shares", true, "learner-1", false, false, CoachPaneOverlay::remoteShare},
        {"learner present, the coach shares", true, "coach-1", true, false, CoachPaneOverlay::none},
        {"learner gone, nobody shares", false, nobody, false, false, CoachPaneOverlay::memberLeft},
        {"learner gone, a remote share only", false, "inspector-2", false, false, CoachPaneOverlay::memberLeft},
        {"learner gone, the coach shares", false, "coach-1", true, false, CoachPaneOverlay::memberLeftScrim},
        {"learner gone, the coach shares, dismissed", false, "coach-1", true, true, CoachPaneOverlay::none},
        {"learner gone, dismissed but not sharing", false, nobody, false, true, CoachPaneOverlay::memberLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares names and not enum values, so that a failure prints a readable word.
        EXPECT_EQ(app::coachPaneOverlayName(
                      app::coachPaneOverlay({c.learnerPresent, "coach-1", c.sharer, c.localShareOn, c.dismissed})),
                  std::string(app::coachPaneOverlayName(c.overlay)));
    }
}

// The pane reaches the session only through the port's callbacks, so the fixture fills these with
// recorders and needs no real holders. Calls are kept as text in order, while resizes and profiles
// carry their virtual time so that delays can be checked.
class CoachPaneTest : public testing::Test {
protected:
    // The port is filled here and handed over in open(). A test that wants another callback sets
    // it on the port and opens a new pane.
    CoachPaneTest() {
        port.syncExtraDuration = [this](std::int64_t seconds) { calls.push_back("sync " + std::to_string(seconds)); };
        port.markTrainingClosed = [this] { calls.push_back("closed"); };
        port.screenShareEnabled = [this] { return sharing; };
        // Keeps the sync flag with the ratio, as the pane reports a new ratio even when the room
        // is not to hear of it.
        port.setTrainingAppSizeCustom = [this](bool sync, double ratio) {
            resizes.push_back({nowMs(), ratio, sync});
        };
        port.setSubStreamProfile = [this](app::TrtcSize size, std::int64_t fps, std::int64_t) {
            profiles.push_back({nowMs(), size.width, size.height, fps});
        };
        port.setRemoteLogUserId = [this](const std::string& id) { calls.push_back("remote log user " + id); };
        port.updateLogUserId = [this](const std::string& id) { calls.push_back("auto log user " + id); };
        // Reads uploadResult when it runs, so a test can change the answer between requests
        // without a new pane.
        port.uploadLogs = [this](bool force, std::string id) -> QCoro::Task<AutoLogUploadResult> {
            calls.push_back(std::string("upload ") + (force ? "forced " : "") + id);
            co_return uploadResult;
        };
        port.bindLocale = [this](app::TavrinSdk&) { calls.push_back("bind locale"); };
        port.unbindLocale = [this](app::TavrinSdk&) { calls.push_back("unbind locale"); };
        port.openUploadLog = [this] { calls.push_back("open upload log"); };
        // Completes with the virtual frames, so work that waits for a frame moves only when the
        // test lets one pass.
        port.nextFrame = [this] { return app::nextFrame(frames); };
        // Answers the window channel on the messenger that the exit manager is given below, so the
        // handler is in place before the manager is built.
        embedder::MethodChannel(messenger, "velmora/multi_window").setMethodCallHandler([](embedder::MethodCall call) {
            return answerWindows(std::move(call));
        });
        // Both exit actions do nothing, so no path through the manager can end the test process.
        exitManager = std::make_unique<app::DesktopAppExitManager>(window.ctx, log.logger, control, messenger,
                                                                   app::ProcessExit{[](int) {}, [] {}});
    }
    // The pane is declared before the vectors its callbacks write to, so by default it would be
    // destroyed after them. Dropping it here keeps them, the exit manager and the window alive
    // during its teardown.
    ~CoachPaneTest() override { pane.reset(); }

    // Describes a single window with id 0. Any method other than currentWindow gets a list holding
    // just that id.
    static QCoro::Task<embedder::Value> answerWindows(embedder::MethodCall call) {
        if (call.method == "currentWindow") co_return embedder::Value{{"windowId", 0}, {"arguments", ""}};
        co_return embedder::Value::array({0});
    }

    // Can be called again to start with a fresh pane. The new pane is built before the assignment
    // destroys the old one, but it is mounted only afterwards, so the old pane's teardown cannot
    // undo what the new one sets up in mount().
    void open(bool coach = true) {
        pane = std::make_unique<CoachContentPane>(
            CoachContentPane::Services{&window.ctx, &log.logger, exitManager.get(), {&window.ctx, &frames}}, port,
            "order-7", coach);
        pane->mount();
    }
    // Milliseconds of virtual time since the fixture was built, so tests can write times counted
    // from 0.
    std::int64_t nowMs() const { return window.scheduler.clock().steadyMicros() / 1000 - startMs; }
    // Takes a point in time, not a duration, and the point must not lie before the current time.
    // It keeps a chain of steps such as 3999 and then 4000 free of sums.
    void advanceTo(std::int64_t ms) { window.scheduler.advance(std::chrono::milliseconds(ms - nowMs())); }
    // Starts the task and runs what is ready without letting time pass. The outcome may still be
    // open on return, and the tests use that to see whether a request waits.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> run(QCoro::Task<T> task) {
        auto outcome = testsupport::watch(std::move(task));
        window.scheduler.runUntilIdle();
        return outcome;
    }
    // Builds a new set of callbacks at each call. Tests that go on after unmounting keep one copy
    // from before it.
    app::TrainingParams params() const { return pane->trainingParams(app::AppLocale::en, "https://web.test/", true); }

    struct Resize {
        std::int64_t atMs;
        double ratio;
        bool synced;
    };
    struct Profile {
        std::int64_t atMs;
        double width, height;
        std::int64_t fps;
    };

    testsupport::VirtualWindow window;
    // Declared after the window because its initial value is read from the window's clock.
    const std::int64_t startMs = window.scheduler.clock().steadyMicros() / 1000;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::VirtualFrames frames{window.scheduler};
    QQuickWindow nativeWindow;
    embedder::WindowControl control{nativeWindow};
    embedder::BinaryMessenger messenger;
    std::unique_ptr<app::DesktopAppExitManager> exitManager;
    CoachContentPane::Port port;
    std::unique_ptr<CoachContentPane> pane;

    // Read through the port each time the pane asks, so changing it takes effect on a pane already
    // open.
    bool sharing = false;
    AutoLogUploadResult uploadResult = AutoLogUploadResult::uploaded;
    std::vector<std::string> calls;
    std::vector<Resize> resizes;
    std::vector<Profile> profiles;
};

// At most one finish request waits at a time. A second must not leave the first unanswered, since
// the web app is awaiting it, so the first gets false and the coach's answer goes to the second.
TEST_F(CoachPaneTest, ANewFinishRequestAnswersTheWaitingOneFalseAndTheCoachAnswersTheNew) {
    open();
    auto first = run(params().onConfirmFinishTraining("order-7", false));
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(pane->hasPendingFinishConfirm());
    EXPECT_FALSE(pane->pendingCreateAntiForget());

    auto second = run(params().onConfirmFinishTraining("order-7", true));
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->value.value());
    EXPECT_FALSE(second->done);
    // The flag now comes from the second request, which shows that the new request replaced the
    // old one completely.
    EXPECT_TRUE(pane->pendingCreateAntiForget());

    pane->resolveFinishConfirm(true);
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(second->done);
    EXPECT_TRUE(second->value.value());
    EXPECT_FALSE(pane->hasPendingFinishConfirm());
    pane->resolveFinishConfirm(false);  // nothing waits any more
}

TEST_F(CoachPaneTest, UnmountingAnswersTheWaitingRequestFalseAndLaterOnesAtOnce) {
    open();
    // The callbacks are taken while the pane is mounted and used after it is unmounted and then
    // destroyed, as a web page may still call them that late.
    const app::TrainingParams p = params();
    auto waiting = run(p.onConfirmFinishTraining("order-7", false));
    pane->unmount();
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->value.value());

    auto late = run(p.onConfirmFinishTraining("order-7", false));
    ASSERT_TRUE(late->done);
    EXPECT_FALSE(late->value.value());
    EXPECT_FALSE(pane->hasPendingFinishConfirm());

    pane.reset();
    // The pane no longer exists, so the callback has to notice that by itself and answer false
    // without touching it.
    auto gone = run(p.onConfirmFinishTraining("order-7", false));
    ASSERT_TRUE(gone->done);
    EXPECT_FALSE(gone->value.value());
}

TEST_F(CoachPaneTest, SizeReportsAreHandledOnceASecondAfterTheLast) {
    open();
    sharing = true;
    // Reports come every 200 ms from 0 to 3000 ms. Each restarts the one-second wait, so the
    // intermediate sizes are dropped and only the last, 615 x 400, is handled at 4000 ms.
    for (int i = 0; i <= 15; ++i) {
        advanceTo(i * 200);
        pane->handleResizeDebounced(QSizeF(600 + i, 400), QSizeF(1200 + 2 * i, 800));
    }
    // One millisecond before the wait ends, to show that the delay counts from the last report and
    // not from the first.
    advanceTo(3999);
    EXPECT_TRUE(resizes.empty());
    advanceTo(4000);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].atMs, 4000);
    EXPECT_DOUBLE_EQ(resizes[0].ratio, 1.538);  // 615 / 400 to three decimals
    EXPECT_TRUE(resizes[0].synced);

    // A report left waiting at unmount is dropped.
    pane->handleResizeDebounced(QSizeF(300, 400), QSizeF(600, 800));
    pane->unmount();
    advanceTo(6000);
    EXPECT_EQ(resizes.size(), 1u);
}

// A side counts as changed from a difference of 0.5 px, and one changed side is enough. In the
// last row the width moves by only 0.4 but the height by 0.5, so it is handled.
TEST_F(CoachPaneTest, ASizeWithinHalfAPixelOnBothSidesIsIgnored) {
    const struct {
        const char* name;
        QSizeF next;
        bool handled;
    } cases[] = {
        {"0.4 px both ways", QSizeF(500.4, 399.6), false},
        {"0.5 px wider", QSizeF(500.5, 400), true},
        {"0.5 px lower", QSizeF(500, 399.5), true},
        {"0.4 and 0.5", QSizeF(499.6, 400.5), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resizes.clear();
        // The pane compares with the size it handled last, so each row needs a new one.
        open();
        pane->handleResize(QSizeF(500, 400), QSizeF(1000, 800));
        pane->handleResize(c.next, QSizeF(1000, 800));
        // The first size is always handled. The second adds an entry only if it counts as changed.
        EXPECT_EQ(resizes.size(), c.handled ? 2u : 1u);
    }
    resizes.clear();
    pane->handleResize(QSizeF(0, 400), QSizeF(0, 800));  // not laid out
    // The raw ratio would be 5000, which is cut to the upper limit of 2.5. As this is the only
    // entry, the zero-width report before it produced nothing.
    pane->handleResize(QSizeF(5000, 1), QSizeF(5000, 1));
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_DOUBLE_EQ(resizes[0].ratio, 2.5) << "clamped";
    EXPECT_FALSE(resizes[0].synced) << "the room hears of it only while the coach shares";
}

// A resize does two things at different times: the ratio is reported at once, while the capture
// profile waits for 100 ms and then for a frame, using the physical size.
TEST_F(CoachPaneTest, TheCaptureProfileIsAppliedAFrameAfter100MsAndOnlyWhenItChanged) {
    open();
    pane->handleResize(QSizeF(400, 300), QSizeF(800, 600));
    advanceTo(99);
    EXPECT_TRUE(profiles.empty());
    // This frame falls at 99 ms, before the delay is over. If it counted, the profile would be
    // applied too early.
    frames.frame();
    EXPECT_TRUE(profiles.empty()) << "a frame inside the settle delay does not count";
    advanceTo(200);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_GT(profiles[0].atMs, 100);
    EXPECT_EQ(profiles[0].width, 800);
    EXPECT_EQ(profiles[0].height, 600);
    // No frame rate callback is set on the port yet, so this is the pane's default.
    EXPECT_EQ(profiles[0].fps, 10);

    // Another shape of the same physical size: the ratio moves, the profile
    // stays.
    pane->handleResize(QSizeF(401, 300), QSizeF(800, 600));
    advanceTo(400);
    EXPECT_EQ(resizes.size(), 2u);
    EXPECT_EQ(profiles.size(), 1u);

    // Set before the new pane is opened. The size is the same as before, so the only difference
    // expected in the second profile is the frame rate.
    port.subStreamFps = [] { return std::int64_t{15}; };
    open();
    pane->handleResize(QSizeF(400, 300), QSizeF(800, 600));
    advanceTo(600);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].fps, 15);
}

TEST_F(CoachPaneTest, TheReadyPageIsBoundToTheLocaleThenToldItIsInsideTheClassroomThenOpensTheCourse) {
    open();
    const app::TrainingParams p = params();
    EXPECT_EQ(p.courseOrderId, std::optional<std::string>("order-7"));
    EXPECT_EQ(p.url, "https://web.test/");
    EXPECT_TRUE(p.classroomFinishConfirmDialogEnabled);
    EXPECT_FALSE(p.injectDummyAudioContext);
    // The pane leaves these hooks empty, so the web app has no such navigation or error callback
    // inside the classroom.
    EXPECT_FALSE(p.onGotoDevice || p.onGotoSettings || p.onGotoClassroom || p.onWebError);

    testsupport::FakeWebViewController page;
    page.answers.push_back(std::optional<nlohmann::ordered_json>(true));
    app::TavrinSdk sdk(window.ctx, log.logger, page);
    auto up = run(sdk.initialize());
    ASSERT_TRUE(up->done && !up->error) << up->errorMessage();
    for (const char* action : {"setIsInsideClassroom", "gotoCoursePage", "setIsInsideClassroom"})
        page.answers.push_back(
            std::optional<nlohmann::ordered_json>(std::string(R"({"action":")") + action + R"(","data":{}})"));
    // Scripts run by initialize() come before this index and are left out of the search below.
    const std::size_t before = page.evaluations.size();
    {
        // The callbacks start work of their own, so the window's context has to be current when
        // they are called directly.
        async::Context::Scope scope(window.ctx);
        p.onLoadStop(page, "https://web.test/");  // before ready: nothing
        p.onReady(sdk);
    }
    window.scheduler.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"bind locale"}));
    std::vector<std::string> sent;
    for (const auto& e : page.evaluations) sent.push_back(e.body);
    // Gives the position of the first matching script after initialize(), or sent.size() when
    // there is none. The two assertions below rule that out before the result is used as an index.
    const auto firstWith = [&](const std::string& needle) {
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].find(needle) != std::string::npos) return i;
        return sent.size();
    };
    ASSERT_LT(firstWith("setIsInsideClassroom"), sent.size());
    ASSERT_LT(firstWith("gotoCoursePage"), sent.size());
    EXPECT_LT(firstWith("setIsInsideClassroom"), firstWith("gotoCoursePage"));
    EXPECT_NE(sent[firstWith("gotoCoursePage")].find("order-7"), std::string::npos);
    EXPECT_TRUE(log.has("Opening the training course page."));

    const std::size_t sentBefore = sent.size();
    {
        async::Context::Scope scope(window.ctx);
        // The page is ready by now, so a finished load tells it again that it is inside the
        // classroom. Exactly one more script is expected, so the course is not opened a second
        // time.
        p.onLoadStop(page, "https://web.test/");
    }
    window.scheduler.runUntilIdle();
    ASSERT_EQ(page.evaluations.size(), sentBefore + 1);
    EXPECT_NE(page.evaluations.back().body.find("setIsInsideClassroom"), std::string::npos);

    p.onSdkDisposed(sdk);
    EXPECT_EQ(calls.back(), "unbind locale");
    // Finishes the SDK object while the page it was built on still exists, as both are locals of
    // this test.
    run(sdk.dispose());
}

TEST_F(CoachPaneTest, TheWebAppsRequestsReachTheHolders) {
    open();
    const app::TrainingParams p = params();
    // One reported id goes to two places, the remote log and the automatic upload, in that order.
    run(p.onReportUserId("u-9"));
    run(p.onExtraDurationChanged("order-7", 300));
    run(p.onTrainingClosed("order-7"));
    p.onOpenUploadLog();
    EXPECT_EQ(calls, (std::vector<std::string>{"remote log user u-9", "auto log user u-9", "sync 300", "closed",
                                               "open upload log"}));
    EXPECT_TRUE(log.has("Recording the userId reported by the classroom web view."));

    // An empty result also counts as success for the web app: there was nothing to send. The other
    // three results are answered with false.
    const struct {
        AutoLogUploadResult result;
        bool answer;
    } uploads[] = {{AutoLogUploadResult::uploaded, true},          {AutoLogUploadResult::empty, true},
                   {AutoLogUploadResult::failure, false},          {AutoLogUploadResult::skipped, false},
                   {AutoLogUploadResult::userIdUnavailable, false}};
    for (const auto& u : uploads) {
        const std::string name(app::autoLogUploadResultName(u.result));
        SCOPED_TRACE(name);
        uploadResult = u.result;
        calls.clear();
        auto answered = run(p.onRequestUploadLog("u-9"));
        ASSERT_TRUE(answered->done);
        EXPECT_EQ(answered->value.value(), u.answer);
        // Here the id is passed to the remote log but not to the automatic upload, which gets it
        // with the forced request instead.
        EXPECT_EQ(calls, (std::vector<std::string>{"remote log user u-9", "upload forced u-9"}));
        EXPECT_TRUE(log.has("The classroom web view requested a log upload: AutoLogUploadResult." + name + "."));
    }
}

// A player that notes what the page asks of it.
class NotingPlayer final : public app::TavrinAudioPlayer {
public:
    NotingPlayer() : app::TavrinAudioPlayer(nullptr) {}
    QCoro::Task<std::pair<double, std::int64_t>> play(std::string url, double playbackRate, double volume) override {
        calls.push_back("play " + url + " rate " + std::to_string(playbackRate) + " volume " + std::to_string(volume));
        co_return std::pair<double, std::int64_t>{2.5, 41};
    }
    QCoro::Task<void> stop(std::int64_t id) override {
        calls.push_back("stop " + std::to_string(id));
        co_return;
    }
    QCoro::Task<std::int64_t> precache(std::vector<std::string> urls) override {
        calls.push_back("precache " + std::to_string(urls.size()));
        co_return 2;
    }
    std::vector<std::string> calls;
};

TEST_F(CoachPaneTest, ThePagesNativeAudioGoesToTheSessionsPlayerWhenThereIsOne) {
    open();
    // Without a player the three hooks stay empty and do not point to functions that do nothing,
    // so their presence tells whether native audio is available.
    EXPECT_FALSE(params().onPlayAudio || params().onStopAudio || params().onPrecacheAudio);

    auto player = std::make_shared<NotingPlayer>();
    const app::TrainingParams p = pane->trainingParams(app::AppLocale::en, "https://web.test/", true, player);
    // The page gives volume before rate, while the player takes rate before volume. With 0.5 and
    // 1.25 a mix-up would show: the player must note rate 1.25 and volume 0.5.
    auto played = run(p.onPlayAudio("https://cdn.test/a.mp3", 0.5, 1.25));
    ASSERT_TRUE(played->done && !played->error) << played->errorMessage();
    EXPECT_EQ(played->value->duration, 2.5);
    EXPECT_EQ(played->value->id, 41);
    run(p.onStopAudio(41));
    auto cached = run(p.onPrecacheAudio({"https://cdn.test/a.mp3", "https://cdn.test/b.mp3"}));
    ASSERT_TRUE(cached->done && !cached->error);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"play https://cdn.test/a.mp3 rate 1.250000 volume 0.500000",
                                                       "stop 41", "precache 2"}));
}

// A dismissal lasts only for the current absence. The pane forgets it when the learner returns, so
// a later departure shows the notice again.
TEST_F(CoachPaneTest, TheNoticeComesBackWhenTheLearnerReturnsAndLeavesAgain) {
    open();
    sharing = true;
    // The share inputs are fixed to the coach sharing, which leaves the learner's presence and the
    // pane's own dismissal flag as the only things that vary.
    const auto overlay = [&](bool learnerPresent) {
        pane->setLearnerPresent(learnerPresent);
        return std::string(app::coachPaneOverlayName(app::coachPaneOverlay(
            {learnerPresent, "coach-1", std::string("coach-1"), true, pane->isMemberLeftDialogDismissed()})));
    };
    EXPECT_EQ(overlay(true), "none");
    EXPECT_EQ(overlay(false), "memberLeftScrim");
    pane->dismissMemberLeftDialog();
    EXPECT_EQ(overlay(false), "none");
    // This step shows nothing either way, but telling the pane that the learner is present is what
    // clears the dismissal for the last check.
    EXPECT_EQ(overlay(true), "none");
    EXPECT_EQ(overlay(false), "memberLeftScrim");
}

// Mounting as coach installs an unloader in the exit manager. Running it hides the web app, tells
// the listener so that the view is rebuilt, and then waits so that the removal can take effect
// before the exit goes on.
TEST_F(CoachPaneTest, AtExitTheCoachsWebAppLeavesTheTreeThenAFrameAnd300MsPass) {
    open();
    ASSERT_TRUE(exitManager->mainContentUnloader());
    int changes = 0;
    pane->setChangeListener([&] { ++changes; });
    auto unloading = testsupport::watch(exitManager->mainContentUnloader()());
    window.scheduler.runUntilIdle();
    EXPECT_FALSE(pane->isTrainingVisible());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(unloading->done);
    // Nothing moves until a frame passes. The 300 ms are counted from that frame, not from the
    // start of the unloading.
    frames.frame();
    const std::int64_t frameAt = nowMs();
    advanceTo(frameAt + 299);
    EXPECT_FALSE(unloading->done);
    advanceTo(frameAt + 300);
    EXPECT_TRUE(unloading->done);

    // A second run finds the web app gone and returns at once.
    auto again = testsupport::watch(exitManager->mainContentUnloader()());
    // No frame or time is given here, so the second run can finish only if it skips both waits.
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(again->done);

    pane->unmount();
    EXPECT_FALSE(exitManager->mainContentUnloader());
}

TEST_F(CoachPaneTest, AViewerWhoIsNotTheCoachInstallsNoUnloaderAndLeavesTheOthersInPlace) {
    // Stands for an unloader installed by another part of the app. The returned token identifies
    // it and is needed to remove it at the end.
    const auto home = exitManager->setMainContentUnloader([]() -> QCoro::Task<void> { co_return; });
    open(false);
    EXPECT_FALSE(pane->isCoach());
    pane->unmount();
    EXPECT_TRUE(exitManager->mainContentUnloader()) << "home's stays";
    // The coach's pane installs its own unloader on top of the one already there. Unmounting takes
    // away only that one, so the earlier one is in force again.
    open(true);
    pane->unmount();
    EXPECT_TRUE(exitManager->mainContentUnloader()) << "the pane removed only its own";
    exitManager->clearMainContentUnloader(home);
}

}  // namespace
