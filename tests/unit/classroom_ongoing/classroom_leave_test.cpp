// Leaving a session on virtual time over the real holders: the media room
// holder on the SDK stand-in, the IM holder connected to the local back
// end's IM service on loopback, the toolbar holder and a real router. Only
// the training window's close is scripted (it may hang). What is checked: the
// clean-up's three stages and their failures, the 5 s bound, the leaving
// overlay's 300 ms delay, and where the route goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/im_cubit_client.h"
#include "feature/parts/classroom/classroom_leave.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "router/router.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomLeaveController;
using app::ImConnectionStatus;
using app::LogLevel;
using imcubit::Client;
using imcubit::kCoach;
using imcubit::kLearner;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Compared as a whole message, unlike the failure text below it, which is only a prefix: the error
// and its stack follow.
const std::string kTimeoutWarning = "Timeout while leaving classroom, proceeding to pop the route.";
const std::string kMediaFailure = "Failed to shutdown TRTC session while leaving classroom: ";

// An overlay layer that keeps "shown at <ms>" and "removed at <ms>" (ms after
// the leave started).
class RecordingLayer : public app::LeavingOverlayLayer {
public:
    // Keeps a pointer to the caller's vector, which must outlive the layer. The clock is a
    // callable, so the time is read when an event happens and not when the layer is built.
    RecordingLayer(std::vector<std::string>& events, std::function<std::int64_t()> now)
        : events_(&events), now_(std::move(now)) {}
    std::unique_ptr<app::LeavingOverlayEntry> buildEntry() override {
        // The entry reports through a plain pointer back to its layer, so it must not outlive it.
        // The fixture and the controller's services share ownership of the layer.
        struct Entry : app::LeavingOverlayEntry {
            RecordingLayer* layer;
            void insert() override { layer->record("shown"); }
            void remove() override { layer->record("removed"); }
        };
        auto entry = std::make_unique<Entry>();
        entry->layer = this;
        return entry;
    }
    void record(const std::string& what) { events_->push_back(what + " at " + std::to_string(now_())); }

private:
    std::vector<std::string>* events_;
    std::function<std::int64_t()> now_;
};

// Navigations as "pop <path> at <ms>" and "push <path> at <ms>".
class NavigationLog : public router::NavigatorObserver {
public:
    explicit NavigationLog(std::function<std::int64_t()> now) : now_(std::move(now)) {}
    void didPush(const router::Page& page, const router::Page*) override { add("push", page); }
    void didPop(const router::Page& page, const router::Page*) override { add("pop", page); }
    std::vector<std::string> entries;

private:
    // Both callbacks name the page that was pushed or popped and ignore the other page they are
    // given.
    void add(const char* what, const router::Page& page) {
        entries.push_back(std::string(what) + " " + page.location()->path() + " at " + std::to_string(now_()));
    }
    std::function<std::int64_t()> now_;
};

// The pages have no content, because these tests look only at the stack and its paths.
router::RouteTable routes() {
    const auto page = [](const router::RouteState&) { return router::PageContent{}; };
    return router::RouteTable({{"/", page}, {"/other", page}, {"/classroom", page}});
}

class ClassroomLeaveTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        trtc::test::reset();
        me = std::make_unique<Client>(backend, kCoach);
        trtc::test::setScheduler(&vw().scheduler);
        me->connect(true);
        ASSERT_TRUE(me->waitForGroup());

        async::Context::Scope scope(vw().ctx);
        reporter = std::make_unique<app::ClassroomRoomEventReporter>(
            false, "t", app::ClassroomRoomEventReporterServices{&vw().ctx, &logger(), {}, {}, {}});
        app::ClassroomTrtcCubitServices ts;
        ts.context = &vw().ctx;
        ts.logger = &logger();
        ts.sdkAppId = 1400000001;
        // Both callbacks finish at once, so they add no waiting to the times the tests measure.
        trtc = app::ClassroomTrtcCubit::create(
            *me->cubit, kCoach.userId, app::TavrinUserType::teacher, [] { return done(); }, [] { return done(); },
            kLearner.userId, *reporter, std::move(ts));
        ongoing = std::make_unique<app::ClassroomOngoingCubit>(
            app::ClassroomOngoingCubitServices{&vw().ctx, &logger(), nullptr});
        // The lambda reads leaveStartMs at each event, so the observer can be built long before
        // leave() sets the zero point.
        navigation = std::make_shared<NavigationLog>([this] { return sinceLeave(); });
        navigator.addObserver(navigation);
        layer = std::make_shared<RecordingLayer>(overlay, [this] { return sinceLeave(); });
    }
    void TearDown() override {
        // A scripted failure must not still be in force while the holders are torn down.
        trtc::test::clearFailures();
        // The controller was given references to the media, toolbar and IM holders, so it goes
        // first. The client goes after the holders because their context and logger live inside
        // it.
        controller.reset();
        ongoing.reset();
        trtc.reset();
        reporter.reset();
        me.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    static QCoro::Task<void> done() { co_return; }
    testsupport::VirtualWindow& vw() { return me->env; }
    app::Logger& logger() { return me->log.logger; }
    std::int64_t nowMs() { return vw().scheduler.clock().nowMicros() / 1000; }
    std::int64_t sinceLeave() { return nowMs() - leaveStartMs; }

    // The media room entered, the learner's window showing its controls.
    void inSession() {
        // Entering the room finishes only after virtual time moves on, hence the 300 ms step. Log
        // times are unaffected, since leave() takes its own zero point. A fatal check in this
        // helper ends the helper, not the test that called it.
        auto init = start(trtc->initialize());
        ASSERT_TRUE(init->done);
        auto entry = start(trtc->enterRoom({.roomId = "room-2077", .userId = kCoach.userId, .userSig = "sig"}));
        vw().scheduler.advance(300ms);
        ASSERT_TRUE(entry->done);
        ASSERT_FALSE(entry->error) << entry->errorMessage();
        ASSERT_TRUE(trtc::test::inRoom());
        // Showing the controls starts their auto-hide timer, which autoHidePending() later uses to
        // see whether the toolbar stage cancelled it.
        ongoing->toggleControlsVisible(true);
    }
    // The routes given, bottom first; the classroom screen is mounted while
    // its page is on the stack.
    void openRoutes(std::vector<const char*> paths) {
        // The list must not be empty: the first path replaces the stack and the others are pushed
        // on top. The last one is treated as the classroom page, and its closed signal clears the
        // mounted flag just as a screen going away would. The log is then emptied so that only
        // navigations after set-up count.
        navigator.go(router::Location::parse(paths.front()));
        for (std::size_t i = 1; i < paths.size(); ++i) navigator.push(router::Location::parse(paths[i]));
        classroomPage = navigator.top();
        QObject::connect(classroomPage, &router::Page::closed, [this] { classroomMounted = false; });
        navigation->entries.clear();
    }
    // Without an argument there is no training window to close. The mounted flag is read through a
    // callable, so the controller sees its value at the time it asks, after a long clean-up for
    // instance.
    void makeController(std::function<QCoro::Task<void>()> closeTrainingWindow = {}) {
        app::ClassroomLeaveServices s;
        s.context = &vw().ctx;
        s.logger = &logger();
        s.router = &navigator;
        s.mounted = [this] { return classroomMounted; };
        s.closeTrainingWindow = std::move(closeTrainingWindow);
        s.overlay = layer;
        controller = std::make_unique<ClassroomLeaveController>(*trtc, *ongoing, *me->cubit, std::move(s));
    }
    std::shared_ptr<testsupport::Outcome<void>> leave() {
        // Set before the task starts, because the leave can already navigate at 0 ms. With a
        // session entered at 300 ms, a pop at 400 ms on the clock is logged as "at 100".
        leaveStartMs = nowMs();
        return start(controller->leaveClassroom());
    }
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        // The context is in scope only while the task is started. Running until idle then carries
        // out the work that is ready without jumping to later timers, so a leave waiting on a 100
        // ms exit is still pending afterwards.
        std::shared_ptr<testsupport::Outcome<T>> out;
        {
            async::Context::Scope scope(vw().ctx);
            out = testsupport::watch(std::move(task));
        }
        vw().scheduler.runUntilIdle();
        return out;
    }
    std::string path() const { return navigator.location() ? navigator.location()->path() : "<none>"; }
    // The member is gone from the service's list of the room.
    bool leftImRoom() {
        // A room the service no longer lists counts as left. The service learns of the departure
        // over a socket, so callers poll this with waitUntil instead of asking once.
        const auto members = backend.im().listedMembers("room-2077");
        if (!members) return true;
        for (const auto& m : *members)
            if (m["userId"] == kCoach.userId) return false;
        return true;
    }
    std::vector<std::string> debugLines() const { return me->log.messagesAt(LogLevel::debug); }
    // The auto-hide of the controls is still pending when it hides them later.
    bool autoHidePending() {
        // This moves the virtual clock by the whole auto-hide delay, so call it after the checks
        // that depend on time. A false result means "cancelled" only if the controls were visible
        // to begin with, which inSession() sees to.
        vw().scheduler.advance(app::ClassroomOngoingCubit::kControlsAutoHideDelay);
        return !ongoing->state().isControlsVisible;
    }

    // Declared first so that the service outlives the client connected to it, even if set-up stops
    // half way.
    backend::Backend backend;
    std::unique_ptr<Client> me;
    std::unique_ptr<app::ClassroomRoomEventReporter> reporter;
    std::shared_ptr<app::ClassroomTrtcCubit> trtc;
    std::unique_ptr<app::ClassroomOngoingCubit> ongoing;
    router::Router navigator{routes(), [](const router::RouteState&) { return router::PageContent{}; }};
    std::shared_ptr<NavigationLog> navigation;
    std::vector<std::string> overlay;
    std::shared_ptr<RecordingLayer> layer;
    // Becomes null by itself once the page is destroyed, so it does not dangle after a pop.
    QPointer<router::Page> classroomPage;
    bool classroomMounted = true;
    std::unique_ptr<ClassroomLeaveController> controller;
    std::int64_t leaveStartMs = 0;
};

