// The classroom screen's controller: which holders exist from its mount and
// which come with the steps, its step notifications, the reporter per
// token, the role it hands the window's settings and the device resets of
// the media holder, and the order in which its end closes the holders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "feature/cubits/device_permission_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/outcome.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomStep;
using app::ClassroomViewController;
using app::TavrinUserType;
using classroomscreen::ScopeFixture;

// The holders of a scope that exist now, by name.
std::vector<std::string> holdersOf(const app::ClassroomScope& s) {
    std::vector<std::string> out;
    if (s.reporterCount() > 0) out.push_back("reporter");
    if (s.hasClassroom()) out.push_back("classroom");
    if (s.hasDevicePermission()) out.push_back("permission");
    if (s.hasIm()) out.push_back("im");
    if (s.hasPresence()) out.push_back("presence");
    if (s.hasUiTip()) out.push_back("uiTip");
    if (s.hasTrtc()) out.push_back("trtc");
    if (s.hasOngoing()) out.push_back("ongoing");
    if (s.hasLayout()) out.push_back("layout");
    return out;
}

class ClassroomViewTest : public ScopeFixture {
protected:
    using Holders = std::vector<std::string>;

    void gotoStep(ClassroomViewController& view, ClassroomStep step) {
        async::Context::Scope scope(window.ctx);
        view.classroom().gotoStep(step);
    }
};

TEST_F(ClassroomViewTest, TheMountMakesTheSessionHoldersAndEachStepTheOneItReadsFirst) {
    auto view = makeView(params(TavrinUserType::student));
    EXPECT_EQ(holdersOf(*view), (Holders{"reporter", "classroom", "im", "presence", "layout"}));
    EXPECT_EQ(view->stepName().toStdString(), "tos");
    EXPECT_EQ(view->stepView().toStdString(), "ClassroomTosView");

    gotoStep(*view, ClassroomStep::permission);
    EXPECT_EQ(holdersOf(*view), (Holders{"reporter", "classroom", "permission", "im", "presence", "layout"}));
    EXPECT_EQ(view->stepView().toStdString(), "ClassroomPermissionView");

    gotoStep(*view, ClassroomStep::prepare);
    EXPECT_EQ(holdersOf(*view), (Holders{"reporter", "classroom", "permission", "im", "presence", "trtc", "layout"}));
    EXPECT_EQ(view->stepView().toStdString(), "ClassroomPrepareView");
    EXPECT_EQ(view->reporterCount(), 1u);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ClassroomViewTest, TheStepNotifiesOnlyWhenItChanges) {
    // A guardian outside a trial: the permission step skips the camera, then the microphone.
    auto view = makeView(params(TavrinUserType::guardian));
    QSignalSpy steps(view.get(), &ClassroomViewController::stepChanged);
    {
        async::Context::Scope scope(window.ctx);
        app::ClassroomRoomInfo room;
        room.roomId = "room-1001";
        view->classroom().setRoomInfo(room);     // a new record, the same step
        view->classroom().gotoStep(ClassroomStep::tos);
    }
    EXPECT_EQ(steps.count(), 0);

    gotoStep(*view, ClassroomStep::permission);
    ASSERT_EQ(steps.count(), 1);
    EXPECT_EQ(view->stepName().toStdString(), "permission");
    EXPECT_FALSE(view->isOngoing());
    const QVariantMap properties = view->stepProperties();
    EXPECT_EQ(properties.value("scope").value<QObject*>(), view.get());
    EXPECT_EQ(properties.value("skippedDeviceTypes").toStringList(), (QStringList{"camera", "microphone"}));
    {
        async::Context::Scope scope(window.ctx);
        view->classroom().setRoomInfo(std::nullopt);
    }
    EXPECT_EQ(steps.count(), 1);

    gotoStep(*view, ClassroomStep::ongoing);
    EXPECT_EQ(steps.count(), 2);
    EXPECT_TRUE(view->isOngoing());
    EXPECT_EQ(view->stepView().toStdString(), "ClassroomOngoingView");
}

