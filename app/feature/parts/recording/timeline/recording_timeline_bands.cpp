/*
 * Works out where the timeline's bands and config markers lie in pixels, and what their tooltips
 * and the legend say. It consists of free functions that keep no state between calls.
 * recordingBandDisplayedEnd() settles where a band stops, recordingTimelineFraction() turns
 * positions into shares of the axis, and recordingBandElements() combines both into boxes. The end
 * stored in such a box is what recordingNetworkBandLayout() and buildRecordingEventBandTooltip()
 * expect as displayedEnd, so that picture and text agree. Tooltips are built as coloured lines
 * first and become HTML in richText() or bodyRichText().
 */
#include "feature/parts/recording/timeline/recording_timeline_bands.h"

#include <QColor>
#include <QVariantMap>

#include <algorithm>
#include <array>

#include "feature/parts/recording/timeline/recording_config_changes.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace app {

namespace {

// Colours are written as 0xAARRGGBB, alpha first.
constexpr QRgb kSummaryColor = 0xFFCBD5E1;
constexpr QRgb kSegmentColor = 0xFF94A3B8;
constexpr QRgb kMoreColor = 0xFF64748B;
// Caps the segments or changes a tooltip lists; addMoreLine() sums up the rest.
constexpr std::size_t kListedLines = 5;

// HexRgb leaves out the alpha, so a translucent colour would come out opaque in the tooltip's
// HTML.
QString colorName(QRgb color) { return QColor::fromRgba(color).name(QColor::HexRgb); }

// Takes the full count, not the remainder: with 8 entries 5 are listed and this line says 3. The
// test also keeps the unsigned subtraction from wrapping.
void addMoreLine(RecordingTimelineTooltip& tip, std::size_t count, const Translations& texts) {
    if (count > kListedLines)
        tip.lines.push_back({texts.recording.timeline.moreChanges({.count = std::int64_t(count - kListedLines)}), kMoreColor});
}

}  // namespace

double recordingTimelineFraction(RecordingPosition position, RecordingPosition axisLength) {
    // An axis shorter than 1 ms would mean dividing by zero or a negative length.
    if (axisLength.count() < 1) return 0;
    // Position 30 s on a 120 s axis gives 0.25; positions off either end of the axis stick to that
    // end.
    return std::clamp(double(position.count()) / double(axisLength.count()), 0.0, 1.0);
}

// Only a band still open is cut back: with media ending at 60 s, an ongoing band ending at 70 s is
// shown to 60 s, while a finished one keeps 70 s.
RecordingPosition recordingBandDisplayedEnd(const RecordingEventBand& band, RecordingPosition lastMediaEnd) {
    return band.ongoing && band.end > lastMediaEnd ? lastMediaEnd : band.end;
}

std::vector<RecordingBandElement> recordingBandElements(const std::vector<RecordingEventBand>& bands,
                                                        RecordingPosition axisLength, RecordingPosition lastMediaEnd,
                                                        double trackWidth, bool hasNetworkDetails) {
    std::vector<RecordingBandElement> out;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const RecordingEventBand& band = bands[i];
        const RecordingPosition end = recordingBandDisplayedEnd(band, lastMediaEnd);
        const double left = recordingTimelineFraction(band.start, axisLength) * trackWidth;
        const double right = recordingTimelineFraction(end, axisLength) * trackWidth;
        // Drops bands with nothing to draw, such as one lying wholly past the axis, whose two
        // edges are both clamped to the track's end.
        if (right - left <= 0) continue;
        // The index i refers to the input list and must be stored, since skipped bands make places
        // in out differ from it. Details are offered just when samples exist, because the dialog
        // opens for no band without them.
        out.push_back({i, end, left, right - left, hasNetworkDetails && !band.statistics.empty()});
    }
    return out;
}

