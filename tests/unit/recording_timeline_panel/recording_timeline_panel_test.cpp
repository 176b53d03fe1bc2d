// The timeline panel's controller over a loaded review of scripted players on
// virtual time: taps and drags on the body, the one seek in flight, a
// cancelled drag, a failing seek, a closed panel, and the header's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/recording/timeline/recording_time_format.h"
#include "feature/parts/recording/timeline/recording_timeline_panel.h"
#include "testsupport/recording_ready_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingTimelinePanelController;

class RecordingTimelinePanelTest : public recording_ready::RecordingReadyFixture {
protected:
    // A 60 s review of the learner's camera, the panel's body 600 px wide.
    std::unique_ptr<RecordingTimelinePanelController> openPanel() {
        // The review must be loaded before the controller is built on it. The width comes last:
        // without one the track has no width, and every x would map to position 0. The null
        // argument leaves the panel without dialogs, so its rows offer no details.
        serve({{"r1", "learner", 0, 60}});
        load();
        auto panel = std::make_unique<RecordingTimelinePanelController>(view(), w.cubit, texts(), nullptr);
        panel->mount();
        panel->setBodyWidth(600);
        return panel;
    }
    // The seeks the learner's player was asked for.
    std::vector<std::string> seeks() const { return seeksOf("r1"); }
    // x in the body of a position.
    static double at(const RecordingTimelinePanelController& panel, double fraction) {
        // The inverse of the panel's own mapping: label column plus a share of the track. The
        // column's width depends on the labels' text, so fixed pixel values would tie the tests to
        // a font.
        return panel.labelColumnWidth() + panel.trackWidth() * fraction;
    }
};

