// The permission step's controller over the session's real holders on
// virtual time: the checks it starts after the first frame and after the app
// leaves `hidden`, the two-second countdown to `prepare` per role, the
// request guard, the request failures, and the tip for a permanently denied
// device whose "Go to settings" opens the settings once it has gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/cubits/device_permission_cubit.h"
#include "feature/parts/classroom/permission/permission_step_controller.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::AppLifecycleState;
using app::ClassroomDeviceType;
using app::ClassroomPermissionStatus;
using app::ClassroomStep;
using app::PermissionStepController;
using app::TavrinUserType;
using classroomscreen::FakeMediaPermissionChannel;
using classroomscreen::ScopeFixture;
using classroomscreen::TestClassroomScope;

// The fixture's channel, whose requests fail when `requestError` is set.
class FailingRequestChannel final : public app::MediaPermissionChannel {
public:
    // Wraps the fixture's own channel, so its prepared statuses still answer and its list still
    // records the forwarded calls.
    explicit FailingRequestChannel(std::shared_ptr<FakeMediaPermissionChannel> fake) : fake_(std::move(fake)) {}
    QCoro::Task<std::string> status(std::string name) override { return fake_->status(std::move(name)); }
    // Not a coroutine, so the error is thrown by the call itself, before there is a task to await.
    // The code that asks has to catch it there, and the wrapped channel does not record the
    // request.
    QCoro::Task<std::string> request(std::string name) override {
        if (requestError) throw std::runtime_error(*requestError);
        return fake_->request(std::move(name));
    }
    QCoro::Task<bool> openSettings(std::string name) override { return fake_->openSettings(std::move(name)); }

    // While empty, requests are forwarded unchanged.
    std::optional<std::string> requestError;

private:
    std::shared_ptr<FakeMediaPermissionChannel> fake_;
};

// Builds the step over a scope made by the fixture. The checks, delays and countdowns run as the
// test advances the window's scheduler, which makes every time below exact.
class PermissionStepTest : public ScopeFixture {
protected:
    // This body runs before the members are destroyed, so the dialogs close while dialogRouter,
    // which they may be bound to, still exists.
    ~PermissionStepTest() override { dialogs.closeAll(); }

    // A scope already at the permission step. The caller owns it and has to keep it longer than
    // the controller mounted on it, which is given a plain pointer; declaring the scope first does
    // that.
    std::unique_ptr<TestClassroomScope> scopeOf(TavrinUserType role, bool trial = false) {
        auto scope = makeScope(params(role, trial));
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::permission);
        return scope;
    }
    // The scope is set before mounting, and both happen inside the window's context. The first
    // checks do not start here but after the first frame, so a test can still add listeners or
    // read the untouched channel.
    std::unique_ptr<PermissionStepController> mountStep(app::ClassroomScope& scope) {
        async::Context::Scope s(window.ctx);
        auto step = std::make_unique<PermissionStepController>(viewServices());
        step->setScope(&scope);
        step->mount();
        return step;
    }
    // Presses a card's action as QML does.
    void press(PermissionStepController& step, const char* device, const char* status) {
        async::Context::Scope s(window.ctx);
        step.requestPermission(QString::fromLatin1(device), QString::fromLatin1(status));
        window.scheduler.runUntilIdle();
    }
    std::int64_t nowMs() const { return window.scheduler.clock().steadyMicros() / 1000; }
    // Entries are the operation and the device, such as "status camera" or "request microphone",
    // and have to match in full.
    int callsOf(const std::string& call) const {
        return int(std::count(channel->calls.begin(), channel->calls.end(), call));
    }
    // Toasts stay listed until they have timed out, which is why tests with several cases advance
    // 20 s between them.
    std::vector<std::string> toastTexts() const {
        std::vector<std::string> out;
        for (const app::ActiveToast& t : toaster.toasts()) out.push_back(t.item.message.toStdString());
        return out;
    }
    // The status in the session's holder, which can differ from the text a test passes to press().
    static ClassroomPermissionStatus statusOf(app::ClassroomScope& scope, ClassroomDeviceType device) {
        return scope.devicePermission().state().deviceStatuses.at(device);
    }
    // Dialogs become modal pages of a router (nothing draws them).
    void routeDialogs() {
        // One builder serves both the only route and the router's second argument, as no page is
        // looked at.
        const router::PageBuilder page = [](const router::RouteState&) {
            return router::PageContent{QUrl(QStringLiteral("qrc:/none.qml")), nullptr, router::BackNavigation::allowed};
        };
        // Kept in a member because the dialogs stay bound to it after this function returns. A
        // test calls this before anything can open a dialog.
        dialogRouter = std::make_unique<router::Router>(router::RouteTable({{"/", page}}), page);
        dialogRouter->go(router::Location::parse("/"));
        dialogs.bindRouter(*dialogRouter);
    }
    // The dialog's end is recorded among the channel's calls.
    app::DialogSession* openTip() {
        const auto open = dialogs.openDialogs();
        // Null for none and for several, so the caller's assertion also catches a tip that was
        // opened twice.
        if (open.size() != 1) return nullptr;
        // Sharing the channel's list puts the tip's end and the settings call in one order that a
        // test can compare.
        QObject::connect(open[0], &app::DialogSession::finishedChanged, [this] { channel->calls.push_back("tip gone"); });
        return open[0];
    }

    std::unique_ptr<router::Router> dialogRouter;
};

