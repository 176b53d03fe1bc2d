// The network quality details of the recorded training's degraded stretch
// (the local back end's "rec-2001", read through the API on loopback and laid
// on the session axis), opened on a window's dialogs and drawn under a
// display with the pointer resting on the chart's middle sample, and their
// picture. A tap beside the dialog closes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "backend.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/apis/tavrin_api.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/view_controller.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_network_statistics_dialog.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;

class RecordingNetworkPictureTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.listen(0)); }
    ~RecordingNetworkPictureTest() override {
        dialogs.closeAll();
        root.reset();
    }

    app::ApiServices services() {
        app::ApiServices s;
        s.scheduler = &w.scheduler;
        s.alive = w.ctx.alive();
        s.serverClock = std::make_shared<app::ServerClock>(w.scheduler.clock());
        s.logger = &log.logger;
        s.network = std::make_shared<QNetworkAccessManager>();
        s.baseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
        return s;
    }

    // The recorded training's timeline as the review builds it.
    app::RecordingTimeline recordedTimeline() {
        app::TavrinApi api("link-token", services());
        const auto room = testsupport::runTask(api.getRtcRoom({"rec-2001", "app-1"}));
        EXPECT_TRUE(room.has_value());
        if (!room) return {};
        app::RecordingTimelineSource source;
        source.roomStartTime = room->startTime;
        source.roomEndTime = room->endTime;
        source.bookedDuration = std::chrono::minutes(1);
        source.events = room->eventList;
        source.users = room->userList;
        source.studentId = "learner-rec";
        source.teacherId = "coach-rec";
        return app::RecordingTimeline::fromResources(std::move(source));
    }

    // A child window's frame (its dialogs drawn by its host) over a dark screen.
    bool showWindow() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, app::ViewServices(w.ctx, &frames, nullptr, nullptr));
        dialogs.installOn(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Velmora.App
ChildWindowFrame {
    fontFamily: "Noto Sans CJK SC"
    Rectangle { anchors.fill: parent; color: "#FF05070C" }
})",
                          QUrl(QStringLiteral("qrc:/recording_network_test/Page.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        quick.resize(900, 560);
        return testsupport::showFilling(quick, *root);
    }

    void advance(std::chrono::milliseconds by) {
        w.scheduler.advance(by);
        settle();
    }
    void settle() {
        w.scheduler.runUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }

    backend::Backend backend;
    testsupport::VirtualWindow w;
    testsupport::VirtualFrames frames{w.scheduler};
    testsupport::CapturedLog log{w.scheduler.clock()};
    app::LocaleSettings locale;
    app::DialogService dialogs{w.ctx, locale};
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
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
        async::Context::Scope scope(w.ctx);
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
    QTest::mouseClick(&quick, Qt::LeftButton, {}, QPoint(10, 10));
    advance(220ms);
    advance(0ms);
    EXPECT_TRUE(shown->done);
    EXPECT_TRUE(dialogs.openDialogs().empty());
}

}  // namespace
