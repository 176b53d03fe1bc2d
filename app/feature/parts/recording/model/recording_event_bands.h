#pragma once
// What the timeline shows under each participant's track, built from the
// room events of a recorded session: network bands (stretches of degraded
// network split into quality segments, with the statistics samples placed on
// the session axis), app-presence bands (stretches in which the user's app
// was in the background) and configuration markers.
//
// Positions are durations from the axis origin. Events before the origin
// count at 0, events after the axis end at the axis end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature/apis/tavrin_room_event.h"
#include "feature/parts/recording/model/recording_keyed_lists.h"
#include "feature/parts/recording/model/recording_position.h"

namespace app {

enum class RecordingEventBandKind : std::uint8_t { appPresence, network };

struct RecordingEventBandSegment {
    RecordingPosition start{0};
    RecordingPosition end{0};
    TavrinRoomNetworkQuality quality = TavrinRoomNetworkQuality::poor;

    RecordingPosition duration() const { return end - start; }
    bool operator==(const RecordingEventBandSegment&) const = default;
};

struct RecordingNetworkStatisticsPoint {
    RecordingPosition time{0};
    std::optional<std::int64_t> rttMs;
    std::optional<std::int64_t> uplinkLossPercent;
    std::optional<std::int64_t> downlinkLossPercent;

    bool operator==(const RecordingNetworkStatisticsPoint&) const = default;
};

struct RecordingEventBand {
    RecordingEventBandKind kind = RecordingEventBandKind::network;
    RecordingPosition start{0};
    RecordingPosition end{0};
    // No event showed when the stretch began: start is only the earliest
    // position the events allow.
    bool startUnknown = false;
    // No event closed the stretch: end is only where the evidence stops.
    bool ongoing = false;
    // Closed by the degraded-till-end summary sent when the user left.
    bool endedAtSessionEnd = false;
    // In time order; never empty for a network band, empty for app presence.
    std::vector<RecordingEventBandSegment> segments;
    // Empty for app presence.
    std::vector<RecordingNetworkStatisticsPoint> statistics;

    RecordingPosition duration() const { return end - start; }
    // The segments whose quality is down, in order.
    std::vector<RecordingEventBandSegment> disconnectedSegments() const;
    bool operator==(const RecordingEventBand&) const = default;
};

struct RecordingConfigMarker {
    RecordingPosition time{0};
    TavrinRoomEventConfigKey key = TavrinRoomEventConfigKey::virtualBackground;
    std::string from;  // the reported value texts, unchanged
    std::string to;

    bool operator==(const RecordingConfigMarker&) const = default;
};

// User id → that user's bands, sorted by start (an app-presence band before a
// network band of the same start). Only users with a band are keys, in the
// order of each user's first event in `events`; events without a user are
// ignored. origin: ms since the epoch; total: the axis length.
RecordingKeyedLists<std::string, RecordingEventBand> buildRecordingEventBands(
    const std::vector<TavrinApiRoomEventData>& events, std::int64_t origin, RecordingPosition total);

// User id → that user's markers by time: one per event with a user and a
// configuration-change extra (whatever its type). Users in the order of their
// first such event.
RecordingKeyedLists<std::string, RecordingConfigMarker> buildRecordingConfigMarkers(
    const std::vector<TavrinApiRoomEventData>& events, std::int64_t origin, RecordingPosition total);

}  // namespace app
