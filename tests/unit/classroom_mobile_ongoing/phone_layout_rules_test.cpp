// The rules of the phone layouts of the running session: which scrim lies
// over the content for each role, controls visibility, learner presence and
// sharer; the content's insets upright and sideways; a pointer's tap, drag
// start and end velocity; the toolbar background's arc.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

#include "feature/parts/classroom/mobile/ongoing/phone_ongoing_layout.h"
#include "feature/parts/classroom/mobile/ongoing/phone_touch_gesture.h"
#include "feature/parts/classroom/mobile/toolbar/classroom_arc_background_clipper.h"

namespace {

using app::PhoneOngoingInputs;
using app::PhoneScrim;
using app::PhoneTouchGesture;
using app::TavrinUserType;

// Calls the layout rules, the gesture tracker and the clipper as plain C++ values, without a
// window or a clock. The scrim tests build their inputs with one helper, compare two functions'
// answers against tables or full combinations, and print the combination when one fails. The
// gesture tests pass in positions and times themselves, which makes velocities exact. The clipper
// is checked by asking its path whether points close to the edge lie inside.
const std::string kMe = "me-1";

// Who shares the screen as seen by the local user: the share counts as "me" when its user id
// equals kMe, the local id.
enum class Sharer { nobody, me, other };

// With nobody sharing, screenShareUserId stays unset instead of becoming an empty string, and
// describe() prints it as "none".
PhoneOngoingInputs inputs(TavrinUserType role, bool visible, bool learnerPresent, Sharer sharer) {
    PhoneOngoingInputs in;
    in.role = role;
    in.controlsVisible = visible;
    in.learnerPresent = learnerPresent;
    in.localUserId = kMe;
    if (sharer == Sharer::me) in.screenShareUserId = kMe;
    if (sharer == Sharer::other) in.screenShareUserId = "other-2";
    return in;
}

// Names the combination in a failure message, since the loops below would otherwise show only the
// two values that differ.
std::string describe(const PhoneOngoingInputs& in) {
    return in.role.toString() + (in.controlsVisible ? ", controls shown" : ", controls hidden") +
           (in.learnerPresent ? ", learner present" : ", no learner") + ", sharer " +
           in.screenShareUserId.value_or("none");
}

TEST(PhoneOngoingRulesTest, TheCoachAndTheConsultantGetTheBlockingScrimOnlyWhileTheContentIsNotTheirs) {
    struct Case {
        TavrinUserType role;
        bool learnerPresent;
        Sharer sharer;
        bool interactive;
    };
    const std::vector<Case> cases = {
        // The coach's content is the training app once the learner is in
        // and nobody shares, its own share included.
        {TavrinUserType::teacher, true, Sharer::nobody, true},
        {TavrinUserType::teacher, false, Sharer::nobody, false},
        {TavrinUserType::teacher, true, Sharer::me, false},
        {TavrinUserType::teacher, true, Sharer::other, false},
        {TavrinUserType::teacher, false, Sharer::other, false},
        // The consultant's only while nobody else shares.
        {TavrinUserType::consultant, false, Sharer::nobody, true},
        {TavrinUserType::consultant, true, Sharer::nobody, true},
        {TavrinUserType::consultant, true, Sharer::me, true},
        {TavrinUserType::consultant, true, Sharer::other, false},
        {TavrinUserType::consultant, false, Sharer::other, false},
    };
    for (const Case& c : cases)
        for (bool visible : {true, false}) {
            const PhoneOngoingInputs in = inputs(c.role, visible, c.learnerPresent, c.sharer);
            // The expected value is the same for both visibilities: showing or hiding the controls
            // has no say in whose content it is.
            EXPECT_EQ(app::phoneContentInteractive(in), c.interactive) << describe(in);
            // Blocking needs both shown controls and content that is not interactive. A coach with
            // a learner present and their own share gets blocking while the controls show and none
            // once they hide.
            EXPECT_EQ(app::phoneScrim(in), visible && !c.interactive ? PhoneScrim::blocking : PhoneScrim::none)
                << describe(in);
        }
}

// All 36 combinations, 3 roles × 2 visibilities × 2 presences × 3 sharers, give the same answer,
// so for these roles the scrim depends on the role alone.
TEST(PhoneOngoingRulesTest, LearnerInspectorAndGuardianAlwaysHaveThePassThroughScrim) {
    for (TavrinUserType role : {TavrinUserType::student, TavrinUserType::auditor, TavrinUserType::guardian})
        for (bool visible : {true, false})
            for (bool learner : {true, false})
                for (Sharer sharer : {Sharer::nobody, Sharer::me, Sharer::other}) {
                    const PhoneOngoingInputs in = inputs(role, visible, learner, sharer);
                    EXPECT_EQ(app::phoneScrim(in), PhoneScrim::passThrough) << describe(in);
                    EXPECT_FALSE(app::phoneContentInteractive(in)) << describe(in);
                }
    EXPECT_EQ(app::phoneScrimName(PhoneScrim::passThrough), "passThrough");
    EXPECT_EQ(app::phoneScrimName(PhoneScrim::blocking), "blocking");
    EXPECT_EQ(app::phoneScrimName(PhoneScrim::none), "none");
}

TEST(PhoneOngoingRulesTest, TheContentInsetsDependOnTheRoleAndTheOrientation) {
    struct Case {
        TavrinUserType role;
        QMarginsF portrait;
        QMarginsF landscape;
    };
    // The margins read left, top, right, bottom. The consultant changes sides: full width like the
    // coach when upright, the inset box of the other roles when sideways. The coach stays full
    // width and only the bottom shrinks, from 42 to 30.
    const std::vector<Case> cases = {
        {TavrinUserType::teacher, {0, 0, 0, 42}, {0, 0, 0, 30}},
        {TavrinUserType::consultant, {0, 0, 0, 42}, {12, 12, 12, 42}},
        {TavrinUserType::student, {12, 12, 12, 42}, {12, 12, 12, 42}},
        {TavrinUserType::auditor, {12, 12, 12, 42}, {12, 12, 12, 42}},
        {TavrinUserType::guardian, {12, 12, 12, 42}, {12, 12, 12, 42}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::phoneContentInsets(c.role, false), c.portrait) << c.role.toString();
        EXPECT_EQ(app::phoneContentInsets(c.role, true), c.landscape) << c.role.toString();
    }
}

// The gesture takes its times in microseconds, so this is one millisecond.
constexpr std::int64_t kMs = 1000;

TEST(PhoneTouchGestureTest, APointerThatStaysWithinTheSlopTapsAndOneThatLeavesItDragsOnce) {
    PhoneTouchGesture g;
    g.press({100, 100}, 0);
    // Exactly at the slop is not yet a drag; the distance has to exceed it.
    EXPECT_FALSE(g.move({100 + PhoneTouchGesture::kDragSlop, 100}, 10 * kMs)) << "at the slop: still a tap";
    std::optional<PhoneTouchGesture::End> end = g.release({118, 100}, 400 * kMs);
    // release() returns an empty optional when no gesture is running, so it is checked before it
    // is dereferenced.
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->tap);
    EXPECT_FALSE(end->drag);
    EXPECT_FALSE(g.release({118, 100}, 500 * kMs)) << "a gesture ends once";

