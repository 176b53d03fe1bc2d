/*
 * Turns a flat list of room events into per-user bands and markers on a millisecond axis. For
 * bands, events are grouped by user and sorted, then each sorted list is walked twice, once by a
 * small state machine for network quality and once by one for app presence. Both append to the
 * same vector, which is sorted at the end. Config markers take a separate pass over the raw list
 * that carries no state from event to event. The grouped lists point into the caller's event
 * vector, so it must stay unchanged during the build; the results hold values.
 */
#include "feature/parts/recording/model/recording_event_bands.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

using std::chrono::milliseconds;

// Rank 2 itself still counts as good; a band needs a higher rank.
bool isDegraded(TavrinRoomNetworkQuality quality) { return quality.rank() > 2; }

// The event's place on the axis, clamped to [0, total].
RecordingPosition positionOf(const TavrinApiRoomEventData& event, std::int64_t origin, RecordingPosition total) {
    // Flooring drops any part finer than a millisecond, also for times before the epoch: 1000.7 ms
    // with origin 400 gives position 600.
    const std::int64_t at = std::chrono::floor<milliseconds>(event.occurrenceTime.time_since_epoch()).count();
    // std::clamp requires total to be at least 0. Clamping can put different events at the same
    // position, which is one source of the empty segments that closeAt removes.
    return std::clamp(RecordingPosition(at - origin), RecordingPosition(0), total);
}

// Each user's events by occurrence time, then id; users in the order of their
// first event in the list. Events without a user are left out.
RecordingKeyedLists<std::string, const TavrinApiRoomEventData*> eventsByUser(
    const std::vector<TavrinApiRoomEventData>& events) {
    // The lists come out in input order; buildRecordingEventBands sorts a copy of each before
    // walking it.
    RecordingKeyedLists<std::string, const TavrinApiRoomEventData*> out;
    // The loop variable must stay a reference, because its address is stored and has to point into
    // the caller's vector.
    for (const auto& event : events)
        if (!event.userId.empty()) out.listFor(event.userId).push_back(&event);
    return out;
}

// Compares the full occurrence time rather than the axis position, so events clamped to the same
// position still keep their real order. The id settles equal times.
void sortByOccurrenceTime(std::vector<const TavrinApiRoomEventData*>& events) {
    std::stable_sort(events.begin(), events.end(), [](const auto* a, const auto* b) {
        if (a->occurrenceTime != b->occurrenceTime) return a->occurrenceTime < b->occurrenceTime;
        return a->id < b->id;
    });
}

// Places samples on the axis from their offsets. Anchored at the end, the last sample lands on
// `end` and the others count back from it: end 10000 with offsets 0, 2000 and 5000 gives base 5000
// and points 5000, 7000 and 10000. Otherwise the offsets count from `start`. Points are not
// clamped to the band.
std::vector<RecordingNetworkStatisticsPoint> resolveStatistics(const TavrinRoomNetworkStatistics& samples,
                                                               RecordingPosition end, bool anchorAtEnd,
                                                               RecordingPosition start) {
    std::vector<RecordingNetworkStatisticsPoint> points;
    // samples.back() below needs at least one sample.
    if (samples.empty()) return points;
    const RecordingPosition base = anchorAtEnd ? end - milliseconds(samples.back().offsetMs) : start;
    points.reserve(samples.size());
    for (const auto& s : samples)
        points.push_back({base + milliseconds(s.offsetMs), s.rttMs, s.uplinkLossPercent, s.downlinkLossPercent});
    return points;
}

// A degraded stretch being built.
struct OpenNetworkBand {
    bool startUnknown = false;
    // Finished segments only; the current one lives in level and levelStart until the next change
    // or the close.
    std::vector<RecordingEventBandSegment> segments;
    TavrinRoomNetworkQuality level;
    RecordingPosition levelStart;

    void changeLevel(TavrinRoomNetworkQuality quality, RecordingPosition at) {
        // Once disconnected, the band stays on its down segment until it closes.
        if (quality == level || level == TavrinRoomNetworkQuality::down) return;
        // The old segment ends where the new one begins, so the segments of a band touch without
        // gaps.
        segments.push_back({levelStart, at, level});
        level = quality;
        levelStart = at;
    }

