#pragma once
// What a timeline row draws over its media: its event bands (network quality
// strips, app-presence bars) and its configuration markers grouped into
// clusters, where each goes in the row's track, which of them offers a
// details button, and the texts of their tooltips. Pure functions over the
// timeline model; the QML layer only draws what they return.
//
// Positions are durations from the axis origin; x values are pixels from the
// track's left edge for a track `trackWidth` wide.
#include <QRgb>
#include <QString>
#include <QVariantList>

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/i18n/translations_tree.h"
#include "feature/apis/tavrin_room_event.h"
#include "feature/parts/recording/model/recording_event_bands.h"

namespace app {

// position ÷ axisLength clamped to 0…1; 0 on an axis shorter than 1 ms.
double recordingTimelineFraction(RecordingPosition position, RecordingPosition axisLength);

// Where the band is drawn to: its end, except that an ongoing band running
// past the row's last media end stops there.
RecordingPosition recordingBandDisplayedEnd(const RecordingEventBand& band, RecordingPosition lastMediaEnd);

struct RecordingBandElement {
    std::size_t band = 0;  // index into the row's bands
    RecordingPosition displayedEnd{0};
    double left = 0;
    double width = 0;  // always > 0
    bool details = false;
};

// One element per band that has a positive width, in the bands' order (later
// ones are drawn above). `details`: the row offers network details and the
// band has statistics samples.
std::vector<RecordingBandElement> recordingBandElements(const std::vector<RecordingEventBand>& bands,
                                                        RecordingPosition axisLength, RecordingPosition lastMediaEnd,
                                                        double trackWidth, bool hasNetworkDetails);

struct RecordingBandBox {
    double left = 0;
    double width = 0;
    TavrinRoomNetworkQuality quality = TavrinRoomNetworkQuality::poor;
    bool operator==(const RecordingBandBox&) const = default;
};

// A network band laid out in its own width: the disconnected overlays and
// the quality boxes of its strip, placed by clamp((t − start) ÷ span, 0, 1)
// with span = displayedEnd − start; both empty when the span is 0 or less.
struct RecordingNetworkBandLayout {
    std::vector<RecordingBandBox> overlays;
    std::vector<RecordingBandBox> segments;
};
RecordingNetworkBandLayout recordingNetworkBandLayout(const RecordingEventBand& band, RecordingPosition displayedEnd,
                                                      double width);

// The opacity stops (position 0…1, opacity) across a band that fades where
// its start is unknown or its end is open; empty when it does not fade.
std::vector<std::pair<double, double>> recordingEventBandFadeStops(bool startUnknown, bool ongoing);

struct RecordingConfigMarkerCluster {
    std::vector<RecordingConfigMarker> markers;  // never empty
    double anchorX = 0;                          // x of the first marker
};

// Markers in order: a marker less than 13 px right of the current cluster's
// anchor (or left of it) joins that cluster, any other opens a new one.
std::vector<RecordingConfigMarkerCluster> clusterRecordingConfigMarkers(const std::vector<RecordingConfigMarker>& markers,
                                                                        RecordingPosition axisLength,
                                                                        double trackWidth);

inline constexpr double kRecordingMarkerHitWidth = 13;
inline constexpr std::size_t kRecordingMarkerDetailsFrom = 6;

// The left edge of a cluster's 13 px hit area: anchor − 6.5 clamped to
// 0…max(0, trackWidth − 13).
double recordingMarkerHitLeft(const RecordingConfigMarkerCluster& cluster, double trackWidth);

// Quality colours (ARGB); 0 (transparent) for excellent and good.
QRgb recordingNetworkQualityColor(TavrinRoomNetworkQuality quality);
QString recordingNetworkQualityLabel(TavrinRoomNetworkQuality quality, const Translations& texts);

// A tooltip's texts: a bold headline (the details button follows it when
// `details`) and the lines under it, each with its colour.
struct RecordingTimelineTooltipLine {
    QString text;
    QRgb color = 0;
    bool operator==(const RecordingTimelineTooltipLine&) const = default;
};
struct RecordingTimelineTooltip {
    QString headline;
    std::vector<RecordingTimelineTooltipLine> lines;
    bool details = false;

    // The lines as rich text, one per line, escaped.
    QString bodyRichText() const;
    // Headline (bold) and lines as one rich text.
    QString richText() const;
};

// `startTime`: the axis origin in epoch ms, for the clock texts.
RecordingTimelineTooltip buildRecordingEventBandTooltip(const RecordingEventBand& band, RecordingPosition displayedEnd,
                                                        bool details, std::int64_t startTime,
                                                        const Translations& texts);
RecordingTimelineTooltip buildRecordingConfigMarkerTooltip(const std::vector<RecordingConfigMarker>& cluster,
                                                           bool details, std::int64_t startTime,
                                                           const Translations& texts);

// The legend's items: the drawn qualities among poor, bad, veryBad and down
// in that order, then the app-presence item, then the configuration item.
struct RecordingTimelineLegendEntry {
    enum class Kind : std::uint8_t { quality, background, config };
    Kind kind = Kind::quality;
    TavrinRoomNetworkQuality quality = TavrinRoomNetworkQuality::poor;
    bool operator==(const RecordingTimelineLegendEntry&) const = default;
};
std::vector<RecordingTimelineLegendEntry> recordingTimelineLegendEntries(
    const std::set<TavrinRoomNetworkQuality::Value>& drawnQualities, bool background, bool config);
// The same as TimelineLegend's `entries`: maps {kind: "quality" | "background"
// | "config", quality: name, color}.
QVariantList recordingTimelineLegendModel(const std::set<TavrinRoomNetworkQuality::Value>& drawnQualities,
                                          bool background, bool config);

}  // namespace app
