// The training window's size reports on virtual time, with the server clock
// and the remote log's track as plain functions: which stages go out, when,
// in which order and with which fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feature/parts/classroom/classroom_desktop_training_window_size_tracker.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomDesktopTrainingWindowSizeTracker;
using Json = nlohmann::ordered_json;

// Drives the size tracker with a virtual clock and collects each log it hands to the track
// function, together with the time it was handed over. A tracker reports nothing until its first
// window size; from then on the stages fall due by their distance from the training start, or from
// that first size when no start is given. Stages that are due together are spaced 550 ms apart.
// The wall clock starts at this value and moves with the scheduler that runs the tracker's timers,
// so one advance() moves both.
constexpr std::int64_t kNowMs = 1'736'212'502'000;

// Of these values only bizId and userType turn up in the expected record; the token and the other
// ids do not.
app::ClassroomParams coachParams() {
    app::ClassroomParams p;
    p.token = "t";
    p.bizId = "order-42";
    p.teacherId = "coach-3";
    p.studentId = "learner-7";
    p.userId = "coach-3";
    p.userType = app::TavrinUserType::teacher;
    return p;
}

class TrainingWindowSizeTrackerTest : public ::testing::Test {
protected:
    struct Sent {
        std::int64_t atMs;  // virtual time since the test began
        app::SlsLog log;
    };

    // The functions given to the tracker capture the fixture, and the context points into window,
    // so a tracker must be gone before the fixture is.
    std::unique_ptr<ClassroomDesktopTrainingWindowSizeTracker> open(std::optional<std::int64_t> start) {
        app::ClassroomDesktopTrainingWindowSizeTrackerServices s;
        s.context = &window.ctx;
        s.track = [this](app::SlsLog log) { sent.push_back({elapsedMs(), std::move(log)}); };
        s.nowMs = [this] { return window.scheduler.clock().nowMicros() / 1000; };
        s.spacing = 550ms;
        return std::make_unique<ClassroomDesktopTrainingWindowSizeTracker>(coachParams(), start, std::move(s));
    }
    std::int64_t elapsedMs() const { return (window.scheduler.clock().steadyMicros() - steadyStart) / 1000; }
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(s.log.extra["stage"].get<std::string>());
        return out;
    }

    testsupport::VirtualWindow window{kNowMs * 1000};
    // Read from window, so it must be declared after it. Subtracting it makes the recorded times
    // relative to the start of the test.
    const std::int64_t steadyStart = window.scheduler.clock().steadyMicros();
    std::vector<Sent> sent;
};