TEST_F(PermissionStepTest, EachRoleMovesOnTwoSecondsAfterItsCheckedDevicesAreGranted) {
    struct Case {
        const char* who;
        TavrinUserType role;
        bool trial;
        // The order matters: it is compared with the names the step gives for its cards.
        QStringList devices;
    };
    const Case cases[] = {
        {"learner", TavrinUserType::student, false, {"speaker", "microphone", "camera"}},
        {"inspector", TavrinUserType::auditor, false, {"speaker", "microphone"}},
        {"guardian outside a trial", TavrinUserType::guardian, false, {"speaker"}},
        {"guardian in a trial", TavrinUserType::guardian, true, {"speaker", "microphone", "camera"}},
    };
    // The speaker gets no entry, yet it counts as granted: the guardian outside a trial has no
    // other device and still moves on.
    channel->statuses = {{"microphone", "granted"}, {"camera", "granted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        channel->calls.clear();
        auto scope = scopeOf(c.role, c.trial);
        auto step = mountStep(*scope);
        EXPECT_EQ(step->deviceTypeNames(), c.devices);
        EXPECT_TRUE(channel->calls.empty()) << "nothing is checked before the first frame";

        // Each of these keeps the first time its event is seen, so later state changes cannot
        // overwrite it.
        std::optional<std::int64_t> grantedAt;
        std::optional<int> secondsAtGrant;
        std::optional<std::int64_t> movedAt;
        auto grants = scope->devicePermission().listen([&](const app::DevicePermissionState&) {
            if (!grantedAt && step->allGranted()) {
                grantedAt = nowMs();
                // Read inside the notification that completes the grants. It has to be 2 already,
                // so the countdown starts in the step's own handling of that same change.
                secondsAtGrant = step->countdownSeconds();
            }
        });
        auto steps = scope->classroom().listen([&](const app::ClassroomCubitState& s) {
            if (s.step == ClassroomStep::prepare && !movedAt) movedAt = nowMs();
        });
        // Even the role with a single device is not done after one second, so the step cannot pass
        // before its card was seen checking.
        window.scheduler.advance(1s);
        EXPECT_FALSE(grantedAt) << "each check shows for a second";
        // Enough for three checks of about a second each and the two seconds of countdown.
        window.scheduler.advance(20s);

        ASSERT_TRUE(grantedAt);
        EXPECT_EQ(secondsAtGrant, 2);
        ASSERT_TRUE(movedAt);
        // Measured from the grant and not from mounting, so it is the same for one device and for
        // three.
        EXPECT_EQ(*movedAt - *grantedAt, 2000);
        EXPECT_EQ(step->countdownSeconds(), std::nullopt);
        // One status call for a device the role has, none for a device it skips.
        EXPECT_EQ(callsOf("status microphone"), c.devices.contains("microphone") ? 1 : 0);
        EXPECT_EQ(callsOf("status camera"), c.devices.contains("camera") ? 1 : 0);
        EXPECT_TRUE(log.has("Connecting to the classroom IM service."));
        step.reset();
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// The recheck makes the grants untrue for a while, which has to end the running countdown; the
// move then belongs to the second grant alone.
TEST_F(PermissionStepTest, ACountdownBrokenByTheRecheckAfterHiddenStartsAgainAtTheSecondGrant) {
    channel->statuses = {{"microphone", "granted"}, {"camera", "granted"}};
    auto scope = scopeOf(TavrinUserType::student);
    auto step = mountStep(*scope);
    std::vector<std::int64_t> grants;
    // Remembers the last value so that only a change from not granted to granted is noted; further
    // updates while all is granted add nothing.
    bool wasGranted = false;
    std::optional<std::int64_t> movedAt;
    auto granted = scope->devicePermission().listen([&](const app::DevicePermissionState&) {
        const bool now = step->allGranted();
        if (now && !wasGranted) grants.push_back(nowMs());
        wasGranted = now;
    });
    auto steps = scope->classroom().listen([&](const app::ClassroomCubitState& s) {
        if (s.step == ClassroomStep::prepare && !movedAt) movedAt = nowMs();
    });
    while (grants.empty()) window.scheduler.advance(100ms);
    // The loop stops at most 100 ms after the grant, so this lands between 1000 and 1100 ms into
    // the countdown, where one second is shown.
    window.scheduler.advance(1000ms);
    ASSERT_EQ(step->countdownSeconds(), 1);

    // Back from the system settings: every device waits and is checked again.
    lifecycle.set(AppLifecycleState::hidden);
    // Leaving hidden is what asks for the recheck.
    lifecycle.set(AppLifecycleState::resumed);
    window.scheduler.advance(500ms);
    // Half a second in, the run is still at an earlier device, and the camera, last in the
    // learner's order, has gone back to waiting.
    EXPECT_EQ(statusOf(*scope, ClassroomDeviceType::camera), ClassroomPermissionStatus::waiting);
    EXPECT_EQ(step->countdownSeconds(), std::nullopt);
    window.scheduler.advance(10s);

    ASSERT_EQ(grants.size(), 2u);
    ASSERT_TRUE(movedAt);
    // The first move is the one recorded, so a first countdown that had survived the recheck would
    // give an earlier time here.
    EXPECT_EQ(*movedAt, grants[1] + 2000);
    // One call from the first run and one from the recheck.
    EXPECT_EQ(callsOf("status camera"), 2);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PermissionStepTest, OnlyLeavingHiddenChecksTheDevicesAgainAfterTheNextFrame) {
    struct Case {
        const char* what;
        // Set one after another, starting from resumed.
        std::vector<AppLifecycleState> states;
        int rechecks;
    };
    // The two rows that recheck differ in the state that follows, so it is leaving hidden that
    // counts and not reaching resumed. Entering hidden without leaving it starts nothing.
    const Case cases[] = {
        {"hidden, then resumed", {AppLifecycleState::hidden, AppLifecycleState::resumed}, 1},
        {"hidden, then inactive", {AppLifecycleState::hidden, AppLifecycleState::inactive}, 1},
        {"inactive, then resumed", {AppLifecycleState::inactive, AppLifecycleState::resumed}, 0},
        {"hidden only", {AppLifecycleState::hidden}, 0},
        {"paused, then resumed", {AppLifecycleState::paused, AppLifecycleState::resumed}, 0},
    };
    // The camera stays denied: the step never moves on.
    channel->statuses = {{"microphone", "granted"}, {"camera", "denied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row before may have ended in hidden or inactive. Resetting before the new step is
        // mounted keeps that change from starting a recheck in this row.
        lifecycle.set(AppLifecycleState::resumed);
        auto scope = scopeOf(TavrinUserType::student);
        auto step = mountStep(*scope);
        // Lets the automatic run finish, so that after the clear below the list holds calls of a
        // recheck alone.
        window.scheduler.advance(5s);
        channel->calls.clear();

        for (AppLifecycleState s : c.states) lifecycle.set(s);
        // Short enough to fall before the next frame, to which the recheck is put off.
        window.scheduler.advance(10ms);
        EXPECT_EQ(callsOf("status microphone"), 0) << "not before the next frame";
        window.scheduler.advance(10s);
        EXPECT_EQ(callsOf("status microphone"), c.rechecks);
        EXPECT_EQ(callsOf("status camera"), c.rechecks);
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PermissionStepTest, AThrowingCheckIsCaughtAndLogged) {
    // Makes the status calls fail, the automatic one first.
    channel->statusError = "no handler for tavrin_permission";
    auto scope = scopeOf(TavrinUserType::student);
    auto step = mountStep(*scope);
    window.scheduler.advance(5s);
    // A second run after the failed one: a failure must not keep later rechecks from starting.
    // Hence two warnings below.
    lifecycle.set(AppLifecycleState::hidden);
    lifecycle.set(AppLifecycleState::resumed);
    window.scheduler.advance(5s);

    EXPECT_THAT(uncaught, testing::IsEmpty());
    const auto warnings = log.messagesAt(app::LogLevel::warning);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), PermissionStepController::kCheckFailedMessage), 2);
    // The run stops at the microphone and its card stays at checking. Nothing resets it, so
    // allGranted() remains false and no countdown begins.
    EXPECT_EQ(statusOf(*scope, ClassroomDeviceType::microphone), ClassroomPermissionStatus::checking)
        << "the failed run ends at the device it failed on";
    EXPECT_FALSE(step->allGranted());
}

TEST_F(PermissionStepTest, TheGuardLetsOnlyADeniedDeviceOfTheRoleAskWhileNothingIsChecked) {
    struct Case {
        const char* what;
        TavrinUserType role;
        const char* device;
        // Passed to press() as it is. The waiting and checking rows press after the run has ended
        // in a denial, so the guard has to go by the status the card showed, not just by the
        // holder's.
        const char* status;  // as the card shows it
        // 5 s is after the automatic run. 2500 ms is inside it: at about a second per device the
        // microphone is already done and the camera is being checked, and a running check blocks
        // requests for every device.
        std::chrono::milliseconds pressedAt;
        bool asks;
    };
    const Case cases[] = {
        {"a device the role skips", TavrinUserType::guardian, "camera", "denied", 5s, false},
        {"while the automatic check runs", TavrinUserType::student, "microphone", "denied", 2500ms, false},
        {"a waiting card", TavrinUserType::student, "microphone", "waiting", 5s, false},
        {"a checking card", TavrinUserType::student, "microphone", "checking", 5s, false},
        {"a denied card", TavrinUserType::student, "microphone", "denied", 5s, true},
        {"a permanently denied card", TavrinUserType::student, "microphone", "permanentlyDenied", 5s, true},
    };
    channel->statuses = {{"microphone", "denied"}, {"camera", "denied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel->calls.clear();
        auto scope = scopeOf(c.role);
        auto step = mountStep(*scope);
        window.scheduler.advance(c.pressedAt);
        press(*step, c.device, c.status);
        window.scheduler.advance(5s);
        // The request is counted at the channel, so a press that the guard refuses leaves no trace
        // there.
        EXPECT_EQ(callsOf(std::string("request ") + c.device), c.asks ? 1 : 0);
        // The log line has to agree with the call: written when the device is asked for, absent
        // when the guard refuses.
        EXPECT_EQ(log.has(std::string("Requesting the ") + (c.device == std::string("camera") ? "Camera" : "Microphone") +
                          " permission."),
                  c.asks);
        // Without this, the line of one asking row would satisfy the check in the next.
        log.records.clear();
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PermissionStepTest, AFailedRequestIsLoggedAndShownForItsDevice) {
    struct Case {
        const char* device;
        app::AppLocale language;
        const char* toast;
        const char* logLine;
    };
    // The toast follows the window's language while the log line stays in English.
    const Case cases[] = {
        {"camera", app::AppLocale::en, "Failed to get camera permission. Please try again",
         "Failed to request the Camera permission."},
        {"microphone", app::AppLocale::en, "Failed to get microphone permission. Please try again",
         "Failed to request the Microphone permission."},
        {"camera", app::AppLocale::zhHans, "获取摄像头权限失败，请重试", "Failed to request the Camera permission."},
        {"microphone", app::AppLocale::zhHans, "获取麦克风权限失败，请重试",
         "Failed to request the Microphone permission."},
    };
    // Both denied by the status check, so that a press on either card passes the guard and reaches
    // the failing request.
    channel->statuses = {{"microphone", "denied"}, {"camera", "denied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " in " + app::appLocaleName(c.language).toStdString());
        locale.setLocaleSync(c.language);
        auto failing = std::make_shared<FailingRequestChannel>(channel);
        failing->requestError = "the host refused";
        // A copy of the fixture's services with one member replaced; the fixture's own set stays
        // as it was.
        app::ClassroomWindowServices w = windowServices();
        w.mediaPermissions = failing;
        std::unique_ptr<TestClassroomScope> scope;
        {
            async::Context::Scope s(window.ctx);
            // Constructed here rather than through scopeOf(), so that the session gets the failing
            // channel.
            scope = std::make_unique<TestClassroomScope>(params(TavrinUserType::student), w, holderServices());
            scope->mount();
        }
        auto step = mountStep(*scope);
        window.scheduler.advance(5s);
        press(*step, c.device, "denied");
        window.scheduler.advance(5s);

        EXPECT_THAT(toastTexts(), testing::Contains(std::string(c.toast)));
        EXPECT_TRUE(log.has(c.logLine));
        // The thrown text reaches the log as an error beside the plain line above, while the toast
        // does not carry it.
        EXPECT_THAT(log.errors(), testing::Contains(testing::HasSubstr("the host refused")));
        // The step goes first, as it points to the scope.
        step.reset();
        scope.reset();
        window.scheduler.advance(20s);  // the toasts go
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PermissionStepTest, APermanentDenialShowsTheTipWhichClosesBeforeTheSettingsOpen) {
    // Has to come first: the second denial opens a dialog, which needs a router to appear on.
    routeDialogs();
    locale.setLocaleSync(app::AppLocale::en);
    channel->statuses = {{"microphone", "denied"}, {"camera", "granted"}};
    auto scope = scopeOf(TavrinUserType::student);
    auto step = mountStep(*scope);
    window.scheduler.advance(5s);
    // Drops the status calls of the automatic run, so that the list compared at the end starts
    // with the first request.
    channel->calls.clear();

    // Denied twice in a row turns into permanently denied.
    press(*step, "microphone", "denied");
    window.scheduler.advance(2s);
    EXPECT_EQ(statusOf(*scope, ClassroomDeviceType::microphone), ClassroomPermissionStatus::denied);
    EXPECT_TRUE(dialogs.openDialogs().empty());
    // The channel still answers "denied". The change to permanently denied comes from the second
    // denial in a row, and it brings up the tip without a further press.
    press(*step, "microphone", "denied");
    window.scheduler.advance(2s);
    EXPECT_EQ(statusOf(*scope, ClassroomDeviceType::microphone), ClassroomPermissionStatus::permanentlyDenied);

    app::DialogSession* tip = openTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->barrierLabel().toStdString(), "Device permission notice");
    EXPECT_EQ(tip->properties().value(QStringLiteral("deviceName")).toString().toStdString(), "Microphone");
    EXPECT_EQ(callsOf("openSettings microphone"), 0);

    // True is the "Go to settings" answer.
    tip->close(true);
    window.scheduler.advance(1s);
    // The order is the point: the tip's end is recorded before the settings call, so the settings
    // do not open behind a dialog that is still there.
    EXPECT_THAT(channel->calls, testing::ElementsAre("request microphone", "request microphone", "tip gone",
                                                     "openSettings microphone"));
    EXPECT_TRUE(log.has("Opening the system settings for the Microphone permission."));
    EXPECT_THAT(toastTexts(), testing::IsEmpty());
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(PermissionStepTest, TheTipsAnswerDecidesWhetherAndHowTheSettingsOpen) {
    struct Case {
        const char* what;
        bool confirm;
        // What the channel reports for openSettings. It has no effect in the cancelled row, where
        // the channel is not called.
        bool opened;
        // When set, the call throws instead of reporting a result, and the user is shown the same
        // toast as for a false result.
        std::optional<std::string> error;
        app::AppLocale language;
        std::optional<std::string> toast;
        // Set in the same rows as `toast`; the checks below dereference it after testing `toast`
        // alone, so a new row has to fill both or neither.
        std::optional<std::string> loggedError;
    };
    const Case cases[] = {
        {"cancelled", false, true, std::nullopt, app::AppLocale::en, std::nullopt, std::nullopt},
        {"opened", true, true, std::nullopt, app::AppLocale::en, std::nullopt, std::nullopt},
        {"not opened", true, false, std::nullopt, app::AppLocale::en,
         "Failed to open the Camera settings. Please go to the system settings manually",
         "The system settings did not open."},
        {"the host failing", true, true, "no handler", app::AppLocale::en,
         "Failed to open the Camera settings. Please go to the system settings manually", "no handler"},
        {"not opened, in Chinese", true, false, std::nullopt, app::AppLocale::zhHans,
         "打开摄像头设置失败，请手动前往系统设置", "The system settings did not open."},
    };
    routeDialogs();
    // Permanently denied from the first check, so a single press leads to the tip and no second
    // denial is needed.
    channel->statuses = {{"microphone", "granted"}, {"camera", "permanentlyDenied"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        locale.setLocaleSync(c.language);
        channel->calls.clear();
        // Written in every row, because the channel outlives them and would carry a failure into
        // the next.
        channel->settingsOpen = c.opened;
        channel->settingsError = c.error;
        // The same failure lines are expected in several rows, so each starts with an empty log.
        log.records.clear();
        auto scope = scopeOf(TavrinUserType::student);
        auto step = mountStep(*scope);
        window.scheduler.advance(5s);
        press(*step, "camera", "permanentlyDenied");
        window.scheduler.advance(2s);
        app::DialogSession* tip = openTip();
        ASSERT_NE(tip, nullptr);
        tip->close(c.confirm);
        window.scheduler.advance(1s);

        // One call even when the settings fail to open: a failure is reported and not retried.
        EXPECT_EQ(callsOf("openSettings camera"), c.confirm ? 1 : 0);
        if (c.toast) {
            EXPECT_THAT(toastTexts(), testing::Contains(*c.toast));
            EXPECT_TRUE(log.has("Failed to open the settings for the Camera permission."));
            // A false result has no text of its own and is logged with a fixed one; a thrown error
            // keeps its own text.
            EXPECT_THAT(log.errors(), testing::Contains(testing::HasSubstr(*c.loggedError)));
        } else {
            EXPECT_THAT(toastTexts(), testing::IsEmpty());
            EXPECT_FALSE(log.has("Failed to open the settings for the Camera permission."));
        }
        step.reset();
        scope.reset();
        // Two English rows in a row expect the same toast, so the first one has to be gone before
        // the second is judged.
        window.scheduler.advance(20s);
    }
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// The countdown belongs to the step, so it has to end with it although the scope, and the session
// in it, live on.
TEST_F(PermissionStepTest, NothingMovesOnOnceTheStepIsUnmountedMidCountdown) {
    channel->statuses = {{"microphone", "granted"}, {"camera", "granted"}};
    auto scope = scopeOf(TavrinUserType::student);
    auto step = mountStep(*scope);
    while (!step->countdownSeconds()) window.scheduler.advance(100ms);
    // At most 1600 ms into the countdown, since the loop overshoots by up to 100 ms: the call is
    // pending but not yet due.
    window.scheduler.advance(1500ms);
    step.reset();
    // Well past the time the countdown would have ended. The session still being at the permission
    // step shows that it was cancelled and not just late.
    window.scheduler.advance(10s);
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::permission);
    EXPECT_FALSE(log.has("Connecting to the classroom IM service."));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace
