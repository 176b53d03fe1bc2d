// The classroom header on virtual time: the elapsed text, the clock that
// shows once the training start time is known, ticks every second on the
// window's scheduler and stops with the frame, and the network indicator
// that follows the header's holder.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/screen/frame/classroom_header_clock.h"
#include "frame_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomLayoutNetworkQuality;
using app::TavrinUserType;

// Milliseconds, the unit of both arguments of formatHeaderElapsed: 59'999 past the start still
// shows 59 seconds.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kStart = 1'700'000'000'000;

// The last row spans 2^64 - 1 ms, more than a signed 64-bit difference can hold. That is
// 18446744073709551 whole seconds, which leave 51951 once full days are taken off: 14 h 25 min 51
// s.
TEST(ClassroomHeaderElapsedTest, HoursModulo24MinutesAndSecondsInTwoDigits) {
    const struct {
        const char* what;
        std::optional<std::int64_t> start;
        std::int64_t now;
        // Empty means that no clock is shown, which differs from a clock at 00:00:00: a start
        // after now gives the latter.
        std::optional<QString> shown;
    } cases[] = {
        {"no start time: no clock", std::nullopt, kStart, std::nullopt},
        {"the start itself", kStart, kStart, QStringLiteral("00:00:00")},
        {"1 h 5 min 9 s", kStart, kStart + kHour + 5 * kMinute + 9 * kSecond, QStringLiteral("01:05:09")},
        {"only whole seconds count", kStart, kStart + 59'999, QStringLiteral("00:00:59")},
        {"a 25-hour session wraps", kStart, kStart + 25 * kHour, QStringLiteral("01:00:00")},
        {"just under a day", kStart, kStart + 24 * kHour - 1, QStringLiteral("23:59:59")},
        {"a start after now (server clock behind)", kStart + 5 * kSecond, kStart, QStringLiteral("00:00:00")},
        {"the widest span", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
         QStringLiteral("14:25:51")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::formatHeaderElapsed(c.start, c.now), c.shown);
    }
}

class FrameHeaderTest : public classroomscreen::FrameFixture {};

// The steps below build on one running clock, so a changed advance shifts the texts expected after
// it and in the full list at the end.
TEST_F(FrameHeaderTest, TheClockShowsOnceTheStartIsKnownTicksEverySecondAndStopsWithTheFrame) {
    auto scope = makeScope(params(TavrinUserType::teacher));
    auto frame = mountFrame(*scope);
    // The frame made the header's holder, with nothing known yet.
    ASSERT_TRUE(scope->hasLayout());
    // A null and an empty QString compare equal, so this holds for either.
    EXPECT_EQ(frame->elapsed(), QString());
    EXPECT_EQ(frame->networkQuality(), QString());
    std::vector<QString> shown;
    // The frame is the sender, so the connection ends with it and the lambda cannot run on the
    // reset pointer later.
    QObject::connect(frame.get(), &app::ClassroomLayoutController::elapsedChanged,
                     [&] { shown.push_back(frame->elapsed()); });
    window.scheduler.advance(3s);
    EXPECT_TRUE(shown.empty()) << "no start time: no clock and no ticks";

    // The text is there at once, with no tick needed: 1 h 5 min 9 s before the fixture's wall
    // clock.
    scope->layout().updateHeaderTrainingStartTime(nowMs() - (kHour + 5 * kMinute + 9 * kSecond));
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:05:09"));
    // 999 ms change nothing and one more brings the tick, so ticks are counted from the moment the
    // start became known.
    window.scheduler.advance(999ms);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:05:09"));
    window.scheduler.advance(1ms);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:05:10"));
    // Two ticks in one advance. 01:05:11 is passed over here and is seen in the list of signalled
    // texts.
    window.scheduler.advance(2s);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:05:12"));

    // Another holder update with the same start leaves the clock as it runs.
    window.scheduler.advance(500ms);
    // The update falls halfway between two ticks. Had it restarted the timer, the next tick would
    // be a full second away and the text would still be 01:05:12 after the 500 ms below.
    scope->layout().updateHeaderNetworkQuality(ClassroomLayoutNetworkQuality::good);
    window.scheduler.advance(500ms);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:05:13"));

    // A new start time: the clock starts again from it.
    window.scheduler.advance(300ms);
    // Given 300 ms into a running second, so the next tick must be counted from here. 25 hours
    // wrap to 01:00:00.
    scope->layout().updateHeaderTrainingStartTime(nowMs() - 25 * kHour);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:00:00"));
    window.scheduler.advance(1s);
    EXPECT_EQ(frame->elapsed(), QStringLiteral("01:00:01"));
    // The exact list shows that each text was signalled once and that the network quality update
    // signalled none.
    EXPECT_EQ(shown, (std::vector<QString>{"01:05:09", "01:05:10", "01:05:11", "01:05:12", "01:05:13", "01:00:00",
                                           "01:00:01"}));

    // Its timer goes with the frame.
    const std::size_t pending = window.scheduler.pendingCount();
    frame.reset();
    // One entry fewer: the frame held a single timer, and destroying it took that timer off the
    // scheduler. The 3 s below would run a callback that had stayed behind.
    EXPECT_EQ(window.scheduler.pendingCount(), pending - 1);
    window.scheduler.advance(3s);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(FrameHeaderTest, TheIndicatorFollowsTheHeadersNetworkQualityByName) {
    auto scope = makeScope(params(TavrinUserType::teacher));
    auto frame = mountFrame(*scope);
    // Unknown is set explicitly in the last row and reads "unknown", while a holder that was told
    // nothing reads as an empty text, as the clock test checks.
    const struct {
        ClassroomLayoutNetworkQuality quality;
        const char* shown;
    } cases[] = {
        {ClassroomLayoutNetworkQuality::good, "good"},     {ClassroomLayoutNetworkQuality::unstable, "unstable"},
        {ClassroomLayoutNetworkQuality::bad, "bad"},       {ClassroomLayoutNetworkQuality::down, "down"},
        {ClassroomLayoutNetworkQuality::unknown, "unknown"},
    };
    for (const auto& c : cases) {
        // The name is read right after the update without advancing time, so the controller has to
        // follow the holder synchronously.
        scope->layout().updateHeaderNetworkQuality(c.quality);
        EXPECT_EQ(frame->networkQuality(), QString::fromLatin1(c.shown));
    }
    // No start time with it: still no clock.
    EXPECT_EQ(frame->elapsed(), QString());
}

}  // namespace
