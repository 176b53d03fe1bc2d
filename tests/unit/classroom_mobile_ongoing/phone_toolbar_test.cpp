// The phone toolbars' controller over a real session scope on virtual time:
// its buttons and labels by role, a share press while a share toggle still
// runs (its layout still goes out: IM on the local back end), the
// microphone's failure texts (the media room on the SDK stand-in), and the
// gestures that bring the controls back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/mobile/toolbar/phone_toolbar_controller.h"
#include "testsupport/classroom_session_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::PhoneToolbarController;
using app::TavrinUserType;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::IsEmpty;

const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};

// Keeps one toolbar over one session scope. Tests that loop over roles or members build the pair
// anew for each case.
class PhoneToolbarTest : public classroomscreen::SessionScopeFixture {
protected:
    // Labels and toasts are compared as English text, so the language is fixed here and not left
    // to the default.
    PhoneToolbarTest() {
        locale.setLocaleSync(app::AppLocale::en);
    }
    // The toolbar holds a bare pointer to the scope and must go before it. The idle run finishes
    // what the teardown queued.
    ~PhoneToolbarTest() override {
        toolbar.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
    }

    // May be called again within a test. The old toolbar is dropped first because assigning the
    // new scope destroys the old one, to which that toolbar still points.
    void open(app::ClassroomParams p) {
        toolbar.reset();
        scope = makeScope(std::move(p));
        async::Context::Scope s(window.ctx);
        toolbar = std::make_unique<PhoneToolbarController>(viewServices());
        toolbar->setScope(scope.get());
        toolbar->mount();
    }
    // The session as this member, IM connected and the media room entered.
    void openInSession(const imcubit::Member& who) {
        // The scope has to exist before IM and the media room can be joined through it, and the
        // idle run clears the work of joining before a test presses anything.
        open(imcubit::paramsOf(who));
        connectIm(*scope);
        enterMediaRoom(*scope, who.userId);
        window.scheduler.runUntilIdle();
    }
    // Passes 500 ms of virtual time in five steps, enough for the toggles here to finish and far
    // below the 10 s after which the controls hide.
    void settle() {
        for (int i = 0; i < 5; ++i) window.scheduler.advance(100ms);
    }
    std::vector<ordered_json> sentStates() { return sentStatesOf(*scope); }
    // Asks the session's holder, not the toolbar, so that the swipe test can check that the two
    // agree.
    bool controlsVisible() { return scope->ongoing().state().isControlsVisible; }

    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<PhoneToolbarController> toolbar;
};

TEST_F(PhoneToolbarTest, EachRoleSeesItsButtons) {
    // One row per role, with the trial flag as a second input because it changes what a guardian
    // gets.
    struct Case {
        TavrinUserType role;
        bool trial;
        bool microphone, camera, screenShare;
        // In the rows below, 0.75 goes with the roles that have the share button and 1.2 with
        // those that do not.
        double hiddenSlide;
    };
    // The guardian is listed twice: outside a trial none of the three buttons shows, while in a
    // trial the microphone and camera appear but sharing stays hidden.
    const std::vector<Case> cases = {
        {TavrinUserType::teacher, false, true, true, true, 0.75},
        {TavrinUserType::consultant, false, true, true, true, 0.75},
        {TavrinUserType::student, false, true, true, false, 1.2},
        {TavrinUserType::auditor, false, true, false, false, 1.2},
        {TavrinUserType::guardian, false, false, false, false, 1.2},
        {TavrinUserType::guardian, true, true, true, false, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role.name()) + (c.trial ? " in a trial" : ""));
        open(params(c.role, c.trial));
        EXPECT_EQ(toolbar->showMicrophone(), c.microphone);
        EXPECT_EQ(toolbar->showCamera(), c.camera);
        EXPECT_EQ(toolbar->showScreenShare(), c.screenShare);
        EXPECT_EQ(toolbar->hiddenSlide(), c.hiddenSlide);
        EXPECT_EQ(toolbar->microphoneLabel(), "Unmute");
        EXPECT_EQ(toolbar->cameraLabel(), "Start Video");
        EXPECT_EQ(toolbar->screenShareLabel(), "Share Screen");
    }
    // The toolbar from the last row is still mounted, so this shows that its labels change without
    // building it again.
    locale.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_EQ(toolbar->microphoneLabel(), "解除静音") << "the labels follow the language";
    EXPECT_EQ(toolbar->cameraLabel(), "开始视频");
    EXPECT_EQ(toolbar->screenShareLabel(), "共享屏幕");
}

