// The network statistics chart's maths and pictures: axis maxima and their
// labels, nice intervals, value texts, wall-clock time ticks (in Shanghai's
// zone, pinned for this program), geometry at empty and tiny ranges, the
// nearest sample and the hover card's place, the chart item's hover state,
// and what the painter draws into an image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/recording/timeline/recording_network_statistics.h"
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"

namespace {

using app::RecordingNetworkStatisticsAxis;
using app::RecordingNetworkStatisticsMetric;
using app::RecordingNetworkStatisticsPoint;
using app::RecordingPosition;
using namespace app::network_chart;
using std::nullopt;
using Sample = RecordingNetworkStatisticsPoint;

// 2023-11-15 06:13:20 in Shanghai.
constexpr std::int64_t kT0 = 1'700'000'000'000;

RecordingPosition ms(std::int64_t v) { return RecordingPosition(v); }
RecordingPosition s(std::int64_t v) { return RecordingPosition(v * 1000); }

std::string axisLabels(double axisMax) {
    std::string out;
    for (int i = 0; i <= 4; ++i) out += (i ? "," : "") + formatMetricValue(axisMax * i / 4).toStdString();
    return out;
}

TEST(NetworkChartScale, AxisMaximaAreFourNiceStepsNeverBelowFourMinimumSteps) {
    struct Case {
        RecordingNetworkStatisticsAxis axis;
        double raw;
        double max;
        const char* labels;
    };
    using A = RecordingNetworkStatisticsAxis;
    const Case cases[] = {
        {A::left, 0, 40, "0,10,20,30,40"},  {A::right, 0, 4, "0,1,2,3,4"},
        {A::left, 130, 200, "0,50,100,150,200"}, {A::right, 4.2, 8, "0,2,4,6,8"},
        {A::right, 9, 10, "0,2.5,5,7.5,10"},    {A::left, 39, 40, "0,10,20,30,40"},
        {A::left, 41, 80, "0,20,40,60,80"},     {A::right, 0.5, 4, "0,1,2,3,4"},
        {A::left, 610, 800, "0,200,400,600,800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const double max = resolveAxisMax(c.axis, c.raw);
        EXPECT_DOUBLE_EQ(max, c.max);
        EXPECT_EQ(axisLabels(max), c.labels);
    }
}

TEST(NetworkChartScale, NiceIntervalsAndValueTexts) {
    const std::pair<double, double> nice[] = {{7, 10},  {120, 200}, {0.3, 0.5}, {2.2, 2.5}, {1, 1},
                                              {10, 10}, {0, 1},     {-3, 1},    {0.02, 0.02}};
    for (const auto& [x, expected] : nice) EXPECT_DOUBLE_EQ(niceInterval(x), expected) << x;

    const std::pair<double, const char*> texts[] = {{12.96, "13"}, {12.94, "12.9"}, {2.06, "2.1"}, {2.04, "2"},
                                                    {-0.96, "-1"}, {-0.01, "0"},    {0, "0"},      {7.5, "7.5"},
                                                    {366.67, "366.7"}};
    for (const auto& [v, expected] : texts) EXPECT_EQ(formatMetricValue(v), expected) << v;
}

TEST(NetworkChartSeries, EachMetricKeepsItsSamplesAndTheAxesShareTheirMaximum) {
    const std::vector<Sample> samples = {
        {s(10), 130, 3, nullopt}, {s(12), nullopt, 2, 9}, {s(14), 90, 3, nullopt}, {s(16), 130, nullopt, 9}};
    const auto series = app::buildRecordingNetworkStatisticsSeries(samples);
    ASSERT_EQ(series.size(), 3u);
    using Points = std::vector<app::RecordingNetworkStatisticsSeriesPoint>;
    EXPECT_EQ(series[0].metric(), RecordingNetworkStatisticsMetric::rtt);
    EXPECT_EQ(series[0].points(), (Points{{s(10), 130}, {s(14), 90}, {s(16), 130}}));
    EXPECT_EQ(series[1].points(), (Points{{s(10), 3}, {s(12), 2}, {s(14), 3}}));
    EXPECT_EQ(series[2].points(), (Points{{s(12), 9}, {s(16), 9}}));
    EXPECT_DOUBLE_EQ(series[0].axisMax(), 200);
    EXPECT_DOUBLE_EQ(series[1].axisMax(), 10) << "the downlink's 9 scales the uplink's axis too";
    EXPECT_DOUBLE_EQ(series[2].axisMax(), 10);
    // Of two equal greatest values the earlier is the peak.
    EXPECT_EQ(series[0].peakPoint(), (app::RecordingNetworkStatisticsSeriesPoint{s(10), 130}));
    EXPECT_EQ(series[1].peakPoint()->time, s(10));
    EXPECT_NEAR(series[0].averageValue(), 116.667, 0.001);
    EXPECT_FALSE(series[0].isFlat());
    EXPECT_TRUE(series[2].isFlat());

    const auto texts = app::buildSync(app::AppLocale::en);
    EXPECT_EQ(app::recordingNetworkStatisticsSummary(series[0], texts), "Peak 130 · Avg 116.7");
    EXPECT_EQ(app::recordingNetworkStatisticsSummary(series[1], app::buildSync(app::AppLocale::zhHans)),
              QString::fromUtf8("峰值 3 · 平均 2.7"));
}

TEST(NetworkChartSeries, AMetricWithoutValuesIsEmptyShowsNoDataAndAddsNothingToItsAxis) {
    // All zero: the minimum axes; no values at all for the delay.
    const auto zero = app::buildRecordingNetworkStatisticsSeries({{s(1), nullopt, 0, 0}, {s(3), nullopt, 0, 0}});
    EXPECT_TRUE(zero[0].isEmpty());
    EXPECT_FALSE(zero[0].peakPoint().has_value());
    EXPECT_DOUBLE_EQ(zero[0].averageValue(), 0);
    EXPECT_FALSE(zero[0].isFlat());
    EXPECT_DOUBLE_EQ(zero[0].axisMax(), 40);
    EXPECT_DOUBLE_EQ(zero[1].axisMax(), 4);
    EXPECT_EQ(app::recordingNetworkStatisticsSummary(zero[0], app::buildSync(app::AppLocale::en)), "No data");
    EXPECT_EQ(app::recordingNetworkStatisticsSummary(zero[0], app::buildSync(app::AppLocale::zhHans)),
              QString::fromUtf8("无数据"));
    EXPECT_EQ(hoverValueText(RecordingNetworkStatisticsMetric::rtt, {s(1), nullopt, 0, 0}), QString::fromUtf8("—"));
    EXPECT_EQ(hoverValueText(RecordingNetworkStatisticsMetric::uplinkLoss, {s(1), nullopt, 12, 0}), "12");
}

TEST(NetworkChartTicks, TheWidthChoosesTheStepAndTicksStandAtWallClockMultiples) {
    // The session starts 3.5 s into a 10 s multiple: 06:13:23.5 local.
    const std::int64_t start = kT0 + 3'500;
    struct Case {
        double chartWidth;
        int count;
        std::vector<std::pair<std::int64_t, const char*>> ticks;  // offset ms, label
    };
    const Case cases[] = {
        // Plot 119: at most 2 intervals over 130 s → 2 min.
        {219, 2, {{36'500, "06:14:00"}}},
        // Plot 420: at most 7 → 30 s.
        {520,
         7,
         {{6'500, "06:13:30"}, {36'500, "06:14:00"}, {66'500, "06:14:30"}, {96'500, "06:15:00"}, {126'500, "06:15:30"}}},
        // Plot 250: at most 4 → 1 min.
        {350, 4, {{36'500, "06:14:00"}, {96'500, "06:15:00"}}},
        {1400, 7, {{6'500, "06:13:30"}, {36'500, "06:14:00"}, {66'500, "06:14:30"}, {96'500, "06:15:00"}, {126'500, "06:15:30"}}},
        {0, 2, {{36'500, "06:14:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chartWidth);
        const ChartGeometry g{c.chartWidth, kChartHeight, s(0), s(130)};
        const int count = timeTickCount(g.plot().width());
        EXPECT_EQ(count, c.count);
        std::vector<TimeTick> expected;
        for (const auto& [offset, label] : c.ticks) expected.push_back({ms(offset), QString::fromLatin1(label)});
        EXPECT_EQ(timeTicks(count, start, s(0), s(130)), expected);
    }
    // A tick may stand on either end; an empty or reversed range has none;
    // more than an hour per interval keeps the hour.
    EXPECT_EQ(timeTicks(2, kT0, s(10), s(30)),
              (std::vector<TimeTick>{{s(10), "06:13:30"}, {s(20), "06:13:40"}, {s(30), "06:13:50"}}));
    EXPECT_TRUE(timeTicks(7, kT0, s(10), s(10)).empty());
    EXPECT_TRUE(timeTicks(7, kT0, s(30), s(10)).empty());
    EXPECT_EQ(timeTicks(2, kT0, s(0), s(4 * 3600)).size(), 4u);
    // A sample the server placed decades away: at most 48 ticks, still on whole hours.
    const std::vector<TimeTick> far = timeTicks(7, kT0, s(0), RecordingPosition(1'700'000'000'000));
    ASSERT_FALSE(far.empty());
    EXPECT_LE(far.size(), 48u);
    for (const TimeTick& t : far) EXPECT_EQ((kT0 + t.offset.count()) % 3'600'000, 0);
}

TEST(NetworkChartGeometry, TimesAndPositionsMapWithinThePlotWithoutDividingByZero) {
    const ChartGeometry g{520, 168, s(10), s(30)};
    EXPECT_EQ(g.plot(), QRectF(50, 18, 420, 132));
    EXPECT_EQ(g.spanMs(), 20'000);
    struct Case {
        std::int64_t timeMs;
        double x;
    };
    // Samples outside the range stand on its edges.
    for (const Case c : {Case{10'000, 50}, Case{20'000, 260}, Case{30'000, 470}, Case{2'000, 50}, Case{45'000, 470}})
        EXPECT_DOUBLE_EQ(g.xOf(ms(c.timeMs)), c.x) << c.timeMs;
    for (const Case c : {Case{10'000, 50}, Case{20'000, 260}, Case{30'000, 470}, Case{10'000, 0}, Case{30'000, 999}})
        EXPECT_EQ(g.offsetOf(c.x), ms(c.timeMs)) << c.x;
    EXPECT_DOUBLE_EQ(g.yOf(0, 200), 150);
    EXPECT_DOUBLE_EQ(g.yOf(100, 200), 84);
    EXPECT_DOUBLE_EQ(g.yOf(900, 200), 18);
    EXPECT_DOUBLE_EQ(g.yOf(-5, 200), 150);

    // An axis shorter than a millisecond: every time at the left edge, every
    // position at the range's start, no ticks.
    const ChartGeometry empty{520, 168, s(12), s(12)};
    for (const std::int64_t t : {0, 12'000, 99'000}) EXPECT_DOUBLE_EQ(empty.xOf(ms(t)), 50);
    for (const double x : {0.0, 260.0, 600.0}) EXPECT_EQ(empty.offsetOf(x), s(12));
    EXPECT_DOUBLE_EQ(hoverCardLeft(empty, s(12)), 62);

    // A chart with no room still has a plot 1 wide and high.
    const ChartGeometry tiny{0, 0, s(0), s(10)};
    EXPECT_EQ(tiny.plot(), QRectF(50, 18, 1, 1));
    EXPECT_EQ(tiny.offsetOf(50.5), s(5));
}

TEST(NetworkChartHover, TheNearestSampleIsTheFirstOfTiesAndTheCardAvoidsTheCrosshair) {
    const std::vector<Sample> samples = {{s(10), 1, 1, 1}, {s(12), 2, 2, 2}, {s(14), 3, 3, 3}, {s(14), 4, 4, 4}};
    const std::pair<std::int64_t, std::optional<std::size_t>> nearest[] = {
        {0, 0}, {10'999, 0}, {11'000, 0}, {11'001, 1}, {13'500, 2}, {14'000, 2}, {99'000, 2}};
    for (const auto& [at, index] : nearest) EXPECT_EQ(nearestSample(samples, ms(at)), index) << at;
    EXPECT_EQ(nearestSample({}, s(1)), nullopt);

    // Plot 50..470, centre 260, card 156 wide.
    const ChartGeometry g{520, 168, s(0), s(100)};
    const std::pair<std::int64_t, double> left[] = {
        {0, 62}, {10, 104}, {49, 267.8}, {50, 92}, {95, 281}, {100, 302}};
    for (const auto& [at, x] : left) EXPECT_NEAR(hoverCardLeft(g, s(at)), x, 1e-9) << at;
    // Too narrow for the card: the bounds cross and the plot's left edge wins.
    const ChartGeometry narrow{200, 168, s(0), s(100)};
    for (const std::int64_t at : {0, 50, 100}) EXPECT_DOUBLE_EQ(hoverCardLeft(narrow, s(at)), 50) << at;
}

// The chart item without a window: hovering moves between samples, a move
// that keeps the nearest sample changes nothing, leaving clears.
TEST(NetworkChartItem, HoveringFollowsTheNearestSampleAndLeavingClearsIt) {
    app::NetworkStatisticsChart chart;
    chart.setSize(QSizeF(520, 168));
    chart.setSessionStart(static_cast<double>(kT0));
    chart.setRangeStart(0);
    chart.setRangeEnd(20'000);
    chart.setSamples({QVariantMap{{"timeMs", 0}, {"rttMs", 380}, {"uplinkLossPercent", 8}, {"downlinkLossPercent", 5}},
                      QVariantMap{{"timeMs", 10'005}, {"rttMs", 520}, {"uplinkLossPercent", 15},
                                  {"downlinkLossPercent", QVariant::fromValue(nullptr)}},
                      QVariantMap{{"timeMs", 20'000}, {"rttMs", 610}}});
    QSignalSpy changes(&chart, &app::NetworkStatisticsChart::hoverChanged);
    EXPECT_FALSE(chart.hovering());
    chart.clearHover();
    EXPECT_EQ(changes.count(), 0) << "nothing hovered, nothing to clear";

    chart.updateHover(300);  // 11.9 s: the second sample, on the plot's right half
    ASSERT_TRUE(chart.hovering());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(chart.hoverTime(), "06:13:30.005");
    EXPECT_EQ(chart.hoverValues(), (QStringList{"520", "15", QString::fromUtf8("—")}));
    const double crosshair = chart.geometry().xOf(ms(10'005));
    EXPECT_DOUBLE_EQ(chart.cardX(), crosshair - 12 - kHoverCardWidth) << "left of the crosshair";
    EXPECT_DOUBLE_EQ(chart.cardY(), 24);

    chart.updateHover(270);  // still nearest to the second sample
    chart.updateHover(330);
    EXPECT_EQ(changes.count(), 1);
    chart.updateHover(60);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(chart.hoverTime(), "06:13:20.000");
    EXPECT_DOUBLE_EQ(chart.cardX(), 50 + 12) << "right of the crosshair on the left half";

    chart.clearHover();
    EXPECT_FALSE(chart.hovering());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(chart.hoverValues().isEmpty());

    // Without samples nothing is ever hovered.
    chart.setSamples({});
    chart.updateHover(260);
    EXPECT_FALSE(chart.hovering());
}

TEST(NetworkChartPainter, ItRepaintsOnlyWhenAnInputChanges) {
    NetworkStatisticsChartPainter a;
    a.series = std::make_shared<const app::RecordingNetworkStatisticsSeriesList>(
        app::buildRecordingNetworkStatisticsSeries({{s(1), 10, 1, 1}}));
    a.sessionStart = kT0;
    a.rangeEnd = s(10);
    NetworkStatisticsChartPainter b = a;
    EXPECT_FALSE(b.shouldRepaint(a));
    b.hovered = Sample{s(1), 10, 1, 1};
    EXPECT_TRUE(b.shouldRepaint(a));
    NetworkStatisticsChartPainter c = a;
    c.series = std::make_shared<const app::RecordingNetworkStatisticsSeriesList>(*a.series);
    EXPECT_TRUE(c.shouldRepaint(a)) << "another series list";
    NetworkStatisticsChartPainter d = a;
    d.rangeStart = s(1);
    EXPECT_TRUE(d.shouldRepaint(a));
}

// Pictures of the painter on the dialog's background.
struct Picture {
    explicit Picture(const std::vector<Sample>& samples, RecordingPosition end, std::optional<Sample> hovered = {},
                     QSize size = QSize(520, 168))
        : image(size, QImage::Format_ARGB32_Premultiplied) {
        image.fill(QColor::fromRgba(kBackground));
        NetworkStatisticsChartPainter p;
        p.series = std::make_shared<const app::RecordingNetworkStatisticsSeriesList>(
            app::buildRecordingNetworkStatisticsSeries(samples));
        p.sessionStart = kT0;
        p.rangeStart = s(0);
        p.rangeEnd = end;
        p.hovered = hovered;
        QPainter painter(&image);
        p.paint(painter, QSizeF(size));
    }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    QImage image;
};

bool near(const QColor& a, QRgb b, int tolerance = 12) {
    const QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance &&
           std::abs(a.blue() - c.blue()) <= tolerance;
}

constexpr QRgb kBlue = 0xFF60A5FA;

TEST(NetworkChartPainter, APeakMarkerStandsUnlessTheSeriesIsFlatOrNotAboveZero) {
    // Over 0..20 s in a 520 × 168 chart the peak at 10 s lies at x 260; the
    // delay axis of 200 puts 130 at y 64.2, 100 at y 84. The pixel (259, 66)
    // lies inside the marker's triangle, clear of its outline and the line.
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        int y;  // the pixel's row: about 2 below the value
        bool marker;
    };
    const Case cases[] = {
        {"peak", {{s(0), 100, nullopt, nullopt}, {s(10), 130, nullopt, nullopt}, {s(20), 100, nullopt, nullopt}}, 66, true},
        {"one point", {{s(10), 130, nullopt, nullopt}}, 66, true},
        {"flat", {{s(0), 100, nullopt, nullopt}, {s(10), 100, nullopt, nullopt}, {s(20), 100, nullopt, nullopt}}, 86, false},
        {"zero", {{s(10), 0, nullopt, nullopt}}, 152, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p(c.samples, s(20));
        EXPECT_EQ(near(p.at(259, c.y), kBlue), c.marker) << p.at(259, c.y).name().toStdString();
    }
}

TEST(NetworkChartPainter, GridLinesDotsAndADashedCrosshairForTheHoveredSample) {
    const std::vector<Sample> samples = {
        {s(0), 100, 2, nullopt}, {s(10), 130, 3, nullopt}, {s(20), 100, 2, nullopt}};
    const Picture plain(samples, s(20));
    const Picture hovered(samples, s(20), samples[1]);
    // The grid's top line, faint white over the background.
    EXPECT_GT(plain.at(100, 18).lightness(), QColor::fromRgba(kBackground).lightness());
    // The crosshair at x 260 (over the 10 s tick's grid line) between the
    // plot's top and the loss's dot: dashes and gaps.
    int dashes = 0;
    int gaps = 0;
    // (The 1 wide line lies half on the pixel.)
    for (int y = 20; y < 44; ++y) (hovered.at(260, y).lightness() > 70 ? dashes : gaps)++;
    EXPECT_GT(dashes, 10);
    EXPECT_GT(gaps, 4);
    for (int y = 20; y < 44; ++y) EXPECT_LT(plain.at(260, y).lightness(), 70) << y;
    // The delay's dot: the metric's ring around a centre of the background.
    EXPECT_TRUE(near(hovered.at(257, 64), kBlue, 40)) << hovered.at(257, 64).name().toStdString();
    EXPECT_TRUE(near(hovered.at(260, 64), kBackground, 40)) << hovered.at(260, 64).name().toStdString();
    // The loss's dot on the right axis (max 4: 3 at y 51).
    EXPECT_TRUE(near(hovered.at(257, 51), 0xFFFBBF24, 40)) << hovered.at(257, 51).name().toStdString();
}

TEST(NetworkChartPainter, NothingIsPaintedWithoutRoomForThePlot) {
    for (const QSize size : {QSize(101, 168), QSize(520, 37)}) {
        const Picture p({{s(1), 100, 1, 1}}, s(2), Sample{s(1), 100, 1, 1}, size);
        QImage blank(size, QImage::Format_ARGB32_Premultiplied);
        blank.fill(QColor::fromRgba(kBackground));
        EXPECT_EQ(p.image, blank) << size.width() << "x" << size.height();
    }
}

TEST(DisconnectStripes, DiagonalRedStripesSixApart) {
    // h 20: a = 9.32; at mid-height the stripes cross x = −4.66 + 6k.
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDisconnectStripes(painter, QSizeF(60, 20));
    painter.end();
    for (const int x : {1, 7, 13, 49}) EXPECT_GT(image.pixelColor(x, 10).alpha(), 100) << x;
    for (const int x : {4, 10, 16, 52}) EXPECT_EQ(image.pixelColor(x, 10).alpha(), 0) << x;
    const QColor stripe = image.pixelColor(7, 10);
    EXPECT_GT(stripe.red(), 2 * stripe.green());

    QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QPainter nothing(&empty);
    paintDisconnectStripes(nothing, QSizeF(10, 0));
    nothing.end();
    EXPECT_EQ(empty.pixelColor(5, 5).alpha(), 0);
}

}  // namespace
