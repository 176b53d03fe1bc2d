// Where a row's bands and marker clusters go, and the texts of their
// tooltips and of the legend, as pure functions over the timeline model.
#include <gtest/gtest.h>

#include "bands_fixture.h"
#include "feature/parts/recording/timeline/recording_timeline_bands.h"

namespace {

using namespace bandstest;
using app::RecordingBandElement;

// Reduces the clusters to their marker counts, so that one list comparison shows both how many
// clusters there are and how the markers are divided.
std::vector<std::size_t> clusterSizes(const std::vector<app::RecordingConfigMarkerCluster>& clusters) {
    std::vector<std::size_t> out;
    for (const auto& c : clusters) out.push_back(c.markers.size());
    return out;
}

// Axis 10 s on a 1000 px track: 10 ms per pixel.
TEST(RecordingTimelineClustersTest, AMarkerJoinsTheClusterWhileLessThan13PxRightOfItsFirstMarker) {
    struct Case {
        const char* name;
        std::vector<RecordingPosition> times;
        std::vector<std::size_t> sizes;
        std::vector<double> anchors;
    };
    // The distance is taken from the cluster's first marker, not its latest: 1200 ms lies 10 px
    // after 1100 ms but 20 px after the anchor at 100, and starts a new cluster. A marker to the
    // left has a negative distance, which is below 13, so it joins. 12 s and 40 s are first
    // clamped to 1000 px, 5 px from the marker at 995.
    const Case cases[] = {
        {"10 px apart", {1000ms, 1100ms}, {2}, {100}},
        {"12.9 px apart", {1000ms, 1129ms}, {2}, {100}},
        {"13 px apart", {1000ms, 1130ms}, {1, 1}, {100, 113}},
        {"the anchor stays on the first marker", {1000ms, 1100ms, 1200ms}, {2, 1}, {100, 120}},
        {"a marker left of the anchor joins", {2000ms, 1000ms, 2100ms}, {3}, {200}},
        {"markers past the axis end sit on its end", {9950ms, 12000ms, 40000ms}, {3}, {995}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clusters = app::clusterRecordingConfigMarkers(markersAt(c.times), 10s, 1000);
        EXPECT_EQ(clusterSizes(clusters), c.sizes);
        std::vector<double> anchors;
        for (const auto& cl : clusters) anchors.push_back(cl.anchorX);
        EXPECT_EQ(anchors, c.anchors);
    }
    // An axis shorter than 1 ms puts every marker at 0.
    const auto flat = app::clusterRecordingConfigMarkers(markersAt({0ms, 5ms, 9000ms}), 0ms, 1000);
    EXPECT_EQ(clusterSizes(flat), std::vector<std::size_t>{3});
}

// The area is 13 px wide, so its left edge is the anchor minus 6.5, kept between 0 and width - 13:
// 1000 - 6.5 = 993.5 becomes 987. On a track narrower than 13 px the upper bound is negative, and
// the lower bound of 0 has to win.
TEST(RecordingTimelineClustersTest, TheHitAreaIsCentredOnTheAnchorAndKeptInsideTheTrack) {
    struct Case {
        double anchor;
        double width;
        double left;
    };
    const Case cases[] = {
        {500, 1000, 493.5},
        {3, 1000, 0},
        {1000, 1000, 987},  // a marker at (or past) the axis end
        {5, 10, 0},         // a track narrower than the hit area
        {0, -20, 0},        // a body narrower than the label column
    };
    for (const Case& c : cases) {
        // The marker is only there to make a valid cluster; the expected position depends on the
        // anchor and the width.
        app::RecordingConfigMarkerCluster cluster{markersAt({0ms}), c.anchor};
        EXPECT_EQ(app::recordingMarkerHitLeft(cluster, c.width), c.left) << c.anchor << " on " << c.width;
    }
}

// Axis 100 s on a 1000 px track: 100 ms per pixel.
TEST(RecordingTimelineBandsTest, BandsArePlacedOnTheTrackAndOngoingOnesStopAtTheRowsLastMedia) {
    // Sets only the flag. The band keeps its own end, so any cut seen below comes from the
    // placement.
    auto ongoing = [](RecordingPosition start, RecordingPosition end) {
        auto band = network(start, end);
        band.ongoing = true;
        return band;
    };
    struct Case {
        const char* name;
        app::RecordingEventBand band;
        RecordingPosition axis;
        RecordingPosition mediaEnd;
        double width;
        std::optional<RecordingBandElement> drawn;  // band index and details left out
    };
    // At 10 px per second a band from 10 s to 20 s lies at 100 and is 100 wide. A media end of 50
    // s leaves a closed band up to 90 s whole (800 px) but cuts an ongoing one to 50 s (400 px).
    // An ongoing band that starts exactly at the media end would have no length, so it is dropped
    // like one that starts later.
    const Case cases[] = {
        {"closed", network(10s, 20s), 100s, 100s, 1000, RecordingBandElement{0, 20s, 100, 100, false}},
        {"closed past the media end is not cut", network(10s, 90s), 100s, 50s, 1000,
         RecordingBandElement{0, 90s, 100, 800, false}},
        {"ongoing past the media end is cut there", ongoing(10s, 90s), 100s, 50s, 1000,
         RecordingBandElement{0, 50s, 100, 400, false}},
        {"ongoing on a row without media runs to the axis end", ongoing(10s, 100s), 100s, 100s, 1000,
         RecordingBandElement{0, 100s, 100, 900, false}},
        {"ongoing from after the media end", ongoing(60s, 90s), 100s, 50s, 1000, std::nullopt},
        {"ongoing from the media end", ongoing(50s, 90s), 100s, 50s, 1000, std::nullopt},
        {"past the axis end", network(120s, 130s), 100s, 100s, 1000, std::nullopt},
        {"an axis shorter than 1 ms", network(0s, 10s), 0s, 0s, 1000, std::nullopt},
        {"a body narrower than the label column", network(10s, 20s), 100s, 100s, -30, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto elements = app::recordingBandElements({c.band}, c.axis, c.mediaEnd, c.width, false);
        // Either one element or none, because one band goes in. It must stop the test on failure,
        // as elements[0] is read next.
        ASSERT_EQ(elements.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        // The displayed end is a time, not a pixel position; it is the kind of value the tooltip
        // builder takes beside the band.
        EXPECT_EQ(elements[0].displayedEnd, c.drawn->displayedEnd);
        EXPECT_DOUBLE_EQ(elements[0].left, c.drawn->left);
        EXPECT_DOUBLE_EQ(elements[0].width, c.drawn->width);
    }
}

// Three conditions have to meet: the row offers details, the band is a network band, and it has at
// least one sample.
TEST(RecordingTimelineBandsTest, OnlyANetworkBandWithSamplesOnARowWithNetworkDetailsOffersThem) {
    // Only the presence of samples counts here, so they all carry the same readings.
    auto sampled = [](std::vector<RecordingPosition> times) {
        auto band = network(10s, 20s);
        for (RecordingPosition t : times) band.statistics.push_back({t, 80, 1, 2});
        return band;
    };
    const std::vector<app::RecordingEventBand> bands = {
        sampled({12s}),
        sampled({}),
        sampled({2s, 95s}),  // samples outside their band still make it worth opening
        appPresence(30s, 40s),
    };
    const auto with = app::recordingBandElements(bands, 100s, 100s, 1000, true);
    // All four bands are drawn, with or without details, so the indexes below match those of the
    // input.
    ASSERT_EQ(with.size(), 4u);
    EXPECT_TRUE(with[0].details);
    EXPECT_FALSE(with[1].details);
    EXPECT_TRUE(with[2].details);
    EXPECT_FALSE(with[3].details);
    // The same bands on a row without network details: even those with samples offer nothing.
    for (const auto& e : app::recordingBandElements(bands, 100s, 100s, 1000, false)) EXPECT_FALSE(e.details);
}

TEST(RecordingTimelineBandsTest, ANetworkBandPlacesItsSegmentsAndDisconnectionsWithinItsDisplayedSpan) {
    // 0–10 s poor, 10–20 s down, 20–40 s bad; drawn 200 px wide up to 40 s.
    auto band = network(0s, 40s, {Q::poor, Q::down, Q::bad, Q::bad});
    // 200 px over 40 s is 5 px per second, so each 10 s segment is 50 px wide. The two bad
    // segments next to each other are not merged.
    const auto layout = app::recordingNetworkBandLayout(band, 40s, 200);
    using Box = app::RecordingBandBox;
    // The overlays hold only the disconnection, in the same box as its segment, which stays in the
    // segment list as well.
    EXPECT_EQ(layout.overlays, (std::vector<Box>{{50, 50, Q::down}}));
    EXPECT_EQ(layout.segments,
              (std::vector<Box>{{0, 50, Q::poor}, {50, 50, Q::down}, {100, 50, Q::bad}, {150, 50, Q::bad}}));

    // Cut at 20 s: what lies after is squeezed onto the right edge.
    const auto cut = app::recordingNetworkBandLayout(band, 20s, 200);
    // The scale now comes from the displayed span: 200 px over 20 s, 10 px per second. The two
    // segments after the cut keep their places in the list with zero width at 200, so the indexes
    // still match the band's segments.
    EXPECT_EQ(cut.segments,
              (std::vector<Box>{{0, 100, Q::poor}, {100, 100, Q::down}, {200, 0, Q::bad}, {200, 0, Q::bad}}));

    // A displayed end at or before the start draws nothing.
    for (RecordingPosition end : {0s, -5s}) {
        // The band starts at 0, so these spans are zero and negative. Neither can serve as a
        // divisor for the scale.
        const auto none = app::recordingNetworkBandLayout(band, end, 200);
        EXPECT_TRUE(none.overlays.empty());
        EXPECT_TRUE(none.segments.empty());
    }
}

// Each pair is a position across the band, from 0 to 1, and the opacity there. With both sides
// open the two ramps meet in the middle at 0.5; with one side open the ramp takes 0.45 of the
// width and the rest stays solid. A band with both ends known gets no stops.
TEST(RecordingTimelineBandsTest, BandsFadeWhereTheirStartIsUnknownOrTheirEndOpen) {
    using Stops = std::vector<std::pair<double, double>>;
    EXPECT_EQ(app::recordingEventBandFadeStops(false, false), Stops{});
    EXPECT_EQ(app::recordingEventBandFadeStops(true, true), (Stops{{0, 0}, {0.5, 1}, {1, 0}}));
    EXPECT_EQ(app::recordingEventBandFadeStops(true, false), (Stops{{0, 0}, {0.45, 1}}));
    EXPECT_EQ(app::recordingEventBandFadeStops(false, true), (Stops{{0.55, 1}, {1, 0}}));
}

// Band 10:01:00 → 10:02:05 (65 s), shown to 10:02:05.
TEST(RecordingTimelineTooltipTest, TheNetworkSummaryFollowsTheBandsFlagsInBothLanguages) {
    struct Case {
        bool startUnknown;
        bool ongoing;
        bool endedAtSessionEnd;
        const char* english;
        const char* chinese;
    };
    // An unknown start comes first: it replaces both the total and the start time, since neither
    // can be told. Otherwise an ongoing band gives its start alone, and a closed one gives the
    // total and the span. A band that ended with the session says "End" in place of a clock time,
    // although its end is known.
    const Case cases[] = {
        {false, false, true, "Total 1 min 5 s · 10:01:00 → End", "共 1 分 5 秒 · 10:01:00 → 结束"},
        {false, false, false, "Total 1 min 5 s · 10:01:00 → 10:02:05", "共 1 分 5 秒 · 10:01:00 → 10:02:05"},
        {false, true, false, "degraded from 10:01:00; never recovered before the recording ended",
         "10:01:00 起变差，到录像结束都没恢复"},
        {true, false, true, "Already degraded earlier; never recovered before the end", "更早之前就已经变差，到结束都没恢复"},
        {true, false, false, "Already degraded earlier; recovered at 10:02:05", "更早之前就已经变差，10:02:05 才恢复"},
        {true, true, false, "Already degraded earlier; never recovered", "更早之前就已经变差，一直没恢复"},
    };
    for (const Case& c : cases) {
        auto band = network(60s, 125s);
        band.startUnknown = c.startUnknown;
        band.ongoing = c.ongoing;
        band.endedAtSessionEnd = c.endedAtSessionEnd;
        const auto english = app::buildRecordingEventBandTooltip(band, 125s, false, origin(), en());
        const auto chinese = app::buildRecordingEventBandTooltip(band, 125s, false, origin(), zh());
        // A network tooltip has its summary and at least one segment line, even for a band of a
        // single segment.
        ASSERT_GE(english.lines.size(), 2u);
        EXPECT_EQ(english.lines[0].text, QString::fromUtf8(c.english));
        EXPECT_EQ(chinese.lines[0].text, QString::fromUtf8(c.chinese));
        EXPECT_EQ(english.lines[0].color, 0xFFCBD5E1u);
    }
}

// One disconnected segment anywhere makes the headline a disconnection; without one, even veryBad
// is only "degraded". The suffix tells a band that lasted to the end of the session from one that
// is still ongoing, and a band that recovered has none.
TEST(RecordingTimelineTooltipTest, TheHeadlineNamesTheWorstStateAndHowTheBandEnded) {
    struct Case {
        std::vector<Q> qualities;
        bool ongoing;
        bool endedAtSessionEnd;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {{Q::poor, Q::veryBad}, false, false, "Network degraded", "网络变差"},
        {{Q::poor, Q::down}, false, false, "Network disconnected", "网络断开"},
        {{Q::bad}, false, true, "Network degraded (not recovered until the end)", "网络变差（到结束都没恢复）"},
        {{Q::down}, true, false, "Network disconnected (still not recovered)", "网络断开（一直没恢复）"},
    };
    for (const Case& c : cases) {
        auto band = network(60s, 120s, c.qualities);
        band.ongoing = c.ongoing;
        band.endedAtSessionEnd = c.endedAtSessionEnd;
        EXPECT_EQ(app::buildRecordingEventBandTooltip(band, 120s, false, origin(), en()).headline,
                  QString::fromUtf8(c.english));
        EXPECT_EQ(app::buildRecordingEventBandTooltip(band, 120s, false, origin(), zh()).headline,
                  QString::fromUtf8(c.chinese));
    }
}

TEST(RecordingTimelineTooltipTest, AnOngoingBandCutAtTheMediaEndIsTimedToIt) {
    auto band = network(60s, 125s);
    band.startUnknown = true;  // its summary names the displayed end
    // The displayed end of 90 s wins over the band's own 125 s: the text says 10:01:30, not
    // 10:02:05.
    const auto tip = app::buildRecordingEventBandTooltip(band, 90s, false, origin(), en());
    EXPECT_EQ(tip.lines[0].text, QStringLiteral("Already degraded earlier; recovered at 10:01:30"));
}

TEST(RecordingTimelineTooltipTest, TheFirstFiveSegmentsAreListedAndTheRestCounted) {
    struct Case {
        std::size_t segments;
        std::size_t segmentLines;
        const char* more;  // null: no such line
    };
    const Case cases[] = {
        {1, 1, nullptr},
        {5, 5, nullptr},
        {7, 5, "…and 2 more change(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segments);
        // Every segment is 10 s long whatever their number, so the first one reads 10:01:00 →
        // 10:01:10 in all cases.
        const auto band = network(60s, 60s + 10s * std::int64_t(c.segments), std::vector<Q>(c.segments, Q::bad));
        const auto tip = app::buildRecordingEventBandTooltip(band, band.end, false, origin(), en());
        // One summary line, the listed segments, and the counting line if there is one. Seven
        // segments thus give 1 + 5 + 1 = 7 lines, and the count names the 2 left out.
        ASSERT_EQ(tip.lines.size(), 1 + c.segmentLines + (c.more ? 1 : 0));
        // Q::bad is shown as "Poor". The labels do not follow the enumerators' names: Q::poor
        // itself reads "Fair".
        EXPECT_EQ(tip.lines[1].text, QStringLiteral("Poor 10:01:00 → 10:01:10 (10s)"));
        EXPECT_EQ(tip.lines[1].color, 0xFF94A3B8u);
        if (c.more) {
            EXPECT_EQ(tip.lines.back().text, QString::fromUtf8(c.more));
            EXPECT_EQ(tip.lines.back().color, 0xFF64748Bu);
        }
    }
    // The Chinese line is not a word for word copy: it uses full-width brackets and the long form
    // of the seconds.
    const auto seven = network(60s, 130s, std::vector<Q>(7, Q::veryBad));
    const auto zhTip = app::buildRecordingEventBandTooltip(seven, seven.end, false, origin(), zh());
    EXPECT_EQ(zhTip.lines[1].text, QString::fromUtf8("很差 10:01:00 → 10:01:10（10 秒）"));
    EXPECT_EQ(zhTip.lines.back().text, QString::fromUtf8("…还有 2 次变化"));
}

TEST(RecordingTimelineTooltipTest, AnAppPresenceBandSaysWhenTheUserLeftAndCameBack) {
    struct Case {
        bool startUnknown;
        bool ongoing;
        const char* headline;
        const char* detail;
    };
    // Ongoing outweighs an unknown start: with both set, the texts are the same as for ongoing
    // alone. This differs from the network summary, where the unknown start decides first.
    const Case cases[] = {
        {false, false, "Switched away → Switched back", "Away from app for 1 min 5 s · 10:01:00 → 10:02:05"},
        {true, false, "Switched back (had switched away)", "Already switched away earlier; came back at 10:02:05"},
        {false, true, "Switched away (never came back)",
         "Switched away at 10:01:00; never came back before the recording ended"},
        {true, true, "Switched away (never came back)",
         "Switched away at 10:01:00; never came back before the recording ended"},
    };
    for (const Case& c : cases) {
        auto band = appPresence(60s, 125s);
        band.startUnknown = c.startUnknown;
        band.ongoing = c.ongoing;
        const auto tip = app::buildRecordingEventBandTooltip(band, 125s, false, origin(), en());
        EXPECT_EQ(tip.headline, QString::fromUtf8(c.headline));
        // The detail is the only line. A presence band has no segments to list.
        ASSERT_EQ(tip.lines.size(), 1u);
        EXPECT_EQ(tip.lines[0].text, QString::fromUtf8(c.detail));
    }
    const auto zhTip = app::buildRecordingEventBandTooltip(appPresence(60s, 125s), 125s, false, origin(), zh());
    EXPECT_EQ(zhTip.headline, QString::fromUtf8("切出应用 → 切回应用"));
    EXPECT_EQ(zhTip.lines[0].text, QString::fromUtf8("离开应用 1 分 5 秒 · 10:01:00 → 10:02:05"));
}

TEST(RecordingTimelineTooltipTest, AMarkerClusterListsFiveChangesWithTheirLabelsAndCountsTheRest) {
    using K = app::TavrinRoomEventConfigKey;
    // Values are translated under their own key, so the same forceHardware has a text for the
    // decoder and none for the encoder. In the last marker OFF matches exactly and becomes "Off",
    // while the lower-case "on" stays as reported. Five is the most that is listed in full.
    std::vector<app::RecordingConfigMarker> cluster = {
        marker(5s, K::decoderStrategy, "preferHardware", "forceHardware"),
        marker(6s, K::encoderStrategy, "preferHardware", "forceHardware"),
        marker(7s, K::microphoneDevice, "DEFAULT", "<USB & Mic>"),
        marker(8s, K::networkQosPreference, "clear", "smooth"),
        marker(9s, K::echoCancellation, "OFF", "on"),
    };
    const auto five = app::buildRecordingConfigMarkerTooltip(cluster, false, origin(), en());
    EXPECT_EQ(five.headline, QStringLiteral("Config Changes"));
    // Only the texts are collected, in line order. With five changes there must be no counting
    // line after them.
    std::vector<QString> lines;
    for (const auto& l : five.lines) lines.push_back(l.text);
    EXPECT_EQ(lines, (std::vector<QString>{
                         QStringLiteral("Decoder Strategy Prefer Hardware Decoding → Force Hardware Decoding · 10:00:05"),
                         QStringLiteral("Encoder Strategy Prefer Hardware Encoding → forceHardware · 10:00:06"),
                         QStringLiteral("Microphone System Default → <USB & Mic> · 10:00:07"),
                         QStringLiteral("Weak Network Strategy Clarity First → Smoothness First · 10:00:08"),
                         QStringLiteral("Echo Cancellation Off → on · 10:00:09"),
                     }));
    // Reported values are text, not markup.
    EXPECT_TRUE(five.bodyRichText().contains(QStringLiteral("&lt;USB &amp; Mic&gt;")));

    // The sixth change is the first that doesn't fit.
    cluster.push_back(marker(10s));
    const auto six = app::buildRecordingConfigMarkerTooltip(cluster, true, origin(), en());
    // Five changes and the counting line. Six changes written out would also make six lines, so
    // the text of the last one is what proves the limit.
    ASSERT_EQ(six.lines.size(), 6u);
    EXPECT_EQ(six.lines.back().text, QStringLiteral("…and 1 more change(s)"));
    const auto zhSix = app::buildRecordingConfigMarkerTooltip(cluster, true, origin(), zh());
    EXPECT_EQ(zhSix.headline, QString::fromUtf8("配置变化"));
    EXPECT_EQ(zhSix.lines[0].text, QString::fromUtf8("解码策略 优先硬解 → 强制硬解 · 10:00:05"));
    EXPECT_EQ(zhSix.lines.back().text, QString::fromUtf8("…还有 1 次变化"));
}

TEST(RecordingTimelineLegendTest, TheLegendListsTheDrawnQualitiesInTheirOrderThenBackgroundThenChanges) {
    using Kind = app::RecordingTimelineLegendEntry::Kind;
    using Entry = app::RecordingTimelineLegendEntry;
    // The qualities go in unsorted and come out from poor to down, and good gets no entry. The
    // background and config entries have no quality of their own; they carry Q::poor, which has to
    // be given here for the comparison to hold.
    EXPECT_EQ(app::recordingTimelineLegendEntries({Q::down, Q::good, Q::veryBad, Q::poor}, true, true),
              (std::vector<Entry>{{Kind::quality, Q::poor},
                                  {Kind::quality, Q::veryBad},
                                  {Kind::quality, Q::down},
                                  {Kind::background, Q::poor},
                                  {Kind::config, Q::poor}}));
    // Excellent is left out like good, and without the two flags neither of the trailing entries
    // appears.
    EXPECT_EQ(app::recordingTimelineLegendEntries({Q::bad, Q::excellent}, false, false),
              (std::vector<Entry>{{Kind::quality, Q::bad}}));
    EXPECT_TRUE(app::recordingTimelineLegendEntries({}, false, false).empty());

    std::vector<QString> english;
    std::vector<QString> chinese;
    // The four qualities that can stand in the legend, mildest first. Their labels are shifted
    // against the enumerators' names in English, so poor becomes "Fair" and bad becomes "Poor";
    // picking a text by its name would give the wrong one.
    for (Q q : {Q::poor, Q::bad, Q::veryBad, Q::down}) {
        english.push_back(app::recordingNetworkQualityLabel(q, en()));
        chinese.push_back(app::recordingNetworkQualityLabel(q, zh()));
    }
    EXPECT_EQ(english, (std::vector<QString>{"Fair", "Poor", "Very poor", "Disconnected"}));
    EXPECT_EQ(chinese, (std::vector<QString>{QString::fromUtf8("一般"), QString::fromUtf8("较差"),
                                             QString::fromUtf8("很差"), QString::fromUtf8("断开")}));
}

}  // namespace
