#pragma once
// The bands and configuration markers of one timeline row, positioned for the
// row's track width, for the QML layer that draws them
// (RecordingTimelineMarksLayer.qml). The panel builds one per row, gives it
// the row with setRow() and the row's callbacks; the layer sets the track
// width and calls back on taps and on the tooltips' details buttons.
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/model/recording_event_bands.h"
#include "feature/parts/recording/timeline/recording_timeline_bands.h"

namespace app {

struct RecordingTimelineMarksRow {
    std::vector<RecordingEventBand> bands;       // drawn in this order
    std::vector<RecordingConfigMarker> markers;  // in time order
    std::int64_t startTime = 0;                  // the axis origin, epoch ms
    RecordingPosition axisLength{0};
    // The end of the row's last media; the axis length on a row without media.
    RecordingPosition lastMediaEnd{0};
    // The row's callbacks; an empty one is absent (no tap action, no details).
    std::function<void(RecordingPosition)> seek;
    std::function<void(const RecordingEventBand&, RecordingPosition displayedEnd)> networkDetails;
    std::function<void(const std::vector<RecordingConfigMarker>&)> configDetails;
};

class RecordingTimelineMarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the timeline panel for each row")
    Q_PROPERTY(qreal trackWidth READ trackWidth WRITE setTrackWidth NOTIFY elementsChanged)
    // {x, width, kind: "network" | "appPresence", fadeStops: [[position, opacity]...],
    //  seekable, details, overlays: [{x, width}], segments: [{x, width, color}]}
    Q_PROPERTY(QVariantList bands READ bands NOTIFY elementsChanged)
    // {x (the hit area's left edge), width, count, seekable, details}
    Q_PROPERTY(QVariantList clusters READ clusters NOTIFY elementsChanged)

public:
    explicit RecordingTimelineMarks(std::function<const Translations&()> texts, QObject* parent = nullptr);

    void setRow(RecordingTimelineMarksRow row);
    const RecordingTimelineMarksRow& row() const { return row_; }

    qreal trackWidth() const { return trackWidth_; }
    void setTrackWidth(qreal width);

    QVariantList bands() const { return bandsModel_; }
    QVariantList clusters() const { return clustersModel_; }
    const std::vector<RecordingBandElement>& bandElements() const { return bandElements_; }
    const std::vector<RecordingConfigMarkerCluster>& markerClusters() const { return clusters_; }

    // The tooltip of a drawn band or cluster in the current language:
    // {headline, body (rich text), details}; empty for an index out of range.
    Q_INVOKABLE QVariantMap bandTooltip(int index) const;
    Q_INVOKABLE QVariantMap clusterTooltip(int index) const;
    // Seeks to the band's start or to the cluster's first marker.
    Q_INVOKABLE void tapBand(int index) const;
    Q_INVOKABLE void tapCluster(int index) const;
    // The details actions: the band with its displayed end, the cluster's markers.
    Q_INVOKABLE void openBandDetails(int index) const;
    Q_INVOKABLE void openClusterDetails(int index) const;

Q_SIGNALS:
    void elementsChanged();

private:
    void rebuild();
    bool clusterHasDetails(const RecordingConfigMarkerCluster& cluster) const;

    std::function<const Translations&()> texts_;
    RecordingTimelineMarksRow row_;
    qreal trackWidth_ = 0;
    std::vector<RecordingBandElement> bandElements_;
    std::vector<RecordingConfigMarkerCluster> clusters_;
    QVariantList bandsModel_;
    QVariantList clustersModel_;
};

}  // namespace app