TEST_F(ClassroomLeaveTest, ACleanUpOfOneHundredMillisecondsShowsNoOverlayAndPopsTheRoute) {
    inSession();
    openRoutes({"/", "/classroom"});
    makeController();
    // The room exit takes 100 ms of virtual time, so the leave is still pending at 99 ms and
    // passes the media stage at 100 ms.
    trtc::test::scriptExitRoom(100);
    auto out = leave();
    vw().scheduler.advance(99ms);
    EXPECT_FALSE(out->done);
    vw().scheduler.advance(1ms);
    // The virtual clock stands still while the real socket closes. That is why the pop can be
    // expected at exactly 100, however long the loopback takes.
    ASSERT_TRUE(testsupport::settle(out)) << "the IM socket closes on loopback";
    EXPECT_EQ(out->error, nullptr) << out->errorMessage();

    EXPECT_THAT(navigation->entries, ElementsAre("pop /classroom at 100"));
    EXPECT_EQ(path(), "/");
    // Every stage ran: the room was left and the engine destroyed, the
    // controls' hide cancelled, the IM connection closed.
    EXPECT_EQ(trtc::test::callsNamed("exitRoom").size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_EQ(me->status(), ImConnectionStatus::disconnected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return leftImRoom(); }));
    EXPECT_FALSE(autoHidePending());
    // Runs well past both the 300 ms delay and the 5 s bound, to show that neither timer was left
    // running to fire after the leave.
    vw().scheduler.advance(5s);
    EXPECT_THAT(overlay, IsEmpty()) << "a leave under 300 ms never shows the overlay";
    EXPECT_FALSE(me->log.has(kTimeoutWarning));
    EXPECT_THAT(debugLines(), IsEmpty());
}

