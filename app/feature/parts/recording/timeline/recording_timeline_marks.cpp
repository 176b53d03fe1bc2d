/*
 * Holds one timeline row and the track width, and turns them into two lists of maps for the view,
 * one for bands and one for marker clusters. A new row or a changed width runs rebuild(), which
 * refills the element vectors and both lists in the same order. The view's indexes therefore pick
 * the matching element when it asks for a tooltip, taps or opens details. An index out of range
 * gives an empty map or does nothing.
 */
#include "feature/parts/recording/timeline/recording_timeline_marks.h"

#include <QColor>

#include <cmath>

namespace app {

namespace {

// For overlays and segments x counts from the band's left edge, not the track's.
QVariantMap box(double x, double width) {
    return {{QStringLiteral("x"), x}, {QStringLiteral("width"), width}};
}

QVariantMap tooltipMap(const RecordingTimelineTooltip& tip) {
    return {{QStringLiteral("headline"), tip.headline},
            {QStringLiteral("body"), tip.bodyRichText()},
            {QStringLiteral("details"), tip.details}};
}

}  // namespace

// The texts are fetched anew for each tooltip, so a change of language shows in the next one
// without a rebuild. The function must not be empty, since calling an empty std::function throws.
RecordingTimelineMarks::RecordingTimelineMarks(std::function<const Translations&()> texts, QObject* parent)
    : QObject(parent), texts_(std::move(texts)) {}

void RecordingTimelineMarks::setRow(RecordingTimelineMarksRow row) {
    row_ = std::move(row);
    rebuild();
}

void RecordingTimelineMarks::setTrackWidth(qreal width) {
    // NaN never equals itself, so storing it would defeat the check below and rebuild on each
    // call.
    if (!std::isfinite(width)) width = 0;
    if (width == trackWidth_) return;
    trackWidth_ = width;
    rebuild();
}

// True from six markers on, and only with a callback set; openClusterDetails relies on the second
// part before it calls.
bool RecordingTimelineMarks::clusterHasDetails(const RecordingConfigMarkerCluster& cluster) const {
    return row_.configDetails && cluster.markers.size() >= kRecordingMarkerDetailsFrom;
}

void RecordingTimelineMarks::rebuild() {
    bandElements_ = recordingBandElements(row_.bands, row_.axisLength, row_.lastMediaEnd, trackWidth_,
                                          bool(row_.networkDetails));
    // Without a width the markers have no distinct places to be grouped by, so there are no
    // clusters.
    clusters_ = trackWidth_ > 0 ? clusterRecordingConfigMarkers(row_.markers, row_.axisLength, trackWidth_)
                                : std::vector<RecordingConfigMarkerCluster>{};

    bandsModel_.clear();
    for (const RecordingBandElement& e : bandElements_) {
        // Bands without a positive width have no element, so an element's index can differ from
        // its band's: if band 0 is left out, element 0 refers to band 1.
        const RecordingEventBand& band = row_.bands[e.band];
        QVariantList stops;
        for (const auto& [position, opacity] : recordingEventBandFadeStops(band.startUnknown, band.ongoing))
            stops.push_back(QVariantList{position, opacity});
        QVariantList overlays;
        QVariantList segments;
        if (band.kind == RecordingEventBandKind::network) {
            const RecordingNetworkBandLayout layout = recordingNetworkBandLayout(band, e.displayedEnd, e.width);
            for (const RecordingBandBox& b : layout.overlays) overlays.push_back(box(b.left, b.width));
            for (const RecordingBandBox& b : layout.segments) {
                QVariantMap m = box(b.left, b.width);
                // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb
                // ignores; the transparent qualities depend on it.
                m[QStringLiteral("color")] = QColor::fromRgba(recordingNetworkQualityColor(b.quality));
                segments.push_back(m);
            }
        }
        bandsModel_.push_back(QVariantMap{
            {QStringLiteral("x"), e.left},
            {QStringLiteral("width"), e.width},
            {QStringLiteral("kind"), band.kind == RecordingEventBandKind::network ? QStringLiteral("network")
                                                                                 : QStringLiteral("appPresence")},
            {QStringLiteral("fadeStops"), stops},
            {QStringLiteral("seekable"), bool(row_.seek)},
            {QStringLiteral("details"), e.details},
            {QStringLiteral("overlays"), overlays},
            {QStringLiteral("segments"), segments},
        });
    }

    clustersModel_.clear();
    for (const RecordingConfigMarkerCluster& c : clusters_) {
        clustersModel_.push_back(QVariantMap{
            {QStringLiteral("x"), recordingMarkerHitLeft(c, trackWidth_)},
            {QStringLiteral("width"), kRecordingMarkerHitWidth},
            {QStringLiteral("count"), int(c.markers.size())},
            {QStringLiteral("seekable"), bool(row_.seek)},
            {QStringLiteral("details"), clusterHasDetails(c)},
        });
    }
    // Emitted last, so a handler that reads the lists or asks for a tooltip finds vectors and
    // lists in step.
    Q_EMIT elementsChanged();
}

QVariantMap RecordingTimelineMarks::bandTooltip(int index) const {
    if (index < 0 || std::size_t(index) >= bandElements_.size()) return {};
    const RecordingBandElement& e = bandElements_[std::size_t(index)];
    return tooltipMap(
        buildRecordingEventBandTooltip(row_.bands[e.band], e.displayedEnd, e.details, row_.startTime, texts_()));
}

QVariantMap RecordingTimelineMarks::clusterTooltip(int index) const {
    if (index < 0 || std::size_t(index) >= clusters_.size()) return {};
    const RecordingConfigMarkerCluster& c = clusters_[std::size_t(index)];
    return tooltipMap(buildRecordingConfigMarkerTooltip(c.markers, clusterHasDetails(c), row_.startTime, texts_()));
}

void RecordingTimelineMarks::tapBand(int index) const {
    if (index < 0 || std::size_t(index) >= bandElements_.size() || !row_.seek) return;
    // Copies: the callback may give this object a new row.
    const auto seek = row_.seek;
    seek(row_.bands[bandElements_[std::size_t(index)].band].start);
}

void RecordingTimelineMarks::tapCluster(int index) const {
    if (index < 0 || std::size_t(index) >= clusters_.size() || !row_.seek) return;
    const auto seek = row_.seek;
    // Seeks to the first marker, wherever in the cluster the tap landed; front() relies on a
    // cluster never being empty.
    seek(clusters_[std::size_t(index)].markers.front().time);
}

void RecordingTimelineMarks::openBandDetails(int index) const {
    if (index < 0 || std::size_t(index) >= bandElements_.size()) return;
    const RecordingBandElement& e = bandElements_[std::size_t(index)];
    // The flag is set only when the row has a networkDetails callback, so the call below needs no
    // check of its own.
    if (!e.details) return;
    const auto open = row_.networkDetails;
    // The callback may set a new row, which replaces the vectors that e and its band live in;
    // hence the copies, and e must not be used after the call.
    const RecordingEventBand band = row_.bands[e.band];
    const RecordingPosition end = e.displayedEnd;
    open(band, end);
}

void RecordingTimelineMarks::openClusterDetails(int index) const {
    if (index < 0 || std::size_t(index) >= clusters_.size()) return;
    const RecordingConfigMarkerCluster& c = clusters_[std::size_t(index)];
    if (!clusterHasDetails(c)) return;
    const auto open = row_.configDetails;
    // Copied for the same reason: a rebuild during the callback would leave c dangling.
    const std::vector<RecordingConfigMarker> markers = c.markers;
    open(markers);
}

}  // namespace app
