// The automatic log upload's values: the interval read from the flag, the
// text forms of its log lines and its persisted form.
#include <gtest/gtest.h>

#include <QTimeZone>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/growthbook/growthbook_flags.h"
#include "feature/cubits/auto_log_cubit.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using app::AutoLogState;
using app::AutoLogTime;

// Builds up days, hours, minutes and seconds before scaling to microseconds since the Unix epoch,
// reading the parts as UTC: 2025-03-07 01:05 gives 1'741'309'500'000'000, the instant the state
// tests below also use.
std::int64_t utcMicros(int year, int month, int day, int hour, int minute, int second = 0, int micros = 0) {
    return ((app::daysFromCivil(year, month, day) * 24 + hour) * 3600 + minute * 60 + second) * 1'000'000LL + micros;
}

// Rounding comes before the off and minimum rules: 0.4 becomes 0 and stays off instead of being
// raised to 300 s, and 450.5 becomes 451. Anything that is not a number, NaN included, gives no
// value, which differs from 0 s.
TEST(AutoLogIntervalTest, FlagValuesAreRoundedNormalisedAndKeptInRange) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        Json value;
        std::optional<std::chrono::seconds> expected;
    };
    // The extremes guard the conversion to a signed count. The largest uint64 taken as int64 would
    // be -1 and switch uploads off, where the cap is expected.
    const Case cases[] = {
        {120, 300s},
        {300, 300s},
        {3600, 3600s},
        {0, 0s},
        {-5, 0s},
        {0.4, 0s},
        {299.6, 300s},
        {450.5, 451s},
        {"600", std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {Json{{"seconds", 600}}, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {1e300, app::kMaximumFlagInterval},
        {kInfinity, app::kMaximumFlagInterval},
        {-kInfinity, 0s},
        {std::numeric_limits<std::uint64_t>::max(), app::kMaximumFlagInterval},
        {std::numeric_limits<std::int64_t>::max(), app::kMaximumFlagInterval},
        {std::numeric_limits<std::int64_t>::min(), 0s},
    };
    for (const auto& c : cases) {
        // dump() writes NaN and the infinities as null, so a failure in those rows prints the same
        // text as the nullptr row.
        EXPECT_EQ(app::parseAutoLogUploadInterval(c.value), c.expected) << c.value.dump();
    }
}

TEST(AutoLogIntervalTest, WithoutAFlagClientTheIntervalIsTenMinutes) {
    EXPECT_EQ(app::getGrowthbookAutoLogUploadInterval(nullptr), std::nullopt);
    EXPECT_EQ(app::resolveAutoLogUploadInterval(nullptr), 600s);
}

TEST(AutoLogIntervalTest, NormalisingSwitchesOffRaisesToFiveMinutesAndCapsTheTimer) {
    // The rows sit on both sides of each threshold: a single microsecond is already "on" and is
    // raised to 300 s, while zero and below mean off. Seven days passes through unchanged, so the
    // cap may not be lower than that.
    const std::pair<std::chrono::microseconds, std::chrono::microseconds> cases[] = {
        {-1us, 0us},
        {0us, 0us},
        {1us, 300s},
        {300s - 1us, 300s},
        {300s, 300s},
        {7 * 24h, 7 * 24h},
        {std::chrono::microseconds::max(), app::kMaximumFlagInterval},
    };
    for (const auto& [requested, effective] : cases) {
        EXPECT_EQ(app::normalizeAutoLogUploadInterval(requested), effective) << requested.count();
    }
}

TEST(AutoLogTextTest, TimesPrintLocalOrWithZAndDurationsInHours) {
    // A fixed offset of UTC+8 keeps the expected texts independent of the machine's own time zone.
    const app::LocalTimeZone beijing(QTimeZone(8 * 3600));
    const std::int64_t t = utcMicros(2025, 3, 7, 1, 5);
    // The fraction has three digits for whole milliseconds and six otherwise: 5'000 prints .005,
    // 5'123 prints .005123. Two hours before t is 23:05 UTC on the 6th but still the 7th locally.
    // The negative row needs rounding down to the earlier second, since -1 ms belongs to 23:59:59
    // of the previous day.
    const std::pair<AutoLogTime, const char*> times[] = {
        {{t, false}, "2025-03-07 09:05:00.000"},
        {{t + 123, false}, "2025-03-07 09:05:00.000123"},
        {{t + 5'000, false}, "2025-03-07 09:05:00.005"},
        {{t + 5'123, false}, "2025-03-07 09:05:00.005123"},
        {{t, true}, "2025-03-07 01:05:00.000Z"},
        {{t - 2 * 3600 * 1'000'000LL, false}, "2025-03-07 07:05:00.000"},
        {{-1'000, true}, "1969-12-31 23:59:59.999Z"},
    };
    for (const auto& [time, text] : times) {
        EXPECT_EQ(app::formatAutoLogTime(time, beijing), text) << time.micros;
    }
    // Hours are not padded and do not roll over into days, so a week prints as 168, and the
    // fraction keeps six digits even when it is zero.
    const std::pair<std::chrono::microseconds, const char*> durations[] = {
        {600s, "0:10:00.000000"},
        {7 * 24h, "168:00:00.000000"},
        {300s, "0:05:00.000000"},
        {1500ms, "0:00:01.500000"},
        {1us, "0:00:00.000001"},
        {0us, "0:00:00.000000"},
    };
    for (const auto& [duration, text] : durations) {
        EXPECT_EQ(app::formatAutoLogDuration(duration), text) << duration.count();
    }
}

TEST(AutoLogStateTest, CopyWithCanSetAFieldToAbsent) {
    const AutoLogState full{true, AutoLogTime{42'000, true}, "coach-7"};
    EXPECT_EQ(state::copyWith(full, [](AutoLogState&) {}), full);
    EXPECT_EQ(state::copyWith(full, [](AutoLogState& s) { s.isRunning = false; }),
              (AutoLogState{false, AutoLogTime{42'000, true}, "coach-7"}));
    // The edit runs on a mutable copy, so an explicit reset() is distinct from leaving a field
    // untouched, as the empty edit above does.
    const AutoLogState cleared = state::copyWith(full, [](AutoLogState& s) {
        s.lastUploadedAt.reset();
        s.lastUserId.reset();
    });
    EXPECT_EQ(cleared, (AutoLogState{true, std::nullopt, std::nullopt}));
}

TEST(AutoLogStateTest, PersistedFormHoldsOnlyWhatIsKnownInWholeMilliseconds) {
    // Microseconds are cut, not rounded, to milliseconds: a tail of 123'999 is stored as 123. The
    // running flag and the UTC mark are not written. The comparison is on text, so key order
    // counts too, with the user id first.
    const std::pair<AutoLogState, const char*> cases[] = {
        {AutoLogState{}, "{}"},
        {AutoLogState{true, std::nullopt, std::nullopt}, "{}"},
        {AutoLogState{false, std::nullopt, "coach-7"}, R"({"lastUserId":"coach-7"})"},
        {AutoLogState{true, AutoLogTime{1'741'309'500'123'999, false}, std::nullopt},
         R"({"lastUploadedAt":1741309500123})"},
        {AutoLogState{false, AutoLogTime{1'741'309'500'123'000, true}, "coach-7"},
         R"({"lastUserId":"coach-7","lastUploadedAt":1741309500123})"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(app::autoLogStateToJson(state).dump(), text);
    }
}

TEST(AutoLogStateTest, ReadingTakesWhatIsValidAndNeverRestoresRunning) {
    // A stored time comes back as milliseconds times 1000 and marked UTC, whatever its mark was
    // when saved.
    const AutoLogTime stored{1'741'309'500'123'000, true};
    // An unusable field is dropped without failing the rest. The time must be a JSON integer, so
    // even 1741309500123.0 is refused, and 8'640'000'000'000'000 ms is still accepted; in
    // microseconds that is 8.64e18, which fits in int64.
    const std::pair<const char*, AutoLogState> cases[] = {
        {R"({"lastUserId":"coach-7","lastUploadedAt":1741309500123})", {false, stored, "coach-7"}},
        {R"({"isRunning":true,"lastUploadedAt":1741309500123})", {false, stored, std::nullopt}},
        {R"({"lastUploadedAt":1741309500123.0})", {}},
        {R"({"lastUploadedAt":"1741309500123"})", {}},
        {R"({"lastUploadedAt":9000000000000000})", {}},
        {R"({"lastUploadedAt":-9000000000000000})", {}},
        {R"({"lastUploadedAt":18446744073709551615})", {}},
        {R"({"lastUploadedAt":8640000000000000})", {false, AutoLogTime{8'640'000'000'000'000'000, true}, std::nullopt}},
        {R"({"lastUserId":""})", {}},
        {R"({"lastUserId":7})", {}},
        {R"({"lastUserId":null,"other":[1,2]})", {}},
        {"{}", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(app::autoLogStateFromJson(Json::parse(text)), expected) << text;
    }
    // These are all valid JSON, so the exception comes from the reader and not from the parser.
    // Callers have to handle it, as a wrong top-level type does not yield an empty state.
    for (const char* notAnObject : {"[]", "null", "\"coach-7\"", "5"}) {
        EXPECT_THROW(app::autoLogStateFromJson(Json::parse(notAnObject)), std::exception) << notAnObject;
    }
}

}  // namespace
