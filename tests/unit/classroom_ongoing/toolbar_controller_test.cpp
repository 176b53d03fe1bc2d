// The running session's toolbar over a real session scope: its buttons by
// role, the toggles over the SDK stand-in (on virtual time) with their
// pending look and failure toasts, the shared layout a started share sends
// over IM on the local back end, and the settings-window manager it keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "embedder/channel.h"
#include "embedder/window.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/ongoing/toolbar/toolbar_controller.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "testsupport/classroom_session_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::TavrinUserType;
using app::ToolbarController;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::IsEmpty;

// The tests expect a share by this member to start without an attached capture id (captureId=null
// in the log) and to send a custom 1.6 layout, while the coach has to attach an id first and sends
// tabletPortrait.
const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};

// The toolbar is given the scope as a bare pointer, so the toolbar has to be destroyed before the
// scope it was mounted on. The destructor, open() and the order in which the two members are
// declared all keep that rule.
class ToolbarTest : public classroomscreen::SessionScopeFixture {
protected:
    ToolbarTest() {
        locale.setLocaleSync(app::AppLocale::en);
        trtc::TRTCScreenCaptureSourceInfo screen;
        screen.type = trtc::TRTCScreenCaptureSourceType::screen;
        screen.sourceId = 1;
        screen.sourceName = "Screen 1";
        trtc::test::setCaptureScreens(std::vector<trtc::TRTCScreenCaptureSourceInfo>{screen});
        trtc::TRTCScreenCaptureSourceInfo training;
        training.type = trtc::TRTCScreenCaptureSourceType::window;
        training.sourceId = 77;
        training.sourceName = "Training";
        trtc::test::setCaptureWindows({training});
    }
    // Teardown may queue work on the window's scheduler. Running it here, once toolbar and scope
    // are gone, lets that work finish while the base fixture is still whole.
    ~ToolbarTest() override {
        toolbar.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
    }

    // Can be called again within one test, as the role table does: the old toolbar goes first
    // because it still points at the scope that the next line replaces. Neither IM nor the media
    // room is entered here.
    void open(app::ClassroomParams p) {
        toolbar.reset();
        scope = makeScope(std::move(p));
        mountToolbar();
    }
    // Needs `scope` to be set. The window's context is current during construction, setScope and
    // mount, and setScope has to come before mount, which reads the session.
    void mountToolbar() {
        async::Context::Scope s(window.ctx);
        toolbar = std::make_unique<ToolbarController>(viewServices());
        toolbar->setScope(scope.get());
        toolbar->mount();
    }
    // Running until idle lets the state changes caused by the entry reach the toolbar before the
    // test goes on.
    void enter(const std::string& userId) {
        enterMediaRoom(*scope, userId);
        window.scheduler.runUntilIdle();
    }
    // The session as this member, IM connected and the media room entered.
    void openInSession(const imcubit::Member& who) {
        // The toolbar is mounted before IM connects and the room is entered, so it learns of both
        // as changes. Unlike open(), this doesn't drop an earlier toolbar first, so a test calls
        // it once at most.
        scope = makeScope(imcubit::paramsOf(who));
        mountToolbar();
        connectIm(*scope);
        enter(who.userId);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) window.scheduler.advance(100ms);
    }

    std::vector<ordered_json> sentStates() { return sentStatesOf(*scope); }

    // Declared before `toolbar`, so that the implicit destruction, which runs in reverse order,
    // also takes the toolbar first.
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<ToolbarController> toolbar;
};

