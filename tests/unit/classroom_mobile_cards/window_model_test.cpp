// The floating window's position rules and moves: the first position, a
// narrow and a short screen, drags stopped at the edges, docking by the
// window's centre with its glide on the window's clock, the handle's
// vertical drag, expanding and collapsing, and the handle's fling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>

#include "feature/parts/classroom/mobile/cards/draggable_camera_window_model.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::DraggableCameraWindowModel;

// The glide is timed by the virtual window's scheduler, so a docking window moves only when a test
// advances the clock. currentPosition() is where the window belongs and drawn() is where it is at
// this moment; the two differ during a glide.
class WindowModelTest : public testing::Test {
protected:
    WindowModelTest() : glide(window.scheduler) {
        model.setGlide(&glide);
        screen(390, 844);
    }
    // Insets left out are set back to 0, so a call does not inherit those of an earlier screen.
    void screen(double width, double height, double topInset = 0, double bottomInset = 0) {
        model.setScreenWidth(width);
        model.setScreenHeight(height);
        model.setTopInset(topInset);
        model.setBottomInset(bottomInset);
    }
    QPointF drawn() const { return {model.x(), model.y()}; }
    // Leaves the drag open: the test ends it with endDragging() or dockToNearestSide(). The
    // distances are relative to where the window is, not to a point on the screen.
    void drag(double dx, double dy) {
        model.startDragging();
        model.updateDragging(dx, dy);
    }

    // The order of these members matters: the glide is built on the window's scheduler and the
    // model holds a pointer to the glide, so each must outlive the one after it.
    testsupport::VirtualWindow window;
    app::WindowAnimation glide;
    DraggableCameraWindowModel model;
};

TEST_F(WindowModelTest, SizesAndTheFirstPositionFollowTheScreen) {
    struct Case {
        double width, height, topInset, bottomInset;
        QSizeF cards;
        double collapseOffset, maxLeft, maxTop;
        QPointF first;
    };
    // The largest x is the screen's width less the window's, 390 - 123.5 = 266.5, and not below 0.
    // The first y is the top inset plus 80, so 47 + 80 = 127. On the short screen 200 - 190 - 8
    // leaves 2, less than the first y of 20 + 80, so the lowest top becomes 100.
    const Case cases[] = {
        // Upright: at the right edge, 80 below the inset.
        {390, 844, 47, 34, {123.5, 190}, 50, 266.5, 844 - 190 - 34 - 8, {266.5, 127}},
        // Sideways.
        {844, 390, 0, 21, {183.5, 130}, 22.5, 660.5, 390 - 130 - 21 - 8, {660.5, 80}},
        // Narrower than the window: it stays at x 0.
        {100, 844, 0, 0, {123.5, 190}, 50, 0, 844 - 190 - 8, {0, 80}},
        // Too short: the lowest top never falls below the first one.
        {180, 200, 20, 0, {123.5, 190}, 50, 56.5, 100, {56.5, 100}},
        // No screen at all.
        {0, 0, 0, 0, {123.5, 190}, 50, 0, 80, {0, 80}},
    };
    // One model goes through all the screens. It has not been dragged yet, so each new screen puts
    // it at that screen's first position.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        screen(c.width, c.height, c.topInset, c.bottomInset);
        EXPECT_EQ(QSizeF(model.cardsWidth(), model.cardsHeight()), c.cards);
        EXPECT_EQ(model.collapseOffset(), c.collapseOffset);
        EXPECT_EQ(model.maxLeft(), c.maxLeft);
        EXPECT_EQ(model.maxTop(), c.maxTop);
        EXPECT_EQ(model.currentPosition(), c.first);
        EXPECT_EQ(drawn(), c.first);
        EXPECT_FALSE(model.isDockedLeft());
    }
}

TEST_F(WindowModelTest, DragsStopAtTheEdgesAndTheReleaseDocksByTheCentre) {
    drag(-1000, -1000);
    EXPECT_TRUE(model.isDragging());
    EXPECT_EQ(drawn(), QPointF(0, 10)) << "up to 10 from the top, above the first position";
    model.updateDragging(0, 5000);
    EXPECT_EQ(drawn(), QPointF(0, 844 - 190 - 8));
    EXPECT_EQ(model.animationDuration(), 0) << "the window follows the finger";

    // The centre of the screen is 195; the window's centre is x + 61.75.
    struct Release {
        double x;
        bool left;
    };
    // A window at 133.25 has its centre at exactly 195, and such a tie docks right; 133.24 is just
    // left of it. The last release is already at the edge, with no way left to glide.
    for (const Release r : {Release{133.24, true}, Release{133.25, false}, Release{140, false}, Release{0, true}}) {
        SCOPED_TRACE(r.x);
        model.startDragging();
        // The previous round left the window at one of the edges, so the distance to r.x is worked
        // out from there.
        model.updateDragging(r.x - model.currentPosition().x(), -100);
        const double top = model.currentPosition().y();
        model.endDragging();
        EXPECT_FALSE(model.isDragging());
        EXPECT_EQ(model.isDockedLeft(), r.left);
        // The target jumps to the edge on release and keeps the height, while the drawn position
        // follows over the next 260 ms.
        EXPECT_EQ(model.currentPosition(), QPointF(r.left ? 0 : 266.5, top));
        EXPECT_EQ(model.animationDuration(), 260);
        window.scheduler.advance(130ms);
        if (r.x != 0 && r.x != 266.5) {
            EXPECT_NE(drawn().x(), model.currentPosition().x()) << "still gliding";
            EXPECT_GT(std::abs(drawn().x() - r.x), std::abs(drawn().x() - model.currentPosition().x()))
                << "ease-out: more than half the way at half the time";
        }
        window.scheduler.advance(130ms);
        EXPECT_EQ(drawn(), model.currentPosition()) << "at the edge after 260 ms";
    }
}

