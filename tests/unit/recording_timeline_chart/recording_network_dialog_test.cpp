// Opening the network details for a band on a window's dialogs (a router
// without views, so the test answers the dialog itself): nothing for a band
// without samples; otherwise one dismissible dialog whose texts and range
// come from the band, its samples (also those outside it) and the end shown.
#include <gtest/gtest.h>

#include <QVariantList>

#include <optional>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"
#include "router/router.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using app::RecordingPosition;
using std::nullopt;

constexpr std::int64_t kT0 = 1'700'000'000'000;  // 06:13:20 in Shanghai

// Positions are counted in milliseconds from the session's start, so s(10) is 10'000. The cases
// below can then be written in seconds.
RecordingPosition s(std::int64_t v) { return RecordingPosition(v * 1000); }

router::PageContent plainPage(const router::RouteState&) {
    return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
}

// The timeline of a room of one minute from T0.
app::RecordingTimeline minuteTimeline() {
    // The room has only its times: no recordings, no events and no members. The dialog needs the
    // timeline for the session's start, which places every position on the wall clock.
    app::RecordingTimelineSource source;
    source.roomStartTime = kT0;
    source.roomEndTime = kT0 + 60'000;
    source.bookedDuration = std::chrono::minutes(1);
    return app::RecordingTimeline::fromResources(std::move(source));
}

// Builds a band with one poor segment over its whole length. The samples are taken as given and
// are not checked against start and end, which is what lets a case put them outside the band.
app::RecordingEventBand band(RecordingPosition start, RecordingPosition end,
                             std::vector<app::RecordingNetworkStatisticsPoint> samples) {
    app::RecordingEventBand b;
    b.start = start;
    b.end = end;
    b.segments = {{start, end, app::TavrinRoomNetworkQuality::poor}};
    b.statistics = std::move(samples);
    return b;
}

class NetworkDialogTest : public testing::Test {
protected:
    // The expected texts are English, so the locale is set before any dialog is opened. The router
    // is already at "/" when the dialog service is bound to it.
    NetworkDialogTest() {
        locale.setLocaleSync(app::AppLocale::en);
        router.go(router::Location::parse("/"));
        dialogs.bindRouter(router);
    }
    // Runs while the service, the router and the window are all still alive. A failed ASSERT
    // leaves the test with its dialog open, and this closes it before the members go.
    ~NetworkDialogTest() override { dialogs.closeAll(); }

    // Starts the dialog's asynchronous call and runs the window's scheduler until nothing is left
    // to do now. The outcome returned is still pending while a dialog is open, so a caller can
    // tell "opened and waiting" from "finished at once".
    std::shared_ptr<testsupport::Outcome<void>> open(const app::RecordingEventBand& b, RecordingPosition displayEnd,
                                                     const QString& rowLabel) {
        // The call has to start with the window's context as the current one. The scope lasts
        // until the return, so the work run by runUntilIdle is covered too.
        async::Context::Scope scope(w.ctx);
        auto out = testsupport::watch(
            app::showRecordingNetworkStatisticsDialog(dialogs, b, displayEnd, rowLabel, timeline));
        w.scheduler.runUntilIdle();
        return out;
    }

    // Members are built in this order: the dialog service takes the window's context and the
    // locale, so both must stand above it.
    testsupport::VirtualWindow w;
    app::LocaleSettings locale;
    app::DialogService dialogs{w.ctx, locale};
    router::Router router{router::RouteTable({{"/", plainPage}}), plainPage};
    app::RecordingTimeline timeline = minuteTimeline();
};

TEST_F(NetworkDialogTest, ABandWithoutSamplesOpensNothing) {
    // The outcome must be done already, without anybody closing anything: a caller waiting on a
    // band without samples would otherwise wait forever.
    const auto shown = open(band(s(10), s(30), {}), s(30), "Mia");
    EXPECT_TRUE(shown->done);
    EXPECT_TRUE(dialogs.openDialogs().empty());
}

TEST_F(NetworkDialogTest, ABandOpensItsDetailsOverItsSamplesAndTheEndShown) {
    // The end shown is separate from the band's own end. The expected range runs from the earlier
    // of band start and first sample to the later of end shown and last sample, in milliseconds
    // from the session's start.
    struct Case {
        const char* name;
        app::RecordingEventBand band;
        RecordingPosition displayEnd;
        QString rowLabel;
        double rangeStart;
        double rangeEnd;
        const char* subtitle;
        const char* hint;
    };
    // The total is the band's own length, not the range's. In the second case the band is 20 - 10
    // = 10 s, though the range runs from min(10, 8) = 8 to max(22, 24) = 24. The third band is
    // 3725 s, or 1 h 2 min 5 s, and from an hour on the seconds are dropped. Its range end of 3800
    // s also lies far beyond the one-minute room, so the range is not cut to the timeline.
    const Case cases[] = {
        {"samples inside the band",
         band(s(10), s(30), {{s(10), 380, 8, 5}, {s(12), 520, 15, nullopt}, {s(14), 610, nullopt, 22}}),
         s(30),
         "User (Mia)",
         10'000,
         30'000,
         "User (Mia) · Total 20s · 06:13:30 → 06:13:50",
         "Sampled every 2 seconds while the network was degraded, 3 sample(s) in total"},
        // Samples outside their band widen the range; an ongoing band shows up
        // to the playhead; an empty row label adds no separator.
        {"samples outside the band",
         band(s(10), s(20), {{s(8), 100, 1, 1}, {s(24), 200, 2, 2}}),
         s(22),
         "",
         8'000,
         24'000,
         "Total 10s · 06:13:28 → 06:13:44",
         "Sampled every 2 seconds while the network was degraded, 2 sample(s) in total"},
        {"a long band",
         band(s(0), s(3725), {{s(100), 90, nullopt, nullopt}}),
         s(3800),
         "Coach",
         0,
         3'800'000,
         "Coach · Total 1 h 2 min · 06:13:20 → 07:16:40",
         "Sampled every 2 seconds while the network was degraded, 1 sample(s) in total"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = open(c.band, c.displayEnd, c.rowLabel);
        // Stops the test here on a failure, since front() of an empty list is undefined. From the
        // second case on it also shows that the dialog before has really gone.
        ASSERT_EQ(dialogs.openDialogs().size(), 1u);
        app::DialogSession* dialog = dialogs.openDialogs().front();
        EXPECT_EQ(dialog->component(), QUrl(QString::fromLatin1(app::kRecordingNetworkStatisticsDialogPage)));
        EXPECT_EQ(dialog->barrierLabel(), "Network Quality Details");
        const QVariantMap content = dialog->properties().value("details").toMap();
        // The separator and the arrow are not ASCII, so the expected text has to be decoded as
        // UTF-8.
        EXPECT_EQ(content.value("subtitle").toString(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(content.value("samplingHint").toString(), QString::fromUtf8(c.hint));
        // The start is an absolute time, while the two range values below are offsets from it. A
        // double holds a millisecond count of this size exactly.
        EXPECT_DOUBLE_EQ(content.value("sessionStart").toDouble(), static_cast<double>(kT0));
        EXPECT_DOUBLE_EQ(content.value("rangeStart").toDouble(), c.rangeStart);
        EXPECT_DOUBLE_EQ(content.value("rangeEnd").toDouble(), c.rangeEnd);
        // Samples outside the band and samples with a missing loss value are handed over as well;
        // none is filtered out.
        EXPECT_EQ(content.value("samples").toList().size(), static_cast<qsizetype>(c.band.statistics.size()));
        EXPECT_FALSE(shown->done) << "it completes when the dialog closes";
        // Closing takes time: virtual time moves on by 300 ms, then the scheduler and Qt's event
        // queue are emptied in turn, because work finished in one may post to the other. Only
        // after that must the caller's outcome be complete.
        dialog->close(false);
        w.scheduler.advance(std::chrono::milliseconds(300));
        w.scheduler.runUntilIdle();
        QCoreApplication::processEvents();
        w.scheduler.runUntilIdle();
        EXPECT_TRUE(shown->done);
    }
}

// Checks the content function directly, without a window or a dialog, so that both languages can
// be compared on the same samples.
TEST(NetworkDialogContent, TheLegendHasEachMetricsSummaryInTheWindowsLanguage) {
    const std::vector<app::RecordingNetworkStatisticsPoint> samples = {{s(10), 380, 8, nullopt},
                                                                       {s(12), 520, 15, nullopt}};
    struct Case {
        app::AppLocale locale;
        std::vector<std::vector<const char*>> legend;  // label, unit, colour, summary
        const char* subtitle;
    };
    // Averages are over the samples that have a value: (380 + 520) / 2 = 450 and (8 + 15) / 2 =
    // 11.5, which keeps its decimal. The downlink loss is missing in both samples and gives the
    // "no data" text instead of a zero.
    const Case cases[] = {
        {app::AppLocale::en,
         {{"Round-trip Delay", "ms", "#60a5fa", "Peak 520 · Avg 450"},
          {"Uplink Loss", "%", "#fbbf24", "Peak 15 · Avg 11.5"},
          {"Downlink Loss", "%", "#f87171", "No data"}},
         "Total 1 min 5 s · 06:13:30 → 06:14:35"},
        {app::AppLocale::zhHans,
         {{"往返时延", "ms", "#60a5fa", "峰值 520 · 平均 450"},
          {"上行丢包", "%", "#fbbf24", "峰值 15 · 平均 11.5"},
          {"下行丢包", "%", "#f87171", "无数据"}},
         "共 1 分 5 秒 · 06:13:30 → 06:14:35"},
    };
    for (const Case& c : cases) {
        // The total of 65 s and the range from 10 s to 75 s are passed separately. With an empty
        // row label the subtitle starts at the total.
        const auto content = app::recordingNetworkStatisticsDialogContent(samples, s(65), kT0, s(10), s(75), "",
                                                                          app::buildSync(c.locale));
        // The loop below indexes three entries, so a shorter legend must end the test here.
        ASSERT_EQ(content.legend.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(content.legend[i].label, QString::fromUtf8(c.legend[i][0]));
            EXPECT_EQ(content.legend[i].unit, QString::fromUtf8(c.legend[i][1]));
            EXPECT_EQ(content.legend[i].color, QString::fromUtf8(c.legend[i][2]));
            EXPECT_EQ(content.legend[i].summary, QString::fromUtf8(c.legend[i][3]));
        }
        EXPECT_EQ(content.subtitle, QString::fromUtf8(c.subtitle));
    }
}

}  // namespace