TEST_F(ToolbarTest, EachRoleSeesItsButtons) {
    struct Case {
        TavrinUserType role;
        bool trial;
        bool microphone, camera, screenShare;
    };
    // Each role comes once outside and once in a trial. The trial flag changes the outcome for the
    // guardian alone, who goes from no buttons to microphone and camera; screen sharing stays with
    // teacher and consultant.
    const std::vector<Case> cases = {
        {TavrinUserType::teacher, false, true, true, true},   {TavrinUserType::teacher, true, true, true, true},
        {TavrinUserType::consultant, false, true, true, true}, {TavrinUserType::consultant, true, true, true, true},
        {TavrinUserType::student, false, true, true, false},  {TavrinUserType::student, true, true, true, false},
        {TavrinUserType::auditor, false, true, false, false}, {TavrinUserType::auditor, true, true, false, false},
        {TavrinUserType::guardian, false, false, false, false}, {TavrinUserType::guardian, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role.name()) + (c.trial ? " in a trial" : ""));
        open(params(c.role, c.trial));
        EXPECT_EQ(toolbar->showMicrophone(), c.microphone);
        EXPECT_EQ(toolbar->showCamera(), c.camera);
        EXPECT_EQ(toolbar->showScreenShare(), c.screenShare);
        EXPECT_EQ(toolbar->moreSettingsLabel(), "More Settings") << "always";
        // The labels are checked for hidden buttons too: they depend on the device's state, not on
        // the role. No media room was entered, so all devices are off and the labels offer to turn
        // them on.
        EXPECT_EQ(toolbar->microphoneLabel(), "Unmute");
        EXPECT_EQ(toolbar->cameraLabel(), "Start Video");
        EXPECT_EQ(toolbar->screenShareLabel(), "Share Screen");
    }
    // The toolbar of the last case is still mounted and isn't rebuilt, so the new texts show that
    // a label is looked up in the current language when it is read.
    locale.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_EQ(toolbar->microphoneLabel(), "打开话筒") << "the labels follow the language";
    EXPECT_EQ(toolbar->moreSettingsLabel(), "更多设置");
}

// The stand-in answers at once, so the toggle in flight is held open by the
// test: one started through the holder whose engine call waits for `gate`.
TEST_F(ToolbarTest, AMicrophonePressWhileAToggleRunsDoesNothingAndTheButtonShowsPending) {
    open(params(TavrinUserType::student));
    enter(holderwindow::kPeer);
    trtc::test::clearCallLog();
    async::Completer<void> gate;
    // The request's body holds the media holder weakly, so a toggle that is still waiting doesn't
    // keep the holder alive beyond its session.
    std::weak_ptr<app::ClassroomTrtcCubit> media = scope->trtc().weak_from_this();
    // This goes to the same holder the toolbar's presses use, which is why the toolbar shows
    // pending for a toggle it didn't start itself.
    auto first = start(scope->ongoing().requestToggleMicrophone([&gate, media]() -> QCoro::Task<void> {
        co_await gate.future();
        co_await media.lock()->setLocalMicrophoneEnabled(true);
    }));
    EXPECT_TRUE(toolbar->microphonePending());
    EXPECT_FALSE(toolbar->microphoneOn());
    EXPECT_EQ(toolbar->microphoneLabel(), "Unmute") << "the device is still off";

    toolbar->pressMicrophone();
    settle();
    // The one line comes from the held request. The engine list below is still empty because that
    // request waits at the gate and the press got no further than the holder.
    EXPECT_EQ(logged("Toggling the microphone."), 1u) << "the press's request did nothing";
    EXPECT_THAT(startingWith("setLocalMicrophoneEnabled: enabled="), IsEmpty());
    EXPECT_TRUE(toolbar->microphonePending());

    // Once the gate opens, exactly one enabling call may follow. Had the press been queued instead
    // of dropped, a second toggle would run now and switch the microphone off again.
    gate.complete();
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_THAT(startingWith("setLocalMicrophoneEnabled: enabled="),
                ElementsAre("setLocalMicrophoneEnabled: enabled=true, deviceId=null"));
    EXPECT_EQ(trtc::test::callsNamed("startLocalAudio").size(), 1u);
    EXPECT_FALSE(toolbar->microphonePending());
    EXPECT_TRUE(toolbar->microphoneOn());
    EXPECT_EQ(toolbar->microphoneLabel(), "Mute");

    toolbar->pressMicrophone();
    settle();
    EXPECT_FALSE(toolbar->microphoneOn()) << "a press now turns it off";
    EXPECT_EQ(toolbar->microphoneLabel(), "Unmute");
    EXPECT_THAT(errorToasts(), IsEmpty());
}

