/*
 * Turns network samples into chart series, scales and texts, and paints them. The builder splits
 * the samples into one series per metric and gives the metrics of an axis a common maximum; the
 * painter takes that list, maps times and values to pixels through the chart geometry, and draws
 * the grid, labels, lines, peak markers and hover marks in that order. The hover helpers use the
 * same geometry, so that the card lines up with the crosshair. Positions count from the session's
 * start, and the start is added just where a clock time is needed.
 */
#include "feature/parts/recording/timeline/recording_network_statistics.h"

#include "feature/parts/recording/timeline/recording_time_format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "core/i18n/app_locale.h"

namespace app {

namespace {

using Metric = RecordingNetworkStatisticsMetric;
using Axis = RecordingNetworkStatisticsAxis;
using Point = RecordingNetworkStatisticsSeriesPoint;

// A value kept between lo and hi; when the bounds cross, lo wins.
double clampLowFirst(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// A sample without the metric's value adds no point, not a zero, so the drawn line runs straight
// from the point before the gap to the one after it.
std::vector<Point> pointsOf(Metric metric, const std::vector<RecordingNetworkStatisticsPoint>& samples) {
    std::vector<Point> points;
    for (const auto& sample : samples)
        if (const auto value = recordingNetworkStatisticsValue(metric, sample))
            points.push_back({sample.time, static_cast<double>(*value)});
    return points;
}

// The first series drawing against the axis.
const RecordingNetworkStatisticsSeries* axisSeries(const RecordingNetworkStatisticsSeriesList& series, Axis axis) {
    for (const auto& s : series)
        if (recordingNetworkStatisticsAxisOf(s.metric()) == axis) return &s;
    return nullptr;
}

// Replaces the colour's alpha and does not multiply it. The colour is a copy, so the caller's
// stays as it was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

constexpr QRgb kMuted = 0xFF64748B;
// Pixels between the plot's side and the level labels next to it.
constexpr double kLabelGap = 6;

// Changes the size of a copy, so the family chosen by the caller is kept.
QFont labelFont(QFont font) {
    font.setPixelSize(9);
    return font;
}

// Text of the label font, its box's left edge at x and its vertical centre at y.
void drawCentredRow(QPainter& painter, const QString& text, double x, double y) {
    // drawText wants the baseline, not the centre: half the height up gives the box's top, and the
    // ascent leads down to the baseline. With height 12 and ascent 9, a centre at 100 puts the
    // baseline at 103.
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QPointF(x, y - metrics.height() / 2 + metrics.ascent()), text);
}

}  // namespace

// The result also serves as an index into the two-element arrays of the series builder, so left
// must stay 0 and right 1.
RecordingNetworkStatisticsAxis recordingNetworkStatisticsAxisOf(RecordingNetworkStatisticsMetric metric) {
    return metric == Metric::rtt ? Axis::left : Axis::right;
}

// Four of these steps make the lowest axis maximum: 40 for the delays and 4 for the losses.
double recordingNetworkStatisticsMinimumStep(RecordingNetworkStatisticsAxis axis) {
    return axis == Axis::left ? 10 : 1;
}

QString recordingNetworkStatisticsUnit(RecordingNetworkStatisticsMetric metric) {
    return metric == Metric::rtt ? QStringLiteral("ms") : QStringLiteral("%");
}

QColor recordingNetworkStatisticsColor(RecordingNetworkStatisticsMetric metric) {
    switch (metric) {
        case Metric::rtt: return QColor::fromRgba(0xFF60A5FA);
        case Metric::uplinkLoss: return QColor::fromRgba(0xFFFBBF24);
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        case Metric::downlinkLoss: break;
    }
    return QColor::fromRgba(0xFFF87171);
}

QString recordingNetworkStatisticsLabel(RecordingNetworkStatisticsMetric metric, const Translations& texts) {
    const auto& t = texts.recording.networkStatistics.metric;
    switch (metric) {
        case Metric::rtt: return t.rtt();
        case Metric::uplinkLoss: return t.uplinkLoss();
        case Metric::downlinkLoss: break;
    }
    return t.downlinkLoss();
}

std::optional<std::int64_t> recordingNetworkStatisticsValue(RecordingNetworkStatisticsMetric metric,
                                                            const RecordingNetworkStatisticsPoint& sample) {
    switch (metric) {
        case Metric::rtt: return sample.rttMs;
        case Metric::uplinkLoss: return sample.uplinkLossPercent;
        case Metric::downlinkLoss: break;
    }
    return sample.downlinkLossPercent;
}

RecordingNetworkStatisticsSeries::RecordingNetworkStatisticsSeries(RecordingNetworkStatisticsMetric metric,
                                                                   std::vector<RecordingNetworkStatisticsSeriesPoint> points,
                                                                   double axisMax)
    : metric_(metric), points_(std::move(points)), axisMax_(axisMax) {}

std::optional<RecordingNetworkStatisticsSeriesPoint> RecordingNetworkStatisticsSeries::peakPoint() const {
    // For an empty range max_element returns the end iterator, which must not be dereferenced.
    if (points_.empty()) return std::nullopt;
    // max_element keeps the first of equal greatest values.
    return *std::max_element(points_.begin(), points_.end(),
                             [](const Point& a, const Point& b) { return a.value < b.value; });
}

double RecordingNetworkStatisticsSeries::averageValue() const {
    // Avoids dividing zero by zero, which would give NaN.
    if (points_.empty()) return 0;
    const double sum =
        std::accumulate(points_.begin(), points_.end(), 0.0, [](double s, const Point& p) { return s + p.value; });
    return sum / static_cast<double>(points_.size());
}

// Exact comparison is enough for series built here, since their values are converted from
// integers. A single point does not count as flat, so it can still get a peak marker.
bool RecordingNetworkStatisticsSeries::isFlat() const {
    return points_.size() >= 2 &&
           std::all_of(points_.begin(), points_.end(), [&](const Point& p) { return p.value == points_.front().value; });
}

// Works in two passes, because an axis's maximum is known only after all its metrics have been
// read. With a highest uplink loss of 3 and downlink loss of 12, the right axis sees 12, and both
// loss series get the top 20.
RecordingNetworkStatisticsSeriesList buildRecordingNetworkStatisticsSeries(
    const std::vector<RecordingNetworkStatisticsPoint>& samples) {
    std::array<std::vector<Point>, 3> points;
    std::array<double, 2> rawMax = {0, 0};
    for (std::size_t i = 0; i < kRecordingNetworkStatisticsMetrics.size(); ++i) {
        const Metric metric = kRecordingNetworkStatisticsMetrics[i];
        points[i] = pointsOf(metric, samples);
        // A reference to the axis's entry, so that both loss metrics raise the same maximum.
        double& raw = rawMax[static_cast<std::size_t>(recordingNetworkStatisticsAxisOf(metric))];
        for (const auto& p : points[i]) raw = std::max(raw, p.value);
    }
    const std::array<double, 2> axisMax = {network_chart::resolveAxisMax(Axis::left, rawMax[0]),
                                           network_chart::resolveAxisMax(Axis::right, rawMax[1])};
    RecordingNetworkStatisticsSeriesList out;
    for (std::size_t i = 0; i < kRecordingNetworkStatisticsMetrics.size(); ++i) {
        const Metric metric = kRecordingNetworkStatisticsMetrics[i];
        // The points are moved out, which is fine because the maxima have already been taken and
        // the array is not read again.
        out.emplace_back(metric, std::move(points[i]),
                         axisMax[static_cast<std::size_t>(recordingNetworkStatisticsAxisOf(metric))]);
    }
    return out;
}

QString recordingNetworkStatisticsSummary(const RecordingNetworkStatisticsSeries& series, const Translations& texts) {
    const auto& t = texts.recording.networkStatistics;
    const auto peak = series.peakPoint();
    if (!peak) return t.noData();
    return t.peakAverage({network_chart::formatMetricValue(peak->value),
                          network_chart::formatMetricValue(series.averageValue())});
}

QString recordingNetworkStatisticsSubtitle(const QString& rowLabel, RecordingPosition bandDuration,
                                          std::int64_t sessionStart, RecordingPosition rangeStart,
                                          RecordingPosition rangeEnd, const Translations& texts) {
    QStringList parts;
    if (!rowLabel.isEmpty()) parts.push_back(rowLabel);
    parts.push_back(texts.recording.networkStatistics.totalDuration({formatRecordingDurationText(bandDuration, texts)}));
    parts.push_back(formatRecordingClockHms(sessionStart + rangeStart.count()) + QStringLiteral(" \u2192 ") +
                    formatRecordingClockHms(sessionStart + rangeEnd.count()));
    return parts.join(QStringLiteral(" \u00B7 "));
}

namespace network_chart {

// A quarter of the maximum is rounded up to a nice interval, which makes the five level labels
// easy to read. 130 on the left axis gives 32.5, then 50, and so a top of 200; a maximum of 0 is
// first lifted to 40 and stays 40.
double resolveAxisMax(RecordingNetworkStatisticsAxis axis, double rawMax) {
    const double m = std::max(rawMax, 4 * recordingNetworkStatisticsMinimumStep(axis));
    return 4 * niceInterval(m / 4);
}

double niceInterval(double x) {
    // Written as a negation so that NaN is caught too; the logarithm below needs a positive
    // number.
    if (!(x > 0)) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(x)));
    // For 32.5 the power of ten is 10, and the candidates 10, 20 and 25 are too small, so the
    // result is 50.
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (factor * magnitude >= x) return factor * magnitude;
    // Reached when rounding in the logarithm or the power leaves even the last candidate just
    // below x.
    return 10 * magnitude;
}

