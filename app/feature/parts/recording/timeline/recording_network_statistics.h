#pragma once
// The network quality details of a degraded stretch: the three series charted
// from the stretch's statistics samples (round-trip delay on the left axis,
// uplink and downlink loss on the right one), the scaling of both axes, the
// wall-clock time ticks, the chart's geometry and hover read-out, and the
// chart's painting. Everything here is a pure function of its inputs; the
// chart item and the dialog (recording_network_statistics_dialog.h) draw it.
//
// Times are positions on the session axis (RecordingPosition); wall-clock
// texts are shown in the device's local time zone.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "feature/parts/recording/model/recording_event_bands.h"
#include "feature/parts/recording/model/recording_position.h"

class QPainter;

namespace app {

struct Translations;

enum class RecordingNetworkStatisticsMetric : std::uint8_t { rtt, uplinkLoss, downlinkLoss };
inline constexpr std::array<RecordingNetworkStatisticsMetric, 3> kRecordingNetworkStatisticsMetrics = {
    RecordingNetworkStatisticsMetric::rtt,
    RecordingNetworkStatisticsMetric::uplinkLoss,
    RecordingNetworkStatisticsMetric::downlinkLoss,
};

// Round-trip delays are drawn against the left axis, losses against the right.
enum class RecordingNetworkStatisticsAxis : std::uint8_t { left, right };

RecordingNetworkStatisticsAxis recordingNetworkStatisticsAxisOf(RecordingNetworkStatisticsMetric metric);
// The axis's smallest step: its maximum is never below four of them.
double recordingNetworkStatisticsMinimumStep(RecordingNetworkStatisticsAxis axis);
// "ms" or "%", the same in every language.
QString recordingNetworkStatisticsUnit(RecordingNetworkStatisticsMetric metric);
// The colour of the metric's line, dots and peak marker.
QColor recordingNetworkStatisticsColor(RecordingNetworkStatisticsMetric metric);
QString recordingNetworkStatisticsLabel(RecordingNetworkStatisticsMetric metric, const Translations& texts);
// The sample's value of the metric, when it has one.
std::optional<std::int64_t> recordingNetworkStatisticsValue(RecordingNetworkStatisticsMetric metric,
                                                            const RecordingNetworkStatisticsPoint& sample);

struct RecordingNetworkStatisticsSeriesPoint {
    RecordingPosition time{0};
    double value = 0;
    bool operator==(const RecordingNetworkStatisticsSeriesPoint&) const = default;
};

// One metric's points in sample order and the top of its axis.
class RecordingNetworkStatisticsSeries {
public:
    RecordingNetworkStatisticsSeries(RecordingNetworkStatisticsMetric metric,
                                     std::vector<RecordingNetworkStatisticsSeriesPoint> points, double axisMax);

    RecordingNetworkStatisticsMetric metric() const { return metric_; }
    const std::vector<RecordingNetworkStatisticsSeriesPoint>& points() const { return points_; }
    double axisMax() const { return axisMax_; }