TEST_F(ToolbarTest, AFailedToggleKeepsTheLabelOfTheDeviceAndToastsItsFailure) {
    // The member pointers let one body drive both buttons: `press` starts the toggle and `label`
    // reads the matching text afterwards.
    struct Case {
        const char* sdkCall;
        void (ToolbarController::*press)();
        QString (ToolbarController::*label)() const;
        std::string logPrefix;
        std::string holderLine;
        std::string toast;
        QString labelAfter;
    };
    const std::vector<Case> cases = {
        {"startLocalAudio", &ToolbarController::pressMicrophone, &ToolbarController::microphoneLabel,
         "Failed to toggle microphone: ", "Failed to toggle the microphone.",
         "Failed to turn on the microphone. Please try again", "Unmute"},
        {"startLocalPreview", &ToolbarController::pressCamera, &ToolbarController::cameraLabel,
         "Failed to toggle camera: ", "Failed to toggle the camera.",
         "Failed to turn on the camera. Please try again", "Start Video"},
    };
    open(params(TavrinUserType::student));
    enter(holderwindow::kPeer);
    // Both cases run in one session and the log isn't cleared between them. Counting still works
    // because each case has its own log texts, and toasts are compared with the number before the
    // press.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdkCall);
        // Set after the room was entered, so the failure hits the toggle and not the entry. It
        // stays in force until clearFailures() at the end of the round, which keeps it out of the
        // next case.
        trtc::test::failCall(c.sdkCall, -1302);
        const std::size_t toastsBefore = errorToasts().size();

        ((*toolbar).*c.press)();
        settle();

        // The label is the one shown before the press, since a failed start leaves the device off.
        // Pending has to be cleared as well, or later presses would be skipped.
        EXPECT_EQ(((*toolbar).*c.label)(), c.labelAfter);
        EXPECT_FALSE(toolbar->microphonePending() || toolbar->cameraPending());
        EXPECT_EQ(logged(c.holderLine), 1u);
        const auto lines = startingWith(c.logPrefix);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find('\n'), std::string::npos) << "the error, then the stack";
        const auto toasts = errorToasts();
        ASSERT_EQ(toasts.size(), toastsBefore + 1);
        EXPECT_EQ(toasts.back(), c.toast);
        trtc::test::clearFailures();
    }
}

TEST_F(ToolbarTest, TheCoachSharesOnlyOnceTheTrainingWindowGaveItsId) {
    openInSession(imcubit::kCoach);
    trtc::test::clearCallLog();

    // Without a capture id the coach's press ends before it reaches the holder: no toggle line, no
    // SDK call, no toast, and no layout sent to the others.
    toolbar->pressScreenShare();
    settle();
    EXPECT_EQ(logged("Toggling screen sharing."), 0u);
    EXPECT_THAT(trtc::test::callsNamed("startScreenCapture"), IsEmpty());
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(sentStates(), IsEmpty());

    scope->trtc().attachLocalScreenShareCaptureView("77");
    toolbar->pressScreenShare();
    settle();
    EXPECT_EQ(logged("setLocalScreenShareEnabled: enabled=true, captureId=77, systemAudioLoopbackDeviceName=null"),
              1u);
    EXPECT_TRUE(toolbar->screenShareOn());
    EXPECT_EQ(toolbar->screenShareLabel(), "Stop Sharing");
    // The layout passes through the real local back end, which virtual time doesn't move, hence
    // the wait. The comparison is on the dumped text, so the order of the fields counts too.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentStates().size() == 1; }));
    EXPECT_EQ(sentStates()[0].dump(),
              R"({"_type":101,"trainingAppSize":"tabletPortrait","trainingAppSizeCustomAspectRatio":0.75})");
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

// Pinned: each press that asks for a start sends the layout, also one whose
// request the holder skipped because a share toggle was still running.
TEST_F(ToolbarTest, ADoubleSharePressSendsTheLayoutTwice) {
    openInSession(imcubit::kCoach);
    scope->trtc().attachLocalScreenShareCaptureView("77");

    toolbar->pressScreenShare();
    // No time passes between the two presses, so the share isn't on yet and this one asks for a
    // start as well. Its toggle is skipped; if it ran, it would turn the share off again and
    // screenShareOn() below would fail.
    toolbar->pressScreenShare();
    settle();

    EXPECT_TRUE(toolbar->screenShareOn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentStates().size() == 2; }));
    EXPECT_EQ(sentStates()[0], sentStates()[1]);
    EXPECT_THAT(errorToasts(), IsEmpty());
}

