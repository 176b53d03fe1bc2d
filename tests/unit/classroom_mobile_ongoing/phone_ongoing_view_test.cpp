// The phone views' controller over a real session scope on virtual time:
// the controls' visibility bridged to the header holder (heard only on a
// change, so a view mounted anew changes nothing), the controls toggled and
// hidden again 10 s after showing, the scrim following the learner's
// arrival and the screen shares (IM on the local back end, the media room on
// the SDK stand-in), and a scope that goes under the view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/mobile/ongoing/phone_ongoing_view_controller.h"
#include "feature/parts/classroom/mobile/ongoing/tablet_ongoing_view_controller.h"
#include "testsupport/classroom_session_fixture.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::PhoneOngoingViewController;
using app::PhoneScrim;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::IsEmpty;

const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};

// Holds the session scope, the view mounted over it and a record of what the header holder
// announces. The view and the header subscription both depend on the scope, so the order in which
// these members go matters.
class PhoneOngoingViewTest : public classroomscreen::SessionScopeFixture {
protected:
    // The view goes first because it was given a bare pointer to the scope, and the subscription
    // is cancelled before the scope whose layout holder it listens to. The idle run then lets the
    // work queued by that teardown finish while the fixture's scheduler still exists. Left to the
    // members' own order, headerStates would go first, while the listener that writes to it was
    // still subscribed.
    ~PhoneOngoingViewTest() override {
        view.reset();
        headerChanges.cancel();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    // Listens before the view is mounted, so a change caused by mounting would land in
    // headerStates. The first test relies on this when it expects the list to be empty after
    // opening.
    void open(app::ClassroomParams p) {
        scope = makeScope(std::move(p));
        headerChanges = scope->layout().listen(
            [this](const app::ClassroomLayoutCubitState& s) { headerStates.push_back(s.headerHiddenInPhone); });
        mountView(false);
    }
    // The old view is dropped before the new one is built, so two views never drive the same
    // scope. Orientation and scope are set before mount(), and the window's context is current
    // throughout, as the controller is created and started in it.
    void mountView(bool landscape) {
        view.reset();
        async::Context::Scope s(window.ctx);
        view = std::make_unique<PhoneOngoingViewController>(viewServices());
        view->setLandscape(landscape);
        view->setScope(scope.get());
        view->mount();
    }
    // Reads the current value from the holder, whereas headerStates keeps only the announced
    // changes. Checking both tells a right value from a needless notification.
    bool headerHidden() { return scope->layout().state().headerHiddenInPhone; }

    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<PhoneOngoingViewController> view;
    state::Subscription headerChanges;
    std::vector<bool> headerStates;
};

TEST_F(PhoneOngoingViewTest, TheHeaderHidesAndShowsWithTheControlsAndHearsOnlyOfChanges) {
    open(params(TavrinUserType::student));
    EXPECT_TRUE(view->controlsVisible()) << "shown when the step starts";
    EXPECT_THAT(headerStates, IsEmpty()) << "the header already shows";
    // Three times the 10 s hide delay, so a timer started by mounting would have fired by now.
    window.scheduler.advance(30s);
    EXPECT_TRUE(view->controlsVisible()) << "nothing hides them before the first toggle";

    view->toggleControls();
    EXPECT_FALSE(view->controlsVisible());
    EXPECT_TRUE(headerHidden());
    view->toggleControls();
    EXPECT_TRUE(view->controlsVisible());
    EXPECT_FALSE(headerHidden());
    EXPECT_EQ(logged("Changing the classroom controls visibility."), 2u);

    // 9.9 s and then 0.1 s bracket the 10 s delay, counted from the second toggle, which showed
    // the controls.
    window.scheduler.advance(9900ms);
    EXPECT_TRUE(view->controlsVisible());
    window.scheduler.advance(100ms);
    EXPECT_FALSE(view->controlsVisible()) << "hidden again 10 s after showing";
    EXPECT_TRUE(headerHidden());
    // One entry for each change: hidden by the first toggle, shown by the second, hidden by the
    // timer.
    EXPECT_THAT(headerStates, ElementsAre(true, false, true));

    // Turning the phone: the other view comes, the visibility and the header
    // stay as they were and the header's holder hears nothing.
    mountView(true);
    EXPECT_FALSE(view->controlsVisible());
    EXPECT_TRUE(headerHidden());
    mountView(false);
    EXPECT_THAT(headerStates, ElementsAre(true, false, true));

    // Another handler hears the visibility at once, then every change.
    std::vector<bool> heard;
    // Setting a handler replaces the one that fed the header. The new one gets the current value,
    // false, straight away and true after the toggle, while headerStates stays at three entries.
    view->setVisibilityHandler([&](bool visible) { heard.push_back(visible); });
    view->toggleControls();
    EXPECT_THAT(heard, ElementsAre(false, true));
    EXPECT_THAT(headerStates, ElementsAre(true, false, true)) << "the frame's handler is no longer used";
    EXPECT_THAT(uncaught, IsEmpty());
}

// For a coach the scrim depends on three things: whether the controls show, whether the learner is
// present and whether someone shares a screen. The test changes them one at a time, so each
// expectation has a single cause.
TEST_F(PhoneOngoingViewTest, TheCoachsScrimComesWhileTheLearnerIsAwayOrAScreenIsShared) {
    open(imcubit::paramsOf(imcubit::kCoach));
    connectIm(*scope);
    enterMediaRoom(*scope, imcubit::kCoach.userId);
    EXPECT_EQ(view->scrim(), PhoneScrim::blocking) << "no learner yet";
    EXPECT_FALSE(view->contentInteractive());

    // The learner is still away here, so the scrim goes only because the controls are hidden, and
    // the second toggle brings it back.
    view->toggleControls();
    EXPECT_EQ(view->scrim(), PhoneScrim::none) << "no scrim while the controls are hidden";
    view->toggleControls();
    EXPECT_EQ(view->scrim(), PhoneScrim::blocking);

    // The learner joins as a separate IM client, so the test waits for the arrival to show in the
    // view's inputs instead of counting virtual time. The assertion stops the test if it never
    // does, as the checks below need a present learner.
    peers.push_back(imcubit::joinedClient(backend, imcubit::kLearner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->inputs().learnerPresent; }));
    EXPECT_TRUE(view->contentInteractive());
    EXPECT_EQ(view->scrim(), PhoneScrim::none) << "taps go to the training content";

