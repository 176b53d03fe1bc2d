// The ready review's view with its transport bar, built from the app's QML
// over a review of scripted players at 12 s, in both languages, and their
// pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>

#include "core/i18n/translation_provider.h"
#include "feature/parts/recording/controls/recording_controls_view.h"
#include "feature/parts/recording/ready/recording_ready_view.h"
#include "testsupport/recording_ready_fixture.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;

class RecordingReadyPictureTest : public recording_ready::RecordingReadyFixture {
protected:
    void picture(app::AppLocale locale, const char* name, const QString& noShare) {
        w.locale.setLocaleSync(locale);
        serve({{"r1", "learner"}, {"r2", "coach", -5, 35}, {"r3", "coach", 20, 40, std::nullopt, "aux"},
               {"r5", "guardian"}});
        load({"r5"});
        {
            async::Context::Scope scope(w.ctx());
            auto seek = testsupport::watch(w.cubit->seek(12s));
            ASSERT_TRUE(testsupport::waitUntil([&] {
                w.time().runUntilIdle();
                return seek->done;
            }));
            ASSERT_EQ(seek->error, nullptr) << seek->errorMessage();
        }
        app::RecordingReadyViewController ready(view(), w.cubit, texts());
        app::RecordingControlsController controls(view(), w.cubit, texts());
        ready.mount();
        controls.mount();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, w.locale);
        app::ViewServices::install(engine, view());
        engine.rootContext()->setContextProperty(QStringLiteral("readyView"), &ready);
        engine.rootContext()->setContextProperty(QStringLiteral("controlsView"), &controls);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Velmora.App
Rectangle {
    color: "#FF05070C"
    RecordingReadyView { width: parent.width; height: parent.height - 96; view: readyView }
    RecordingControlsView { y: parent.height - 96; width: parent.width; height: 96; controls: controlsView; timelineShown: true }
})",
                          QUrl(QStringLiteral("qrc:/recording_ready_test/Page.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        QQuickWindow quick;
        quick.resize(1280, 720);
        ASSERT_TRUE(testsupport::showFilling(quick, *root));
        QCoreApplication::processEvents();
        ASSERT_TRUE(testsupport::frameShown(quick));

        auto* position = testsupport::findItem(root.get(), QStringLiteral("recordingPositionText"));
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->property("text").toString(), "00:00:12");
        auto* side = testsupport::findItem(root.get(), QStringLiteral("recordingSideColumn"));
        ASSERT_NE(side, nullptr);
        EXPECT_DOUBLE_EQ(side->width(), 216);
        // Nobody shares a screen until 20 s: the panel says so under the coach's name.
        auto* panel = testsupport::findItem(root.get(), QStringLiteral("recordingMainPanel"));
        ASSERT_NE(panel, nullptr);
        auto* message = testsupport::findItem(panel, QStringLiteral("recordingPlaceholderMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->property("text").toString(), noShare);

        const QString path = testsupport::screenshotDir() + "/recording_ready/" + name;
        ASSERT_TRUE(testsupport::grabWindowPng(quick, path));
        EXPECT_EQ(QImage(path).size(), quick.size());
        root.reset();
    }
};

TEST_F(RecordingReadyPictureTest, InEnglish) {
    picture(app::AppLocale::en, "recording-ready-en.png", QStringLiteral("No shared screen at this time"));
}

TEST_F(RecordingReadyPictureTest, InChinese) {
    picture(app::AppLocale::zhHans, "recording-ready-zh.png", QStringLiteral("当前时间点没有共享画面"));
}

}  // namespace