    // The finished band, or none when every segment has no length.
    std::optional<RecordingEventBand> closeAt(RecordingPosition end, bool ongoing, bool endedAtSessionEnd = false,
                                              const TavrinRoomNetworkStatistics& statistics = {}) const {
        std::vector<RecordingEventBandSegment> finished = segments;
        finished.push_back({levelStart, end, level});
        // Segments get no length when events share a position. They go before front and back are
        // read, so the band's limits come from segments that remain.
        std::erase_if(finished, [](const RecordingEventBandSegment& s) { return s.duration() <= milliseconds(0); });
        if (finished.empty()) return std::nullopt;
        RecordingEventBand band;
        band.kind = RecordingEventBandKind::network;
        band.start = finished.front().start;
        band.end = finished.back().end;
        band.startUnknown = startUnknown;
        band.ongoing = ongoing;
        band.endedAtSessionEnd = endedAtSessionEnd;
        // With an unknown start the samples can only be tied to the end, hence startUnknown as the
        // anchor choice.
        band.statistics = resolveStatistics(statistics, band.end, startUnknown, band.start);
        band.segments = std::move(finished);
        return band;
    }
};

// A band whose start no event showed: from `from` to `to` at one quality,
// its samples placed back from its end.
RecordingEventBand unknownStartBand(RecordingPosition from, RecordingPosition to, TavrinRoomNetworkQuality quality,
                                    bool endedAtSessionEnd, const TavrinRoomNetworkStatistics& statistics) {
    RecordingEventBand band;
    band.kind = RecordingEventBandKind::network;
    band.start = from;
    band.end = to;
    band.startUnknown = true;
    band.endedAtSessionEnd = endedAtSessionEnd;
    // One segment spans the whole band even when from equals to, which keeps the segments of a
    // network band non-empty.
    band.segments = {{from, to, quality}};
    band.statistics = resolveStatistics(statistics, to, true, from);
    return band;
}

// Walks one user's sorted events as a chain of from/to reports. With A good and B and C degraded
// (B not down), A to B at 2000, B to C at 5000 and C to A at 9000 give one band from 2000 to 9000,
// split at 5000.
void buildNetworkBands(const std::vector<const TavrinApiRoomEventData*>& events, std::int64_t origin,
                       RecordingPosition total, std::vector<RecordingEventBand>& out) {
    std::optional<OpenNetworkBand> open;
    // The quality the last report moved to. It is set whenever a band is open, so the next
    // report's from value can be checked against it.
    std::optional<TavrinRoomNetworkQuality> lastTarget;
    // Position of the last network report or summary; other events leave it alone. A band of
    // unknown start begins here, or at 0 without one.
    std::optional<RecordingPosition> previous;
    const auto emit = [&out](std::optional<RecordingEventBand> band) {
        if (band) out.push_back(std::move(*band));
    };

    for (const TavrinApiRoomEventData* event : events) {
        const RecordingPosition at = positionOf(*event, origin, total);
        if (event->type == TavrinRoomEventType::networkDegradedTillEnd) {
            const auto* summary =
                event->extra ? std::get_if<TavrinRoomNetworkDegradedTillEndExtra>(&*event->extra) : nullptr;
            // A named empty list gives the reference below something to bind to when there is no
            // summary.
            const TavrinRoomNetworkStatistics none;
            const TavrinRoomNetworkStatistics& statistics = summary ? summary->statistics() : none;
            // An open band is closed here even when the summary is absent; only its statistics are
            // then empty.
            if (open) {
                emit(open->closeAt(at, false, true, statistics));
            } else if (summary && isDegraded(summary->quality())) {
                out.push_back(unknownStartBand(previous.value_or(milliseconds(0)), at, summary->quality(), true,
                                               statistics));
            }
            // Later reports start a new chain, while previous is kept so that a band of unknown
            // start cannot reach back past this summary.
            open.reset();
            lastTarget.reset();
            previous = at;
            continue;
        }
        const auto* change = event->extra ? std::get_if<TavrinRoomNetworkQualityExtra>(&*event->extra) : nullptr;
        if (!change) continue;
        // The band stops at the last report, and this event is then handled as if none were open.
        // Example: B is reported at 2000, then C to good at 9000. The first band has no length and
        // vanishes, and an unknown-start band of quality C covers 2000 to 9000.
        if (open && change->from() != lastTarget) {
            // A report is missing between the last one and this one.
            emit(open->closeAt(previous.value_or(at), true));
            open.reset();
        }
        if (!isDegraded(change->to())) {
            if (open) {
                emit(open->closeAt(at, false, false, change->statistics()));
            } else if (isDegraded(change->from())) {
                out.push_back(unknownStartBand(previous.value_or(milliseconds(0)), at, change->from(), false,
                                               change->statistics()));
            }
            open.reset();
        } else if (!open) {
            // A degraded from value means the stretch began before this report, so the start is
            // flagged as unknown. The values are matched to the members by position.
            open = OpenNetworkBand{isDegraded(change->from()), {}, change->to(), at};
        } else {
            open->changeLevel(change->to(), at);
        }
        // Good reports are recorded too, so a later gap falls back to the latest evidence.
        lastTarget = change->to();
        previous = at;
    }
    if (open) emit(open->closeAt(total, true));
}

