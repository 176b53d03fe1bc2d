// The timeline panel's layout without drawing: the ruler's wall-clock times
// (in Asia/Shanghai, pinned by the test's environment), merged media
// intervals, the label column's clamps, the pointer-to-position mapping with
// its degenerate axes and tracks, the rows with and without a member list,
// and the legend's values and width threshold.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/timeline/recording_timeline_layout.h"
#include "testsupport/recording_cubit_window.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingPosition;
using app::RecordingTimelineInterval;
using app::RecordingTrackType;

// The session's start in milliseconds since the epoch. The events and recordings below are given
// as offsets from it.
constexpr std::int64_t kT = 1'700'000'000'000;

// Reads the clock time in the process's own time zone, the one the ruler labels are written in.
// Cases can therefore give both ends and labels as the same wall-clock times.
std::int64_t localMs(int h, int m, int s) {
    return QDateTime(QDate(2026, 3, 18), QTime(h, m, s)).toMSecsSinceEpoch();
}

// Makes a clip over the given span with a resource of its own, which the clip keeps alive through
// the shared pointer. The track type matters to the interval tests, since a clip with sound only
// does not count as media.
app::RecordingTimelineClip clip(RecordingPosition from, RecordingPosition to,
                                RecordingTrackType type = RecordingTrackType::audioVideo) {
    auto resource = std::make_shared<app::RecordingResource>();
    resource->id = "r";
    resource->trackType = type;
    return app::RecordingTimelineClip{resource, from, to, 0ms, std::nullopt};
}

