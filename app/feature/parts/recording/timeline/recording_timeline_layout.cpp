/*
 * Turns a recording timeline and an optional member list into rows, merged media spans, ruler
 * ticks and labels, column widths, colours and legend values. The functions keep no state between
 * calls; one result feeds the next, such as a row's clips into intervals and those into the last
 * media end. Rows and legend values choose their users by the same rule, so a change to one needs
 * the same change in the other.
 */
#include "feature/parts/recording/timeline/recording_timeline_layout.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace app {

namespace {

constexpr std::int64_t kRulerStep = 600'000;  // ten minutes
// The room's start and end come from the server: however far apart, the
// ruler gets at most this many ticks (its view makes an item for each).
constexpr std::int64_t kMaxRulerTicks = 1000;

std::optional<RecordingPerspective> cameraOf(TavrinUserType type) {
    switch (type) {
        case TavrinUserType::student: return RecordingPerspective::studentCamera;
        case TavrinUserType::teacher: return RecordingPerspective::teacherCamera;
        case TavrinUserType::auditor: return RecordingPerspective::auditorCamera;
        case TavrinUserType::guardian: return RecordingPerspective::guardianCamera;
        case TavrinUserType::consultant: return RecordingPerspective::consultantCamera;
    }
    return std::nullopt;
}

RecordingTimelineRowKind kindOf(TavrinUserType type) {
    switch (type) {
        case TavrinUserType::student: return RecordingTimelineRowKind::student;
        case TavrinUserType::teacher: return RecordingTimelineRowKind::teacher;
        case TavrinUserType::auditor: return RecordingTimelineRowKind::auditor;
        case TavrinUserType::guardian: return RecordingTimelineRowKind::guardian;
        case TavrinUserType::consultant: return RecordingTimelineRowKind::consultant;
    }
    // A value that no case names is drawn as a student row, with that row's colours.
    return RecordingTimelineRowKind::student;
}

// The distinct users of the perspective's clips, in order of first appearance.
std::vector<std::string> usersOf(const RecordingTimeline& timeline, RecordingPerspective perspective) {
    std::vector<std::string> users;
    for (const RecordingTimelineClip& clip : timeline.clipsForPerspective(perspective)) {
        // A clip without a user id adds no user; the dereferences below rely on this check.
        if (!clip.resource->userId) continue;
        if (std::find(users.begin(), users.end(), *clip.resource->userId) == users.end())
            users.push_back(*clip.resource->userId);
    }
    return users;
}

// Builds a row for a camera instead of a person, so the member stays unset and the label comes
// from the kind. Bands and markers are appended user by user and need not be in time order across
// the row: a second user's band at 10 s follows the first user's at 50 s.
RecordingTimelineRow perspectiveRow(const RecordingTimeline& timeline, RecordingPerspective perspective,
                                    RecordingTimelineRowKind kind) {
    RecordingTimelineRow row;
    row.kind = kind;
    row.clips = timeline.clipsForPerspective(perspective);
    row.interactive = true;
    for (const std::string& user : usersOf(timeline, perspective)) {
        const auto& bands = timeline.eventBandsForUser(user);
        row.bands.insert(row.bands.end(), bands.begin(), bands.end());
        const auto& markers = timeline.configMarkersForUser(user);
        row.markers.insert(row.markers.end(), markers.begin(), markers.end());
    }
    return row;
}

RecordingTimelineRow sharedRow(const RecordingTimeline& timeline) {
    RecordingTimelineRow row;
    row.kind = RecordingTimelineRowKind::shared;
    row.clips = timeline.clipsForPerspective(RecordingPerspective::screenShare);
    return row;
}

}  // namespace

// Unlike std::clamp, this is defined for crossed bounds. A NaN value passes through because both
// comparisons with it are false, so a caller that can get one must check first.
double clampTimelineValue(double value, double lo, double hi) { return std::min(std::max(value, lo), hi); }

RecordingPosition recordingTimelinePositionFromDx(double dx, double trackWidth, RecordingPosition axisLength) {
    if (!(trackWidth > 0) || axisLength.count() < 1 || std::isnan(dx)) return RecordingPosition(0);
    // A pointer outside the track sticks to the nearer end. With a 200 px track and a 60,000 ms
    // axis, dx 50 gives 0.25 and so 15,000 ms, while dx −10 gives 0.
    const double fraction = clampTimelineValue(dx / trackWidth, 0, 1);
    return RecordingPosition(std::llround(static_cast<double>(axisLength.count()) * fraction));
}