// Pairs each resume with the background event before it. A resume without one gives a band of
// unknown start from the last presence event: resumes at 4000 and 7000 alone give 0 to 4000 and
// 4000 to 7000.
void buildAppPresenceBands(const std::vector<const TavrinApiRoomEventData*>& events, std::int64_t origin,
                           RecordingPosition total, std::vector<RecordingEventBand>& out) {
    std::optional<RecordingPosition> background;
    std::optional<RecordingPosition> lastPresence;
    const auto band = [](RecordingPosition start, RecordingPosition end, bool startUnknown, bool ongoing) {
        RecordingEventBand b;
        b.kind = RecordingEventBandKind::appPresence;
        b.start = start;
        b.end = end;
        b.startUnknown = startUnknown;
        b.ongoing = ongoing;
        return b;
    };
    for (const TavrinApiRoomEventData* event : events) {
        const RecordingPosition at = positionOf(*event, origin, total);
        if (event->type == TavrinRoomEventType::appBackgrounded) {
            background = at;
            lastPresence = at;
        } else if (event->type == TavrinRoomEventType::appResumed) {
            if (background)
                out.push_back(band(*background, at, false, false));
            else
                out.push_back(band(lastPresence.value_or(milliseconds(0)), at, true, false));
            background.reset();
            lastPresence = at;
        }
    }
    // Still in the background after the last event, so the band runs to the axis end.
    if (background) out.push_back(band(*background, total, false, true));
}

}  // namespace

std::vector<RecordingEventBandSegment> RecordingEventBand::disconnectedSegments() const {
    // Bands built here hold at most one such segment, because changeLevel does not leave down once
    // it is reached.
    std::vector<RecordingEventBandSegment> out;
    for (const auto& s : segments)
        if (s.quality == TavrinRoomNetworkQuality::down) out.push_back(s);
    return out;
}

RecordingKeyedLists<std::string, RecordingEventBand> buildRecordingEventBands(
    const std::vector<TavrinApiRoomEventData>& events, std::int64_t origin, RecordingPosition total) {
    RecordingKeyedLists<std::string, RecordingEventBand> out;
    const auto grouped = eventsByUser(events);
    for (const auto& [userId, userEvents] : grouped.entries()) {
        std::vector<const TavrinApiRoomEventData*> sorted = userEvents;
        sortByOccurrenceTime(sorted);
        std::vector<RecordingEventBand> bands;
        buildNetworkBands(sorted, origin, total, bands);
        buildAppPresenceBands(sorted, origin, total, bands);
        // listFor would add the user as a key, so users without bands must be skipped before it.
        if (bands.empty()) continue;
        std::stable_sort(bands.begin(), bands.end(), [](const RecordingEventBand& a, const RecordingEventBand& b) {
            if (a.start != b.start) return a.start < b.start;
            // Relies on the enum order, in which appPresence comes before network.
            return a.kind < b.kind;
        });
        out.listFor(userId) = std::move(bands);
    }
    return out;
}

RecordingKeyedLists<std::string, RecordingConfigMarker> buildRecordingConfigMarkers(
    const std::vector<TavrinApiRoomEventData>& events, std::int64_t origin, RecordingPosition total) {
    RecordingKeyedLists<std::string, RecordingConfigMarker> out;
    for (const auto& event : events) {
        if (event.userId.empty() || !event.extra) continue;
        const auto* change = std::get_if<TavrinRoomConfigChangedExtra>(&*event.extra);
        if (!change) continue;
        out.listFor(event.userId).push_back({positionOf(event, origin, total), change->key(), change->from(), change->to()});
    }
    // keys() returns a copy and each key already exists, so listFor adds nothing while the loop
    // runs.
    for (const std::string& userId : out.keys()) {
        std::vector<RecordingConfigMarker>& markers = out.listFor(userId);
        // Stable, so markers at the same position keep their input order.
        std::stable_sort(markers.begin(), markers.end(),
                         [](const RecordingConfigMarker& a, const RecordingConfigMarker& b) { return a.time < b.time; });
    }
    return out;
}

}  // namespace app
