// The screen-share profile of the training app's area: what a size gives,
// which changes are worth applying, and when an application reaches the
// stream (after the settle delay, at the end of the next drawn frame), on
// virtual time and virtual frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomTrainingAppResizeProfile;
using app::TrtcSize;

// Checks how a size, a pixel budget and a frame rate become a share profile, and how a change of
// profile is then filtered, remembered and applied. Profiles are turned into strings such as
// 1280x720@10/1111, so one comparison covers size, fps and bitrate and a failure shows them all.
// The fixture writes both callbacks into one list, which makes their relative order part of what
// is checked. Time and frames are virtual, so the delay can be tested to the millisecond.
std::string text(const ClassroomTrainingAppResizeProfile& p) {
    return std::to_string(static_cast<int>(p.resolution.width)) + "x" +
           std::to_string(static_cast<int>(p.resolution.height)) + "@" + std::to_string(p.fps) + "/" +
           std::to_string(p.bitrate);
}

TEST(TrainingAppResizeProfileTest, TheBudgetIsTheSmallerOfTheConfiguredMaximumAndTheHdTier) {
    struct Case {
        const char* name;
        TrtcSize size;
        double maximumPixels;
        std::int64_t fps;
        const char* profile;
    };
    // Sides shrink by the square root of budget over area, then drop to the multiple of 8 below.
    // For 2560x1600 the area is 4,096,000 and the budget 1280 * 720 = 921,600, a factor of about
    // 0.474: 1214 x 758 becomes 1208x752. That sides are rounded down, not to the nearest, shows
    // in 700, which is 87.5 eights and gives 696.
    const std::vector<Case> cases = {
        {"a larger configured maximum is capped by the HD tier", {1920, 1080}, 2'073'600, 10, "1280x720@10/1111"},
        {"a smaller configured maximum wins", {1920, 1080}, 230'400, 15, "640x360@15/741"},
        {"a size within budget keeps its shape, sides to multiples of 8", {803, 601}, 921'600, 10, "800x600@10/802"},
        {"fps is kept and feeds the bitrate", {1000, 700}, 921'600, 15, "1000x696@15/1288"},
        {"a maximum that is not a number is the HD tier's", {2560, 1600}, std::nan(""), 10, "1208x752@10/1103"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(app::calculateTrainingAppResizeProfile(c.size, c.maximumPixels, c.fps)), c.profile);
    }
}

// Records the calls made to the remember and apply callbacks. The services hold plain pointers to
// the window's context and the frames, so both must outlive a pending application.
class TrainingAppResizeApplyTest : public ::testing::Test {
protected:
    app::ClassroomTrainingAppResizeServices services() { return {&window.ctx, &frames}; }

    // Applies next after previous, noting every remember and apply call.
    bool apply(const std::optional<ClassroomTrainingAppResizeProfile>& previous,
               const ClassroomTrainingAppResizeProfile& next) {
        return app::applyTrainingAppResizeProfile(
            [this](TrtcSize size, std::int64_t fps, std::int64_t bitrate) {
                calls.push_back("apply " + text({size, fps, bitrate}));
            },
            previous, next, [this](const ClassroomTrainingAppResizeProfile& p) { calls.push_back("remember " + text(p)); },
            services());
    }

    testsupport::VirtualWindow window;
    // Built from window.scheduler, so it has to be declared after window.
    testsupport::VirtualFrames frames{window.scheduler};
    std::vector<std::string> calls;
};

TEST_F(TrainingAppResizeApplyTest, OnlyARealChangeIsApplied) {
    const ClassroomTrainingAppResizeProfile previous{{1000, 696}, 10, 966};
    struct Case {
        const char* name;
        std::optional<ClassroomTrainingAppResizeProfile> previous;
        ClassroomTrainingAppResizeProfile next;
        bool applied;
    };
    // A side may move by up to 16 px without effect, and 17 px on one side is enough: 696 to 680
    // is ignored, 696 to 679 applied. For bitrate even a small step counts, such as 966 to 973.
    const std::vector<Case> cases = {
        {"10 px wider, 5 px taller", previous, {{1010, 701}, 10, 966}, false},
        {"16 px narrower and lower", previous, {{984, 680}, 10, 966}, false},
        {"the same profile", previous, previous, false},
        {"20 px wider", previous, {{1020, 696}, 10, 966}, true},
        {"17 px lower", previous, {{1000, 679}, 10, 966}, true},
        {"another bitrate at the same resolution", previous, {{1000, 696}, 10, 973}, true},
        {"another fps at the same resolution", previous, {{1000, 696}, 15, 966}, true},
        {"no previous profile", std::nullopt, previous, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(apply(c.previous, c.next), c.applied);
        // One second covers the 100 ms delay and the frame after it, so an empty list afterwards
        // means nothing is still on its way.
        window.scheduler.advance(1s);
        if (c.applied)
            EXPECT_EQ(calls, (std::vector<std::string>{"remember " + text(c.next), "apply " + text(c.next)}));
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST_F(TrainingAppResizeApplyTest, EachIsRememberedAtOnceAndAppliedAtTheEndOfTheFirstFrameAfter100Ms) {
    const ClassroomTrainingAppResizeProfile first{{1000, 696}, 10, 966};
    const ClassroomTrainingAppResizeProfile second{{1280, 720}, 10, 1111};
    ASSERT_TRUE(apply(std::nullopt, first));
    window.scheduler.advance(30ms);
    ASSERT_TRUE(apply(first, second));
    EXPECT_EQ(calls, (std::vector<std::string>{"remember " + text(first), "remember " + text(second)}));

    frames.frame();  // a frame inside the settle delay does not count
    // This makes 30 + 69 = 99 ms since the first call; the second call did not restart the first
    // one's delay.
    window.scheduler.advance(69ms);
    EXPECT_EQ(calls.size(), 2u) << "99 ms after the first";
    window.scheduler.advance(1ms);
    EXPECT_EQ(calls.size(), 2u) << "100 ms: waiting for the next frame";
    EXPECT_TRUE(frames.pending());
    frames.frame([&] { EXPECT_EQ(calls.size(), 2u) << "not while the frame is being built"; });
    EXPECT_EQ(calls.back(), "apply " + text(first));
    EXPECT_EQ(calls.size(), 3u);

    window.scheduler.advance(30ms);  // the second's 100 ms, then its own frame
    ASSERT_TRUE(frames.pending());
    // Virtual frames also come by themselves as time advances: 17 ms is enough for one, without a
    // call to frame().
    window.scheduler.advance(17ms);
    EXPECT_EQ(calls, (std::vector<std::string>{"remember " + text(first), "remember " + text(second),
                                               "apply " + text(first), "apply " + text(second)}));
}

TEST_F(TrainingAppResizeApplyTest, NothingIsAppliedOnceTheWindowHasEnded) {
    ASSERT_TRUE(apply(std::nullopt, {{1000, 696}, 10, 966}));
    // Closing comes after the synchronous remember but before the delay has passed, so the pending
    // application must be dropped even though both time and a frame follow.
    window.ctx.close();
    window.scheduler.advance(1s);
    frames.frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"remember 1000x696@10/966"}));
}

}  // namespace