// Filters, sorts, merges, then fills the holes. On a 60 s axis, picture clips at 5–20, 15–30 and
// 40–50 s give a gap 0–5, media 5–30, a gap 30–40, media 40–50 and a gap 50–60. The result is
// never empty.
std::vector<RecordingTimelineInterval> buildRecordingTimelineIntervals(
    const std::vector<RecordingTimelineClip>& clips, RecordingPosition axisLength) {
    std::vector<const RecordingTimelineClip*> picture;
    for (const RecordingTimelineClip& clip : clips)
        if (clip.resource->trackType.carriesPicture()) picture.push_back(&clip);
    // Merging compares a clip with the last span alone, so the clips must be in start order. The
    // input is const, so pointers into it are sorted instead.
    std::stable_sort(picture.begin(), picture.end(),
                     [](const RecordingTimelineClip* a, const RecordingTimelineClip* b) { return a->start < b->start; });

    std::vector<std::pair<RecordingPosition, RecordingPosition>> spans;
    for (const RecordingTimelineClip* clip : picture) {
        // Clips that merely touch are joined too. The maximum keeps a nested clip from shortening
        // the span: 0–30 s followed by 10–20 s stays 0–30 s.
        if (!spans.empty() && clip->start <= spans.back().second)
            spans.back().second = std::max(spans.back().second, clip->end);
        else
            spans.emplace_back(clip->start, clip->end);
    }

    std::vector<RecordingTimelineInterval> out;
    RecordingPosition cursor{0};
    for (const auto& [start, end] : spans) {
        if (start > cursor) out.push_back({cursor, start, false});
        out.push_back({start, end, true});
        cursor = end;
    }
    // Spans are not cut to the axis: media running past its end keeps its own end and gets no
    // closing gap.
    if (cursor < axisLength) out.push_back({cursor, axisLength, false});
    // Reached without picture clips on an axis of zero length or less; callers still get one
    // interval.
    if (out.empty()) out.push_back({RecordingPosition(0), axisLength, false});
    return out;
}

RecordingPosition recordingTimelineLastMediaEnd(const std::vector<RecordingTimelineInterval>& intervals,
                                                RecordingPosition axisLength) {
    // Needs the intervals in ascending order; walking backwards skips the closing gap and stops at
    // the latest media.
    for (auto it = intervals.rbegin(); it != intervals.rend(); ++it)
        if (it->hasMedia) return it->end;
    return axisLength;
}

// Collects the times first and turns them into fractions last. For 09:55 to 10:15 the ticks are
// 09:55, 10:00, 10:10 and 10:15, at 0, 0.25, 0.75 and 1.
std::vector<RecordingTimelineRulerTick> buildRecordingTimelineRulerTicks(std::int64_t startTime,
                                                                         std::int64_t endTime) {
    std::vector<std::int64_t> times{startTime, endTime};
    if (startTime < endTime) {
        const std::vector<std::int64_t> between =
            recordingTimeMultiples(startTime, endTime - 1, kRulerStep, kMaxRulerTicks);
        times.insert(times.end(), between.begin(), between.end());
    }
    std::sort(times.begin(), times.end());
    // std::unique drops adjacent duplicates alone, hence the sort before it. Equal start and end
    // times collapse into one tick here.
    times.erase(std::unique(times.begin(), times.end()), times.end());

    const RecordingPosition axis(endTime - startTime);
    std::vector<RecordingTimelineRulerTick> out;
    out.reserve(times.size());
    for (std::int64_t t : times) out.push_back({t, recordingTimelineFraction(RecordingPosition(t - startTime), axis)});
    return out;
}

std::vector<RecordingTimelineRulerLabel> recordingTimelineRulerLabels(
    const std::vector<RecordingTimelineRulerTick>& ticks) {
    std::vector<RecordingTimelineRulerLabel> out;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Tested before the last-tick case, so a lone tick is labelled as the first.
        if (i == 0)
            out.push_back({formatRecordingClockHms(ticks[i].time), RecordingTimelineTickEdge::first});
        else if (i + 1 == ticks.size())
            out.push_back({formatRecordingClockHms(ticks[i].time), RecordingTimelineTickEdge::last});
        else
            out.push_back({formatRecordingClockHm(ticks[i].time), RecordingTimelineTickEdge::middle});
    }
    return out;
}

QFont recordingTimelineLabelFont(double textScale) {
    QFont font = QGuiApplication::font();
    // A scale that is zero, negative or NaN counts as 1. Qt needs a pixel size above zero, which
    // the lower bound ensures for tiny scales; a scale of 1.25 gives 12.5, rounded to 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(10 * (textScale > 0 ? textScale : 1.0)))));
    font.setWeight(QFont::Bold);
    return font;
}

// For a 400 px body the upper limit is 120 px: a 90 px label gives 109, a 130 px label is held at
// 120. For a 100 px body the limit of 30 is raised to 54, so the column is 54 px whatever the
// labels.
double resolveRecordingTimelineLabelColumnWidth(const QStringList& labels, double bodyWidth, double textScale) {
    const QFontMetricsF metrics(recordingTimelineLabelFont(textScale));
    double widest = 0;
    for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
    const double upper =
        clampTimelineValue(bodyWidth * 0.3, kTimelineLabelColumnMin, kTimelineLabelColumnMax);
    return clampTimelineValue(widest + 19, kTimelineLabelColumnMin, upper);
}

