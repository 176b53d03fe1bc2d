// The running session's timer layer over a session's real holders on virtual
// time: the learner's start toast, the warning and the overrun dialogs as the
// session's latest end nears and passes (once per end, the first check a
// second after mount), the overrun's remote-log event, more shared extra time
// arming the warning again, and the overrun's leave failing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/ongoing/timer/end_of_training_watcher.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/im_cubit_client.h"

namespace {

using namespace std::chrono_literals;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::IsEmpty;

// Drives the end-of-training watcher on a virtual clock and reads back its dialogs, toasts and
// tracked events. open() sets the start time, mounts the watcher and lets the start toast appear;
// advance() then brings on the checks that compare the time with the session's latest end. That
// end is the start plus the planned duration, the grace and any shared extra time, so most tests
// choose how much time is left and work back to a start. The last fixture adds a second member,
// whose extra time arrives over a local back end.
constexpr const char* kWarningTitle = "Session Ending Soon";
constexpr const char* kOverrunTitle = "Session Timed Out";

class TimerWatcherTest : public classroomscreen::ScopeFixture {
protected:
    // Titles, messages and toasts are compared as English text, so the locale is fixed first.
    TimerWatcherTest() {
        locale.setLocaleSync(app::AppLocale::en);
        // Dialogs become modal pages of a router (nothing draws them).
        const router::PageBuilder page = [](const router::RouteState&) {
            return router::PageContent{QUrl(QStringLiteral("qrc:/none.qml")), nullptr, router::BackNavigation::allowed};
        };
        dialogRouter = std::make_unique<router::Router>(router::RouteTable({{"/", page}}), page);
        dialogRouter->go(router::Location::parse("/"));
        dialogs.bindRouter(*dialogRouter);
    }
    ~TimerWatcherTest() override {
        // The watcher points into the scope and must go before it.
        watcher.reset();
        scope.reset();
    }

    // The scheduler's clock counts microseconds; dividing by 1000 gives the milliseconds used for
    // start times.
    std::int64_t nowMs() const { return window.scheduler.clock().nowMicros() / 1000; }

    // The session as `p` describes it, its training started at `start`.
    void open(app::ClassroomParams p, std::optional<std::int64_t> start) {
        // The old watcher goes before its scope is replaced below. Taking the toast mark before
        // the mount matters too, since the start toast is already there when open() returns.
        watcher.reset();
        // Toasts stay until a view closes them: only those shown from now on count.
        for (const auto& t : toaster.toasts()) toastMark = std::max(toastMark, t.id);
        scope = makeScope(std::move(p));
        if (start) setStart(*start);
        async::Context::Scope s(window.ctx);
        watcher = std::make_unique<app::EndOfTrainingWatcher>(viewServices());
        watcher->setScope(scope.get());
        watcher->mount();
    }
    // Replaces the room info as a whole. Called after open(), it plays the part of a start that
    // becomes known or changes while the watcher runs.
    void setStart(std::int64_t start) {
        app::ClassroomRoomInfo info;
        info.roomId = "room-1";
        info.startTime = start;
        scope->classroom().setRoomInfo(info);
    }
    // The start that puts the latest end (30 minutes and 5 of grace) this far from now.
    std::int64_t startWithEndIn(std::chrono::milliseconds left) const {
        return nowMs() + left.count() - (30 * 60 + 300) * 1000;
    }

    std::vector<std::string> dialogTitles() const {
        std::vector<std::string> out;
        for (app::DialogSession* d : dialogs.openDialogs())
            out.push_back(d->properties().value(QStringLiteral("title")).toString().toStdString());
        return out;
    }
    // Returns the payload as serialized text, so a comparison covers its keys, their order and the
    // number format.
    std::vector<std::string> exceededEvents() const {
        std::vector<std::string> out;
        for (const app::SlsLog& e : tracked)
            if (e.event == "classroom_training_exceeded") out.push_back(e.extra.dump());
        return out;
    }
    std::vector<std::string> toastsOf(app::ToastType type) const {
        std::vector<std::string> out;
        for (const auto& t : toaster.toasts())
            if (t.id > toastMark && t.item.type == type) out.push_back(t.item.message.toStdString());
        return out;
    }
    void advance(std::chrono::milliseconds d) { window.scheduler.advance(d); }