QString formatMetricValue(double value) {
    // The decimal matters for axis levels too: a top of 10 is labelled 0, 2.5, 5, 7.5 and 10.
    const double r = std::round(value);
    // + 0.0 turns a rounded −0 into 0.
    if (std::abs(value - r) < 0.05) return QString::number(r + 0.0, 'f', 0);
    return QString::number(value, 'f', 1);
}

// A width of 500 gives 8, cut to 7, and a width of 90 gives 1, raised to 2. The limits are applied
// before the cast, so a huge width cannot overflow the int.
int timeTickCount(double plotWidth) {
    const double count = std::floor(plotWidth / 60);
    return static_cast<int>(clampLowFirst(count, 2, 7));
}

std::vector<TimeTick> timeTicks(int maxCount, std::int64_t sessionStart, RecordingPosition rangeStart,
                                RecordingPosition rangeEnd) {
    if (rangeStart >= rangeEnd) return {};
    constexpr std::int64_t kMaxTimeTicks = 48;
    constexpr std::array<std::int64_t, 9> kSteps = {10'000,  30'000,  60'000,    120'000,  300'000,
                                                    600'000, 900'000, 1'800'000, 3'600'000};
    const double length = static_cast<double>((rangeEnd - rangeStart).count());
    // The largest step is the default, for ranges that no step cuts into few enough intervals.
    // With maxCount 7, five minutes make 30 intervals of 10 s, 10 of 30 s and 5 of one minute, so
    // one minute is taken.
    std::int64_t step = kSteps.back();
    for (const std::int64_t s : kSteps)
        if (length / static_cast<double>(s) <= maxCount) {
            step = s;
            break;
        }
    // Past the largest step a span of the server's times could hold any
    // number of hours: at most 48 ticks, however long it is.
    std::vector<TimeTick> ticks;
    // The search runs on epoch times so that ticks fall on round clock times and not on round
    // offsets. Subtracting the session's start turns each one back into a position for the chart.
    for (const std::int64_t t : recordingTimeMultiples(sessionStart + rangeStart.count(),
                                                       sessionStart + rangeEnd.count(), step, kMaxTimeTicks))
        ticks.push_back({RecordingPosition(t - sessionStart), formatRecordingClockHms(t)});
    return ticks;
}