// The stand-in answers at once: the toggle in flight is held open by the
// test through the holder.
TEST_F(ToolbarTest, ASharePressSkippedWhileAToggleRunsStillSendsTheLayout) {
    openInSession(imcubit::kCoach);
    scope->trtc().attachLocalScreenShareCaptureView("77");
    async::Completer<void> gate;
    // The body waits and does nothing else, so no share is on after it ends. Any
    // setLocalScreenShareEnabled line could therefore come only from the press.
    auto first = start(scope->ongoing().requestToggleScreenShare([&gate]() -> QCoro::Task<void> {
        co_await gate.future();
    }));
    EXPECT_TRUE(toolbar->screenSharePending());

    toolbar->pressScreenShare();
    settle();

    EXPECT_EQ(logged("Toggling screen sharing."), 1u);
    EXPECT_THAT(startingWith("setLocalScreenShareEnabled: enabled="), IsEmpty());
    // The layout arrives while the gate is still closed, so sending it doesn't wait for the
    // running toggle.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentStates().size() == 1; }));
    gate.complete();
    settle();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(toolbar->screenSharePending());
    EXPECT_THAT(errorToasts(), IsEmpty());
}

TEST_F(ToolbarTest, AConsultantsShareSwitchesToTheDesktopRatioAndProfilesA1280x720Source) {
    openInSession(kConsultant);

    toolbar->pressScreenShare();
    settle();

    EXPECT_EQ(logged("setLocalScreenShareEnabled: enabled=true, captureId=null, systemAudioLoopbackDeviceName=null"),
              1u);
    EXPECT_TRUE(toolbar->screenShareOn());
    EXPECT_EQ(scope->im().state().localTrainingAppSize, app::ClassroomTrainingAppSize::custom);
    EXPECT_EQ(scope->im().state().localTrainingAppSizeCustomAspectRatio, 1.6);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentStates().size() == 1; }));
    EXPECT_EQ(sentStates()[0].dump(), R"({"_type":101,"trainingAppSize":"custom","trainingAppSizeCustomAspectRatio":1.6})");
    // The window has no settings: 921600 pixels and 10 fps.
    const app::ClassroomTrainingAppResizeProfile profile =
        app::calculateTrainingAppResizeProfile(app::TrtcSize{1280, 720}, 921600, 10);
    // 1280 x 720 = 921600, exactly the pixel budget passed above, so the resolution comes back
    // unscaled. The expected bitrate is taken from the same calculation, so the check below is
    // that the toolbar hands it on unchanged.
    EXPECT_EQ(profile.resolution, (app::TrtcSize{1280, 720}));
    EXPECT_THAT(startingWith("TrtcEngineNative.setSubStreamProfile: "),
                ElementsAre("TrtcEngineNative.setSubStreamProfile: size.width=1280.0, size.height=720.0, fps=10, bitrate=" +
                            std::to_string(profile.bitrate)));

    // This press stops the share. Profile and layout belong to a start, so the counts of both stay
    // at one.
    toolbar->pressScreenShare();
    settle();
    EXPECT_FALSE(toolbar->screenShareOn());
    EXPECT_EQ(startingWith("TrtcEngineNative.setSubStreamProfile: ").size(), 1u) << "stopping changes neither";
    EXPECT_EQ(sentStates().size(), 1u);
    EXPECT_THAT(errorToasts(), IsEmpty());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(ToolbarTest, AShareWhoseLayoutCannotBeSentStaysOnAndToastsTheFailure) {
    // The steps of openInSession without connectIm, so that the share can start but its layout has
    // no connection to go out on.
    scope = makeScope(imcubit::paramsOf(kConsultant));
    mountToolbar();
    enter(kConsultant.userId);

    toolbar->pressScreenShare();
    settle();

    EXPECT_TRUE(toolbar->screenShareOn()) << "sharing itself went on";
    EXPECT_EQ(startingWith("Failed to toggle screen share: ").size(), 1u);
    EXPECT_THAT(errorToasts(), ElementsAre("Failed to start screen sharing. Please try again"));
    // The profile isn't set either: the failed send ends the follow-up work of the start before it
    // gets that far.
    EXPECT_THAT(startingWith("TrtcEngineNative.setSubStreamProfile: "), IsEmpty());
}