// A 400 px body with a 109 px column leaves 291 px. A body narrower than its column still gives 1
// px, but a body of 0 gives 0, so code using the width must accept that.
double recordingTimelineTrackWidth(double bodyWidth, double labelColumnWidth) {
    return clampTimelineValue(bodyWidth - labelColumnWidth, 1, bodyWidth);
}

RecordingTimelineRows buildRecordingTimelineRows(const RecordingTimeline& timeline,
                                                 const std::vector<UserInfo>& members) {
    RecordingTimelineRows out;
    if (members.empty()) {
        out.ruler = true;
        out.rows.push_back(
            perspectiveRow(timeline, RecordingPerspective::studentCamera, RecordingTimelineRowKind::student));
        out.rows.push_back(
            perspectiveRow(timeline, RecordingPerspective::teacherCamera, RecordingTimelineRowKind::teacher));
        out.rows.push_back(sharedRow(timeline));
        return out;
    }
    for (const UserInfo& member : members) {
        RecordingTimelineRow row;
        row.kind = kindOf(member.userType);
        row.member = member;
        row.clips = timeline.clipsForUser(member.userId);
        // The fallback goes by role, not by person: two students without clips of their own both
        // show the student camera's clips. Bands and markers still come from the member's own id.
        if (row.clips.empty())
            if (const auto camera = cameraOf(member.userType)) row.clips = timeline.clipsForPerspective(*camera);
        row.bands = timeline.eventBandsForUser(member.userId);
        row.markers = timeline.configMarkersForUser(member.userId);
        row.interactive = true;
        out.rows.push_back(std::move(row));
    }
    out.rows.push_back(sharedRow(timeline));
    return out;
}

QString recordingTimelineRowLabel(const RecordingTimelineRow& row, const Translations& texts) {
    const auto& t = texts.recording.timeline;
    if (row.member) {
        const auto& names = texts.userType;
        QString type;
        switch (row.member->userType) {
            case TavrinUserType::teacher: type = names.teacher(); break;
            case TavrinUserType::student: type = names.student(); break;
            case TavrinUserType::auditor: type = names.auditor(); break;
            case TavrinUserType::guardian: type = names.guardian(); break;
            case TavrinUserType::consultant: type = names.consultant(); break;
        }
        return t.userTrackLabel({type, QString::fromStdString(row.member->userName)});
    }
    switch (row.kind) {
        case RecordingTimelineRowKind::student: return t.trackUser();
        case RecordingTimelineRowKind::teacher: return t.trackTeacher();
        default: return t.trackScreenShare();
    }
}

// The marker colours carry alpha 0xB4, 180 of 255 or about 71 % opaque, while the label colours
// are fully opaque.
RecordingTimelineRowColors recordingTimelineRowColors(RecordingTimelineRowKind kind) {
    switch (kind) {
        case RecordingTimelineRowKind::student: return {0xB44288F8, 0xFF93C5FD};
        case RecordingTimelineRowKind::teacher: return {0xB41AD798, 0xFF6EE7B7};
        case RecordingTimelineRowKind::auditor:
        case RecordingTimelineRowKind::guardian: return {0xB494A3B8, 0xFFCBD5E1};
        case RecordingTimelineRowKind::consultant: return {0xB4F472B6, 0xFFF9A8D4};
        case RecordingTimelineRowKind::shared: break;
    }
    return {0xB4FFAF25, 0xFFFCD34D};
}

// Someone seen in both cameras is visited twice, which changes nothing because the set ignores
// repeats and the flags are only ever switched on.
RecordingTimelineLegendValues recordingTimelineLegendValues(const RecordingTimeline& timeline,
                                                            const std::vector<UserInfo>& members) {
    std::vector<std::string> users;
    if (members.empty()) {
        users = usersOf(timeline, RecordingPerspective::studentCamera);
        const auto coaches = usersOf(timeline, RecordingPerspective::teacherCamera);
        users.insert(users.end(), coaches.begin(), coaches.end());
    } else {
        for (const UserInfo& member : members) users.push_back(member.userId);
    }
    RecordingTimelineLegendValues out;
    for (const std::string& user : users) {
        for (const RecordingEventBand& band : timeline.eventBandsForUser(user)) {
            if (band.kind == RecordingEventBandKind::appPresence) out.appPresence = true;
            for (const RecordingEventBandSegment& segment : band.segments) out.qualities.insert(segment.quality);
        }
        if (!timeline.configMarkersForUser(user).empty()) out.configMarkers = true;
    }
    return out;
}

bool recordingTimelineShowsLegend(double headerWidth, const RecordingTimelineLegendValues& values) {
    return headerWidth >= kTimelineLegendMinWidth && values.any();
}

}  // namespace app
