/*
 * Packs a network band's samples, time range and legend into the map given to the dialog page, and
 * on the chart side reads such a sample list back, draws it and tracks the pointer.
 * showRecordingNetworkStatisticsDialog() picks the range, builds the content and flattens it with
 * toVariant(). NetworkStatisticsChart keeps what its picture depends on in painter_: the range,
 * session start, sample and hover changes edit a copy and pass it to takeInput() or repaintWith(),
 * which compare it with the current painter before repainting. samples_ holds the points that
 * hovering searches, so it must match the series in painter_.
 */
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"

#include <QCursor>
#include <QHoverEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/i18n/app_locale.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/model/recording_timeline.h"

namespace app {

namespace {

using network_chart::ChartGeometry;
using network_chart::NetworkStatisticsChartPainter;

// An absent value travels as a null variant, which valueOf() reads back as nullopt, so "no data"
// stays distinct from a measured 0.
QVariant valueVariant(const std::optional<std::int64_t>& value) {
    return value ? QVariant(static_cast<double>(*value)) : QVariant::fromValue(nullptr);
}

// A missing key, a null, a non-number and a NaN or infinity all give nullopt; a fraction is
// rounded, so 41.5 becomes 42.
std::optional<std::int64_t> valueOf(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return std::llround(d);
}

// The finite check comes first because llround has no defined result for NaN or infinity.
std::int64_t wholeMs(double ms) { return std::isfinite(ms) ? std::llround(ms) : 0; }

}  // namespace

RecordingNetworkStatisticsRange recordingNetworkStatisticsRange(const RecordingEventBand& band,
                                                                RecordingPosition displayEnd) {
    // front() and back() below are undefined on an empty vector. They also stand for the earliest
    // and latest sample, so the samples must be in time order.
    if (band.statistics.empty()) return {band.start, displayEnd};
    // For a band from 10000 shown to 15000 with samples from 9000 to 16000, this gives 9000 to
    // 16000.
    return {std::min(band.statistics.front().time, band.start), std::max(displayEnd, band.statistics.back().time)};
}

QVariantMap RecordingNetworkStatisticsDialogContent::toVariant() const {
    QVariantList legendList;
    for (const auto& e : legend)
        legendList.push_back(
            QVariantMap{{"label", e.label}, {"unit", e.unit}, {"color", e.color}, {"summary", e.summary}});
    QVariantList sampleList;
    for (const auto& s : samples)
        sampleList.push_back(QVariantMap{{"timeMs", static_cast<double>(s.time.count())},
                                         {"rttMs", valueVariant(s.rttMs)},
                                         {"uplinkLossPercent", valueVariant(s.uplinkLossPercent)},
                                         {"downlinkLossPercent", valueVariant(s.downlinkLossPercent)}});
    return {{"subtitle", subtitle},
            {"samplingHint", samplingHint},
            {"legend", legendList},
            {"samples", sampleList},
            {"sessionStart", static_cast<double>(sessionStart)},
            {"rangeStart", static_cast<double>(rangeStart.count())},
            {"rangeEnd", static_cast<double>(rangeEnd.count())}};
}

RecordingNetworkStatisticsDialogContent recordingNetworkStatisticsDialogContent(
    std::vector<RecordingNetworkStatisticsPoint> samples, RecordingPosition bandDuration, std::int64_t sessionStart,
    RecordingPosition rangeStart, RecordingPosition rangeEnd, const QString& rowLabel, const Translations& texts) {
    RecordingNetworkStatisticsDialogContent c;
    c.subtitle = recordingNetworkStatisticsSubtitle(rowLabel, bandDuration, sessionStart, rangeStart, rangeEnd, texts);
    // The sample count and the legend are taken while samples is still filled; the move into
    // c.samples has to stay after both.
    c.samplingHint =
        texts.recording.networkStatistics.samplingHint({static_cast<qlonglong>(samples.size())});
    for (const auto& series : buildRecordingNetworkStatisticsSeries(samples))
        c.legend.push_back({recordingNetworkStatisticsLabel(series.metric(), texts),
                            recordingNetworkStatisticsUnit(series.metric()),
                            recordingNetworkStatisticsColor(series.metric()).name(QColor::HexRgb),
                            recordingNetworkStatisticsSummary(series, texts)});
    c.samples = std::move(samples);
    c.sessionStart = sessionStart;
    c.rangeStart = rangeStart;
    c.rangeEnd = rangeEnd;
    return c;
}

QCoro::Task<void> showRecordingNetworkStatisticsDialog(DialogService& dialogs, const RecordingEventBand& band,
                                                       RecordingPosition displayEnd, const QString& rowLabel,
                                                       const RecordingTimeline& timeline) {
    if (band.statistics.empty()) co_return;
    const auto range = recordingNetworkStatisticsRange(band, displayEnd);
    // The samples are passed by value, so the band keeps its own list.
    const auto content = recordingNetworkStatisticsDialogContent(band.statistics, band.duration(),
                                                                 timeline.startTime(), range.start, range.end,
                                                                 rowLabel, dialogs.texts());
    DialogRequest request{QUrl(QString::fromLatin1(kRecordingNetworkStatisticsDialogPage)),
                          dialogs.texts().recording.networkStatistics.title(),
                          {{"details", content.toVariant()}}};
    // The request already owns its content, and nothing after the wait reads the band or the
    // timeline again.
    co_await dialogs.show(std::move(request));
}

NetworkStatisticsChart::NetworkStatisticsChart(QQuickItem* parent) : kit::PaintedItem(parent) {
    setObjectName(QStringLiteral("recording-network-statistics-chart"));
    setAcceptHoverEvents(true);
    setCursor(Qt::CrossCursor);
    // Gives the painter a list built from no samples, so that series is not null before
    // setSamples() is called.
    painter_.series = std::make_shared<const RecordingNetworkStatisticsSeriesList>(
        buildRecordingNetworkStatisticsSeries(samples_));
}

void NetworkStatisticsChart::setSamples(const QVariantList& samples) {
    samplesVariant_ = samples;
    samples_.clear();
    for (const QVariant& v : samples) {
        const QVariantMap m = v.toMap();
        RecordingNetworkStatisticsPoint p;
        // A sample without a readable time is placed at 0, the start of the session axis, rather
        // than dropped.
        p.time = RecordingPosition(valueOf(m, "timeMs").value_or(0));
        p.rttMs = valueOf(m, "rttMs");
        p.uplinkLossPercent = valueOf(m, "uplinkLossPercent");
        p.downlinkLossPercent = valueOf(m, "downlinkLossPercent");
        samples_.push_back(p);
    }
    NetworkStatisticsChartPainter next = painter_;
    next.series = std::make_shared<const RecordingNetworkStatisticsSeriesList>(
        buildRecordingNetworkStatisticsSeries(samples_));
    // The hovered point is a copy from the previous list and may not exist in the new one.
    next.hovered.reset();
    takeInput(std::move(next));
}

void NetworkStatisticsChart::setSessionStart(double ms) {
    NetworkStatisticsChartPainter next = painter_;
    next.sessionStart = wholeMs(ms);
    takeInput(std::move(next));
}

void NetworkStatisticsChart::setRangeStart(double ms) {
    NetworkStatisticsChartPainter next = painter_;
    next.rangeStart = RecordingPosition(wholeMs(ms));
    takeInput(std::move(next));
}

void NetworkStatisticsChart::setRangeEnd(double ms) {
    NetworkStatisticsChartPainter next = painter_;
    next.rangeEnd = RecordingPosition(wholeMs(ms));
    takeInput(std::move(next));
}

// Input that changes nothing for the painter ends here without signals. Otherwise painter_ is
// replaced before the signals go out, so that slots reading the properties get the new values.
void NetworkStatisticsChart::takeInput(NetworkStatisticsChartPainter next) {
    if (!next.shouldRepaint(painter_)) return;
    repaintWith(std::move(next));
    Q_EMIT inputChanged();
    Q_EMIT hoverChanged();  // the card's texts and place follow the inputs
}

void NetworkStatisticsChart::setFont(const QFont& font) {
    if (font == painter_.font) return;
    painter_.font = font;
    update();
    Q_EMIT fontChanged();
}

// Computed afresh from the current size and range, so there is no cached geometry to invalidate.
network_chart::ChartGeometry NetworkStatisticsChart::geometry() const {
    return {width(), height(), painter_.rangeStart, painter_.rangeEnd};
}

QString NetworkStatisticsChart::hoverTime() const {
    return painter_.hovered ? network_chart::hoverTimeText(painter_.sessionStart, *painter_.hovered) : QString();
}

QStringList NetworkStatisticsChart::hoverValues() const {
    QStringList out;
    if (!painter_.hovered) return out;
    for (const auto metric : kRecordingNetworkStatisticsMetrics)
        out.push_back(network_chart::hoverValueText(metric, *painter_.hovered));
    return out;
}

// Follows the time of the picked sample, not the pointer, so the card jumps from sample to sample;
// 0 when nothing is hovered.
double NetworkStatisticsChart::cardX() const {
    return painter_.hovered ? network_chart::hoverCardLeft(geometry(), painter_.hovered->time) : 0;
}

double NetworkStatisticsChart::cardY() const { return geometry().plot().top() + 6; }

void NetworkStatisticsChart::updateHover(double x) {
    // The pointer's x is turned into a time, and the result is an index into samples_; without one
    // the hover state stays as it was.
    const auto nearest = network_chart::nearestSample(samples_, geometry().offsetOf(x));
    if (!nearest) return;
    const RecordingNetworkStatisticsPoint& sample = samples_[*nearest];
    // Pointer moves that stay nearest to the same sample cause neither a repaint nor a signal.
    // Samples are told apart by time alone.
    if (painter_.hovered && painter_.hovered->time == sample.time) return;
    NetworkStatisticsChartPainter next = painter_;
    next.hovered = sample;
    repaintWith(std::move(next));
    Q_EMIT hoverChanged();
}

void NetworkStatisticsChart::clearHover() {
    if (!painter_.hovered) return;
    NetworkStatisticsChartPainter next = painter_;
    next.hovered.reset();
    repaintWith(std::move(next));
    Q_EMIT hoverChanged();
}

void NetworkStatisticsChart::repaintWith(NetworkStatisticsChartPainter next) {
    // The comparison needs the old painter, so it must run before the assignment overwrites it.
    // The new state is stored even when no repaint is due.
    const bool repaint = next.shouldRepaint(painter_);
    painter_ = std::move(next);
    if (repaint) update();
}

void NetworkStatisticsChart::paint(QPainter* painter) { painter_.paint(*painter, size()); }

void NetworkStatisticsChart::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    kit::PaintedItem::geometryChange(newGeometry, oldGeometry);
    // The card's place depends on the item's size, so a mere move of the item needs no signal.
    if (painter_.hovered && newGeometry.size() != oldGeometry.size()) Q_EMIT hoverChanged();
}

// Entering is treated like a move, so the read-out appears before the pointer moves again.
void NetworkStatisticsChart::hoverEnterEvent(QHoverEvent* event) { updateHover(event->position().x()); }

void NetworkStatisticsChart::hoverMoveEvent(QHoverEvent* event) { updateHover(event->position().x()); }

void NetworkStatisticsChart::hoverLeaveEvent(QHoverEvent*) { clearHover(); }

DisconnectStripePainter::DisconnectStripePainter(QQuickItem* parent) : kit::PaintedItem(parent) {}

void DisconnectStripePainter::paint(QPainter* painter) { network_chart::paintDisconnectStripes(*painter, size()); }

}  // namespace app
