// The transport bar's controller over a loaded review on virtual time: the
// times it shows, a drag that seeks only when released, the seek's running
// and failed states, and the failure toast each button gives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "feature/parts/recording/controls/recording_controls_view.h"
#include "testsupport/recording_ready_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingControlsController;

// 3'725'900 ms is 1 h, 2 min and 5.9 s and shows as 01:02:05. Hours are not wrapped at a day and
// grow to three digits at 100, while a negative or not-a-number time shows as zero.
TEST(RecordingPlaybackTimeTest, ShowsWholeHoursMinutesAndSecondsDroppingFractions) {
    const struct {
        double ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {999, "00:00:00"},
        {3'725'900, "01:02:05"},
        {7'384'000, "02:03:04"},
        {100.0 * 3'600'000, "100:00:00"},
        {-5'000, "00:00:00"},
        {std::nan(""), "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::formatRecordingPlaybackTime(c.ms), c.text) << c.ms;
}

class RecordingControlsTest : public recording_ready::RecordingReadyFixture {
protected:
    // Needs a loaded review, since the controller works on the fixture's cubit. The caller holds
    // the result in a local, which ends before the cubit, frames and toaster it uses.
    std::unique_ptr<RecordingControlsController> makeControls() {
        auto c = std::make_unique<RecordingControlsController>(view(), w.cubit, texts());
        c->mount();
        return c;
    }
    // The seeks the learner's player was asked for.
    std::vector<std::string> seeks() const { return seeksOf("r1"); }
};

TEST_F(RecordingControlsTest, TheRightTimeIsTheTimelinesDurationAndAnEmptyOneRunsFrom0To1) {
    // The room lasts 7'384 s while its only media lasts 60 s, so the total time shown follows the
    // room and not the recording. It is set before load(), which fetches the room.
    setRoomSeconds(2 * 3600 + 3 * 60 + 4);
    serve({{"r1", "learner", 0, 60}});
    load();
    auto controls = makeControls();
    EXPECT_EQ(controls->durationText(), "02:03:04");
    EXPECT_EQ(controls->positionText(), "00:00:00");
    EXPECT_DOUBLE_EQ(controls->sliderTo(), 7'384'000);

    // No timeline yet: nothing to seek along.
    testsupport::RecordingCubitWindow other;
    // This window is given empty parameters and is never initialised, so its state holds no
    // timeline.
    other.make({}, review.server.baseUrl().toStdString(), [](const QUrl&) { return nullptr; });
    RecordingControlsController idle(app::ViewServices(other.ctx(), &frames, &toaster, nullptr), other.cubit,
                                     texts());
    // An end of 1 keeps the slider's range from having zero length. It is not a duration: both
    // texts still show zero.
    EXPECT_DOUBLE_EQ(idle.sliderTo(), 1);
    EXPECT_DOUBLE_EQ(idle.sliderValue(), 0);
    EXPECT_EQ(idle.positionText(), "00:00:00");
    EXPECT_EQ(idle.durationText(), "00:00:00");
}

TEST_F(RecordingControlsTest, ADragSeeksOnlyOnReleaseAndAFailedSeekPutsTheThumbBack) {
    serve({{"r1", "learner", 0, 60}});
    load();
    auto controls = makeControls();
    // Loading may have asked for seeks of its own, so later checks compare with this list and not
    // with an empty one.
    const auto seeksBefore = seeks();

    controls->beginDrag(5'000);
    controls->moveDrag(12'400);
    EXPECT_EQ(controls->positionText(), "00:00:12");
    EXPECT_DOUBLE_EQ(controls->sliderValue(), 12'400);
    // Lets any queued work run first; a seek started by the drag would show up in the log here.
    w.time().runUntilIdle();
    EXPECT_EQ(seeks(), seeksBefore);

    // The player never settles there: the seek runs until its 8 s wait ends.
    players["r1"]->seekOutcome = testsupport::SeekOutcome::stall;
    // The slider's fractional value is rounded, not cut: 12'400.6 becomes a seek to 12401.
    controls->release(12'400.6);
    EXPECT_TRUE(until([&] { return seeks().size() > seeksBefore.size(); }));
    EXPECT_EQ(seeks().back(), "r1 seekTo 12401");
    EXPECT_TRUE(controls->seeking());
    EXPECT_EQ(controls->positionText(), "00:00:12");
    // While it runs the slider takes no input.
    controls->beginDrag(1'000);
    // Both calls are ignored, so no drag value is stored and the time shown stays at the target of
    // the running seek.
    controls->release(1'000);
    EXPECT_EQ(controls->positionText(), "00:00:12");
    EXPECT_FALSE(controls->dragValue());

    // The settle limit of the player's controller ends the stalled seek, and the failure then
    // reaches the transport bar.
    w.time().advance(8s);
    EXPECT_TRUE(until([&] { return !controls->seeking(); }));
    EXPECT_EQ(toasts(), std::vector<QString>{"Failed to seek playback time. Please try again."});
    EXPECT_FALSE(controls->pendingSeek());
    // The display falls back to the review's position, which the failed seek left at 0, although
    // the player had been asked for 12'401 ms.
    EXPECT_EQ(controls->positionText(), "00:00:00");
    EXPECT_DOUBLE_EQ(controls->sliderValue(), 0);

    // Past the end is clamped to the end; a seek that lands moves the playhead.
    players["r1"]->seekOutcome = testsupport::SeekOutcome::settle;
    controls->beginDrag(30'000);
    controls->release(30'000);
    EXPECT_TRUE(until([&] { return !controls->seeking(); }));
    EXPECT_EQ(w.state().currentPosition, 30s);
    EXPECT_EQ(controls->positionText(), "00:00:30");
    // Still the single toast of the failed seek: one that succeeds adds none.
    EXPECT_EQ(toaster.toasts().size(), 1u);
}

// The label depends on the state at the press: a toggle while playing is a pause, so its failure
// must say so even though the same method also plays.
TEST_F(RecordingControlsTest, AFailureNamesWhatTheButtonShowedWhenItWasPressed) {
    serve({{"r1", "learner", 0, 60}});
    load();
    auto controls = makeControls();
    auto& refuser = *refusers["r1"];
    const struct {
        const char* name;
        bool playing;
        bool muted;
        std::function<void()> press;
        const char* toast;
    } cases[] = {
        {"play", false, false, [&] { controls->togglePlayback(); }, "Failed to play. Please try again."},
        {"pause", true, false, [&] { controls->togglePlayback(); }, "Failed to pause. Please try again."},
        {"mute", false, false, [&] { controls->toggleMuted(); }, "Failed to mute. Please try again."},
        {"unmute", false, true, [&] { controls->toggleMuted(); }, "Failed to unmute. Please try again."},
        {"speed", false, false, [&] { controls->setPlaybackRate(1.5); },
         "Failed to change speed. Please try again."},
    };
    // The cases share one controller, so each starts in whatever state the last one left. The
    // steps below bring it to the state its row names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Into the case's state with every call allowed, then refuse them all.
        refuser.refused.clear();
        // A toggle only fits when the state differs; pressed without this check it would flip a
        // state that was already right.
        if (w.state().isPlaying != c.playing) {
            controls->togglePlayback();
            ASSERT_TRUE(until([&] { return w.state().isPlaying == c.playing; }));
        }
        if (w.state().isMuted != c.muted) {
            controls->toggleMuted();
            ASSERT_TRUE(until([&] { return w.state().isMuted == c.muted; }));
        }
        // The cubit's state was awaited above; this checks that the controller shows the same
        // before the press.
        ASSERT_EQ(controls->playing(), c.playing);
        ASSERT_EQ(controls->muted(), c.muted);
        // Toasts of earlier cases stay in the list, so a new one is recognised by the growing
        // count.
        const std::size_t before = toaster.toasts().size();
        // All four operations are refused, so the press fails whichever of them it uses.
        refuser.refused = {"play", "pause", "setVolume", "setPlaybackSpeed"};
        c.press();
        ASSERT_TRUE(until([&] { return toaster.toasts().size() > before; }));
        EXPECT_EQ(toaster.toasts().back().item.message, c.toast);
        EXPECT_EQ(toaster.toasts().back().item.type, app::ToastType::error);
    }
}

TEST_F(RecordingControlsTest, ChoosingTheCurrentRateStillResynchronisesThePlayers) {
    serve({{"r1", "learner", 0, 60}});
    load();
    auto controls = makeControls();
    ASSERT_EQ(w.state().playbackRate, 1.0);
    // Loading may already have set the speed to 1. Clearing the log makes sure that the entry
    // found below comes from this choice.
    calls->calls.clear();
    controls->setPlaybackRate(1.0);
    EXPECT_TRUE(until([&] {
        // A shortcut that skipped an unchanged rate would leave the log without this entry, and
        // the players would not be brought back in step.
        return std::find(calls->calls.begin(), calls->calls.end(), "r1 setPlaybackSpeed 1") != calls->calls.end();
    }));
    EXPECT_TRUE(toaster.toasts().empty());
}

}  // namespace
