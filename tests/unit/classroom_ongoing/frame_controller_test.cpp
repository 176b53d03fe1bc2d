// The running session's desktop frame over a real session scope, its
// windows' sizes recorded by the fixture's geometry: the coach's two
// layouts, its pane rectangle and the default size back at unmount; the
// other roles' minimum size and toasts beside the side panel; a failing or
// late layout; a window without geometry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/classroom/ongoing/frame/desktop_ongoing_frame_controller.h"
#include "testsupport/classroom_scope_fixture.h"

namespace {

using app::DesktopOngoingFrameController;
using app::TavrinUserType;
using testing::ElementsAre;
using testing::IsEmpty;

// Mounts the frame controller for one role over a fresh scope, then reads back the recorded
// geometry calls, the pane rectangle and the toast insets. open() builds the scope and then the
// controller; close() destroys just the controller, so a test can see what its going leaves
// behind. The geometry and the toaster live in the base fixture and outlast a controller, which is
// why the loops empty the recorded calls before the next open().
class FrameTest : public classroomscreen::ScopeFixture {
protected:
    ~FrameTest() override {
        // The controller holds a raw pointer to the scope, so it goes first. The last run lets
        // work queued by either one finish while the window still exists.
        frame.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
    }

    // A frame from an earlier open() must be closed first: assigning the scope destroys the
    // previous one, which the old frame would still point to.
    void open(TavrinUserType role) {
        scope = makeScope(params(role));
        async::Context::Scope s(window.ctx);
        frame = std::make_unique<DesktopOngoingFrameController>(viewServices());
        frame->setScope(scope.get());
        frame->mount();
        window.scheduler.runUntilIdle();
    }
    // There is no separate unmount call; destroying the controller is what makes it give back the
    // size and the insets.
    void close() {
        frame.reset();
        window.scheduler.runUntilIdle();
    }
    static std::vector<double> insetsOf(const app::ToastInsets& i) { return {i.left, i.top, i.right, i.bottom}; }

    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<DesktopOngoingFrameController> frame;
};

TEST_F(FrameTest, TheCoachsWindowsAreLaidOutTwiceAndGetTheirDefaultSizeBackAtUnmount) {
    struct Case {
        const char* what;
        QRectF layout;
        std::optional<QRectF> paneRect;
    };
    // The empty rectangle makes the geometry answer without a usable area, which the controller
    // must report as no pane rectangle at all, not as an empty one.
    const std::vector<Case> cases = {
        {"a rectangle", QRectF(420, 0, 1440, 1080), QRectF(420, 0, 1440, 1080)},
        {"no rectangle", QRectF(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        geometry->calls.clear();
        geometry->layoutRect = c.layout;
        open(TavrinUserType::teacher);
        EXPECT_TRUE(frame->isCoach());
        EXPECT_THAT(geometry->calls, ElementsAre("layout", "layout"));
        EXPECT_EQ(frame->paneRect(), c.paneRect);
        EXPECT_EQ(frame->paneRectValue().isValid(), c.paneRect.has_value()) << "undefined in QML without one";
        EXPECT_EQ(frame->layoutRevision(), "0");
        EXPECT_THAT(insetsOf(toaster.insets()), ElementsAre(12, 72, 12, 0)) << "the default insets";

        close();
        // The scope is still alive here, so the restore comes from the controller's end and not
        // from the session's.
        EXPECT_THAT(geometry->calls, ElementsAre("layout", "layout", "restore"));
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(FrameTest, OtherRolesGetTheMinimumSizeAndToastsRightOfThePanelWhileMounted) {
    for (TavrinUserType role : {TavrinUserType::student, TavrinUserType::auditor, TavrinUserType::guardian,
                                TavrinUserType::consultant}) {
        SCOPED_TRACE(std::string(role.name()));
        geometry->calls.clear();
        open(role);
        EXPECT_FALSE(frame->isCoach());
        EXPECT_THAT(geometry->calls, ElementsAre("minimum"));
        EXPECT_EQ(frame->paneRect(), std::nullopt);
        // Against the default 12, 72, 12, 0 the left inset alone changes, from 12 to 329, so
        // toasts clear the panel on that side.
        EXPECT_THAT(insetsOf(toaster.insets()), ElementsAre(329, 72, 12, 0));

        close();
        // Unlike the coach's frame, this one makes no restore call when it goes; the insets are
        // what it puts back.
        EXPECT_THAT(geometry->calls, ElementsAre("minimum")) << "the minimum size stays";
        EXPECT_THAT(insetsOf(toaster.insets()), ElementsAre(12, 72, 12, 0));
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(FrameTest, AFailingLayoutReachesTheUncaughtPathAndSetsNoRectangle) {
    // The error has to be in place before open(), since both layouts run while it mounts the frame
    // and drains the scheduler.
    geometry->layoutError = "the display went away";
    open(TavrinUserType::teacher);
    // Two entries show that the second layout is still tried after the first has failed, and that
    // neither error is swallowed or merged.
    EXPECT_THAT(uncaught, ElementsAre("the display went away", "the display went away"));
    std::vector<std::string> recorded;
    for (const auto& r : log.records)
        if (r.message == "Uncaught app exception") recorded.push_back(r.error);
    EXPECT_THAT(recorded, ElementsAre("the display went away", "the display went away"));
    EXPECT_EQ(frame->paneRect(), std::nullopt);
    close();
    // A layout that failed does not cancel the restore at unmount.
    EXPECT_THAT(geometry->calls, ElementsAre("layout", "layout", "restore"));
}

TEST_F(FrameTest, ARectangleThatComesAfterTheFrameWentIsDroppedAndTheDefaultSizeStillComesBack) {
    async::Completer<void> gate;
    // Both layouts wait on the same gate, so they are still pending when the frame goes and one
    // complete() releases them together.
    geometry->layoutWait = [&gate] { return gate.future(); };
    open(TavrinUserType::teacher);
    EXPECT_THAT(geometry->calls, ElementsAre("layout", "layout"));

    close();
    // The restore does not wait for the pending layouts.
    EXPECT_THAT(geometry->calls, ElementsAre("layout", "layout", "restore"));
    // The layouts now resume with their controller destroyed; a late result must end quietly,
    // without an error on the uncaught path.
    gate.complete();
    window.scheduler.runUntilIdle();
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(FrameTest, WithoutGeometryNothingHappens) {
    // Set before open(), so the controller never sees a geometry. A missing one turns off the
    // sizing but not the toast insets, as the student's case below shows.
    geometry = nullptr;
    open(TavrinUserType::teacher);
    EXPECT_EQ(frame->paneRect(), std::nullopt);
    close();
    open(TavrinUserType::student);
    EXPECT_THAT(insetsOf(toaster.insets()), ElementsAre(329, 72, 12, 0));
    close();
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