TEST_F(WindowModelTest, ACancelledPanDocksAndADragCatchesAGlideWhereItIs) {
    // From 266.5 this leads to x 66.5 and a centre of 128.25, left of 195, so the window docks
    // left.
    drag(-200, 0);
    model.dockToNearestSide();  // the pan was cancelled
    EXPECT_FALSE(model.isDragging());
    EXPECT_TRUE(model.isDockedLeft());
    window.scheduler.advance(100ms);
    const QPointF midway = drawn();
    ASSERT_GT(midway.x(), 0);
    model.startDragging();
    EXPECT_EQ(drawn(), midway) << "no jump to the glide's end";
    // One second is far longer than the 260 ms glide, so a glide still running would show.
    window.scheduler.advance(1s);
    EXPECT_EQ(drawn(), midway) << "and no glide goes on under the finger";
}

TEST_F(WindowModelTest, TheHandlesDragKeepsXAndDoesNotGlide) {
    drag(-300, 0);
    model.endDragging();
    window.scheduler.advance(260ms);
    model.setExpanded(false);
    model.startTriggerDragging();
    // The first y is 80, so the move stops at the upper limit of 10. The next one counts from
    // there and not from the finger's overshoot: 10 + 120 = 130.
    model.updateTriggerDragging(-500);
    EXPECT_EQ(drawn(), QPointF(0, 10));
    model.updateTriggerDragging(120);
    EXPECT_EQ(drawn(), QPointF(0, 130));
    EXPECT_EQ(model.animationDuration(), 0);
    window.scheduler.advance(1s);
    EXPECT_EQ(drawn(), QPointF(0, 130)) << "nothing docks after it";
}

TEST_F(WindowModelTest, ExpandAndCollapseAskOnlyFromTheOtherState) {
    QSignalSpy expands(&model, &DraggableCameraWindowModel::expandRequested);
    QSignalSpy collapses(&model, &DraggableCameraWindowModel::collapseRequested);
    model.expand();
    EXPECT_EQ(expands.count(), 0) << "already expanded";
    model.collapse();
    EXPECT_EQ(collapses.count(), 1);

    // The requests are signals, and the test answers them by handing the state in.
    model.setExpanded(false);
    model.collapse();
    EXPECT_EQ(collapses.count(), 1) << "already collapsed";
    // Expanding mid-glide puts the window at the docked edge at once.
    drag(-300, 40);
    model.endDragging();
    window.scheduler.advance(50ms);
    const double top = model.y();
    model.expand();
    EXPECT_EQ(expands.count(), 1);
    EXPECT_EQ(drawn(), QPointF(0, top));
    EXPECT_EQ(model.animationDuration(), 0);
}

TEST_F(WindowModelTest, AFlingIntoTheScreenFasterThan300Expands) {
    struct Case {
        bool dockedLeft;
        double velocity;
        bool expands;
    };
    // The fling must point away from the docked edge, so to the left (negative) when docked right,
    // and must be faster than 300: exactly 300 does not count.
    const Case cases[] = {
        {false, -300, false}, {false, -301, true}, {false, 500, false},
        {true, 300, false},   {true, 301, true},   {true, -500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dockedLeft << " " << c.velocity);
        model.setExpanded(true);
        // 400 is more than the whole way of 266.5, so the window reaches the wanted side from
        // wherever the last case left it.
        drag(c.dockedLeft ? -400 : 400, 0);
        model.endDragging();
        ASSERT_EQ(model.isDockedLeft(), c.dockedLeft);
        model.setExpanded(false);
        // A new spy for each case starts its count at 0.
        QSignalSpy expands(&model, &DraggableCameraWindowModel::expandRequested);
        EXPECT_EQ(model.handleFling(c.velocity), c.expands);
        EXPECT_EQ(expands.count(), c.expands ? 1 : 0);
    }
}

}  // namespace
