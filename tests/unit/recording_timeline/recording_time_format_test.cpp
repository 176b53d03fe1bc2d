// The review's time texts in the device's zone (pinned to UTC+8 for this
// program) and in both languages.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// 2026-03-18 09:05:07.045 in UTC+8 (01:05:07.045 UTC).
constexpr std::int64_t kMorning = 1'773'795'907'045;
// 2027-01-01 00:00:00.005 in UTC+8, still 2026 in UTC.
constexpr std::int64_t kNewYear = 1'798'732'800'005;

// kNewYear lies 5 ms after midnight, so 6 ms less falls on the last millisecond of the old year,
// and time and date must both step back. The texts carry no year, and the hour is not reduced to
// 12: twelve hours after 09:05:07 reads 21:05:07.
TEST(RecordingTimeFormat, InstantsAreWrittenInTheLocalZoneOnA24HourClock) {
    struct Case {
        std::int64_t at;
        const char* hms;
        const char* hm;
        const char* millis;
        const char* header;
    };
    const std::vector<Case> cases = {
        {kMorning, "09:05:07", "09:05", "09:05:07.045", "03-18 09:05:07"},
        {kNewYear, "00:00:00", "00:00", "00:00:00.005", "01-01 00:00:00"},
        {kNewYear - 6, "23:59:59", "23:59", "23:59:59.999", "12-31 23:59:59"},
        {kMorning + 12 * 3600'000, "21:05:07", "21:05", "21:05:07.045", "03-18 21:05:07"},
        // Before the epoch: the millisecond of its own second.
        {-1, "07:59:59", "07:59", "07:59:59.999", "01-01 07:59:59"},
    };
    for (const auto& c : cases) {
        // The instant itself is the trace, as the rows have no names.
        SCOPED_TRACE(c.at);
        EXPECT_EQ(app::formatRecordingClockHms(c.at), c.hms);
        EXPECT_EQ(app::formatRecordingClockHm(c.at), c.hm);
        EXPECT_EQ(app::formatRecordingClockHmsMillis(c.at), c.millis);
        EXPECT_EQ(app::formatRecordingHeaderTimestamp(c.at), c.header);
    }
}

// The hours are neither wrapped at 24 nor cut to two digits: 100 h reads 100:00:00. One
// millisecond short of an hour is still 00:59:59, since nothing is rounded up.
TEST(RecordingTimeFormat, HmsCountsWholeHoursAndDropsThePartsOfASecond) {
    struct Case {
        milliseconds duration;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0ms, "00:00:00"},          {3723s, "01:02:03"},          {59'900ms, "00:00:59"},
        {100h, "100:00:00"},        {99h + 59min + 59s, "99:59:59"}, {3'599'999ms, "00:59:59"},
        {-5s, "00:00:00"},  // never given; reads as nothing elapsed
    };
    for (const auto& c : cases) EXPECT_EQ(app::formatRecordingHms(c.duration), c.text) << c.duration.count();
}

// Three forms, switching at 60 s and at 3600 s. The smaller unit is left out when it is zero: 60 s
// is "1 min" and 61 s is "1 min 1 s". 7259 s is 2 h 0 min 59 s, and with the seconds dropped and
// no minutes left only "2 h" remains.
TEST(RecordingTimeFormat, DurationTextsInBothLanguages) {
    struct Case {
        milliseconds duration;
        const char* en;
        const char* zh;
    };
    const std::vector<Case> cases = {
        {59'900ms, "59s", "59 秒"},
        {0ms, "0s", "0 秒"},
        {60s, "1 min", "1 分钟"},
        {61s, "1 min 1 s", "1 分 1 秒"},
        {65'999ms, "1 min 5 s", "1 分 5 秒"},
        {3599s, "59 min 59 s", "59 分 59 秒"},
        {3600s, "1 h", "1 小时"},
        {3661s, "1 h 1 min", "1 小时 1 分"},
        {5400s, "1 h 30 min", "1 小时 30 分"},
        {7259s, "2 h", "2 小时"},  // seconds are not shown from an hour on
        {100h + 1min, "100 h 1 min", "100 小时 1 分"},
        // A negative duration is its seconds, toward zero.
        {-90'500ms, "-90s", "-90 秒"},
        {-900ms, "0s", "0 秒"},
    };
    const auto& en = app::buildSync(app::AppLocale::en);
    const auto& zh = app::buildSync(app::AppLocale::zhHans);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration.count());
        EXPECT_EQ(app::formatRecordingDurationText(c.duration, en), c.en);
        EXPECT_EQ(app::formatRecordingDurationText(c.duration, zh), QString::fromUtf8(c.zh));
    }
}

// When too many multiples fit, the step grows to a multiple of itself. 0 to 100 by 10 holds 11; a
// step of 20 still gives 6 and 30 gives 4, which is allowed. For 0 to 120 a step of 30 gives 5, so
// it goes on to 40.
TEST(RecordingTimeMultiplesTest, MultiplesWithinTheSpanAndNoMoreThanTheLimitWhateverTheServerSends) {
    using V = std::vector<std::int64_t>;
    // The largest value ends in 807 and the smallest in 808, hence kMax - 7 and kMin + 8 as the
    // outermost multiples of 10. One more step beyond either would leave the 64-bit range.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* name;
        std::int64_t from, to, step, maxCount;
        V expected;
    } cases[] = {
        {"ends on multiples", 20, 60, 10, 10, {20, 30, 40, 50, 60}},
        {"ends between multiples", 21, 59, 10, 10, {30, 40, 50}},
        {"before the epoch", -25, 5, 10, 10, {-20, -10, 0}},
        {"no multiple inside", 21, 29, 10, 10, {}},
        {"one instant on a multiple", 30, 30, 10, 10, {30}},
        {"reversed", 60, 20, 10, 10, {}},
        {"too many: the step grows to 30", 0, 100, 10, 4, {0, 30, 60, 90}},
        {"too many, ends on multiples: 40", 0, 120, 10, 4, {0, 40, 80, 120}},
        {"as many as allowed", 0, 30, 10, 4, {0, 10, 20, 30}},
        {"the top of the range", kMax - 25, kMax, 10, 10, {kMax - 17, kMax - 7}},
        {"the bottom of the range", kMin, kMin + 20, 10, 10, {kMin + 8, kMin + 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::recordingTimeMultiples(c.from, c.to, c.step, c.maxCount), c.expected);
    }
    // The whole 64-bit range in ten-minute steps: the limit holds, ascending, on multiples.
    const V all = app::recordingTimeMultiples(kMin, kMax, 600'000, 1000);
    // Without this an empty result would pass all the checks below.
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all.size(), 1000u);
    // The exact step is left open here. Some 3 × 10^13 multiples of ten minutes fit between the
    // two ends, and their distance itself does not fit in a signed 64-bit number.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i] % 600'000, 0) << i;
        if (i > 0) EXPECT_LT(all[i - 1], all[i]) << i;
    }
}

}  // namespace
