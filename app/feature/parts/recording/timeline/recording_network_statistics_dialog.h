#pragma once
// The network quality details dialog of a degraded stretch: a header with the
// stretch's duration and time range, a legend with each metric's peak and
// average, and the chart of the three metrics over the stretch with a hover
// read-out (RecordingNetworkStatisticsDialog.qml), and the timeline's
// hatching of disconnected stretches.
//
// showRecordingNetworkStatisticsDialog() opens it for a band; the texts are
// made here in the window's language when it opens.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/components/kit/paint/painted_item.h"
#include "feature/parts/recording/model/recording_event_bands.h"
#include "feature/parts/recording/model/recording_position.h"
#include "feature/parts/recording/timeline/recording_network_statistics.h"

namespace app {

class DialogService;
class RecordingTimeline;
struct Translations;

inline constexpr const char* kRecordingNetworkStatisticsDialogPage =
    "qrc:/qt/qml/Velmora/App/feature/parts/recording/timeline/RecordingNetworkStatisticsDialog.qml";

// The span the chart shows for a band: from the earlier of its first sample
// and its start to the later of its last sample and the end displayed for it.
struct RecordingNetworkStatisticsRange {
    RecordingPosition start{0};
    RecordingPosition end{0};
};
RecordingNetworkStatisticsRange recordingNetworkStatisticsRange(const RecordingEventBand& band,
                                                                RecordingPosition displayEnd);

struct RecordingNetworkStatisticsLegendEntry {
    QString label;
    QString unit;
    QString color;    // #RRGGBB
    QString summary;  // "No data", or "Peak … · Avg …"
};

// Everything the dialog shows.
struct RecordingNetworkStatisticsDialogContent {
    QString subtitle;
    QString samplingHint;
    std::vector<RecordingNetworkStatisticsLegendEntry> legend;  // one per metric, in order
    std::vector<RecordingNetworkStatisticsPoint> samples;
    std::int64_t sessionStart = 0;  // ms since the epoch
    RecordingPosition rangeStart{0};
    RecordingPosition rangeEnd{0};

    // {subtitle, samplingHint, legend: [{label, unit, color, summary}],
    //  samples (see NetworkStatisticsChart::samples), sessionStart, rangeStart, rangeEnd}
    QVariantMap toVariant() const;
};

RecordingNetworkStatisticsDialogContent recordingNetworkStatisticsDialogContent(
    std::vector<RecordingNetworkStatisticsPoint> samples, RecordingPosition bandDuration, std::int64_t sessionStart,
    RecordingPosition rangeStart, RecordingPosition rangeEnd, const QString& rowLabel, const Translations& texts);

// Opens the dialog for a network band on the window's dialogs (a tap beside
// it closes it) and completes once it has gone; completes at once, showing
// nothing, when the band has no samples. displayEnd: the end the timeline
// shows for the band (the playhead for a band still open at it); rowLabel:
// the label of the band's timeline row, may be empty. Nothing given is held
// after the call returns.
QCoro::Task<void> showRecordingNetworkStatisticsDialog(DialogService& dialogs, const RecordingEventBand& band,
                                                       RecordingPosition displayEnd, const QString& rowLabel,
                                                       const RecordingTimeline& timeline);

// The chart (168 high in the dialog): the painter over its whole area and
// the hover state. Hovering picks the sample nearest the pointer's time; the
// card beside it is drawn by QML from hoverTime, hoverValues and cardX/cardY.
class NetworkStatisticsChart : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // [{timeMs, rttMs, uplinkLossPercent, downlinkLossPercent}], a value
    // left out or null when the sample has none.
    Q_PROPERTY(QVariantList samples READ samples WRITE setSamples NOTIFY inputChanged)
    Q_PROPERTY(double sessionStart READ sessionStart WRITE setSessionStart NOTIFY inputChanged)
    Q_PROPERTY(double rangeStart READ rangeStart WRITE setRangeStart NOTIFY inputChanged)
    Q_PROPERTY(double rangeEnd READ rangeEnd WRITE setRangeEnd NOTIFY inputChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverTime READ hoverTime NOTIFY hoverChanged)
    // One per metric, in order: the value text or "—".
    Q_PROPERTY(QStringList hoverValues READ hoverValues NOTIFY hoverChanged)
    Q_PROPERTY(double cardX READ cardX NOTIFY hoverChanged)
    Q_PROPERTY(double cardY READ cardY NOTIFY hoverChanged)

public:
    explicit NetworkStatisticsChart(QQuickItem* parent = nullptr);

    QVariantList samples() const { return samplesVariant_; }
    void setSamples(const QVariantList& samples);
    double sessionStart() const { return static_cast<double>(painter_.sessionStart); }
    void setSessionStart(double ms);
    double rangeStart() const { return static_cast<double>(painter_.rangeStart.count()); }
    void setRangeStart(double ms);
    double rangeEnd() const { return static_cast<double>(painter_.rangeEnd.count()); }
    void setRangeEnd(double ms);
    QFont font() const { return painter_.font; }
    void setFont(const QFont& font);

    bool hovering() const { return painter_.hovered.has_value(); }
    QString hoverTime() const;
    QStringList hoverValues() const;
    double cardX() const;
    double cardY() const;

    // The pointer over the chart at x / gone from it.
    void updateHover(double x);
    void clearHover();

    const network_chart::NetworkStatisticsChartPainter& painter() const { return painter_; }
    network_chart::ChartGeometry geometry() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void inputChanged();
    void fontChanged();
    void hoverChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    // Takes the next painter, repainting when it asks to.
    void repaintWith(network_chart::NetworkStatisticsChartPainter next);

    QVariantList samplesVariant_;
    std::vector<RecordingNetworkStatisticsPoint> samples_;
    network_chart::NetworkStatisticsChartPainter painter_;
};

// The hatching of a disconnected stretch (paintDisconnectStripes); it
// repaints only when its size changes.
class DisconnectStripePainter : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DisconnectStripePainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

}  // namespace app
