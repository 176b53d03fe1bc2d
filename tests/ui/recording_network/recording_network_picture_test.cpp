// The network quality details of the recorded training's degraded stretch
// (the local back end's "rec-2001", read through the API on loopback and laid
// on the session axis), opened on a window's dialogs and drawn under a
// display with the pointer resting on the chart's middle sample, and their
// picture. A tap beside the dialog closes it.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "backend.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/paths.h"
#include "testsupport/qml_item_window.h"
#include "testsupport/quick_items.h"
#include "testsupport/recorded_training.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;

class RecordingNetworkPictureTest : public testing::Test, public testsupport::QmlItemWindow {
protected:
    RecordingNetworkPictureTest() : QmlItemWindow(QSize(900, 560)) { dialogs.installOn(engine); }
    void SetUp() override { ASSERT_TRUE(backend.listen(0)); }
    ~RecordingNetworkPictureTest() override {
        dialogs.closeAll();
        root.reset();
    }

    app::RecordingTimeline recordedTimeline() {
        return testsupport::recordedTrainingRoomTimeline(testsupport::loopbackApiServices(
            vw, log.logger, "http://127.0.0.1:" + std::to_string(backend.port())));
    }

    // A child window's frame (its dialogs drawn by its host) over a dark screen.
    bool showWindow() {
        return load(R"(
import QtQuick
import Velmora.App
ChildWindowFrame {
    fontFamily: "Noto Sans CJK SC"
    Rectangle { anchors.fill: parent; color: "#FF05070C" }
})");
    }

    // Runs the work due on the window's scheduler before it draws.
    void settle() override {
        vw.scheduler.runUntilIdle();
        QmlItemWindow::settle();
    }

    backend::Backend backend;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    app::DialogService dialogs{vw.ctx, locale};
};

TEST_F(RecordingNetworkPictureTest, TheLearnersDegradedStretchInEnglish) {
    locale.setLocaleSync(app::AppLocale::en);
    const app::RecordingTimeline timeline = recordedTimeline();
    const auto& bands = timeline.eventBandsForUser("learner-rec");
    ASSERT_FALSE(bands.empty());
    const app::RecordingEventBand& band = bands.front();
    ASSERT_EQ(band.statistics.size(), 3u);
    ASSERT_TRUE(showWindow());

    std::shared_ptr<testsupport::Outcome<void>> shown;
    {
        async::Context::Scope scope(vw.ctx);
        shown = testsupport::watch(
            app::showRecordingNetworkStatisticsDialog(dialogs, band, band.end, QStringLiteral("User (Mia)"), timeline));
    }
    advance(220ms);
    QQuickItem* box = item("recordingNetworkStatisticsDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->width(), 620);
    EXPECT_EQ(item("recordingNetworkStatisticsSubtitle")->property("text").toString(),
              QString::fromUtf8("User (Mia) · Total 20s · 06:13:30 → 06:13:50"));
    EXPECT_EQ(item("recordingNetworkStatisticsHint")->property("text").toString(),
              "Sampled every 2 seconds while the network was degraded, 3 sample(s) in total");
    std::vector<QQuickItem*> summaries;
    testsupport::findItems(root.get(), QStringLiteral("recordingNetworkLegendSummary"), summaries);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0]->property("text").toString(), QString::fromUtf8("Peak 610 · Avg 503.3"));
    EXPECT_EQ(summaries[1]->property("text").toString(), QString::fromUtf8("Peak 15 · Avg 11.5"));
    EXPECT_EQ(summaries[2]->property("text").toString(), QString::fromUtf8("Peak 22 · Avg 13.5"));

    // The pointer on the middle sample (12 s, no downlink loss): the card
    // shows its time and "—" for the missing value.
    auto* chart = qobject_cast<app::NetworkStatisticsChart*>(item("recording-network-statistics-chart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_DOUBLE_EQ(chart->height(), 168);
    const double x = chart->geometry().xOf(std::chrono::milliseconds(12'000));
    QTest::mouseMove(&quick, chart->mapToScene(QPointF(x + 3, 90)).toPoint());
    settle();
    ASSERT_TRUE(chart->hovering());
    QQuickItem* card = item("recordingNetworkHoverCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(item("recordingNetworkHoverTime")->property("text").toString(), "06:13:32.000");
    std::vector<QQuickItem*> values;
    testsupport::findItems(card, QStringLiteral("recordingNetworkHoverValue"), values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]->property("text").toString(), "520");
    EXPECT_EQ(values[2]->property("text").toString(), QString::fromUtf8("—"));

    const QString path = testsupport::screenshotDir() + "/recording_network/recording-network-details-en.png";
    ASSERT_TRUE(testsupport::grabWindowPng(quick, path));
    EXPECT_EQ(QImage(path).size(), quick.size());

    // A tap beside the dialog closes it.
    EXPECT_FALSE(shown->done);
    clickAt(QPoint(10, 10));
    advance(220ms);
    advance(0ms);
    EXPECT_TRUE(shown->done);
    EXPECT_TRUE(dialogs.openDialogs().empty());
}

}  // namespace