TEST_F(ClassroomViewTest, ANewTokenGivesANewReporterAndTheOldOneStaysUntilTheEnd) {
    auto view = makeView(params(TavrinUserType::teacher));
    gotoStep(*view, ClassroomStep::prepare);  // the media holder keeps the first reporter
    app::ClassroomRoomEventReporter* first = &view->reporter();
    auto firstHandle = first->handle();

    view->rebuild(params(TavrinUserType::teacher));  // the same token
    EXPECT_EQ(&view->reporter(), first);
    EXPECT_EQ(view->reporterCount(), 1u);

    view->rebuild(params(TavrinUserType::teacher, false, "t2"));
    app::ClassroomRoomEventReporter* second = &view->reporter();
    EXPECT_NE(second, first);
    EXPECT_EQ(view->reporterCount(), 2u);
    EXPECT_EQ(firstHandle.get(), first);  // still there for the holders made with it
    // The holders stay.
    EXPECT_EQ(holdersOf(*view), (Holders{"reporter", "classroom", "im", "presence", "trtc", "layout"}));

    view.reset();
    window.scheduler.advance(10s);
    EXPECT_EQ(firstHandle.get(), nullptr);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// A window's settings holder over the fixture's store, flags on a closed port.
class ClassroomViewSettingsTest : public ClassroomViewTest {
protected:
    ClassroomViewSettingsTest() {
        async::Context::Scope scope(window.ctx);
        settings = std::make_unique<app::SettingsCubit>(&store, growthbook, settingsLocale, log.logger, localeSync,
                                                        &observer);
    }
    ~ClassroomViewSettingsTest() override {
        settings.reset();
    }

    static app::GrowthbookSettings flagSettings() {
        app::GrowthbookSettings s;
        s.apiHost = "http://127.0.0.1:9";
        s.clientKey = "none";
        return s;
    }

    app::Growthbook growthbook{window.ctx, log.logger, flagSettings()};
    app::LocaleSettings settingsLocale;
    app::AppLocaleSync localeSync{window.ctx, log.logger, settingsLocale};
    std::unique_ptr<app::SettingsCubit> settings;
};

TEST_F(ClassroomViewSettingsTest, TheSettingsTakeTheSessionsRole) {
    ASSERT_EQ(settings->state().userType, std::nullopt);
    auto view = makeView(params(TavrinUserType::auditor), settings.get());
    EXPECT_EQ(settings->state().userType, TavrinUserType::auditor);

    // A later build of the page with another role.
    view->rebuild(params(TavrinUserType::consultant));
    EXPECT_EQ(settings->state().userType, TavrinUserType::consultant);
}

// The engine's own loop-back devices are never kept as the user's choice.
TEST_F(ClassroomViewSettingsTest, TheMediaHolderResetsAHiddenSpeakerAndMicrophoneInTheSettings) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"hid-mic", "TRTC Audio Device 2"}});
    trtc::test::setDevices(trtc::TXMediaDeviceType::speaker, {{"hid-spk", "TRTC Audio Device 2"}});
    {
        async::Context::Scope scope(window.ctx);
        settings->selectDevice(app::ClassroomDeviceType::speaker, "hid-spk");
        settings->selectDevice(app::ClassroomDeviceType::microphone, "hid-mic");
    }
    ASSERT_EQ(settings->state().speakerDeviceId(), "hid-spk");
    auto view = makeView(params(TavrinUserType::student), settings.get());
    gotoStep(*view, ClassroomStep::prepare);
    auto init = start(view->trtc().initialize());
    ASSERT_TRUE(init->done && !init->error) << init->errorMessage();

    auto update = start(view->trtc().updatePreferredDeviceIds(std::nullopt, "hid-mic", "hid-spk"));
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(update->done);
    EXPECT_FALSE(update->error) << update->errorMessage();
    EXPECT_EQ(settings->state().speakerDeviceId(), std::nullopt);
    EXPECT_EQ(settings->state().microphoneDeviceId(), std::nullopt);
}