TEST_F(TrainingWindowSizeTrackerTest, StagesDueTogetherGoOutInOrderSpacedByTheInterval) {
    auto tracker = open(kNowMs - 40 * 60'000);
    tracker->updateWindowSize({1200, 800}, {2400, 1600});
    window.scheduler.advance(10s);
    EXPECT_EQ(stages(), (std::vector<std::string>{"initial", "1m", "10m", "30m"}));
    std::vector<std::int64_t> at;
    for (const auto& s : sent) at.push_back(s.atMs);
    // The first goes out at once and each later one waits for the interval, which puts the last at
    // 3 * 550 = 1650 ms.
    EXPECT_EQ(at, (std::vector<std::int64_t>{0, 550, 1100, 1650}));

    tracker->recordBeforeEnd();  // long after the last: at once
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back().log.extra["stage"], "before_end");
    EXPECT_EQ(sent.back().atMs, 10'000);
}

TEST_F(TrainingWindowSizeTrackerTest, OneRecordCarriesTheSessionAndTheLastSizesInOrder) {
    auto tracker = open(kNowMs - 5'000);
    tracker->updateWindowSize({1200, 800}, {1800, 1200});
    // The first call already sent the initial stage with its own sizes; this one sends nothing and
    // only replaces the sizes for later stages.
    tracker->updateWindowSize({1000, 700.5}, {2000, 1401});
    // The start lies 5 s back, so the one-minute mark is 60 - 5 = 55 s away.
    window.scheduler.advance(55s);  // "1m" with the second sizes
    ASSERT_EQ(stages(), (std::vector<std::string>{"initial", "1m"}));
    EXPECT_EQ(sent[0].log.event, "classroom_desktop_training_window_size");
    EXPECT_EQ(sent[1].log.extra.dump(),
              R"({"bizId":"order-42","userType":"teacher","stage":"1m","trainingStartTime":1736212497000,)"
              R"("trainingWindowLogicalWidth":1000,"trainingWindowLogicalHeight":700.5,)"
              R"("trainingWindowPhysicalWidth":2000,"trainingWindowPhysicalHeight":1401,)"
              R"("trainingWindowDevicePixelRatio":2})");
    // The first sizes give 1800 / 1200 = 1.5, the second 2000 / 1000 = 2.
    EXPECT_EQ(sent[0].log.extra["trainingWindowDevicePixelRatio"], 1.5);
}

TEST_F(TrainingWindowSizeTrackerTest, WithoutAStartTheStagesCountFromTheFirstSize) {
    auto tracker = open(std::nullopt);
    window.scheduler.advance(1h);  // nothing runs before the first size
    EXPECT_TRUE(sent.empty());
    tracker->updateWindowSize({1200, 800}, {1200, 800});
    EXPECT_TRUE(sent.at(0).log.extra["trainingStartTime"].is_null());
    window.scheduler.advance(59'999ms);
    EXPECT_EQ(stages(), std::vector<std::string>{"initial"});
    window.scheduler.advance(1ms);
    EXPECT_EQ(stages(), (std::vector<std::string>{"initial", "1m"}));
    window.scheduler.advance(30min);
    EXPECT_EQ(stages(), (std::vector<std::string>{"initial", "1m", "10m", "30m"}));
    // The first size came after one hour, 3,600,000 ms, so the ten-minute stage falls at
    // 4,200,000; the wait before it is not counted.
    EXPECT_EQ(sent[2].atMs, 3'600'000 + 600'000);
    EXPECT_EQ(sent[3].atMs, 3'600'000 + 1'800'000);
}

TEST_F(TrainingWindowSizeTrackerTest, BeforeEndIsRecordedOnceAndOnlyWithASize) {
    {
        SCOPED_TRACE("twice after a size");
        auto tracker = open(kNowMs);
        tracker->updateWindowSize({1200, 800}, {1200, 800});
        window.scheduler.advance(1s);
        tracker->recordBeforeEnd();
        window.scheduler.advance(1s);
        tracker->recordBeforeEnd();
        window.scheduler.advance(1s);
        EXPECT_EQ(stages(), (std::vector<std::string>{"initial", "before_end"}));
    }
    sent.clear();
    {
        SCOPED_TRACE("before any size: spent");
        auto tracker = open(kNowMs);
        // With no size there is nothing to record, yet the call still uses up the single
        // before_end, so the later call with a size adds nothing.
        tracker->recordBeforeEnd();
        tracker->updateWindowSize({1200, 800}, {1200, 800});
        tracker->recordBeforeEnd();
        window.scheduler.advance(1s);
        EXPECT_EQ(stages(), std::vector<std::string>{"initial"});
    }
}

TEST_F(TrainingWindowSizeTrackerTest, AfterDisposeNoPendingStageIsRecorded) {
    auto tracker = open(kNowMs);
    tracker->updateWindowSize({1200, 800}, {1200, 800});
    window.scheduler.advance(61s);
    tracker->dispose();
    // An hour passes both the 10 and 30 minute marks, so a stage left scheduled would show up.
    window.scheduler.advance(1h);
    EXPECT_EQ(stages(), (std::vector<std::string>{"initial", "1m"}));
}

TEST_F(TrainingWindowSizeTrackerTest, ALogicalWidthOfZeroLeavesOutThePixelRatio) {
    auto tracker = open(kNowMs);
    // The ratio is physical width over logical width, which zero makes impossible; the heights
    // would give 2 but are not used instead.
    tracker->updateWindowSize({0, 800}, {0, 1600});
    ASSERT_EQ(sent.size(), 1u);
    const Json& e = sent[0].log.extra;
    EXPECT_FALSE(e.contains("trainingWindowDevicePixelRatio")) << e.dump();
    EXPECT_EQ(e["trainingWindowLogicalWidth"], 0);
    EXPECT_EQ(e["trainingWindowPhysicalHeight"], 1600);
}

}  // namespace
