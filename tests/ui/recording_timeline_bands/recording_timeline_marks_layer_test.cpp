// A row's bands and marker clusters under a real pointer on virtual time:
// tooltips show after the pointer has rested 120 ms, one with a details button
// stays 300 ms after the pointer leaves (long enough to reach the button),
// others go at once, and a tap seeks without dismissing it. And the legend in
// its order and the window's language.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/recording/timeline/recording_timeline_marks.h"
#include "testsupport/qml_item_window.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingPosition;
using Q = app::TavrinRoomNetworkQuality;

// The layer's track is 500 px wide for an axis of 100 s (5 px a second),
// its left edge at x 50 and its row at y 250 of the window.
constexpr int kLeft = 50;
constexpr int kTop = 250;

const QByteArray kPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject rowMarks: null
    RecordingTimelineMarksLayer {
        objectName: "layer"
        x: 50; y: 250; width: 500; height: 18
        marks: parent.rowMarks
    }
}
)";

struct Calls {
    std::vector<RecordingPosition> seeks;
    int networkDetails = 0;
    int configDetails = 0;
};

app::RecordingEventBand band(app::RecordingEventBandKind kind, RecordingPosition start, RecordingPosition end) {
    app::RecordingEventBand b;
    b.kind = kind;
    b.start = start;
    b.end = end;
    if (kind == app::RecordingEventBandKind::network) b.segments = {{start, end, Q::bad}};
    return b;
}

struct LayerWindow : testsupport::QmlItemWindow {
    LayerWindow() : QmlItemWindow(QSize(700, 400)) {
        locale.setLocaleSync(app::AppLocale::en);
        app::RecordingTimelineMarksRow row;
        // 10–30 s with a sample: x 50–150; app presence 40–60 s: x 200–300.
        auto network = band(app::RecordingEventBandKind::network, 10s, 30s);
        network.statistics.push_back({20s, 90, 1, 0});
        row.bands = {network, band(app::RecordingEventBandKind::appPresence, 40s, 60s)};
        // Six changes at 80 s (x 400), one at 95 s (x 475).
        for (int i = 0; i < 6; ++i)
            row.markers.push_back({80s + 100ms * i, app::TavrinRoomEventConfigKey::echoCancellation, "OFF", "ON"});
        row.markers.push_back({95s, app::TavrinRoomEventConfigKey::cameraDevice, "DEFAULT", "USB"});
        row.startTime = QDateTime(QDate(2026, 3, 18), QTime(10, 0)).toMSecsSinceEpoch();
        row.axisLength = 100s;
        row.lastMediaEnd = 100s;
        row.seek = [this](RecordingPosition p) { calls.seeks.push_back(p); };
        row.networkDetails = [this](const app::RecordingEventBand&, RecordingPosition) { ++calls.networkDetails; };
        row.configDetails = [this](const std::vector<app::RecordingConfigMarker>&) { ++calls.configDetails; };
        marks.setRow(row);
        if (load(kPage)) root->setProperty("rowMarks", QVariant::fromValue<QObject*>(&marks));
        settle();
    }

    // Whether a tooltip shows the headline, in the window's popup layer.
    bool showing(const QString& headline) const {
        return testsupport::findText(quick.contentItem(), headline) != nullptr;
    }
    void pointTo(QPoint p) {
        QTest::mouseMove(&quick, p);
        settle();
    }

    Calls calls;
    app::RecordingTimelineMarks marks{[this]() -> const app::Translations& {
        return locale.currentTranslations();
    }};
};

const QPoint kOnNetwork(kLeft + 100, kTop + 9);
const QPoint kOnPresence(kLeft + 250, kTop + 3);
const QPoint kOnCluster(kLeft + 400, kTop + 9);
const QPoint kAway(kLeft + 180, kTop + 60);