// The end of the screen closes what it made in reverse: the ongoing holder
// and the media holder at once, the IM holder only once the media holder's
// close (its slow exit from the room) completed; the reporter is never
// closed, it goes last.
TEST_F(ClassroomViewTest, TheEndClosesTheHoldersInReverseTheImAfterTheMediaClose) {
    auto view = makeView(params(TavrinUserType::teacher));
    gotoStep(*view, ClassroomStep::prepare);
    app::ClassroomOngoingCubit& ongoing = view->ongoing();
    app::ClassroomUiTipCubit& tips = view->uiTip();
    app::ClassroomTrtcCubit& media = view->trtc();
    app::ClassroomImCubit& im = view->im();
    app::ClassroomPresenceCubit& presence = view->presence();
    app::DevicePermissionCubit& permission = view->devicePermission();
    app::ClassroomCubit& session = view->classroom();
    auto reporter = view->reporter().handle();
    auto init = start(media.initialize());
    ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
    auto entered = start(media.enterRoom({.roomId = "room-1", .userId = holderwindow::kMe, .userSig = "sig"}));
    window.scheduler.advance(2s);
    ASSERT_TRUE(entered->done && !entered->error) << entered->errorMessage();
    trtc::test::scriptExitRoom(3000);

    // When the IM holder disconnects, the media holder's shutdown has completed.
    std::vector<std::size_t> shutdownsAtImEnd;
    auto imSub = im.listen([&](const app::ClassroomImCubitState& s) {
        if (s.status != app::ImConnectionStatus::disconnected) return;
        const std::vector<std::string> lines = log.messages();
        shutdownsAtImEnd.push_back(std::count(lines.begin(), lines.end(), "shutdown: completed"));
    });

    view.reset();
    EXPECT_TRUE(ongoing.isClosed());
    EXPECT_FALSE(media.isClosed());  // leaving the room
    for (bool closed : {tips.isClosed(), presence.isClosed(), im.isClosed(), permission.isClosed(), session.isClosed()})
        EXPECT_FALSE(closed);
    window.scheduler.advance(2s);
    EXPECT_FALSE(im.isClosed());
    EXPECT_FALSE(session.isClosed());
    ASSERT_NE(reporter.get(), nullptr);

    window.scheduler.advance(2s);  // the exit answered: everything closes and goes
    EXPECT_EQ(reporter.get(), nullptr);
    EXPECT_EQ(shutdownsAtImEnd, (std::vector<std::size_t>{1}));
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

// A window that closes while the screen's close waits on the media holder
// ends the remaining holders at once.
TEST_F(ClassroomViewTest, AWindowClosingDuringTheCloseEndsTheRestAtOnce) {
    auto view = makeView(params(TavrinUserType::student));
    gotoStep(*view, ClassroomStep::prepare);
    auto init = start(view->trtc().initialize());
    ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
    auto reporter = view->reporter().handle();
    auto imHandle = view->im().handle();
    trtc::test::scriptExitRoom(3000);
    auto entered = start(view->trtc().enterRoom({.roomId = "room-1", .userId = holderwindow::kPeer, .userSig = "s"}));
    window.scheduler.advance(2s);

    view.reset();
    window.scheduler.advance(1s);
    ASSERT_NE(imHandle.get(), nullptr);
    dialogs.closeAll();
    window.ctx.close();
    EXPECT_EQ(imHandle.get(), nullptr);
    EXPECT_EQ(reporter.get(), nullptr);
}

// Closed before its mount, or after its window: nothing is left open.
TEST_F(ClassroomViewTest, AScreenEndingAfterItsWindowClosesItsHoldersAtOnce) {
    auto view = makeView(params(TavrinUserType::student));
    auto imHandle = view->im().handle();
    window.ctx.close();
    view.reset();
    EXPECT_EQ(imHandle.get(), nullptr);
}

}  // namespace
