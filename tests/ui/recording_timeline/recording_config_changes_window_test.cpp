// The configuration changes dialog as the main window draws it: a modal page
// on its router over a dark screen, opened for the coach's changes of the
// local back end's recorded training (read over loopback), in Chinese with
// its picture; its size limits, scrolling and wrapping; its close button and
// a tap beside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/apis/tavrin_api.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/pages/root_page_controller.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_config_changes.h"
#include "router/router.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/paths.h"
#include "testsupport/screenshot.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/view_controller.h"
#include "testsupport/quick_items.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using Key = app::TavrinRoomEventConfigKey;

// What lies under the dialog.
constexpr const char* kScreen = R"(
import QtQuick
Rectangle { property QtObject page: null; color: "#FF05070C" }
)";

// A main window's root view (its own engine, on virtual time) over a router
// whose page is a dark screen, with the window's dialogs.
struct ReviewWindow {
    ReviewWindow(AppLocale language, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        locale.setLocaleSync(language);
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, app::ViewServices(vw.ctx, &frames, nullptr, nullptr));
        dialogs.installOn(engine);
        app::RootPageController::install(engine, nullptr);
        const QUrl screen = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Screen.qml")));
        QFile file(screen.toLocalFile());
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(kScreen) < 0) return;
        file.close();
        const router::PageBuilder page = [screen](const router::RouteState&) {
            return router::PageContent{screen, nullptr, router::BackNavigation::allowed};
        };
        router = std::make_unique<router::Router>(router::RouteTable({{"/", page}}), page);
        router->go(router::Location::parse("/"));
        dialogs.bindRouter(*router);
        appObject.insert(QStringLiteral("router"), QVariant::fromValue<QObject*>(router.get()));
        appObject.insert(QStringLiteral("title"), QStringLiteral("Velmora"));
        appObject.insert(QStringLiteral("fontFamily"), QStringLiteral("Noto Sans CJK SC"));
        engine.rootContext()->setContextProperty(QStringLiteral("testApp"), &appObject);
        QQmlComponent component(&engine);
        component.setData("import Velmora.App\nTavrinApp { app: testApp }",
                          QUrl(QStringLiteral("qrc:/recording_timeline_test/Root.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        quick.resize(size);
        loaded = root && testsupport::showFilling(quick, *root);
    }
    ~ReviewWindow() {
        dialogs.closeAll();
        root.reset();
    }

    // Opens the dialog and lets its fade-in play.
    std::shared_ptr<testsupport::Outcome<void>> open(std::vector<app::RecordingConfigMarker> markers,
                                                     const QString& rowLabel, const app::RecordingTimeline& timeline) {
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            async::Context::Scope scope(vw.ctx);
            out = testsupport::watch(
                app::showRecordingConfigChangesDialog(dialogs, std::move(markers), rowLabel, timeline));
        }
        advance(300ms);
        return out;
    }
    // Moves virtual time on and lets the window draw.
    void advance(std::chrono::milliseconds by) {
        vw.scheduler.advance(by);
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    QQuickItem* box() const {
        QQuickItem* b = item("recordingConfigChangesDialog");
        return b && b->isVisible() ? b : nullptr;
    }
    std::vector<QQuickItem*> rows() const {
        std::vector<QQuickItem*> out;
        testsupport::findItems(root.get(), QStringLiteral("recordingConfigChangeRow"), out);
        return out;
    }
    void clickAt(QPointF at) { QTest::mouseClick(&quick, Qt::LeftButton, {}, at.toPoint()); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        clickAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
    }

    testsupport::VirtualWindow vw;
    testsupport::VirtualFrames frames{vw.scheduler};
    app::LocaleSettings locale;
    app::DialogService dialogs{vw.ctx, locale};
    QTemporaryDir dir;
    std::unique_ptr<router::Router> router;
    QQmlPropertyMap appObject;
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
    bool loaded = false;
};

// The local back end's recorded training on its session axis, read through
// the API as the review reads it.
app::RecordingTimeline recordedTraining() {
    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    backend::Backend backend;
    EXPECT_TRUE(backend.listen(0));
    app::ApiServices s;
    s.scheduler = &env.scheduler;
    s.alive = env.ctx.alive();
    s.serverClock = std::make_shared<app::ServerClock>(env.scheduler.clock());
    s.logger = &log.logger;
    s.network = std::make_shared<QNetworkAccessManager>();
    s.baseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
    app::TavrinApi api("link-token", s);
    const auto room = testsupport::runTask(api.getRtcRoom({"rec-2001", "app-1"}));
    app::RecordingTimelineSource source;
    if (room) {
        source.roomStartTime = room->startTime;
        source.roomEndTime = room->endTime;
        source.events = room->eventList;
        source.users = room->userList;
    }
    source.teacherId = "coach-rec";
    source.studentId = "learner-rec";
    return app::RecordingTimeline::fromResources(std::move(source));
}

TEST(RecordingConfigChangesWindowTest, TheCoachsChangesOfTheRecordedTrainingInChinese) {
    const app::RecordingTimeline timeline = recordedTraining();
    const auto& markers = timeline.configMarkersForUser("coach-rec");
    ASSERT_EQ(markers.size(), 7u);
    ReviewWindow w(AppLocale::zhHans, QSize(1280, 800));
    ASSERT_TRUE(w.loaded);
    const auto shown = w.open(markers, QStringLiteral("教练 Lin"), timeline);
    QQuickItem* box = w.box();
    ASSERT_NE(box, nullptr);

    // T0 is 06:13:20 in UTC+8; the changes run from 50.0 s to 50.6 s.
    EXPECT_EQ(w.item("recordingConfigChangesSubtitle")->property("text").toString(),
              QString::fromUtf8("教练 Lin · 共 7 次变化 · 06:14:10 → 06:14:10"));
    EXPECT_DOUBLE_EQ(box->width(), 460);
    EXPECT_LT(box->height(), 440) << "as high as its seven rows need";
    const auto rows = w.rows();
    ASSERT_EQ(rows.size(), 7u);
    QQuickItem* time = testsupport::findItem(rows[4], QStringLiteral("recordingConfigChangeTime"));
    QQuickItem* text = testsupport::findItem(rows[4], QStringLiteral("recordingConfigChangeText"));
    ASSERT_TRUE(time && text);
    EXPECT_EQ(time->property("text").toString(), "06:14:10");
    EXPECT_DOUBLE_EQ(time->width(), 58);
    EXPECT_DOUBLE_EQ(text->x(), 68);
    // The encoder's reported "quality" stays as it is, after the system default.
    const QString rich = text->property("text").toString();
    EXPECT_TRUE(rich.contains(QString::fromUtf8("编码策略"))) << rich.toStdString();
    EXPECT_TRUE(rich.contains(QString::fromUtf8("系统默认")));
    EXPECT_TRUE(rich.contains(QStringLiteral("quality")));

    ASSERT_TRUE(testsupport::grabWindowPng(
        w.quick, testsupport::screenshotDir() + "/recording_timeline/recording-config-changes-zh.png"));

    w.click("recordingConfigChangesClose");
    w.advance(300ms);
    EXPECT_TRUE(shown->done);
    EXPECT_EQ(w.box(), nullptr);
}

TEST(RecordingConfigChangesWindowTest, ManyChangesScrollInsideTheLimitsAndLongValuesWrap) {
    app::RecordingTimelineSource source;
    source.roomStartTime = 1'700'000'000'000;
    source.roomEndTime = 1'700'003'600'000;
    const app::RecordingTimeline timeline = app::RecordingTimeline::fromResources(std::move(source));
    std::vector<app::RecordingConfigMarker> markers;
    for (int i = 0; i < 40; ++i)
        markers.push_back({std::chrono::seconds(30 * i), Key::cameraDevice, "DEFAULT",
                           i == 0 ? "A <b>very</b> long & winding camera name that cannot fit on one line of the list"
                                  : "Camera " + std::to_string(i)});
    struct Case {
        QSize window;
        double width;
        double height;
    };
    for (const Case c : {Case{{1280, 800}, 460, 440}, Case{{400, 300}, 360, 252}}) {
        SCOPED_TRACE(c.window.width());
        ReviewWindow w(AppLocale::en, c.window);
        ASSERT_TRUE(w.loaded);
        const auto shown = w.open(markers, QString(), timeline);
        QQuickItem* box = w.box();
        ASSERT_NE(box, nullptr);
        EXPECT_DOUBLE_EQ(box->width(), c.width);
        EXPECT_DOUBLE_EQ(box->height(), c.height);
        EXPECT_EQ(w.item("recordingConfigChangesSubtitle")->property("text").toString(),
                  "40 change(s) in total · 06:13:20 → 06:32:50");
        QQuickItem* list = w.item("recordingConfigChangesList");
        ASSERT_NE(list, nullptr);
        EXPECT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list scrolls";
        EXPECT_LE(list->y() + list->height(), box->height() - 16);

        const auto rows = w.rows();
        ASSERT_EQ(rows.size(), 40u);
        QQuickItem* first = testsupport::findItem(rows[0], QStringLiteral("recordingConfigChangeText"));
        QQuickItem* second = testsupport::findItem(rows[1], QStringLiteral("recordingConfigChangeText"));
        EXPECT_GT(first->height(), 1.5 * second->height()) << "the long name wraps";
        EXPECT_LE(first->x() + first->width(), list->width());
        const QString rich = first->property("text").toString();
        EXPECT_TRUE(rich.contains(QStringLiteral("A &lt;b&gt;very&lt;/b&gt; long &amp; winding"))) << rich.toStdString();

        // A tap beside the box closes it.
        w.clickAt(QPointF(5, 5));
        w.advance(300ms);
        EXPECT_TRUE(shown->done);
        EXPECT_EQ(w.box(), nullptr);
    }
}

}  // namespace