    trtc::test::addRemoteUser(imcubit::kLearner.userId);
    // A remote sub stream is how a screen share appears in the media room. The 10 ms that follow
    // let the event reach the view.
    trtc::test::setRemoteSubStream(imcubit::kLearner.userId, true);
    window.scheduler.advance(10ms);
    EXPECT_EQ(view->scrim(), PhoneScrim::blocking) << "any share brings it back";
    EXPECT_EQ(view->scrimName(), "blocking");
    // The view was mounted upright by open(), which gives 42. Turning it changes the value to 30
    // without a new mount.
    EXPECT_EQ(view->contentBottom(), 42);
    view->setLandscape(true);
    EXPECT_EQ(view->contentBottom(), 30);
    EXPECT_THAT(uncaught, IsEmpty());
}

// Unlike the coach, the consultant can use the content with no learner in the room, so a share by
// another member is the only thing here that raises the scrim.
TEST_F(PhoneOngoingViewTest, TheConsultantsScrimComesOnlyWhenSomebodyElseShares) {
    open(imcubit::paramsOf(kConsultant));
    enterMediaRoom(*scope, kConsultant.userId);
    EXPECT_TRUE(view->contentInteractive());
    EXPECT_EQ(view->scrim(), PhoneScrim::none);
    EXPECT_EQ(view->contentLeft(), 0) << "no side margins upright";

    trtc::test::addRemoteUser(imcubit::kCoach.userId);
    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, true);
    window.scheduler.advance(10ms);
    EXPECT_EQ(view->scrim(), PhoneScrim::blocking);

    view->setLandscape(true);
    EXPECT_EQ(view->contentLeft(), 12) << "12 sideways";
    EXPECT_THAT(uncaught, IsEmpty());
}

// The view outlives its scope here, the reverse of the usual teardown. The subscription is still
// cancelled first, because it belongs to a holder inside the scope.
TEST_F(PhoneOngoingViewTest, AScopeThatGoesUnderTheViewLeavesItInert) {
    open(params(TavrinUserType::guardian));
    EXPECT_EQ(view->scrim(), PhoneScrim::passThrough);
    headerChanges.cancel();
    scope.reset();
    window.scheduler.runUntilIdle();
    view->toggleControls();
    view->setLandscape(true);
    // Twice the hide delay, so a hide timer still pending, or one started by the toggle just made,
    // would run with the scope already gone.
    window.scheduler.advance(20s);
    view.reset();
    EXPECT_THAT(uncaught, IsEmpty());
}

// Needs no session: open() is not called, so scope and view stay null and the destructor's resets
// do nothing. The insets are set by mount() and put back when the controller is destroyed.
TEST_F(PhoneOngoingViewTest, TheTabletViewKeepsTheToastsRightOfItsSidePanelWhileMounted) {
    std::unique_ptr<app::TabletOngoingViewController> tablet;
    {
        async::Context::Scope s(window.ctx);
        tablet = std::make_unique<app::TabletOngoingViewController>(viewServices());
        tablet->mount();
    }
    EXPECT_EQ(toaster.insets(), (app::ToastInsets{298, 72, 12, 0}));
    tablet.reset();
    EXPECT_EQ(toaster.insets(), app::ToastInsets{}) << "the default insets again";
}

}  // namespace