// A 600 by 168 chart has its plot from 50 to 550 across and from 18 to 150 down. The lower limits
// on right and bottom keep both sides at least 1, so offsetOf can divide by the width.
QRectF ChartGeometry::plot() const {
    const double left = 50;
    const double top = 18;
    const double right = std::max(51.0, width - 50);
    const double bottom = std::max(19.0, height - 18);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double ChartGeometry::xOf(RecordingPosition time) const {
    const QRectF p = plot();
    if (rangeStart >= rangeEnd) return p.left();
    // Both counts become doubles before the division, as integers would cut the fraction to 0 or
    // 1. A quarter of the range on a plot from 50 to 550 lands at 175.
    const double fraction = static_cast<double>((time - rangeStart).count()) / static_cast<double>(spanMs());
    return p.left() + p.width() * clampLowFirst(fraction, 0, 1);
}

// The reverse of xOf, rounded to whole milliseconds. An x beside the plot gives the nearer end of
// the range, and an empty range gives its start.
RecordingPosition ChartGeometry::offsetOf(double x) const {
    const QRectF p = plot();
    const double fraction = clampLowFirst((x - p.left()) / p.width(), 0, 1);
    return rangeStart + RecordingPosition(std::llround(static_cast<double>(spanMs()) * fraction));
}

// Pixels grow downwards, so the height is taken off the bottom: 50 of 200 on a plot from 18 to 150
// is 33 up, at 117. Values beyond the axis stay on the plot's edge.
double ChartGeometry::yOf(double value, double axisMax) const {
    const QRectF p = plot();
    const double fraction = axisMax > 0 ? clampLowFirst(value / axisMax, 0, 1) : 0;
    return p.bottom() - fraction * p.height();
}

// Looks at every sample, so they need not be sorted. bestDistance means nothing until best is set,
// which is why best is tested first.
std::optional<std::size_t> nearestSample(const std::vector<RecordingNetworkStatisticsPoint>& samples,
                                         RecordingPosition time) {
    std::optional<std::size_t> best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t d = std::abs((samples[i].time - time).count());
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

double hoverCardLeft(const ChartGeometry& geometry, RecordingPosition sampleTime) {
    const QRectF p = geometry.plot();
    const double x = geometry.xOf(sampleTime);
    // The card stands 12 away from the crosshair. On a plot from 50 to 550, a sample at 400 puts
    // its left edge at 232, and one at 100 puts it at 112.
    const double left = x >= p.center().x() ? x - 12 - kHoverCardWidth : x + 12;
    // On a plot narrower than the card the inner max keeps the upper bound from falling below the
    // left edge, and the card starts there.
    return clampLowFirst(left, p.left(), std::max(p.left(), p.right() - kHoverCardWidth));
}

QString hoverValueText(RecordingNetworkStatisticsMetric metric, const RecordingNetworkStatisticsPoint& sample) {
    const auto value = recordingNetworkStatisticsValue(metric, sample);
    // Tests whether a value is present, not whether it is zero: a measured 0 is shown as "0".
    return value ? formatMetricValue(static_cast<double>(*value)) : QString::fromUtf16(kNoValue);
}

QString hoverTimeText(std::int64_t sessionStart, const RecordingNetworkStatisticsPoint& sample) {
    return formatRecordingClockHmsMillis(sessionStart + sample.time.count());
}

void NetworkStatisticsChartPainter::paint(QPainter& painter, const QSizeF& size) const {
    const ChartGeometry g{size.width(), size.height(), rangeStart, rangeEnd};
    const QRectF plot = g.plot();
    if (plot.width() <= 1 || plot.height() <= 1) return;
    const RecordingNetworkStatisticsSeriesList none;
    // A null series is drawn as an empty list: grid, base line and time labels still appear. Both
    // branches are const lvalues of one type, so the list is not copied.
    const RecordingNetworkStatisticsSeriesList& list = series ? *series : none;
    const auto ticks = timeTicks(timeTickCount(plot.width()), sessionStart, rangeStart, rangeEnd);

    // Paired with the restore at the end, so the caller gets its pen, brush, font and hints back.
    // The early return above comes before it and leaves nothing to undo.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(labelFont(font));
    const QFontMetricsF metrics(painter.font());

    // Grid.
    painter.setPen(QPen(withOpacity(Qt::white, 0.12), 1));
    // Five lines at the quarters of the height, the same fractions at which the level labels are
    // placed below.
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.top() + plot.height() * i / 4;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const auto& tick : ticks) {
        const double x = g.xOf(tick.offset);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }

    // Axes: the base line, each axis's levels and unit, the tick labels.
    painter.setPen(QPen(withOpacity(Qt::white, 0.24), 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.setPen(QColor::fromRgba(kMuted));
    for (const Axis axis : {Axis::left, Axis::right}) {
        // Any series of the axis would do, since they share its maximum and unit. An axis without
        // a series gets no labels.
        const RecordingNetworkStatisticsSeries* s = axisSeries(list, axis);
        if (!s) continue;
        const auto at = [&](const QString& text, double y) {
            // The left labels end at the gap beside the plot, so their own width is subtracted;
            // the right ones start at it.
            const double x = axis == Axis::left ? plot.left() - kLabelGap - metrics.horizontalAdvance(text)
                                                : plot.right() + kLabelGap;
            drawCentredRow(painter, text, x, y);
        };
        for (int i = 0; i <= 4; ++i) at(formatMetricValue(s->axisMax() * i / 4), plot.bottom() - plot.height() * i / 4);
        at(recordingNetworkStatisticsUnit(s->metric()), plot.top() - 12);
    }
    for (const auto& tick : ticks) {
        const double w = metrics.horizontalAdvance(tick.label);
        // Centred under its tick, but moved inwards where it would leave the picture. If the label
        // is wider than the picture, it starts at 0.
        const double x = clampLowFirst(g.xOf(tick.offset) - w / 2, 0, size.width() - w);
        painter.drawText(QPointF(x, plot.bottom() + 4 + metrics.ascent()), tick.label);
    }

    // Lines and peak markers, a later series over an earlier one.
    for (const auto& s : list) {
        if (s.isEmpty()) continue;
        const QColor color = recordingNetworkStatisticsColor(s.metric());
        QPainterPath path;
        for (std::size_t i = 0; i < s.points().size(); ++i) {
            const QPointF at(g.xOf(s.points()[i].time), g.yOf(s.points()[i].value, s.axisMax()));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        // Without this, the brush left by the previous series' peak marker would fill the area of
        // this path.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
        const auto peak = s.peakPoint();
        // A series that is all zero or constant gets no marker, because no point stands out in it.
        if (peak && peak->value > 0 && !s.isFlat()) {
            const QPointF at(g.xOf(peak->time), g.yOf(peak->value, s.axisMax()));
            // An upward triangle around the peak: its tip 4 above the point, its base 4 below and
            // 8.4 wide.
            const QPointF triangle[3] = {at + QPointF(0, -4), at + QPointF(4.2, 4), at + QPointF(-4.2, 4)};
            painter.setBrush(color);
            painter.setPen(QPen(withOpacity(Qt::white, 0.85), 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawPolygon(triangle, 3);
        }
    }

    // The hovered sample's crosshair and dots.
    if (hovered) {
        const double x = g.xOf(hovered->time);
        QPen dashed(withOpacity(QColor(0xD1, 0xD5, 0xDB), 0.7), 1);
        dashed.setDashPattern({4.5, 3});  // 4.5 long every 7.5 (pen width 1)
        painter.setPen(dashed);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::NoPen);
        // The dots sit on the lines because they use the same axis maximum. A metric missing from
        // the sample gets no dot, and the small background disc turns the coloured one into a
        // ring.
        for (const auto& s : list) {
            const auto value = recordingNetworkStatisticsValue(s.metric(), *hovered);
            if (!value) continue;
            const QPointF at(x, g.yOf(static_cast<double>(*value), s.axisMax()));
            painter.setBrush(recordingNetworkStatisticsColor(s.metric()));
            painter.drawEllipse(at, 3.4, 3.4);
            painter.setBrush(QColor::fromRgba(kBackground));
            painter.drawEllipse(at, 1.5, 1.5);
        }
    }
    painter.restore();
}

bool NetworkStatisticsChartPainter::shouldRepaint(const NetworkStatisticsChartPainter& old) const {
    // The series are compared by pointer, not by content, so a newly built list asks for a repaint
    // even when its points are equal.
    return !(series == old.series && hovered == old.hovered && sessionStart == old.sessionStart &&
             rangeStart == old.rangeStart && rangeEnd == old.rangeEnd);
}

void paintDisconnectStripes(QPainter& painter, const QSizeF& size) {
    const double h = size.height();
    const double w = size.width();
    if (!(h > 0) || !(w > 0)) return;
    // How far a stripe runs to the right on its way from the bottom edge to the top.
    const double a = 0.466 * h;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgba(0x9EB91C1C), 3));
    // Counted, so that rounding never adds or drops a stripe.
    const auto count = static_cast<std::int64_t>(std::ceil((w + 2 * a) / 6));
    for (std::int64_t i = 0; i < count; ++i) {
        const double c = -a + 6 * static_cast<double>(i);
        if (c >= w + a) break;
        painter.drawLine(QPointF(c, h), QPointF(c + a, 0));
    }
    painter.restore();
}

}  // namespace network_chart
}  // namespace app