// The stand-in answers at once, so the toggle in flight is held open by the
// test through the holder.
TEST_F(PhoneToolbarTest, ASharePressWhileAShareToggleRunsStillSendsTheTrainingAppLayout) {
    // The two members differ in what a share press sends. The coach's layout is a named size with
    // ratio 0.75 and leaves the capture profile alone. The consultant's is a custom size with
    // ratio 1.6 and also sets a profile.
    struct Case {
        imcubit::Member who;
        std::string sent;
        bool profiled;
    };
    const std::vector<Case> cases = {
        {imcubit::kCoach, R"({"_type":101,"trainingAppSize":"tabletPortrait","trainingAppSizeCustomAspectRatio":0.75})",
         false},
        {kConsultant, R"({"_type":101,"trainingAppSize":"custom","trainingAppSizeCustomAspectRatio":1.6})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who.userId);
        openInSession(c.who);
        async::Completer<void> gate;
        // Starts a share toggle whose body waits on the gate, which keeps the holder pending until
        // the test completes it. The body refers to the gate by reference, so the gate must be
        // completed and the toggle finished before this pass of the loop ends.
        auto first = start(scope->ongoing().requestToggleScreenShare([&gate]() -> QCoro::Task<void> {
            co_await gate.future();
        }));
        EXPECT_TRUE(toolbar->screenSharePending());

        // The toggle above still runs, so this press cannot start one of its own. What is checked
        // next is that its layout goes out all the same.
        toolbar->pressScreenShare();
        settle();

        EXPECT_THAT(startingWith("setLocalScreenShareEnabled: enabled="), IsEmpty()) << "the press's request ran nothing";
        // The layout travels through the IM back end, so the test waits for it. Asking for exactly
        // one message also catches a press that sends its layout twice before the check.
        ASSERT_TRUE(testsupport::waitUntil([&] { return sentStates().size() == 1; }));
        EXPECT_EQ(sentStates()[0].dump(), c.sent);
        // The expected bitrate comes from the same calculation the app uses, for 1280 x 720 =
        // 921600 pixels at 10 frames a second. The test therefore checks that the result is passed
        // on, not the formula itself.
        const app::ClassroomTrainingAppResizeProfile profile =
            app::calculateTrainingAppResizeProfile(app::TrtcSize{1280, 720}, 921600, 10);
        EXPECT_EQ(startingWith("TrtcEngineNative.setSubStreamProfile: "),
                  c.profiled ? std::vector<std::string>{"TrtcEngineNative.setSubStreamProfile: size.width=1280.0, "
                                                        "size.height=720.0, fps=10, bitrate=" +
                                                        std::to_string(profile.bitrate)}
                             : std::vector<std::string>{});
        // Only now can the held toggle end, which is what clears the pending state.
        gate.complete();
        settle();
        EXPECT_TRUE(first->done);
        EXPECT_FALSE(toolbar->screenSharePending());
        EXPECT_THAT(errorToasts(), IsEmpty());
        // Each case must start clean. The toolbar goes before its scope, and the log is emptied
        // last, because the checks above count log lines and would otherwise find those of the
        // case before.
        toolbar.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        log.records.clear();
    }
}

// A failure toasts the text for the press's direction: turning the
// microphone off has its own text whatever failed; turning a device on
// gives the error's text when it has one (the stand-in's failures have
// none: the fallback for turning it on).
TEST_F(PhoneToolbarTest, AFailedToggleToastsTheTextOfItsDirection) {
    // The steps build on each other: the microphone must be on before turning it off can fail, and
    // off before turning it on can fail. Toasts and log lines add up until the end, where they are
    // checked together.
    openInSession(imcubit::kCoach);
    toolbar->pressMicrophone();
    settle();
    ASSERT_TRUE(toolbar->microphoneOn());
    EXPECT_EQ(toolbar->microphoneLabel(), "Mute");

    trtc::test::failCall("stopLocalAudio", -1302);
    toolbar->pressMicrophone();
    settle();
    EXPECT_TRUE(toolbar->microphoneOn()) << "the icon keeps following the device";
    EXPECT_FALSE(toolbar->microphonePending());
    trtc::test::clearFailures();
    // Turns the microphone off through the holder and not the toolbar, so the next press is one
    // that turns it on and no further toolbar press is involved. Without this step the press would
    // try to mute again.
    auto off = start(scope->trtc().setLocalMicrophoneEnabled(false));
    settle();
    ASSERT_TRUE(off->done && !off->error) << off->errorMessage();
    trtc::test::failCall("startLocalAudio", -1302);
    toolbar->pressMicrophone();
    settle();
    EXPECT_FALSE(toolbar->microphoneOn());
    EXPECT_EQ(toolbar->microphoneLabel(), "Unmute");
    trtc::test::clearFailures();

    // Somebody else shares: the holder refuses the start with a text of its own.
    trtc::test::addRemoteUser(imcubit::kLearner.userId);
    trtc::test::setRemoteSubStream(imcubit::kLearner.userId, true);
    window.scheduler.advance(10ms);
    toolbar->pressScreenShare();
    settle();

    // In the order of the presses: the failed mute, the failed start of the microphone, then the
    // refused share.
    EXPECT_THAT(errorToasts(),
                ElementsAre("Failed to mute. Please try again", "Failed to turn on the microphone. Please try again",
                            "Failed to start screen sharing. Another user is already sharing their screen!"));
    EXPECT_EQ(startingWith("Failed to toggle microphone: ").size(), 2u);
    EXPECT_EQ(startingWith("Failed to toggle screen share: ").size(), 1u);
    EXPECT_FALSE(toolbar->screenShareOn());
    // Contrast with the test above, where a press made during a running toggle does send its
    // layout. After a refused start nothing may go out, or the peers would resize for a share that
    // does not exist.
    EXPECT_THAT(sentStates(), IsEmpty()) << "a failed start tells the peers nothing";
}

TEST_F(PhoneToolbarTest, AnUpwardSwipeFasterThan300PxPerSecondShowsTheControlsAndRestartsTheirHide) {
    open(params(TavrinUserType::teacher));
    // Starts with the controls hidden, so that a swipe that works can be told from one that is
    // ignored.
    scope->ongoing().toggleControlsVisible(false);

    // Negative speeds point upwards and the limit itself does not count: -300 is ignored and -301
    // is accepted.
    toolbar->swipeEnded(-300);
    EXPECT_FALSE(controlsVisible()) << "not fast enough";
    toolbar->swipeEnded(300);
    EXPECT_FALSE(controlsVisible()) << "downwards";
    toolbar->swipeEnded(-301);
    EXPECT_TRUE(controlsVisible());
    EXPECT_TRUE(toolbar->controlsVisible());

    // The swipe showed the controls at 0 s and would hide them at 10 s. Showing them again at 9 s
    // moves that to 19 s, so they are still there at 18 s and gone after one second more.
    window.scheduler.advance(9s);
    toolbar->showControls();
    window.scheduler.advance(9s);
    EXPECT_TRUE(controlsVisible()) << "the tap restarted the hide";
    window.scheduler.advance(1s);
    EXPECT_FALSE(controlsVisible());
    EXPECT_FALSE(toolbar->controlsVisible());
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