RecordingNetworkBandLayout recordingNetworkBandLayout(const RecordingEventBand& band, RecordingPosition displayedEnd,
                                                      double width) {
    RecordingNetworkBandLayout out;
    const std::int64_t span = (displayedEnd - band.start).count();
    // Keeps the division in factor from a zero or negative span; the layout is then empty.
    if (span <= 0) return out;
    const auto factor = [&](RecordingPosition t) {
        // Shares are relative to the displayed span, and the clamp cuts segments that run past it.
        // For a band shown from 10 s to 30 s at width 200, a segment from 20 s to 40 s gets left
        // 100 and width 100.
        return std::clamp(double((t - band.start).count()) / double(span), 0.0, 1.0);
    };
    const auto box = [&](const RecordingEventBandSegment& s) {
        const double left = factor(s.start) * width;
        return RecordingBandBox{left, factor(s.end) * width - left, s.quality};
    };
    for (const RecordingEventBandSegment& s : band.disconnectedSegments()) out.overlays.push_back(box(s));
    for (const RecordingEventBandSegment& s : band.segments) out.segments.push_back(box(s));
    return out;
}

// The first number of a pair runs along the band from 0 to 1, and the second drops to 0 at an end
// that is open. With both ends open the two ramps meet at 0.5; with neither the list is empty.
std::vector<std::pair<double, double>> recordingEventBandFadeStops(bool startUnknown, bool ongoing) {
    if (startUnknown && ongoing) return {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}};
    if (startUnknown) return {{0.0, 0.0}, {0.45, 1.0}};
    if (ongoing) return {{0.55, 1.0}, {1.0, 0.0}};
    return {};
}

// Markers must come in time order, as each is compared with the latest cluster alone.
std::vector<RecordingConfigMarkerCluster> clusterRecordingConfigMarkers(const std::vector<RecordingConfigMarker>& markers,
                                                                        RecordingPosition axisLength,
                                                                        double trackWidth) {
    std::vector<RecordingConfigMarkerCluster> out;
    for (const RecordingConfigMarker& marker : markers) {
        const double x = recordingTimelineFraction(marker.time, axisLength) * trackWidth;
        // Distance is measured from the cluster's first marker, not its last, so a dense chain
        // cannot grow one cluster without limit. With hit width W, markers at 0, 0.6 W and 1.2 W
        // give two clusters: the third is 1.2 W from the anchor.
        if (out.empty() || x - out.back().anchorX >= kRecordingMarkerHitWidth)
            out.push_back({{}, x});
        out.back().markers.push_back(marker);
    }
    return out;
}

double recordingMarkerHitLeft(const RecordingConfigMarkerCluster& cluster, double trackWidth) {
    // Centres the hit area on the anchor but keeps it inside the track. The max() holds the upper
    // bound at 0 or more when the track is narrower than the hit area, since std::clamp is
    // undefined with crossed bounds.
    return std::clamp(cluster.anchorX - kRecordingMarkerHitWidth / 2, 0.0,
                      std::max(0.0, trackWidth - kRecordingMarkerHitWidth));
}

QRgb recordingNetworkQualityColor(TavrinRoomNetworkQuality quality) {
    switch (quality) {
    case TavrinRoomNetworkQuality::poor: return 0xC7FACC15;
    case TavrinRoomNetworkQuality::bad: return 0xC7EA580C;
    case TavrinRoomNetworkQuality::veryBad: return 0xCCEF4444;
    case TavrinRoomNetworkQuality::down: return 0xDB991B1B;
    case TavrinRoomNetworkQuality::excellent:
    case TavrinRoomNetworkQuality::good: break;
    }
    // Fully transparent: good and excellent stretches have no colour of their own.
    return 0;
}

QString recordingNetworkQualityLabel(TavrinRoomNetworkQuality quality, const Translations& texts) {
    const auto& q = texts.trtc.networkQuality;
    switch (quality) {
    case TavrinRoomNetworkQuality::excellent: return q.excellent();
    case TavrinRoomNetworkQuality::good: return q.good();
    case TavrinRoomNetworkQuality::poor: return q.poor();
    case TavrinRoomNetworkQuality::bad: return q.bad();
    case TavrinRoomNetworkQuality::veryBad: return q.veryBad();
    case TavrinRoomNetworkQuality::down: return q.down();
    }
    return q.unknown();
}