    // Each point lies 19 px from the press, one on the vertical axis and one on the horizontal.
    // The same object is used again, so press() has to clear what the gesture before it left
    // behind.
    for (QPointF far : {QPointF(100, 119), QPointF(81, 100)}) {
        SCOPED_TRACE(far.x());
        g.press({100, 100}, 0);
        EXPECT_TRUE(g.move(far, 10 * kMs)) << "either axis starts a drag";
        // move() reports only the crossing of the slop. This point is 100 px away and still
        // returns false, because the drag has already begun.
        EXPECT_FALSE(g.move({100, 200}, 20 * kMs)) << "it starts once";
        end = g.release({100, 200}, 30 * kMs);
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->tap);
        EXPECT_TRUE(end->drag);
    }

    g.press({0, 0}, 0);
    g.cancel();
    // Without a press in progress even a move of 100 px starts nothing.
    EXPECT_FALSE(g.move({0, 100}, 10 * kMs));
    EXPECT_FALSE(g.release({0, 100}, 20 * kMs)) << "a cancelled gesture ends as nothing";
}

TEST(PhoneTouchGestureTest, TheEndVelocityComesFromTheLast100Ms) {
    PhoneTouchGesture g;
    // Slow at first, then 30 px up in the last 100 ms: -300 px/s.
    g.press({50, 800}, 0);
    g.move({50, 770}, 500 * kMs);
    g.move({50, 760}, 600 * kMs);
    g.move({50, 745}, 650 * kMs);
    // The window reaches back from 700 to 600 ms, where y was 760: (730 - 760) px / 0.1 s = -300
    // px/s. Measured from the press it would be 70 px over 0.7 s, only -100 px/s, so the slow
    // start must not count.
    std::optional<PhoneTouchGesture::End> end = g.release({50, 730}, 700 * kMs);
    ASSERT_TRUE(end && end->drag);
    EXPECT_NEAR(end->velocityY, -300, 1e-9);

    // Downwards, released where the last move was.
    g.press({50, 100}, 0);
    g.move({50, 140}, 50 * kMs);
    g.move({50, 180}, 100 * kMs);
    // The release repeats the position and time of the last move, so no time passes between those
    // two samples. The speed has to come from older ones: 80 px in 0.1 s is 800 px/s.
    end = g.release({50, 180}, 100 * kMs);
    ASSERT_TRUE(end && end->drag);
    EXPECT_GT(end->velocityY, 0);
    EXPECT_NEAR(end->velocityY, 800, 1e-9);

    // A pointer held still for longer than the window ends at rest.
    g.press({50, 100}, 0);
    g.move({50, 40}, 50 * kMs);
    // The last move is 350 ms old and outside the window. An average since the press would give
    // -150 px/s and fling a pointer that was at rest.
    end = g.release({50, 40}, 400 * kMs);
    ASSERT_TRUE(end && end->drag);
    EXPECT_EQ(end->velocityY, 0);
}

