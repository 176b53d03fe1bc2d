#pragma once
// The geometry of the review's timeline panel, without any drawing: which
// rows it has and what each row shows, how wide the label column is, where a
// position lies on the track and which position lies under the pointer, the
// media and gap intervals of a row and the ruler's times.
//
// Positions are durations from the axis origin; wall-clock times are epoch
// milliseconds. Fractions of the axis are recordingTimelineFraction's: 0 on
// an axis shorter than 1 ms, so nothing divides by zero.
#include <QFont>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_timeline_bands.h"

namespace app {

struct Translations;

// min(max(value, lo), hi): when the bounds cross, the upper one wins.
double clampTimelineValue(double value, double lo, double hi);

// The position under a pointer dx pixels right of the track's left edge:
// axis length × clamp(dx ÷ track width, 0, 1) rounded to the millisecond;
// zero when the track has no width or the axis is empty.
RecordingPosition recordingTimelinePositionFromDx(double dx, double trackWidth, RecordingPosition axisLength);

struct RecordingTimelineInterval {
    RecordingPosition start{0};
    RecordingPosition end{0};
    bool hasMedia = false;
    bool operator==(const RecordingTimelineInterval&) const = default;
};

// The row's picture-carrying clips merged into media spans, with gaps
// between them and up to the axis end; one gap over the whole axis when
// nothing else is there.
std::vector<RecordingTimelineInterval> buildRecordingTimelineIntervals(
    const std::vector<RecordingTimelineClip>& clips, RecordingPosition axisLength);

// The end of the last media interval, or the axis length without one.
RecordingPosition recordingTimelineLastMediaEnd(const std::vector<RecordingTimelineInterval>& intervals,
                                                RecordingPosition axisLength);

struct RecordingTimelineRulerTick {
    std::int64_t time = 0;  // epoch ms
    double fraction = 0;    // of the axis, 0..1
    bool operator==(const RecordingTimelineRulerTick&) const = default;
};

// The axis's start and end and every whole ten minutes of wall-clock time
// between them, each once, ascending; over 1000 of those (an axis of about a
// week), every whole multiple of ten minutes that keeps them to 1000.
std::vector<RecordingTimelineRulerTick> buildRecordingTimelineRulerTicks(std::int64_t startTime,
                                                                         std::int64_t endTime);

// The ruler's labels: seconds at the first and last tick, hours and minutes
// between them.
enum class RecordingTimelineTickEdge : std::uint8_t { first, middle, last };
struct RecordingTimelineRulerLabel {
    QString text;
    RecordingTimelineTickEdge edge = RecordingTimelineTickEdge::middle;
};
std::vector<RecordingTimelineRulerLabel> recordingTimelineRulerLabels(
    const std::vector<RecordingTimelineRulerTick>& ticks);

inline constexpr double kTimelineLabelColumnMin = 54;
inline constexpr double kTimelineLabelColumnMax = 160;

// The label font: 10 px bold, times the text scale.
QFont recordingTimelineLabelFont(double textScale);
// The widest label on one line in the label font plus 19 px (dot, gap,
// spare), at least 54 px and at most 30 % of the body width (itself kept
// within 54..160 px).
double resolveRecordingTimelineLabelColumnWidth(const QStringList& labels, double bodyWidth, double textScale);
// bodyWidth − label column, within 1..bodyWidth (the upper bound wins).
double recordingTimelineTrackWidth(double bodyWidth, double labelColumnWidth);

enum class RecordingTimelineRowKind : std::uint8_t { student, teacher, auditor, guardian, consultant, shared };

// One track row: whose it is, what it shows.
struct RecordingTimelineRow {
    RecordingTimelineRowKind kind = RecordingTimelineRowKind::shared;
    // The member's label parts; the fallback rows and the shared row have none.
    std::optional<UserInfo> member;
    std::vector<RecordingTimelineClip> clips;
    std::vector<RecordingEventBand> bands;
    std::vector<RecordingConfigMarker> markers;
    // Taps seek and the details open (every row but the shared one).
    bool interactive = false;
};

struct RecordingTimelineRows {
    bool ruler = false;  // only without a member list
    std::vector<RecordingTimelineRow> rows;
};

// Without members: "User" (learner's camera), "Coach" (coach's camera), each
// with the bands and markers of the users of its clips, and "Shared". With
// members: one row per member (its own clips, else its role's camera clips;
// its own bands and markers), then "Shared".
RecordingTimelineRows buildRecordingTimelineRows(const RecordingTimeline& timeline,
                                                 const std::vector<UserInfo>& members);

// The row's label in the window's language.
QString recordingTimelineRowLabel(const RecordingTimelineRow& row, const Translations& texts);

struct RecordingTimelineRowColors {
    std::uint32_t marker = 0;  // ARGB: the dot and the media segments
    std::uint32_t label = 0;
};
RecordingTimelineRowColors recordingTimelineRowColors(RecordingTimelineRowKind kind);

// What the header's legend has to explain: the qualities, app-presence bands
// and configuration markers the rows draw.
struct RecordingTimelineLegendValues {
    std::set<TavrinRoomNetworkQuality::Value> qualities;
    bool appPresence = false;
    bool configMarkers = false;
    bool any() const { return !qualities.empty() || appPresence || configMarkers; }
    bool operator==(const RecordingTimelineLegendValues&) const = default;
};
RecordingTimelineLegendValues recordingTimelineLegendValues(const RecordingTimeline& timeline,
                                                            const std::vector<UserInfo>& members);

inline constexpr double kTimelineLegendMinWidth = 560;
// The legend shows from a 560 px header on, when it has anything to show.
bool recordingTimelineShowsLegend(double headerWidth, const RecordingTimelineLegendValues& values);

}  // namespace app