// At a quarter of the track, 60 s * 0.25 gives 15 s. An x of 3 lies inside the label column and
// still counts as a tap, at the start of the axis.
TEST_F(RecordingTimelinePanelTest, ATapSeeksToThePositionUnderItClampedToTheTrack) {
    auto panel = openPanel();
    const struct {
        const char* name;
        double x;
        std::chrono::milliseconds expected;
    } cases[] = {
        {"inside", at(*panel, 0.25), 15s},
        {"right of the track", 5000, 60s},
        {"left of the track", 3, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->tap(c.x);
        // The seek finishes asynchronously. The next case may only tap once it is over, since a
        // tap during a seek is dropped.
        ASSERT_TRUE(until([&] { return !panel->seeking(); }));
        EXPECT_EQ(w.state().currentPosition, c.expected);
        // The preview holds the playhead at the target during the seek. It has to be gone
        // afterwards, or the panel would no longer follow playback.
        EXPECT_FALSE(panel->preview());
    }
    EXPECT_TRUE(toaster.toasts().empty());
}

TEST_F(RecordingTimelinePanelTest, WhileASeekRunsCommitsTapsAndDragsAreDropped) {
    auto panel = openPanel();
    // The player takes the seek but does not finish it, so the panel stays busy. This is set after
    // opening, so that loading the review is not held up.
    players["r1"]->seekOutcome = testsupport::SeekOutcome::stall;
    // Seeks made while loading may already be in the list, so only the increase is compared.
    const auto before = seeks().size();
    panel->tap(at(*panel, 0.5));
    // Waits until the seek has reached the player. Without this, the later count could not tell
    // the first seek from one that was wrongly let through.
    ASSERT_TRUE(until([&] { return seeks().size() > before; }));
    EXPECT_TRUE(panel->seeking());
    EXPECT_TRUE(panel->active());

    // Each kind of input is tried while the first seek is still running. The cancel matters most:
    // it belongs to a drag that never started and must not clear the target of the running seek,
    // which is 60 s * 0.5 = 30 s.
    panel->commitSeek(10s);
    panel->tap(at(*panel, 0.1));
    panel->dragStart(at(*panel, 0.9));
    panel->dragUpdate(at(*panel, 0.8));
    panel->dragCancel();
    EXPECT_FALSE(panel->dragging());
    EXPECT_EQ(panel->displayedPosition(), 30s) << "the playhead waits at the first target";
    // Lets pending work run before counting, so that a seek waiting in a queue would show up.
    w.time().runUntilIdle();
    EXPECT_EQ(seeks().size(), before + 1) << "nothing was queued behind the first seek";

    w.time().advance(8s);  // the stalled seek gives up
    ASSERT_TRUE(until([&] { return !panel->seeking(); }));
    // The same call was dropped above. Being taken now shows that a seek that gave up releases the
    // panel.
    panel->commitSeek(10s);
    EXPECT_TRUE(panel->seeking()) << "the next commit is taken";
}

TEST_F(RecordingTimelinePanelTest, ADragPreviewsAndSeeksOnReleaseAndACancelledOneGoesBack) {
    auto panel = openPanel();
    // The whole list is kept, not just its length, so the comparison below also notices a changed
    // entry.
    const auto before = seeks();

    panel->dragStart(at(*panel, 0.5));
    panel->dragUpdate(at(*panel, 0.75));
    EXPECT_TRUE(panel->dragging());
    // 60 s * 0.75 is 45 s. The playhead follows the pointer, while the position of the playback
    // itself stays where it was.
    EXPECT_EQ(panel->displayedPosition(), 45s);
    EXPECT_DOUBLE_EQ(panel->playheadX(), at(*panel, 0.75));
    w.time().runUntilIdle();
    EXPECT_EQ(seeks(), before) << "a drag alone seeks nothing";

    // After a cancel there is neither preview nor seek. The playhead falls back to the playback's
    // position, 0 s, which lies at the right edge of the label column.
    panel->dragCancel();
    EXPECT_FALSE(panel->active());
    EXPECT_EQ(panel->displayedPosition(), 0s);
    EXPECT_DOUBLE_EQ(panel->playheadX(), panel->labelColumnWidth());
    w.time().runUntilIdle();
    EXPECT_EQ(seeks(), before);
    EXPECT_EQ(w.state().currentPosition, 0s);

    panel->dragStart(at(*panel, 0.2));
    panel->dragUpdate(at(*panel, 0.4));
    // The release seeks to the last position dragged to, 60 s * 0.4 = 24 s, not to the 12 s where
    // the drag began.
    panel->dragEnd();
    EXPECT_FALSE(panel->dragging());
    ASSERT_TRUE(until([&] { return !panel->seeking(); }));
    EXPECT_EQ(w.state().currentPosition, 24s);
}

TEST_F(RecordingTimelinePanelTest, ASeekFailingAfterADragToastsAndThePanelFollowsPlaybackAgain) {
    auto panel = openPanel();
    players["r1"]->seekOutcome = testsupport::SeekOutcome::stall;
    // A drag that ends without any move still seeks, to the position where it started.
    panel->dragStart(at(*panel, 0.5));
    panel->dragEnd();
    EXPECT_TRUE(panel->seeking());
    // Virtual time passes the point where the stalled seek gives up, so the test does not really
    // wait eight seconds.
    w.time().advance(8s);
    ASSERT_TRUE(until([&] { return !panel->seeking(); }));
    // Comparing the full list also makes sure that the failure is reported only once.
    EXPECT_EQ(toasts(), std::vector<QString>{"Failed to seek playback time. Please try again."});
    EXPECT_FALSE(panel->active());
    // Compared with the playback's state and not with a fixed number: after a failure the panel
    // shows where playback is, not the target that was missed. The bubble gives the same position
    // as a clock time, counted from the session's start.
    EXPECT_EQ(panel->displayedPosition(), w.state().currentPosition);
    EXPECT_EQ(panel->bubbleText(), app::formatRecordingClockHms(testsupport::kRecordingT0 +
                                                               w.state().currentPosition.count()));
}

TEST_F(RecordingTimelinePanelTest, AClosedPanelForgetsItsSeekAndItsFailure) {
    auto panel = openPanel();
    players["r1"]->seekOutcome = testsupport::SeekOutcome::stall;
    // The panel is busy as soon as the tap returns, before the player has answered.
    panel->tap(at(*panel, 0.5));
    EXPECT_TRUE(panel->seeking());
    // Discarding does not wait for the seek. The panel is free at once, while the stalled seek is
    // still to fail later.
    panel->discard();
    EXPECT_FALSE(panel->seeking());
    EXPECT_FALSE(panel->active());

    // The next panel takes input at once; the old seek's failure is not its own.
    panel->dragStart(at(*panel, 0.1));
    EXPECT_TRUE(panel->dragging());
    // This is the moment when the old seek fails. Its late result must not end the new drag, move
    // its preview from 60 s * 0.1 = 6 s, or show a toast.
    w.time().advance(8s);
    w.time().runUntilIdle();
    EXPECT_TRUE(panel->dragging());
    EXPECT_EQ(panel->displayedPosition(), 6s);
    EXPECT_TRUE(toaster.toasts().empty());
}

TEST_F(RecordingTimelinePanelTest, PlaybackTicksMoveThePlayheadWithoutRebuildingTheRows) {
    auto panel = openPanel();
    int layouts = 0;
    int moves = 0;
    // Connected only after the panel has been opened, so the layouts caused by mounting and by
    // setting the width are not counted.
    QObject::connect(panel.get(), &RecordingTimelinePanelController::layoutChanged, [&] { ++layouts; });
    QObject::connect(panel.get(), &RecordingTimelinePanelController::changed, [&] { ++moves; });
    // Moves the position to 12 of 60 s, a fifth of the track. That may emit changed, which is
    // cheap, but not layoutChanged, which means that the rows have to be built again.
    panel->commitSeek(12s);
    ASSERT_TRUE(until([&] { return !panel->seeking(); }));
    EXPECT_GT(moves, 0);
    EXPECT_EQ(layouts, 0);
    EXPECT_DOUBLE_EQ(panel->playheadX(), at(*panel, 0.2));

    // Members present: their rows and "Shared", no ruler; the header's texts.
    EXPECT_FALSE(panel->ruler());
    EXPECT_EQ(panel->labels(), (QStringList{"Coach (Lin)", "User (Mia)", "Guardian (Ann)", "Shared"}));
    EXPECT_EQ(panel->totalText(), "Total 00:01:00");
    EXPECT_EQ(panel->timeRangeText(), app::formatRecordingHeaderTimestamp(testsupport::kRecordingT0) + " -> " +
                                          app::formatRecordingHeaderTimestamp(testsupport::kRecordingT0 + 60'000));
}

TEST_F(RecordingTimelinePanelTest, TheBubbleStaysOverTheTrackAndANarrowBodyBreaksNothing) {
    auto panel = openPanel();
    const double column = panel->labelColumnWidth();
    EXPECT_DOUBLE_EQ(panel->bubbleX(), column) << "at 0 the bubble starts at the track";
    // Far to the right of the track, so the position is clamped to the end. The bubble is placed
    // by its left side and is 80 wide, hence the largest x of 600 - 80.
    panel->dragStart(5000);
    EXPECT_DOUBLE_EQ(panel->bubbleX(), 600 - 80) << "at the end it stops at the body's edge";
    panel->dragCancel();

    // A body narrower than the label column: a one-pixel track, every tap at the end or start.
    panel->setBodyWidth(40);
    // The column keeps its minimum of 54 although the body is only 40 wide. The bubble's bounds
    // cross here, and the track's start wins over the body's edge.
    EXPECT_DOUBLE_EQ(panel->labelColumnWidth(), 54);
    EXPECT_DOUBLE_EQ(panel->trackWidth(), 1);
    EXPECT_DOUBLE_EQ(panel->bubbleX(), 54);
    // 20 is left of the track and gives the start. 60 is 6 px into a track of one pixel, so it is
    // clamped to the end.
    EXPECT_EQ(panel->positionAt(20), 0s);
    EXPECT_EQ(panel->positionAt(60), 60s);
    // A body without width leaves no track at all, and every x has to map to the start without a
    // division by zero.
    panel->setBodyWidth(0);
    EXPECT_DOUBLE_EQ(panel->trackWidth(), 0);
    EXPECT_EQ(panel->positionAt(100), 0s);
}

TEST_F(RecordingTimelinePanelTest, EveryRowButTheSharedOneSeeksFromItsBandsAndMarkers) {
    auto panel = openPanel();
    // One entry for each row, in the order of the labels: coach, learner, guardian, shared. The
    // indexes below rely on that, so another count stops the test.
    ASSERT_EQ(panel->marks().size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(panel->marks()[i]->row().seek) << i;
    const auto& shared = panel->marks()[3]->row();
    EXPECT_FALSE(shared.seek);
    EXPECT_FALSE(shared.networkDetails);
    EXPECT_FALSE(shared.configDetails);
    // Without the window's dialogs there is nothing to open details in.
    EXPECT_FALSE(panel->marks()[0]->row().networkDetails);

    // A band's or a marker's seek is the panel's commit: clamped and one at a time.
    panel->marks()[1]->row().seek(90s);
    EXPECT_EQ(panel->displayedPosition(), 60s);
    ASSERT_TRUE(until([&] { return !panel->seeking(); }));
    EXPECT_EQ(w.state().currentPosition, 60s);
}

TEST_F(RecordingTimelinePanelTest, AnEmptyAxisPutsEverythingAtTheStartAndShowsTheFallbackRows) {
    // Declared outside the block, because the context is needed only while it is built and the
    // panel goes on using it afterwards.
    std::shared_ptr<testsupport::AdjustableRecordingCubit> cubit;
    {
        async::Context::Scope scope(w.ctx());
        cubit = std::make_shared<testsupport::AdjustableRecordingCubit>(testsupport::recordingParams(),
                                                w.services(review.server.baseUrl().toStdString(), review.factory(w)));
    }
    RecordingTimelinePanelController panel(view(), cubit, texts(), nullptr);
    panel.mount();
    panel.setBodyWidth(600);
    int layouts = 0;
    QObject::connect(&panel, &RecordingTimelinePanelController::layoutChanged, [&] { ++layouts; });
    // A default timeline has no length and no members. It replaces the one the panel was mounted
    // with, so this also checks that the panel notices the change.
    cubit->showTimeline(std::make_shared<const app::RecordingTimeline>());
    EXPECT_EQ(layouts, 1) << "a new timeline lays the panel out again";

    EXPECT_TRUE(panel.ruler());
    EXPECT_EQ(panel.labels(), (QStringList{"User", "Coach", "Shared"}));
    EXPECT_DOUBLE_EQ(panel.playheadX(), panel.labelColumnWidth());
    // Well inside the track in pixels, but with an axis of length zero there is only one position
    // to return.
    EXPECT_EQ(panel.positionAt(400), 0s);
    // Intervals and ticks are drawn as shares of the track. With no length to divide by they have
    // to be 0, as a NaN would make the geometry unusable.
    for (const QVariant& row : panel.rows())
        for (const QVariant& iv : row.toMap().value("intervals").toList()) {
            EXPECT_DOUBLE_EQ(iv.toMap().value("start").toDouble(), 0);
            EXPECT_DOUBLE_EQ(iv.toMap().value("width").toDouble(), 0);
        }
    for (const QVariant& tick : panel.rulerTicks()) EXPECT_DOUBLE_EQ(tick.toMap().value("fraction").toDouble(), 0);
    // A tap is still accepted and leads to position 0. The wait lets its seek finish before the
    // cubit is closed below.
    panel.tap(500);
    EXPECT_EQ(panel.displayedPosition(), 0s);
    EXPECT_TRUE(until([&] { return !panel.seeking(); }));
    cubit->close();
}

}  // namespace