// Each tooltip shows once the pointer has rested 120 ms; one with a details
// button stays 300 ms after the pointer left, the others go at once.
TEST(RecordingTimelineMarksLayerTest, ATooltipShowsAfter120MsAndOnlyOneWithDetailsStaysAfterThePointerLeft) {
    struct Case {
        const char* name;
        QPoint at;
        const char* headline;
        bool kept;
    };
    const Case cases[] = {
        {"network band with samples", kOnNetwork, "Network degraded", true},
        {"cluster of six", kOnCluster, "Config Changes", true},
        {"app-presence band", kOnPresence, "Switched away → Switched back", false},
        {"single marker", QPoint(kLeft + 475, kTop + 9), "Config Changes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerWindow w;
        ASSERT_TRUE(w.root);
        const QString headline = QString::fromUtf8(c.headline);
        w.pointTo(c.at);
        w.advance(119ms);
        EXPECT_FALSE(w.showing(headline));
        w.advance(1ms);
        ASSERT_TRUE(w.showing(headline));
        w.pointTo(kAway);
        if (c.kept) {
            w.advance(299ms);
            EXPECT_TRUE(w.showing(headline));
            w.advance(1ms);
        }
        EXPECT_FALSE(w.showing(headline));
    }
}

TEST(RecordingTimelineMarksLayerTest, ATapSeeksWithoutDismissingTheTooltipAndItsDetailsButtonOpensTheDetails) {
    LayerWindow w;
    ASSERT_TRUE(w.root);
    const QString headline = QStringLiteral("Network degraded");
    w.pointTo(kOnNetwork);
    w.advance(120ms);
    ASSERT_TRUE(w.showing(headline));
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, kOnNetwork);
    w.advance(1s);
    EXPECT_TRUE(w.showing(headline));
    EXPECT_EQ(w.calls.seeks, std::vector<RecordingPosition>{10s});

    // Over to the button: leaving the band starts the 300 ms, reaching the
    // tooltip keeps it.
    QQuickItem* button = testsupport::findItem(w.quick.contentItem(), QStringLiteral("eventBandTooltipDetails"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    const QPoint onButton = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    w.pointTo(QPoint(onButton.x(), kTop - 2));
    w.pointTo(onButton);
    w.advance(1s);
    EXPECT_TRUE(w.showing(headline));
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, onButton);
    w.settle();
    EXPECT_EQ(w.calls.networkDetails, 1);
    EXPECT_EQ(w.calls.configDetails, 0);

    // A tap on the cluster seeks to its first marker.
    w.pointTo(kOnCluster);
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, kOnCluster);
    EXPECT_EQ(w.calls.seeks, (std::vector<RecordingPosition>{10s, 80s}));
}

TEST(RecordingTimelineMarksLayerTest, TheLegendListsItsItemsInOrderInTheWindowsLanguage) {
    testsupport::QmlItemWindow w(QSize(600, 60));
    w.locale.setLocaleSync(app::AppLocale::en);
    ASSERT_TRUE(w.load(R"(
import QtQuick
import Velmora.App
Item {
    property var legendEntries: []
    TimelineLegend { objectName: "legend"; x: 10; y: 10; entries: parent.legendEntries }
}
)"));
    w.root->setProperty("legendEntries", app::recordingTimelineLegendModel({Q::down, Q::bad, Q::poor, Q::veryBad},
                                                                           true, true));
    w.settle();
    auto labels = [&] {
        std::vector<QQuickItem*> items;
        testsupport::findItems(w.root.get(), QStringLiteral("timelineLegendLabel"), items);
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        QStringList out;
        for (QQuickItem* item : items) out << item->property("text").toString();
        return out;
    };
    EXPECT_EQ(labels(), (QStringList{"Fair", "Poor", "Very poor", "Disconnected", "Background", "Config Changes"}));
    w.locale.setLocaleSync(app::AppLocale::zhHans);
    w.advance(1ms);
    EXPECT_EQ(labels(), (QStringList{QString::fromUtf8("一般"), QString::fromUtf8("较差"), QString::fromUtf8("很差"),
                                     QString::fromUtf8("断开"), QString::fromUtf8("切后台"),
                                     QString::fromUtf8("配置变化")}));
}

}  // namespace
