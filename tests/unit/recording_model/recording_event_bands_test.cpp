// Network and app-presence bands and configuration markers from a user's
// room events, as one table: each case renders every user's bands and markers
// as text (positions in ms on a 60 s axis).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/recording/model/recording_event_bands.h"

namespace {

using app::TavrinApiRoomEventData;
using app::TavrinRoomEventType;
using Q = app::TavrinRoomNetworkQuality;
using std::chrono::milliseconds;

// Compares the text made by render() for a list of room events with the text written in a table
// row. Small helpers build the events from offsets, render() passes one list to both the band
// builder and the marker builder, and a parameterized test runs once for each row. A separate test
// at the end checks a band filled in by hand. kOrigin is the epoch time of axis position 0, so an
// event at offset 10'000 occurs at 1'700'000'010'000 and is expected as 10000.
constexpr std::int64_t kOrigin = 1'700'000'000'000;
// End of the axis: a band that nothing closes is expected to run up to here, and an event at
// 70'000 counts as 60000.
constexpr milliseconds kTotal{60'000};

// The offset may be negative or past kTotal, which the rows about the ends of the axis use.
// Leaving out the extra gives an event with no payload: normal for app presence, but a network or
// config event built this way must yield nothing.
TavrinApiRoomEventData event(const char* id, TavrinRoomEventType type, std::int64_t atMs, const char* user,
                             std::optional<app::TavrinRoomEventExtra> extra = std::nullopt) {
    TavrinApiRoomEventData e;
    e.id = id;
    e.type = type;
    e.occurrenceTime = app::EventTime(std::chrono::milliseconds(kOrigin + atMs));
    e.userId = user;
    e.extra = std::move(extra);
    return e;
}

// The last two values differ on purpose: no uplink loss and a downlink loss of 3, so render()
// would notice the two being swapped. Offsets are relative; where they land on the axis is for the
// band builder to decide.
app::TavrinRoomNetworkStatistics samples(std::initializer_list<std::int64_t> offsets) {
    app::TavrinRoomNetworkStatistics out;
    for (const auto offset : offsets) out.push_back({offset, 100 + offset / 100, std::nullopt, 3});
    return out;
}

// A higher rank is a worse quality, so good to poor becomes a degraded event and bad to good an
// improved one. Equal ranks would come out as improved.
TavrinApiRoomEventData net(const char* id, std::int64_t atMs, const char* user, Q from, Q to,
                           app::TavrinRoomNetworkStatistics stats = {}) {
    const auto type = to.rank() > from.rank() ? TavrinRoomEventType::networkQualityDegraded
                                              : TavrinRoomEventType::networkQualityImproved;
    return event(id, type, atMs, user, app::TavrinRoomNetworkQualityExtra(from, to, std::move(stats)));
}

// The summary names one quality and no earlier one, so the start of its band has to come from the
// events before it.
TavrinApiRoomEventData tillEnd(const char* id, std::int64_t atMs, const char* user, Q quality,
                               app::TavrinRoomNetworkStatistics stats = {}) {
    return event(id, TavrinRoomEventType::networkDegradedTillEnd, atMs, user,
                 app::TavrinRoomNetworkDegradedTillEndExtra(quality, std::move(stats)));
}

// The type can be overridden so that a row can put a config payload under another event type and
// show that the payload alone makes the marker.
TavrinApiRoomEventData config(const char* id, std::int64_t atMs, const char* user, app::TavrinRoomEventConfigKey key,
                              const char* from, const char* to,
                              TavrinRoomEventType type = TavrinRoomEventType::configChanged) {
    return event(id, type, atMs, user, app::TavrinRoomConfigChangedExtra(key, from, to));
}

std::string ms(milliseconds value) { return std::to_string(value.count()); }

// "L: net 10000-30000 ?start ongoing tillEnd [poor 10000-20000, bad 20000-30000] pts 10000,12000; app ...
//  | markers C: 50000 virtualBackground OFF>ON, ..."
std::string render(const std::vector<TavrinApiRoomEventData>& events) {
    std::string out;
    // Events are passed in the order of the row, not sorted: one row lists e2 before e1 at the
    // same instant and relies on the builder to order them by id.
    const auto byUser = app::buildRecordingEventBands(events, kOrigin, kTotal);
    // The order of users is part of the expected text. It follows the first event in the list, not
    // the earliest time: B, listed first at 30000, comes before A at 10000.
    for (const auto& [user, bands] : byUser.entries()) {
        out += (out.empty() ? "" : " | ") + user + ":";
        std::string list;
        // Bands are printed as returned, so their order is checked too. When A has both kinds
        // starting at 10000, the app band comes first.
        for (const auto& b : bands) {
            std::string text = b.kind == app::RecordingEventBandKind::network ? "net " : "app ";
            text += ms(b.start) + "-" + ms(b.end);
            // Set when the reports do not show the band beginning. A first report of bad to good
            // at 30000 gives 0-30000, while a first report of poor to bad at 10000 starts at 10000
            // but is flagged as well.
            if (b.startUnknown) text += " ?start";
            // Marks a band that no report closed. That includes a broken chain: after poor to bad
            // at 20000, a report of poor to good at 30000 does not fit, so the open band stops at
            // 20000 and a new one covers 20000-30000.
            if (b.ongoing) text += " ongoing";
            // The band was closed by the summary event. With no band open, it reaches back to the
            // previous readable report, for example 20000-50000, or to 0 when the user has none.
            if (b.endedAtSessionEnd) text += " tillEnd";
            if (!b.segments.empty()) {
                text += " [";
                // Segments need not match reports one to one: good to down at 10000, down to poor
                // at 20000 and poor to good at 40000 give a single down segment 10000-40000.
                for (std::size_t i = 0; i < b.segments.size(); ++i) {
                    const auto& s = b.segments[i];
                    text += (i ? ", " : "") + std::string(s.quality.name()) + " " + ms(s.start) + "-" + ms(s.end);
                }
                text += "]";
            }
            // With a known start the samples count from it: offsets 0, 2000 and 4000 in a band
            // from 10000 land on 10000, 12000 and 14000. With an unknown start they are set back
            // from the report, so at 30000 they land on 26000, 28000 and 30000.
            if (!b.statistics.empty()) {
                text += " pts";
                for (std::size_t i = 0; i < b.statistics.size(); ++i) {
                    const auto& p = b.statistics[i];
                    text += (i ? "," : " ") + ms(p.time);
                    // Values are copied from the sample (see samples()), absent stays absent.
                    EXPECT_EQ(p.uplinkLossPercent, std::nullopt);
                    EXPECT_EQ(p.downlinkLossPercent, 3);
                }
            }
            list += (list.empty() ? " " : "; ") + text;
        }
        out += list;
    }
    // The same events go through the marker builder, so a row also shows that a config payload
    // under a network type adds a marker and no band.
    const auto markers = app::buildRecordingConfigMarkers(events, kOrigin, kTotal);
    if (!markers.empty()) out += " || markers";
    for (const auto& [user, list] : markers.entries()) {
        out += " " + user + ":";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& m = list[i];
            // Times outside the axis are expected at its ends here too: -1'000 prints as 0 and
            // 70'000 as 60000.
            out += (i ? ", " : " ") + ms(m.time) + " " + std::string(m.key.name()) + " " + m.from + ">" + m.to;
        }
    }
    return out;
}

// An empty expected string means neither bands nor markers for any user.
struct BandCase {
    const char* name;
    std::vector<TavrinApiRoomEventData> events;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BandCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class RecordingEventBandsTableTest : public testing::TestWithParam<BandCase> {};

TEST_P(RecordingEventBandsTableTest, BuildsBandsAndMarkers) { EXPECT_EQ(render(GetParam().events), GetParam().expected); }

using K = app::TavrinRoomEventConfigKey;
using T = TavrinRoomEventType;

// No name generator is given, so rows are numbered in test names and inserting one shifts those
// after it. In app_presence the second background event moves the start from 10000 to 15000, and
// each resume without one gives a band of unknown start. Where both of G's reports lie before 0,
// the band shrinks to zero length and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingEventBandsTableTest,
    testing::Values(
        BandCase{"degraded_with_nothing_after", {net("e1", 10'000, "L", Q::good, Q::poor)},
                 "L: net 10000-60000 ongoing [poor 10000-60000]"},
        BandCase{"two_levels_then_recovered_with_samples",
                 {net("e1", 10'000, "L", Q::good, Q::poor), net("e2", 20'000, "L", Q::poor, Q::bad),
                  net("e3", 30'000, "L", Q::bad, Q::good, samples({0, 2000, 4000}))},
                 "L: net 10000-30000 [poor 10000-20000, bad 20000-30000] pts 10000,12000,14000"},
        BandCase{"first_report_an_improvement_places_samples_back_from_it",
                 {net("e3", 30'000, "L", Q::bad, Q::good, samples({0, 2000, 4000}))},
                 "L: net 0-30000 ?start [bad 0-30000] pts 26000,28000,30000"},
        BandCase{"down_stays_down_until_the_band_closes",
                 {net("e1", 10'000, "L", Q::good, Q::down), net("e2", 20'000, "L", Q::down, Q::poor),
                  net("e3", 40'000, "L", Q::poor, Q::good)},
                 "L: net 10000-40000 [down 10000-40000]"},
        BandCase{"first_report_between_degraded_levels_opens_with_unknown_start",
                 {net("e1", 10'000, "L", Q::poor, Q::bad), net("e2", 30'000, "L", Q::bad, Q::good, samples({0, 2000}))},
                 "L: net 10000-30000 ?start [bad 10000-30000] pts 28000,30000"},
        BandCase{"a_missing_report_closes_the_open_band_where_the_last_one_was",
                 {net("e1", 10'000, "L", Q::good, Q::poor), net("e2", 20'000, "L", Q::poor, Q::bad),
                  net("e3", 30'000, "L", Q::poor, Q::good)},
                 "L: net 10000-20000 ongoing [poor 10000-20000]; net 20000-30000 ?start [poor 20000-30000]"},
        BandCase{"summary_at_leave_closes_the_open_band",
                 {net("e1", 10'000, "L", Q::good, Q::bad), tillEnd("e2", 50'000, "L", Q::bad, samples({0, 1000}))},
                 "L: net 10000-50000 tillEnd [bad 10000-50000] pts 10000,11000"},
        BandCase{"summary_without_open_band_starts_at_the_previous_report",
                 {net("e1", 10'000, "L", Q::good, Q::poor), net("e2", 20'000, "L", Q::poor, Q::good),
                  tillEnd("e3", 50'000, "L", Q::veryBad, samples({0, 5000})),
                  tillEnd("g1", 50'000, "G", Q::bad), tillEnd("h1", 50'000, "H", Q::good)},
                 "L: net 10000-20000 [poor 10000-20000]; net 20000-50000 ?start tillEnd [veryBad 20000-50000] "
                 "pts 45000,50000 | G: net 0-50000 ?start tillEnd [bad 0-50000]"},
        BandCase{"an_unreadable_report_does_not_move_the_previous_position",
                 {net("e1", 10'000, "L", Q::good, Q::poor), net("e2", 20'000, "L", Q::poor, Q::good),
                  event("e3", T::networkQualityDegraded, 25'000, "L"), tillEnd("e4", 40'000, "L", Q::bad)},
                 "L: net 10000-20000 [poor 10000-20000]; net 20000-40000 ?start tillEnd [bad 20000-40000]"},
        BandCase{"same_instant_in_id_order_and_zero_length_dropped",
                 {net("e2", 10'000, "L", Q::poor, Q::good), net("e1", 10'000, "L", Q::good, Q::poor)},
                 ""},
        BandCase{"outside_the_axis_counts_at_its_ends",
                 {net("e1", -5'000, "L", Q::good, Q::poor), net("e2", 70'000, "L", Q::poor, Q::good),
                  net("g1", -3'000, "G", Q::good, Q::poor), net("g2", -1'000, "G", Q::poor, Q::good)},
                 "L: net 0-60000 [poor 0-60000]"},
        BandCase{"app_presence",
                 {event("l1", T::appBackgrounded, 10'000, "L"), event("l2", T::appBackgrounded, 15'000, "L"),
                  event("l3", T::appResumed, 25'000, "L"), event("g1", T::appBackgrounded, 30'000, "G"),
                  event("c1", T::appResumed, 20'000, "C"), event("c2", T::appResumed, 40'000, "C")},
                 "L: app 15000-25000 | G: app 30000-60000 ongoing | C: app 0-20000 ?start; app 20000-40000 ?start"},
        BandCase{"users_by_first_event_app_before_network_at_one_start",
                 {event("b1", T::appBackgrounded, 30'000, "B"), net("a1", 10'000, "A", Q::good, Q::poor),
                  event("a2", T::appBackgrounded, 10'000, "A"), event("a3", T::appResumed, 20'000, "A"),
                  event("b2", T::appResumed, 35'000, "B")},
                 "B: app 30000-35000 | A: app 10000-20000; net 10000-60000 ongoing [poor 10000-60000]"},
        BandCase{"nothing_from_events_without_user_or_readable_extra",
                 {net("e1", 10'000, "", Q::good, Q::poor), event("e2", T::appBackgrounded, 10'000, ""),
                  config("e3", 10'000, "", K::cameraDevice, "a", "b"), event("e4", T::configChanged, 12'000, "C")},
                 ""},
        BandCase{"settings_only_give_markers_sorted_by_time_whatever_the_type",
                 {config("c2", 50'600, "C", K::cameraDevice, "Built-in", "USB"),
                  config("c1", 50'000, "C", K::virtualBackground, "OFF", "ON", T::networkQualityDegraded),
                  config("l1", 70'000, "L", K::speakerDevice, "DEFAULT", "Headset"),
                  config("l0", -1'000, "L", K::echoCancellation, "ON", "OFF")},
                 " || markers C: 50000 virtualBackground OFF>ON, 50600 cameraDevice Built-in>USB L: 0 "
                 "echoCancellation ON>OFF, 60000 speakerDevice DEFAULT>Headset"}));

TEST(RecordingEventBandTest, DisconnectedSegmentsAreTheDownOnes) {
    app::RecordingEventBand band;
    // The down segment sits between two others that touch it, so a result that took in either
    // neighbour would fail.
    band.segments = {{milliseconds(0), milliseconds(10), Q::poor},
                     {milliseconds(10), milliseconds(20), Q::down},
                     {milliseconds(20), milliseconds(30), Q::bad}};
    band.end = milliseconds(30);
    EXPECT_EQ(band.disconnectedSegments(),
              (std::vector<app::RecordingEventBandSegment>{{milliseconds(10), milliseconds(20), Q::down}}));
    EXPECT_EQ(band.duration(), milliseconds(30));
}

}  // namespace