TEST_F(ClassroomLeaveTest, AHungTrainingWindowCloseShowsTheOverlayAndLeavesAfterFiveSeconds) {
    inSession();
    openRoutes({"/", "/classroom"});
    // Left uncompleted, this holds the clean-up in its first stage for as long as the test wants.
    async::Completer<void> closed;
    int closes = 0;
    makeController([&] {
        ++closes;
        return closed.future();
    });
    auto out = leave();
    vw().scheduler.advance(299ms);
    EXPECT_THAT(overlay, IsEmpty());
    vw().scheduler.advance(1ms);
    EXPECT_THAT(overlay, ElementsAre("shown at 300"));
    // 300 + 4699 = 4999 ms, one short of the bound: still no navigation. The next millisecond
    // makes it 5000.
    vw().scheduler.advance(4699ms);
    EXPECT_FALSE(out->done);
    EXPECT_THAT(navigation->entries, IsEmpty());
    vw().scheduler.advance(1ms);

    // No settling is needed here: the bound runs on virtual time alone, and the IM stage with its
    // socket has not been reached.
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error, nullptr) << out->errorMessage();
    EXPECT_THAT(overlay, ElementsAre("shown at 300", "removed at 5000"));
    EXPECT_THAT(navigation->entries, ElementsAre("pop /classroom at 5000"));
    EXPECT_EQ(path(), "/");
    ASSERT_TRUE(me->log.has(kTimeoutWarning));
    for (const auto& r : me->log.records)
        if (r.message == kTimeoutWarning) EXPECT_EQ(r.level, LogLevel::warning);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(trtc::test::inRoom()) << "the stages after the hung one have not run yet";

    // The clean-up goes on unobserved: once the window closes, the rest runs,
    // and nothing navigates again.
    trtc::test::scriptExitRoom(0);
    // The leave has already returned, but the same clean-up picks up from here. The route and
    // overlay logs are compared in full again at the end, so a second pop or removal would show.
    closed.complete();
    vw().scheduler.advance(100ms);
    EXPECT_TRUE(testsupport::waitUntil([&] { return me->status() == ImConnectionStatus::disconnected; }));
    EXPECT_FALSE(trtc::test::inRoom());
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_THAT(navigation->entries, ElementsAre("pop /classroom at 5000"));
    EXPECT_THAT(overlay, ElementsAre("shown at 300", "removed at 5000"));
}

TEST_F(ClassroomLeaveTest, AThrowingMediaShutdownIsLoggedAndTheToolbarAndImStagesStillRun) {
    inSession();
    openRoutes({"/", "/classroom"});
    makeController();
    trtc::test::scriptExitRoom(0);
    // This call fails inside the media shutdown, so the error comes from the real holder and not
    // from a scripted stage.
    trtc::test::failCall("stopSystemAudioLoopback", -1);
    auto out = leave();
    vw().scheduler.advance(10ms);
    ASSERT_TRUE(testsupport::settle(out));
    EXPECT_EQ(out->error, nullptr) << out->errorMessage();

    const auto lines = debugLines();
    // Exactly one line, so the toolbar and IM stages reported no failure of their own.
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. What remains is split at its first line break into the error text and the stack.
    EXPECT_EQ(lines[0].rfind(kMediaFailure, 0), 0u) << lines[0];
    const std::string rest = lines[0].substr(kMediaFailure.size());
    ASSERT_NE(rest.find('\n'), std::string::npos) << "the error, a line break, then the stack";
    EXPECT_EQ(rest.substr(0, rest.find('\n')), "stopSystemAudioLoopback failed (scripted), code -1");
    EXPECT_FALSE(rest.substr(rest.find('\n') + 1).empty());

    EXPECT_FALSE(autoHidePending()) << "the toolbar stage cancelled the hide";
    EXPECT_EQ(me->status(), ImConnectionStatus::disconnected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return leftImRoom(); }));
    EXPECT_THAT(navigation->entries, ElementsAre(StartsWith("pop /classroom at ")));
}

// No session is entered here, so the leave also has to work with a media room that was never
// joined.
TEST_F(ClassroomLeaveTest, AClassroomOpenedAsTheFirstRouteGoesHome) {
    openRoutes({"/classroom"});
    makeController();
    auto out = leave();
    ASSERT_TRUE(testsupport::settle(out));
    EXPECT_EQ(out->error, nullptr) << out->errorMessage();
    // Going home replaces the stack: a push is logged but no pop, and one page remains. The clock
    // has not moved, hence 0.
    EXPECT_THAT(navigation->entries, ElementsAre("push / at 0"));
    EXPECT_EQ(navigator.pages().size(), 1u);
    EXPECT_EQ(path(), "/");
}