// The window's exit manager with a closer under the manager the toolbar
// keeps: the manager's close takes it off.
class ToolbarSettingsWindowTest : public ToolbarTest {
protected:
    // Declared first because `control` is built on it and `exits` on `control` and `messenger`.
    // The process exit gets two empty functions, so nothing here can end the test run.
    QQuickWindow nativeWindow;
    embedder::WindowControl control{nativeWindow};
    embedder::BinaryMessenger messenger;
    app::DesktopAppExitManager exits{window.ctx, log.logger, control, messenger,
                                     app::ProcessExit{[](int) {}, [] {}}};
    int made = 0;
};

TEST_F(ToolbarSettingsWindowTest, TheManagerMadeAtMountIsClosedWhenTheToolbarGoes) {
    app::ClassroomWindowServices w = windowServices();
    // The closer is registered under the manager's own address, the key its close uses. The closer
    // count thus tells from outside whether the manager has been closed.
    w.makeSettingsWindowManager = [this] {
        ++made;
        auto manager = std::make_unique<app::SettingsWindowManager>(exits);
        exits.registerChildWindowCloser(manager.get(), []() -> QCoro::Task<void> { co_return; });
        return manager;
    };
    {
        async::Context::Scope s(window.ctx);
        // Built by hand instead of through makeScope, because the changed window services have to
        // be handed over at construction.
        scope = std::make_unique<classroomscreen::TestClassroomScope>(params(TavrinUserType::student), std::move(w),
                                                                      holderServices());
        scope->mount();
    }
    mountToolbar();
    EXPECT_EQ(made, 1);
    ASSERT_NE(toolbar->settingsWindowManager(), nullptr);
    toolbar->pressMoreSettings();
    window.scheduler.runUntilIdle();
    EXPECT_EQ(exits.childWindowCloserCount(), 1u) << "open while the toolbar lives";

    toolbar.reset();
    // The close runs as a task on the window's scheduler, so the count drops once that has run.
    // `made` staying at 1 shows that teardown asks for no second manager.
    window.scheduler.runUntilIdle();
    EXPECT_EQ(exits.childWindowCloserCount(), 0u);
    EXPECT_EQ(made, 1);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(ToolbarTest, WithoutAManagerFromTheWindowTheToolbarKeepsNone) {
    // The fixture's plain window services supply no settings-window manager here, so the toolbar
    // holds null, and the reset below has to cope with having nothing to close.
    open(params(TavrinUserType::teacher));
    EXPECT_EQ(toolbar->settingsWindowManager(), nullptr);
    toolbar.reset();
    window.scheduler.runUntilIdle();
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