TEST(ClassroomArcBackgroundClipperTest, TheTopEdgeIsAnArcWithItsApexAtTheOffset) {
    const QSizeF box(390, 90);
    struct Case {
        double offset;
        double apex;  // the clip's top at the middle
        double side;  // at the sides
    };
    // The sides lie 16 px below the apex, and the offset shifts both: -16 puts the apex above the
    // box and the sides at its top, 10 gives 10 and 26.
    for (const Case& c : std::vector<Case>{{0, 0, 16}, {-16, -16, 0}, {10, 10, 26}}) {
        SCOPED_TRACE(c.offset);
        const QPainterPath clip = app::ClassroomArcBackgroundClipper{c.offset}.clip(box);
        // The path starts at the left side's top corner, so its first point gives the side's
        // height exactly.
        EXPECT_EQ(clip.pointAtPercent(0), QPointF(0, c.side));
        // Half a pixel below the apex is inside and half a pixel above it outside, which pins the
        // edge to within one pixel.
        EXPECT_TRUE(clip.contains(QPointF(195, c.apex + 0.5)));
        EXPECT_FALSE(clip.contains(QPointF(195, c.apex - 0.5)));
        EXPECT_TRUE(clip.contains(QPointF(1, c.side + 0.5)));
        // At x = 1 the arc has already risen slightly above the side's height, so the outside
        // point is taken a full pixel up.
        EXPECT_FALSE(clip.contains(QPointF(1, c.side - 1)));
        EXPECT_TRUE(clip.contains(QPointF(195, 89)));
    }
    const app::ClassroomArcBackgroundClipper at0{0};
    // The argument is the clipper to compare with: a different offset asks for a new clip, an
    // equal one does not.
    EXPECT_TRUE((app::ClassroomArcBackgroundClipper{-16}.shouldReclip(at0)));
    EXPECT_FALSE((app::ClassroomArcBackgroundClipper{0}.shouldReclip(at0)));
}

}  // namespace