// The two ends carry seconds, the ticks between them only hours and minutes. A start or end that
// falls on a whole ten minutes appears once, as the end label, and not a second time as an inner
// tick.
TEST(RecordingTimelineRulerTest, TicksAtTheEndsAndEveryTenMinutesOfWallClockTime) {
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        std::vector<const char*> labels;
    } cases[] = {
        {"mid-minute start", localMs(10, 3, 20), localMs(10, 33, 20),
         {"10:03:20", "10:10", "10:20", "10:30", "10:33:20"}},
        {"start on a tick", localMs(10, 0, 0), localMs(10, 30, 0), {"10:00:00", "10:10", "10:20", "10:30:00"}},
        {"no tick inside", localMs(10, 1, 0), localMs(10, 9, 0), {"10:01:00", "10:09:00"}},
        {"empty axis", localMs(10, 1, 0), localMs(10, 1, 0), {"10:01:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works in two steps: the ticks carry time and fraction, and the labels are then made from
        // them with their text and edge.
        const auto ticks = app::buildRecordingTimelineRulerTicks(c.start, c.end);
        const auto labels = app::recordingTimelineRulerLabels(ticks);
        // The labels are indexed by the expected count below, so a different count has to stop the
        // test.
        ASSERT_EQ(labels.size(), c.labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].text, c.labels[i]) << i;
        EXPECT_EQ(labels.front().edge, app::RecordingTimelineTickEdge::first);
        // An empty axis has a single label. It counts as the first edge, so there is no last one
        // to check.
        if (labels.size() > 1) EXPECT_EQ(labels.back().edge, app::RecordingTimelineTickEdge::last);
        EXPECT_DOUBLE_EQ(ticks.front().fraction, 0);
        // An axis shorter than 1 ms puts everything at 0 instead of dividing by it.
        EXPECT_DOUBLE_EQ(ticks.back().fraction, c.end > c.start ? 1.0 : 0.0);
    }
    const auto ticks = app::buildRecordingTimelineRulerTicks(localMs(10, 3, 20), localMs(10, 33, 20));
    // The first inner tick is 10:10:00, which is 400 s after 10:03:20 on an axis of 1800 s.
    // Fractions follow real time, so the first gap is narrower than the following ones.
    EXPECT_NEAR(ticks[1].fraction, 400.0 / 1800.0, 1e-12);

    // A room the server dates from the epoch to today: both ends and at most
    // 1000 ticks between them, ascending, on whole ten minutes.
    const auto far = app::buildRecordingTimelineRulerTicks(0, 1'700'000'000'123);
    // The span holds about 2.8 million steps of ten minutes, so a tick for each would be far too
    // many to build or draw. The two ends come on top of the limit of 1000, hence 1002.
    ASSERT_GE(far.size(), 2u);
    EXPECT_LE(far.size(), 1002u);
    EXPECT_EQ(far.front().time, 0);
    EXPECT_EQ(far.back().time, 1'700'000'000'123);
    // Leaves out both ends, which keep their exact times: the last one has 123 ms and is not on a
    // whole ten minutes.
    for (std::size_t i = 1; i + 1 < far.size(); ++i) {
        EXPECT_LT(far[i - 1].time, far[i].time) << i;
        EXPECT_EQ(far[i].time % 600'000, 0) << i;
    }
}

// The intervals cover the axis from 0 to its end without holes or overlaps, alternating between
// media and no media where neighbours would otherwise be alike.
TEST(RecordingTimelineIntervalsTest, MergesTouchingClipsAndFillsTheGaps) {
    using I = RecordingTimelineInterval;
    // The gap case lists its clips out of order, so the input need not be sorted. In the contained
    // case the short clip ends at 12 s and must not pull the merged end back from 30 s. With no
    // clips there is still one interval, even on an axis of length zero.
    const struct {
        const char* name;
        std::vector<app::RecordingTimelineClip> clips;
        RecordingPosition axis;
        std::vector<I> expected;
    } cases[] = {
        {"touching clips merge", {clip(0s, 10s), clip(10s, 20s)}, 20s, {{0s, 20s, true}}},
        {"a gap between and after",
         {clip(12s, 20s), clip(0s, 10s)},
         30s,
         {{0s, 10s, true}, {10s, 12s, false}, {12s, 20s, true}, {20s, 30s, false}}},
        {"contained clip", {clip(5s, 30s), clip(10s, 12s)}, 30s, {{0s, 5s, false}, {5s, 30s, true}}},
        {"sound only is no media",
         {clip(0s, 10s, RecordingTrackType::audio), clip(10s, 20s, RecordingTrackType::video)},
         20s,
         {{0s, 10s, false}, {10s, 20s, true}}},
        {"nothing", {}, 30s, {{0s, 30s, false}}},
        {"empty axis", {}, 0s, {{0s, 0s, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::buildRecordingTimelineIntervals(c.clips, c.axis), c.expected);
    }
    // Trailing time without media is left out, so the end is 10 s. If there is no media at all,
    // the axis end of 30 s is returned instead.
    EXPECT_EQ(app::recordingTimelineLastMediaEnd({{0s, 10s, true}, {10s, 30s, false}}, 30s), 10s);
    EXPECT_EQ(app::recordingTimelineLastMediaEnd({{0s, 30s, false}}, 30s), 30s);
}

TEST(RecordingTimelineLabelColumnTest, IsTheWidestLabelPlus19WithinItsBounds) {
    const QStringList shortLabels{"A", "B"};
    const QStringList longLabels{"A label far too long to fit into any column of the timeline panel"};
    // One letter plus 19 stays under the lower bound, so the column is 54 wide. The long label on
    // the next line meets the upper bound of 160.
    EXPECT_DOUBLE_EQ(app::resolveRecordingTimelineLabelColumnWidth(shortLabels, 1000, 1), 54);
    EXPECT_DOUBLE_EQ(app::resolveRecordingTimelineLabelColumnWidth(longLabels, 1000, 1), 160);
    // On a narrow body the upper bound is a share of the width: 400 * 0.3 = 120. At a width of 100
    // that share would be 30, and there the lower bound of 54 wins.
    EXPECT_DOUBLE_EQ(app::resolveRecordingTimelineLabelColumnWidth(longLabels, 400, 1), 120);  // 30 %
    EXPECT_DOUBLE_EQ(app::resolveRecordingTimelineLabelColumnWidth(longLabels, 100, 1), 54);   // never below 54

    // This label must fall strictly between the bounds. At either bound a larger text scale could
    // leave the width unchanged, and the comparison below would prove nothing.
    const QStringList medium{"Coach (Lin)"};
    const double plain = app::resolveRecordingTimelineLabelColumnWidth(medium, 1000, 1);
    EXPECT_GT(plain, 54);
    EXPECT_LT(plain, 160);
    EXPECT_GT(app::resolveRecordingTimelineLabelColumnWidth(medium, 1000, 1.5), plain) << "the text scale counts";
}

TEST(RecordingTimelinePointerTest, MapsThePointerOntoTheAxisAndSurvivesDegenerateSizes) {
    // Positions outside the track are clamped to the axis, so a pointer that leaves the track
    // still gives a valid position to seek to.
    EXPECT_EQ(app::recordingTimelinePositionFromDx(-30, 500, 60s), 0ms) << "left of the track";
    EXPECT_EQ(app::recordingTimelinePositionFromDx(900, 500, 60s), 60s) << "right of the track";
    EXPECT_EQ(app::recordingTimelinePositionFromDx(250, 500, 60s), 30s);
    // 1 / 3 of 1000 ms is 333.33 ms, which gives 333.
    EXPECT_EQ(app::recordingTimelinePositionFromDx(1, 3, 1000ms), 333ms) << "rounded to the millisecond";
    // A track without width and an axis without length both give 0; neither may be used as a
    // divisor.
    EXPECT_EQ(app::recordingTimelinePositionFromDx(100, 0, 60s), 0ms) << "no track";
    EXPECT_EQ(app::recordingTimelinePositionFromDx(100, 500, 0ms), 0ms) << "empty axis";

    // The opposite direction, from position to share of the axis, is clamped as well: 90 s of 60 s
    // would be 1.5 and gives 1, while a negative position gives 0.
    EXPECT_DOUBLE_EQ(app::recordingTimelineFraction(30s, 60s), 0.5);
    EXPECT_DOUBLE_EQ(app::recordingTimelineFraction(90s, 60s), 1);
    EXPECT_DOUBLE_EQ(app::recordingTimelineFraction(-5s, 60s), 0);
    EXPECT_DOUBLE_EQ(app::recordingTimelineFraction(5s, 0ms), 0);

    // A body narrower than the label column keeps a track of one pixel, never
    // more than the body; bounds that cross give the upper one.
    EXPECT_DOUBLE_EQ(app::recordingTimelineTrackWidth(40, 54), 1);
    EXPECT_DOUBLE_EQ(app::recordingTimelineTrackWidth(0.5, 54), 0.5);
    EXPECT_DOUBLE_EQ(app::recordingTimelineTrackWidth(600, 54), 546);
}

using app::TavrinRoomEventType;
using Q = app::TavrinRoomNetworkQuality;

// Makes an event of one user, atMs milliseconds after the session's start. The extra is left empty
// for types that need no details, such as the app going to the background.
app::TavrinApiRoomEventData event(TavrinRoomEventType type, std::int64_t atMs, const char* user,
                                  std::optional<app::TavrinRoomEventExtra> extra = std::nullopt) {
    app::TavrinApiRoomEventData e;
    e.type = type;
    e.occurrenceTime = app::EventTime(std::chrono::milliseconds(kT + atMs));
    e.userId = user;
    e.extra = std::move(extra);
    return e;
}

// Makes a recording with picture and sound, from and to being milliseconds after the session's
// start. The URL is built from the id, so different ids give different media.
app::RecordingResource res(const char* id, const char* user, std::int64_t from, std::int64_t to,
                           const char* mediaId = "main") {
    app::RecordingResource r;
    r.id = id;
    r.videoResource = std::string("http://media.example.invalid/") + id + ".mp4";
    r.userId = user;
    r.trackType = RecordingTrackType::audioVideo;
    r.mediaId = mediaId;
    r.startTimeStamp = kT + from;
    r.endTimeStamp = kT + to;
    return r;
}

// The learner's and the coach's cameras (the coach's in two parts with a
// gap), the learner's degraded network and time away from the app, the
// coach's configuration change.
app::RecordingTimeline sessionWith(std::vector<app::UserInfo> users) {
    // The learner gets two bands. Quality falls to poor at 10 s, to bad at 15 s and recovers at 20
    // s, which is one band from 10 s to 20 s with a change inside; the time away from 25 s to 28 s
    // is the other. The coach gets one marker at 35 s. Both ids are set whatever the member list
    // holds, so the rows can be found without members.
    app::RecordingTimelineSource source;
    source.resources = {res("r1", "learner", 0, 60'000), res("r2", "coach", 0, 20'000),
                        res("r3", "coach", 30'000, 40'000)};
    source.roomStartTime = kT;
    source.roomEndTime = kT + 60'000;
    source.bookedDuration = 30min;
    source.users = std::move(users);
    source.studentId = "learner";
    source.teacherId = "coach";
    source.events = {
        event(TavrinRoomEventType::networkQualityDegraded, 10'000, "learner",
              app::TavrinRoomNetworkQualityExtra(Q::good, Q::poor, {})),
        event(TavrinRoomEventType::networkQualityDegraded, 15'000, "learner",
              app::TavrinRoomNetworkQualityExtra(Q::poor, Q::bad, {})),
        event(TavrinRoomEventType::networkQualityImproved, 20'000, "learner",
              app::TavrinRoomNetworkQualityExtra(Q::bad, Q::good, {})),
        event(TavrinRoomEventType::appBackgrounded, 25'000, "learner"),
        event(TavrinRoomEventType::appResumed, 28'000, "learner"),
        event(TavrinRoomEventType::configChanged, 35'000, "coach",
              app::TavrinRoomConfigChangedExtra(app::TavrinRoomEventConfigKey::virtualBackground, "OFF", "ON")),
    };
    return app::RecordingTimeline::fromResources(std::move(source));
}

// "label: media intervals | bands | markers | seeks" per row, "ruler" first when there is one.
std::vector<std::string> render(const app::RecordingTimelineRows& rows, const app::Translations& texts,
                                RecordingPosition axis) {
    std::vector<std::string> out;
    if (rows.ruler) out.push_back("ruler");
    for (const auto& row : rows.rows) {
        // Each row becomes one line of text, so a failing comparison shows the whole layout at
        // once. Gaps are left out and times are cut to whole seconds, which loses nothing here
        // because the session uses whole seconds only.
        std::string line = app::recordingTimelineRowLabel(row, texts).toStdString() + ":";
        for (const auto& iv : app::buildRecordingTimelineIntervals(row.clips, axis))
            if (iv.hasMedia)
                line += " " + std::to_string(iv.start.count() / 1000) + "-" + std::to_string(iv.end.count() / 1000);
        line += " | " + std::to_string(row.bands.size()) + " bands | " + std::to_string(row.markers.size()) +
                " markers" + (row.interactive ? " | seeks" : "");
        out.push_back(line);
    }
    return out;
}

TEST(RecordingTimelineRowsTest, FallbackRowsWithoutMembersAndOneRowPerMemberWithThem) {
    // Supplies the locale and its translations, from which the row labels are taken.
    testsupport::RecordingCubitWindow w;
    // Without members the rows come from the learner's and the coach's ids, and the ruler is
    // shown. With members the names join the labels and the ruler goes. The guardian has no clips
    // and borrows none, unlike a second coach. The shared row never seeks in these cases.
    const struct {
        const char* name;
        app::AppLocale locale;
        std::vector<app::UserInfo> users;
        std::vector<std::string> expected;
    } cases[] = {
        {"no members",
         app::AppLocale::en,
         {},
         {"ruler", "User: 0-60 | 2 bands | 0 markers | seeks", "Coach: 0-20 30-40 | 0 bands | 1 markers | seeks",
          "Shared: | 0 bands | 0 markers"}},
        {"members",
         app::AppLocale::en,
         {{"coach", app::TavrinUserType::teacher, "Lin"}, {"learner", app::TavrinUserType::student, "Mia"}},
         {"Coach (Lin): 0-20 30-40 | 0 bands | 1 markers | seeks", "User (Mia): 0-60 | 2 bands | 0 markers | seeks",
          "Shared: | 0 bands | 0 markers"}},
        // Without clips of their own, a second coach shows the coach's camera,
        // but none of the first coach's bands or markers.
        {"a member without clips",
         app::AppLocale::zhHans,
         {{"coach-2", app::TavrinUserType::teacher, "Kai"}, {"guardian", app::TavrinUserType::guardian, "Ann"}},
         {"陪练(Kai): 0-20 30-40 | 0 bands | 0 markers | seeks", "监护人(Ann): | 0 bands | 0 markers | seeks",
          "共享: | 0 bands | 0 markers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The language has to be set before the translations are read for the labels below.
        w.locale.setLocaleSync(c.locale);
        const app::RecordingTimeline timeline = sessionWith(c.users);
        EXPECT_EQ(render(app::buildRecordingTimelineRows(timeline, timeline.users()), w.locale.t(),
                         timeline.duration()),
                  c.expected);
    }
}

TEST(RecordingTimelineLegendTest, NamesWhatTheRowsDrawAndHidesBelow560) {
    const app::RecordingTimeline fallback = sessionWith({});
    const auto all = app::recordingTimelineLegendValues(fallback, {});
    // The band goes through poor and bad. Good is the state before and after it and draws nothing,
    // so it has no entry.
    EXPECT_EQ(all.qualities, (std::set<Q::Value>{Q::poor, Q::bad}));
    EXPECT_TRUE(all.appPresence);
    EXPECT_TRUE(all.configMarkers);

    // Only the guardian is drawn: nothing to explain.
    const std::vector<app::UserInfo> guardianOnly{{"guardian", app::TavrinUserType::guardian, "Ann"}};
    // The session still has all its events, but they belong to the learner and the coach, who have
    // no row here. The legend therefore depends on the rows drawn, not on the events recorded.
    const app::RecordingTimeline quiet = sessionWith(guardianOnly);
    const auto none = app::recordingTimelineLegendValues(quiet, quiet.users());
    EXPECT_FALSE(none.any());

    // The threshold itself still shows the legend; half a pixel less hides it. With no values it
    // stays hidden at any width, as the last check shows with 1000.
    EXPECT_TRUE(app::recordingTimelineShowsLegend(560, all));
    EXPECT_FALSE(app::recordingTimelineShowsLegend(559.5, all));
    EXPECT_FALSE(app::recordingTimelineShowsLegend(1000, none));
}

}  // namespace
