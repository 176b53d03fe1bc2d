// A row's marks object: what it hands the QML layer for a track width, and
// which of the row's callbacks its taps and details buttons reach.
#include <gtest/gtest.h>

#include <QColor>

#include "bands_fixture.h"
#include "feature/parts/recording/timeline/recording_timeline_marks.h"

namespace {

using namespace bandstest;

// Records what the row's callbacks receive, in call order, so a test can compare whole vectors and
// also catch a call that should not have happened.
struct Calls {
    std::vector<RecordingPosition> seeks;
    std::vector<std::pair<RecordingPosition, RecordingPosition>> network;  // band start, displayed end
    std::vector<std::size_t> config;                                     // cluster sizes
};

// Builds a row on a 100 s axis with two bands, markerCount markers from 60 s and one more at 95 s.
// With null calls the three callbacks stay unset. The lambdas keep the raw pointer, so calls must
// outlive each use of the row.
app::RecordingTimelineMarksRow row(Calls* calls, std::size_t markerCount) {
    app::RecordingTimelineMarksRow r;
    auto sampled = network(10s, 90s, {Q::poor, Q::down});
    sampled.ongoing = true;
    sampled.statistics.push_back({20s, 120, 3, 1});
    r.bands = {sampled, appPresence(30s, 40s)};
    // At 1000 px over 100 s, 10 ms is 0.1 px, so these markers fall into one cluster, while the
    // one at 95 s, some 350 px away, stays alone.
    for (std::size_t i = 0; i < markerCount; ++i) r.markers.push_back(marker(60s + 10ms * std::int64_t(i)));
    r.markers.push_back(marker(95s));
    r.startTime = origin();
    r.axisLength = 100s;
    // Lies before the network band's stored end of 90 s, so tests can tell the displayed end from
    // the stored one.
    r.lastMediaEnd = 50s;
    if (calls) {
        r.seek = [calls](RecordingPosition p) { calls->seeks.push_back(p); };
        r.networkDetails = [calls](const app::RecordingEventBand& b, RecordingPosition end) {
            calls->network.emplace_back(b.start, end);
        };
        r.configDetails = [calls](const std::vector<app::RecordingConfigMarker>& m) {
            calls->config.push_back(m.size());
        };
    }
    return r;
}

const app::Translations& english() { return en(); }

TEST(RecordingTimelineMarksTest, TapsAndDetailsReachTheRowsCallbacksWithTheDisplayedEnd) {
    Calls calls;
    app::RecordingTimelineMarks marks(english);
    marks.setRow(row(&calls, 6));
    marks.setTrackWidth(1000);

    const QVariantList bands = marks.bands();
    ASSERT_EQ(bands.size(), 2);
    const QVariantMap net = bands[0].toMap();
    // 10 px per second: the band starts at 10 s, so x is 100, and 10 s to 50 s gives the width of
    // 400.
    EXPECT_EQ(net["x"].toDouble(), 100);
    EXPECT_EQ(net["width"].toDouble(), 400);  // cut at the media end
    EXPECT_EQ(net["kind"].toString(), "network");
    EXPECT_TRUE(net["details"].toBool());
    EXPECT_EQ(net["overlays"].toList().size(), 1);
    EXPECT_EQ(net["segments"].toList()[0].toMap()["color"].value<QColor>().rgba(), 0xC7FACC15u);
    EXPECT_EQ(bands[1].toMap()["kind"].toString(), "appPresence");
    EXPECT_FALSE(bands[1].toMap()["details"].toBool());

    const QVariantList clusters = marks.clusters();
    ASSERT_EQ(clusters.size(), 2);
    EXPECT_EQ(clusters[0].toMap()["count"].toInt(), 6);
    EXPECT_TRUE(clusters[0].toMap()["details"].toBool());
    EXPECT_FALSE(clusters[1].toMap()["details"].toBool());

    marks.tapBand(1);
    marks.tapCluster(0);
    marks.openBandDetails(0);
    marks.openBandDetails(1);  // an app-presence band has none
    marks.openClusterDetails(0);
    marks.openClusterDetails(1);  // a single marker has none
    marks.tapBand(7);             // out of range: nothing
    // A band seeks to its start and a cluster to its first marker; exactly two entries also show
    // that index 7 added none.
    EXPECT_EQ(calls.seeks, (std::vector<RecordingPosition>{30s, 60s}));
    EXPECT_EQ(calls.network, (std::vector<std::pair<RecordingPosition, RecordingPosition>>{{10s, 50s}}));
    EXPECT_EQ(calls.config, std::vector<std::size_t>{6});

    const QVariantMap tip = marks.bandTooltip(0);
    EXPECT_EQ(tip["headline"].toString(), "Network disconnected (still not recovered)");
    EXPECT_TRUE(tip["details"].toBool());
    EXPECT_TRUE(tip["body"].toString().contains("10:00:50"));  // the displayed end, not 10:01:30
    // Five of the six changes are listed and the sixth is only counted.
    EXPECT_TRUE(marks.clusterTooltip(0)["body"].toString().contains("…and 1 more change(s)"));
    EXPECT_TRUE(marks.clusterTooltip(3).isEmpty());
}

TEST(RecordingTimelineMarksTest, ARowWithoutCallbacksOffersNoTapsNorDetails) {
    app::RecordingTimelineMarks marks(english);
    marks.setRow(row(nullptr, 6));
    marks.setTrackWidth(1000);
    for (const QVariant& v : marks.bands() + marks.clusters()) {
        EXPECT_FALSE(v.toMap()["seekable"].toBool());
        EXPECT_FALSE(v.toMap()["details"].toBool());
    }
    EXPECT_FALSE(marks.bandTooltip(0)["details"].toBool());
    // No expectation follows these calls: they pass by returning normally although no callback is
    // set.
    marks.tapBand(0);
    marks.openBandDetails(0);
    marks.tapCluster(0);
    marks.openClusterDetails(0);
}

TEST(RecordingTimelineMarksTest, AFiveMarkerClusterHasNoDetailsAndSixHave) {
    for (std::size_t count : {5u, 6u}) {
        Calls calls;
        app::RecordingTimelineMarks marks(english);
        // The callbacks are set in both rounds, so only the marker count can decide whether
        // details are offered.
        marks.setRow(row(&calls, count));
        marks.setTrackWidth(1000);
        EXPECT_EQ(marks.clusters()[0].toMap()["details"].toBool(), count >= 6) << count;
        EXPECT_EQ(marks.clusterTooltip(0)["details"].toBool(), count >= 6) << count;
    }
}

TEST(RecordingTimelineMarksTest, ATrackWithoutWidthDrawsNothing) {
    app::RecordingTimelineMarks marks(english);
    marks.setRow(row(nullptr, 3));
    // NaN compares false with everything, so a plain width <= 0 check would let it through.
    for (qreal width : {0.0, -40.0, qQNaN()}) {
        marks.setTrackWidth(width);
        EXPECT_TRUE(marks.bands().isEmpty()) << width;
        EXPECT_TRUE(marks.clusters().isEmpty()) << width;
    }
}

TEST(RecordingTimelineMarksTest, ACallbackThatReplacesTheRowFindsEverythingItWasGivenIntact) {
    app::RecordingTimelineMarks marks(english);
    std::vector<std::size_t> seen;
    auto r = row(nullptr, 6);
    r.configDetails = [&](const std::vector<app::RecordingConfigMarker>& m) {
        // Replaces the row, and with it the stored callbacks, while one of them is still running.
        // Reading m only afterwards shows that the argument does not depend on the old row; the
        // new row has a single marker, so 6 cannot come from it.
        marks.setRow(row(nullptr, 0));  // the panel rebuilding its rows
        seen.push_back(m.size());
    };
    std::vector<RecordingPosition> ends;
    r.networkDetails = [&](const app::RecordingEventBand& b, RecordingPosition end) {
        marks.setRow(row(nullptr, 0));
        ends.push_back(b.end);
        ends.push_back(end);
    };
    auto again = r;
    marks.setRow(r);
    marks.setTrackWidth(1000);
    marks.openClusterDetails(0);
    // The first callback left a row without callbacks, so the original has to be set again before
    // the band is tried.
    marks.setRow(again);
    marks.openBandDetails(0);
    EXPECT_EQ(seen, std::vector<std::size_t>{6});
    // The band keeps its stored end of 90 s; the cut to 50 s arrives only as the separate second
    // argument.
    EXPECT_EQ(ends, (std::vector<RecordingPosition>{90s, 50s}));
}

}  // namespace