    // The first point with the greatest value; none without points.
    std::optional<RecordingNetworkStatisticsSeriesPoint> peakPoint() const;
    // The mean of the values; 0 without points.
    double averageValue() const;
    // Two or more points, all of the first one's value.
    bool isFlat() const;
    bool isEmpty() const { return points_.empty(); }

private:
    RecordingNetworkStatisticsMetric metric_;
    std::vector<RecordingNetworkStatisticsSeriesPoint> points_;
    double axisMax_;
};

using RecordingNetworkStatisticsSeriesList = std::vector<RecordingNetworkStatisticsSeries>;

// One series per metric, in metric order. A sample without a metric's value
// is left out of that series; the metrics of one axis share its maximum.
RecordingNetworkStatisticsSeriesList buildRecordingNetworkStatisticsSeries(
    const std::vector<RecordingNetworkStatisticsPoint>& samples);

// The legend's summary of a series: "No data", or its peak and average.
QString recordingNetworkStatisticsSummary(const RecordingNetworkStatisticsSeries& series, const Translations& texts);

// The dialog's subtitle: the row label when there is one, the band's
// duration, and the range as local wall-clock times, joined by " · ".
QString recordingNetworkStatisticsSubtitle(const QString& rowLabel, RecordingPosition bandDuration,
                                          std::int64_t sessionStart, RecordingPosition rangeStart,
                                          RecordingPosition rangeEnd, const Translations& texts);

namespace network_chart {

inline constexpr double kChartHeight = 168;
inline constexpr double kHoverCardWidth = 156;
// What stands for a value the hovered sample does not have.
inline constexpr char16_t kNoValue[] = u"\u2014";
// The dialog's background, also the centre of the hover dots.
inline constexpr QRgb kBackground = 0xFF0F172A;

// The top of an axis: four equal steps of a nice interval, never below four
// of the axis's minimum steps.
double resolveAxisMax(RecordingNetworkStatisticsAxis axis, double rawMax);
// The first of 1, 2, 2.5, 5 and 10 times x's power of ten that is not below
// x; 1 for x ≤ 0.
double niceInterval(double x);
// The value as an integer when within 0.05 of one (halves away from zero),
// otherwise with one decimal: 12.96 → "13", 12.94 → "12.9", −0.96 → "-1".
QString formatMetricValue(double value);

struct TimeTick {
    RecordingPosition offset{0};  // since the session start
    QString label;                // local HH:MM:SS
    bool operator==(const TimeTick&) const = default;
};

// How many ticks a plot of that width takes at most: one per 60 px, 2 to 7.
int timeTickCount(double plotWidth);
// The ticks of the range at wall-clock multiples of the first step (10 s,
// 30 s, 1, 2, 5, 10, 15, 30 min, 1 h) that cuts the range into at most
// maxCount intervals; none when the range is empty. However long the range
// (its samples' times are the server's), at most 48 ticks, on whole hours.
std::vector<TimeTick> timeTicks(int maxCount, std::int64_t sessionStart, RecordingPosition rangeStart,
                                RecordingPosition rangeEnd);

// Where times and values lie in a chart of a size over a range.
struct ChartGeometry {
    double width = 0;
    double height = 0;
    RecordingPosition rangeStart{0};
    RecordingPosition rangeEnd{0};

    // 50 in from the sides, 18 from the top and bottom; never narrower or
    // lower than 1.
    QRectF plot() const;
    std::int64_t spanMs() const { return (rangeEnd - rangeStart).count(); }
    // The plot's left edge for an empty range; times outside the range at
    // its edges.
    double xOf(RecordingPosition time) const;
    RecordingPosition offsetOf(double x) const;
    double yOf(double value, double axisMax) const;
};

// The index of the sample nearest to the time (the first on ties); none
// without samples.
std::optional<std::size_t> nearestSample(const std::vector<RecordingNetworkStatisticsPoint>& samples,
                                         RecordingPosition time);
// The hover card's left edge: beside the sample's time, on its left over the
// plot's right half, kept within the plot.
double hoverCardLeft(const ChartGeometry& geometry, RecordingPosition sampleTime);
// The card's heading: the sample's local wall-clock time with milliseconds.
QString hoverTimeText(std::int64_t sessionStart, const RecordingNetworkStatisticsPoint& sample);
// The card's value text of the metric: formatMetricValue, or "—".
QString hoverValueText(RecordingNetworkStatisticsMetric metric, const RecordingNetworkStatisticsPoint& sample);

// The chart's picture: grid, axes with their labels, each series' line and
// peak marker, and the hovered sample's crosshair and dots.
struct NetworkStatisticsChartPainter {
    std::shared_ptr<const RecordingNetworkStatisticsSeriesList> series;
    std::int64_t sessionStart = 0;  // ms since the epoch
    RecordingPosition rangeStart{0};
    RecordingPosition rangeEnd{0};
    std::optional<RecordingNetworkStatisticsPoint> hovered;
    QFont font;  // the family of the labels

    // Paints over (0, 0, size); nothing when the plot is 1 or less wide or high.
    void paint(QPainter& painter, const QSizeF& size) const;
    // Unless the same series, the same hovered sample and the same times.
    bool shouldRepaint(const NetworkStatisticsChartPainter& old) const;
};

// The diagonal stripes of a disconnected stretch over (0, 0, size).
void paintDisconnectStripes(QPainter& painter, const QSizeF& size);

}  // namespace network_chart
}  // namespace app