QString RecordingTimelineTooltip::bodyRichText() const {
    QString out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += QStringLiteral("<br/>");
        // The text is escaped because it lands in HTML. Both values go into one arg() call, which
        // fills the places in a single pass, so a "%1" within the text stays as it is.
        out += QStringLiteral("<span style=\"color:%1\">%2</span>")
                   .arg(colorName(lines[i].color), lines[i].text.toHtmlEscaped());
    }
    return out;
}

QString RecordingTimelineTooltip::richText() const {
    QString out = QStringLiteral("<b>%1</b>").arg(headline.toHtmlEscaped());
    if (!lines.empty()) out += QStringLiteral("<br/>") + bodyRichText();
    return out;
}

RecordingTimelineTooltip buildRecordingEventBandTooltip(const RecordingEventBand& band, RecordingPosition displayedEnd,
                                                        bool details, std::int64_t startTime,
                                                        const Translations& texts) {
    const auto& t = texts.recording.timeline;
    RecordingTimelineTooltip tip;
    tip.details = details;
    const QString start = formatRecordingClockHms(startTime + band.start.count());
    const QString end = formatRecordingClockHms(startTime + displayedEnd.count());
    // Measured to band.end rather than displayedEnd. The texts that use it belong to bands that
    // are not ongoing, for which recordingBandDisplayedEnd() returns band.end anyway.
    const QString duration = formatRecordingDurationText(band.end - band.start, texts);

    if (band.kind == RecordingEventBandKind::appPresence) {
        const auto& a = t.appPresence;
        if (band.ongoing) {
            tip.headline = a.switchedOut();
            tip.lines.push_back({a.detailSwitchedOut({.start = start}), kSummaryColor});
        } else if (band.startUnknown) {
            tip.headline = a.switchedBack();
            tip.lines.push_back({a.detailSwitchedBack({.end = end}), kSummaryColor});
        } else {
            tip.headline = a.switchedOutAndBack();
            tip.lines.push_back({a.detailLeftApp({.duration = duration, .start = start, .end = end}), kSummaryColor});
        }
        return tip;
    }

    // One disconnected segment is enough to name the whole band disconnected, as in poor, down,
    // poor.
    const bool down = std::any_of(band.segments.begin(), band.segments.end(), [](const RecordingEventBandSegment& s) {
        return s.quality == TavrinRoomNetworkQuality::down;
    });
    const QString state = down ? t.networkState.disconnected() : t.networkState.degraded();
    // Tested before ongoing, so a band with both flags gets the until-end headline.
    if (band.endedAtSessionEnd)
        tip.headline = t.networkHeadlineWithEnd({.state = state, .endState = t.networkEndState.untilEnd()});
    else if (band.ongoing)
        tip.headline = t.networkHeadlineWithEnd({.state = state, .endState = t.networkEndState.ongoing()});
    else
        tip.headline = t.networkHeadline({.state = state});

    const auto& s = t.networkSummary;
    QString summary;
    // Chosen by whether the start is known and whether the band is ongoing, then by whether it
    // ended with the session. With an unknown start, the texts get neither a start nor a duration.
    if (!band.startUnknown && band.ongoing)
        summary = s.fromStartUntilEnd({.start = start, .state = state});
    else if (!band.startUnknown)
        summary = band.endedAtSessionEnd ? s.durationUntilEnd({.duration = duration, .start = start})
                                     : s.duration({.duration = duration, .start = start, .end = end});
    else if (band.ongoing)
        summary = s.unknownStartOngoing({.state = state});
    else
        summary = band.endedAtSessionEnd ? s.unknownStartUntilEnd({.state = state})
                                     : s.unknownStartRecovered({.state = state, .end = end});
    tip.lines.push_back({summary, kSummaryColor});

    for (std::size_t i = 0; i < band.segments.size() && i < kListedLines; ++i) {
        const RecordingEventBandSegment& seg = band.segments[i];
        tip.lines.push_back({t.segmentSummary({.quality = recordingNetworkQualityLabel(seg.quality, texts),
                                               .start = formatRecordingClockHms(startTime + seg.start.count()),
                                               .end = formatRecordingClockHms(startTime + seg.end.count()),
                                               .duration = formatRecordingDurationText(seg.duration(), texts)}),
                             kSegmentColor});
    }
    addMoreLine(tip, band.segments.size(), texts);
    return tip;
}