TEST_F(ClassroomLeaveTest, TwoLeavesAtOnceLeaveTheRouteOnce) {
    inSession();
    // The middle route makes a double leave visible: one pop ends on /other, a second would end on
    // /.
    openRoutes({"/", "/other", "/classroom"});
    async::Completer<void> closed;
    int closes = 0;
    makeController([&] {
        ++closes;
        return closed.future();
    });
    auto first = leave();
    vw().scheduler.advance(50ms);
    // Started directly and not through leave(), so the zero point of the first leave is kept. It
    // joins while the window's close is pending, and the single close counted below shows that the
    // clean-up is shared.
    auto second = start(controller->leaveClassroom());
    closed.complete();
    vw().scheduler.advance(10ms);
    ASSERT_TRUE(testsupport::settle(first));
    ASSERT_TRUE(testsupport::settle(second));
    EXPECT_EQ(first->error, nullptr);
    EXPECT_EQ(second->error, nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_THAT(navigation->entries, ElementsAre(StartsWith("pop /classroom at ")));
    EXPECT_EQ(path(), "/other");

    // The screen stays mounted here: a later leave still leaves nothing more.
    classroomMounted = true;
    // The pop had cleared the mounted flag, and setting it again takes that guard away. What stops
    // another pop now is the controller remembering that it has already left.
    auto later = start(controller->leaveClassroom());
    ASSERT_TRUE(testsupport::settle(later));
    EXPECT_EQ(path(), "/other");
    EXPECT_EQ(closes, 1);
}

TEST_F(ClassroomLeaveTest, ALeaveAfterTheImLoginWasDisplacedStillCleansUpAndLeaves) {
    inSession();
    openRoutes({"/", "/classroom"});
    ASSERT_TRUE(backend.im().sendType(kCoach.userId, -106));
    // Both effects of the displacement are awaited, so the leave starts with the IM connection
    // already down. Its IM stage must then pass without an error or a debug line.
    ASSERT_TRUE(testsupport::waitUntil([&] { return me->state().isKickedOut == true; }));
    ASSERT_TRUE(me->waitForStatus(ImConnectionStatus::disconnected));
    makeController();
    trtc::test::scriptExitRoom(0);
    auto out = leave();
    vw().scheduler.advance(10ms);
    ASSERT_TRUE(testsupport::settle(out));
    EXPECT_EQ(out->error, nullptr) << out->errorMessage();
    EXPECT_THAT(debugLines(), IsEmpty());
    EXPECT_FALSE(trtc::test::inRoom());
    EXPECT_EQ(me->status(), ImConnectionStatus::disconnected);
    EXPECT_THAT(navigation->entries, ElementsAre(StartsWith("pop /classroom at ")));
}

TEST_F(ClassroomLeaveTest, AScreenThatIsNoLongerMountedIsNotNavigatedFrom) {
    openRoutes({"/", "/classroom"});
    async::Completer<void> closed;
    makeController([&] { return closed.future(); });
    auto out = leave();
    // Past 300 ms, so the overlay is up and the test can also check that it is removed when no
    // navigation follows.
    vw().scheduler.advance(400ms);
    // Popping closes the page, whose signal clears the mounted flag. The log is emptied next
    // because this pop is the test's own and not the leave's.
    navigator.pop();  // the route went some other way meanwhile
    navigation->entries.clear();
    closed.complete();
    vw().scheduler.advance(10ms);
    ASSERT_TRUE(testsupport::settle(out));
    EXPECT_THAT(navigation->entries, IsEmpty());
    EXPECT_THAT(overlay, ElementsAre("shown at 300", StartsWith("removed at ")));
}

TEST_F(ClassroomLeaveTest, AControllerThatGoesDuringTheCleanUpTouchesNothingAfterwards) {
    inSession();
    openRoutes({"/", "/classroom"});
    async::Completer<void> closed;
    makeController([&] { return closed.future(); });
    auto out = leave();
    vw().scheduler.advance(400ms);
    // Destroying the controller does not remove the overlay by itself. The suspended leave still
    // holds it and takes it down when it resumes, with the clock still at 400.
    controller.reset();
    EXPECT_THAT(overlay, ElementsAre("shown at 300"));
    closed.complete();
    // Goes beyond the 5 s bound, so a timeout still tied to the destroyed controller would have
    // fired by now.
    vw().scheduler.advance(6s);
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_THAT(navigation->entries, IsEmpty());
    // The room is still entered because the stages after the window's close were skipped, in
    // contrast to the timeout case, where the controller lives on and they run late.
    EXPECT_TRUE(trtc::test::inRoom()) << "the holders are not reached through a controller that has gone";
    EXPECT_THAT(overlay, ElementsAre("shown at 300", "removed at 400"));
}

}  // namespace