    std::unique_ptr<router::Router> dialogRouter;
    // Highest toast id seen before the latest open(). Starting at -1 lets an id of 0 count.
    std::int64_t toastMark = -1;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<app::EndOfTrainingWatcher> watcher;
};

TEST_F(TimerWatcherTest, WithTwoHundredSecondsLeftTheWarningShowsAtTheFirstTickAndTheOverrunAtTheEnd) {
    const std::int64_t start = startWithEndIn(200s);
    const std::int64_t end = nowMs() + 200'000;
    open(params(TavrinUserType::student), start);

    // The first check comes a full second after mount: at 999 ms nothing shows, although the 200 s
    // left are already inside the warning's range.
    advance(999ms);
    EXPECT_THAT(dialogTitles(), IsEmpty()) << "nothing at mount";
    advance(1ms);
    EXPECT_THAT(dialogTitles(), ElementsAre(kWarningTitle));
    const app::DialogSession* warning = dialogs.openDialogs().front();
    EXPECT_EQ(warning->properties().value(QStringLiteral("message")).toString(),
              QStringLiteral("The Focus Practice Pod will close in 5 minutes. Please wrap up your training."));
    EXPECT_EQ(warning->properties().value(QStringLiteral("buttonText")).toString(), QStringLiteral("OK"));

    // 1 s and 198 s have passed, so 1 s of the 200 remains and the overrun is not due yet.
    advance(198s);  // 1 s left
    EXPECT_THAT(dialogTitles(), ElementsAre(kWarningTitle));
    EXPECT_THAT(exceededEvents(), IsEmpty());
    advance(1s);
    // The warning was not closed, so it stays open and the overrun is added behind it.
    EXPECT_THAT(dialogTitles(), ElementsAre(kWarningTitle, kOverrunTitle));
    const app::DialogSession* overrun = dialogs.openDialogs().back();
    EXPECT_EQ(overrun->properties().value(QStringLiteral("message")).toString(),
              QStringLiteral("Your session has timed out. Please return to the home page to end the session."));
    EXPECT_EQ(overrun->properties().value(QStringLiteral("buttonText")).toString(),
              QStringLiteral("Leave the Focus Practice Pod"));
    // latestEndTime is the end in milliseconds, worked out here from the time left and not from
    // the start, which checks the watcher's own sum.
    EXPECT_THAT(exceededEvents(),
                ElementsAre(R"({"bizId":"training-1001","userType":"student","stage":"ongoing","latestEndTime":)" +
                            std::to_string(end) + "}"));

    // Ten more checks run past the end and must add neither a dialog nor an event.
    advance(10s);
    EXPECT_EQ(dialogTitles().size(), 2u) << "each once per end";
    EXPECT_EQ(exceededEvents().size(), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(TimerWatcherTest, OpenedAfterTheEndOnlyTheOverrunShowsWithItsEventAndNeverTheWarning) {
    // The end is 10 s past at mount, so the first check already finds the overrun and goes by the
    // warning, although the time left is below its limit too. Later checks in the 5 s add nothing.
    open(params(TavrinUserType::auditor), startWithEndIn(-10s));
    advance(5s);
    EXPECT_THAT(dialogTitles(), ElementsAre(kOverrunTitle));
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].extra.value("userType", ""), "auditor");
    EXPECT_EQ(tracked[0].extra.value("stage", ""), "ongoing");
}

TEST_F(TimerWatcherTest, HalfASecondBeforeTheEndTheRemainingSecondsTruncateToZeroAndTheOverrunShows) {
    // At the first check 500 ms remain, which is 0 in whole seconds, and zero counts as overrun.
    // Rounding up would delay the dialog to the next check.
    open(params(TavrinUserType::teacher), startWithEndIn(1500ms));
    advance(1s);
    ASSERT_LT(nowMs(), startWithEndIn(0ms) + (30 * 60 + 300) * 1000 + 1) << "the check runs before the end";
    EXPECT_THAT(dialogTitles(), ElementsAre(kOverrunTitle));
    EXPECT_EQ(exceededEvents().size(), 1u);
}

TEST_F(TimerWatcherTest, WithoutAStartNothingHappensUntilOneIsKnown) {
    open(params(TavrinUserType::student), std::nullopt);
    // The checks go on without a start and find nothing to compare, so a start set later is picked
    // up without mounting again.
    advance(5s);
    EXPECT_THAT(dialogTitles(), IsEmpty());
    EXPECT_THAT(toastsOf(app::ToastType::info), IsEmpty());

    // One second later 99 s remain, which is within the warning's range.
    setStart(startWithEndIn(100s));
    advance(1s);
    EXPECT_THAT(dialogTitles(), ElementsAre(kWarningTitle));
}

TEST_F(TimerWatcherTest, UnmountedBeforeItsFirstTickItChecksNothing) {
    // The end has already passed, so even one check would show the overrun; silence proves that
    // destroying the watcher cancels the pending check.
    open(params(TavrinUserType::student), startWithEndIn(-10s));
    watcher.reset();
    advance(5s);
    EXPECT_THAT(dialogTitles(), IsEmpty());
    EXPECT_THAT(tracked, IsEmpty());
}

TEST_F(TimerWatcherTest, OnlyALearnerIsToldOnceHowLongTheTrainingHasRunAndHowMuchRemains) {
    struct Case {
        TavrinUserType role;
        std::vector<std::string> toasts;
    };
    const std::vector<Case> cases = {
        {TavrinUserType::student,
         {"Training has been in progress for 12 minutes, with 33 minutes remaining this session"}},
        {TavrinUserType::teacher, {}},
        {TavrinUserType::guardian, {}},
        {TavrinUserType::auditor, {}},
        {TavrinUserType::consultant, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role.name()));
        app::ClassroomParams p = params(c.role);
        p.duration = 45;
        // 12 min 59 s have run, which counts as 12 whole minutes. The remainder is 45 - 12 = 33,
        // taken from the truncated minutes and without the 5 minutes of grace.
        open(p, nowMs() - (12 * 60 + 59) * 1000);
        // Checked without moving the clock: the toast comes with the mount and not with the first
        // check a second later.
        EXPECT_EQ(toastsOf(app::ToastType::info), c.toasts);
        // A later start (the room info read again) shows nothing more.
        setStart(nowMs() - 60'000);
        advance(1ms);
        EXPECT_EQ(toastsOf(app::ToastType::info), c.toasts);
    }
}

TEST_F(TimerWatcherTest, TheMinutesOfTheStartToastAreNeverNegative) {
    app::ClassroomParams p = params(TavrinUserType::student);
    p.duration = 10;
    // The start is 90 s ahead, so the elapsed time would be negative; it is held at 0 and the full
    // 10 minutes remain.
    open(p, nowMs() + 90'000);  // the server clock behind the start
    EXPECT_THAT(toastsOf(app::ToastType::info),
                ElementsAre("Training has been in progress for 0 minutes, with 10 minutes remaining this session"));
    // 10 - 25 would leave -15 minutes, which is held at 0, while the elapsed 25 is shown as it is.
    // The toast of the first open() is not counted again because the mark has moved past it.
    open(p, nowMs() - 25 * 60'000);
    EXPECT_THAT(toastsOf(app::ToastType::info),
                ElementsAre("Training has been in progress for 25 minutes, with 0 minutes remaining this session"));
}

TEST_F(TimerWatcherTest, TheOverrunsLeaveFailingIsLoggedAndToastedAndTheDialogDoesNotReturn) {
    open(params(TavrinUserType::student), startWithEndIn(-1s));
    scope->leaveError = "leave refused";
    advance(1s);
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    // Closing with true is the answer that starts the leave.
    dialogs.openDialogs().front()->close(true);
    advance(1s);

    EXPECT_EQ(scope->leaves, 1);
    EXPECT_THAT(dialogTitles(), IsEmpty());
    EXPECT_THAT(toastsOf(app::ToastType::error),
                ElementsAre("Failed to leave the Focus Practice Pod. Please try again."));
    std::vector<std::string> lines;
    for (const std::string& m : log.messagesAt(app::LogLevel::debug))
        if (m.rfind("Failed to leave classroom: ", 0) == 0) lines.push_back(m);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("leave refused\n"), std::string::npos) << lines[0];
    // The end is still in the past, so each of these checks would qualify again; the watcher has
    // to remember that this end was already handled, even though the leave failed.
    advance(5s);
    EXPECT_THAT(dialogTitles(), IsEmpty()) << "not again for the same end";
    EXPECT_EQ(exceededEvents().size(), 1u);
}

TEST_F(TimerWatcherTest, TheOverrunsLeaveAfterTheViewHasGoneLeavesWithoutAToast) {
    open(params(TavrinUserType::student), startWithEndIn(-1s));
    scope->leaveError = "leave refused";
    advance(1s);
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    // The dialog outlives the watcher and its answer still reaches the scope, so leaving must not
    // depend on the watcher. Just the error toast is lost with the view.
    watcher.reset();
    dialogs.openDialogs().front()->close(true);
    advance(1s);
    EXPECT_EQ(scope->leaves, 1);
    EXPECT_THAT(toastsOf(app::ToastType::error), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

// The shared extra time comes from another member over the local back end.
class TimerExtraTimeTest : public TimerWatcherTest {
protected:
    // Port 0 asks the system for a free port, so both addresses can be set only after listen().
    // EXPECT is used because a fatal assertion cannot return from a constructor.
    TimerExtraTimeTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~TimerExtraTimeTest() override {
        // The base destructor would reset these too late: the members of this class, the back end
        // among them, are destroyed before it runs. Session and coach must be gone while the back
        // end still exists.
        watcher.reset();
        scope.reset();
        coach.reset();
    }
    // Messages from the back end arrive in real time, so this polls and lets the window's
    // scheduler handle what has come in. The timings in the test count on the virtual clock
    // standing still meanwhile.
    bool waitFor(const std::function<bool()>& condition) {
        return testsupport::waitUntil([&] {
            window.scheduler.runUntilIdle();
            return condition();
        });
    }

    backend::Backend backend;
    std::unique_ptr<imcubit::Client> coach;
};

TEST_F(TimerExtraTimeTest, MoreExtraTimeMovesTheEndAndTheWarningShowsAgainOnceTheNewEndIsNear) {
    app::ClassroomParams p = imcubit::paramsOf(imcubit::kLearner);
    // startWithEndIn() counts on 30 minutes, so the duration is set here explicitly.
    p.duration = 30;
    open(p, startWithEndIn(200s));
    connectIm(*scope);
    // A fatal assertion inside connectIm() returns from that helper alone, so the test has to stop
    // by itself.
    if (HasFatalFailure()) return;
    coach = imcubit::joinedClient(backend, imcubit::kCoach);

    advance(1s);
    ASSERT_THAT(dialogTitles(), ElementsAre(kWarningTitle));

    app::ClassroomImState extra;
    // Extra time is in seconds: 199 s were left after the first check, and 200 more make 399.
    extra.extraDuration = 200;
    {
        // The coach is a client with its own environment, so its context must be current while its
        // state is sent.
        async::Context::Scope s(coach->env.ctx);
        coach->cubit->syncState(extra);
    }
    // The change has to reach the learner's state before the clock moves; otherwise the checks
    // would still use the old end.
    ASSERT_TRUE(waitFor([&] { return scope->im().state().state.extraDuration == 200; }));
    // The end is now 399 s away: nothing until it is 300 s or less.
    advance(98s);
    // After 98 s there are 301 s left, one above the limit, and the one dialog is the earlier
    // warning.
    EXPECT_EQ(dialogTitles().size(), 1u);
    advance(1s);
    // Exactly 300 s left is already inside the range. A moved end counts as a new one, so a second
    // warning joins the first, which was never closed.
    EXPECT_THAT(dialogTitles(), ElementsAre(kWarningTitle, kWarningTitle));
    advance(10s);
    EXPECT_EQ(dialogTitles().size(), 2u);
    EXPECT_THAT(exceededEvents(), IsEmpty());
}

}  // namespace