RecordingTimelineTooltip buildRecordingConfigMarkerTooltip(const std::vector<RecordingConfigMarker>& cluster,
                                                           bool details, std::int64_t startTime,
                                                           const Translations& texts) {
    RecordingTimelineTooltip tip;
    tip.details = details;
    tip.headline = texts.recording.configChanges.title();
    for (std::size_t i = 0; i < cluster.size() && i < kListedLines; ++i) {
        const RecordingConfigMarker& m = cluster[i];
        // Reads as key, old value → new value · clock time. Marker times count from the session
        // start, so startTime is added to get an instant.
        tip.lines.push_back({formatRecordingConfigKeyLabel(m.key, texts) + QStringLiteral(" ") +
                                 formatRecordingConfigValueLabel(m.key, m.from, texts) + QStringLiteral(" → ") +
                                 formatRecordingConfigValueLabel(m.key, m.to, texts) + QStringLiteral(" · ") +
                                 formatRecordingClockHms(startTime + m.time.count()),
                             kSummaryColor});
    }
    addMoreLine(tip, cluster.size(), texts);
    return tip;
}

std::vector<RecordingTimelineLegendEntry> recordingTimelineLegendEntries(
    const std::set<TavrinRoomNetworkQuality::Value>& drawnQualities, bool background, bool config) {
    using Kind = RecordingTimelineLegendEntry::Kind;
    // Fixes the legend's order from mild to severe, whatever order the set uses. Excellent and
    // good are left out, matching their lack of a colour.
    constexpr std::array<TavrinRoomNetworkQuality::Value, 4> kOrder = {
        TavrinRoomNetworkQuality::poor, TavrinRoomNetworkQuality::bad, TavrinRoomNetworkQuality::veryBad,
        TavrinRoomNetworkQuality::down};
    std::vector<RecordingTimelineLegendEntry> out;
    for (TavrinRoomNetworkQuality q : kOrder)
        if (drawnQualities.contains(q))
            out.push_back({Kind::quality, q});
    // The quality here merely fills the field; recordingTimelineLegendModel() ignores it for kinds
    // other than quality.
    if (background) out.push_back({Kind::background, TavrinRoomNetworkQuality::poor});
    if (config) out.push_back({Kind::config, TavrinRoomNetworkQuality::poor});
    return out;
}

QVariantList recordingTimelineLegendModel(const std::set<TavrinRoomNetworkQuality::Value>& drawnQualities,
                                          bool background, bool config) {
    using Kind = RecordingTimelineLegendEntry::Kind;
    QVariantList out;
    for (const RecordingTimelineLegendEntry& e : recordingTimelineLegendEntries(drawnQualities, background, config)) {
        QVariantMap m;
        if (e.kind == Kind::quality) {
            m[QStringLiteral("kind")] = QStringLiteral("quality");
            // The name is passed with its length, so it need not end in a zero byte.
            m[QStringLiteral("quality")] = QString::fromUtf8(e.quality.name().data(), qsizetype(e.quality.name().size()));
            m[QStringLiteral("color")] = QColor::fromRgba(recordingNetworkQualityColor(e.quality));
        } else {
            // These entries carry a kind and nothing else, so a reader of the model must check
            // kind before using quality or color.
            m[QStringLiteral("kind")] = e.kind == Kind::background ? QStringLiteral("background") : QStringLiteral("config");
        }
        out.push_back(m);
    }
    return out;
}

}  // namespace app
