#pragma once
// The review's whole screen (RecordingView.qml) in a window of its own over
// the local back end's recorded training ("rec-2001") with scripted players
// on virtual time, English texts, and its dialogs drawn by a dialog host
// above the screen (the router, without views, only takes the way out).
//
//     class MyTest : public recordingui::ReviewWindow {};
//     TEST_F(MyTest, ...) {
//         show();
//         ASSERT_TRUE(settleUntil([&] { return shown().property("ready").toBool(); }));
//         click(*item("recordingTitle"));
//     }
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

#include "review_scene.h"
#include "testsupport/quick_items.h"
#include "testsupport/recording_view_fixture.h"
#include "testsupport/screenshot.h"

namespace recordingui {

class ReviewWindow : public recordingview::RecordingViewFixture {
protected:
    ReviewWindow() {
        prepareScene(engine, quick, QSize(1280, 720), viewServices(), w.locale, shownDialogs, toaster);
    }
    ~ReviewWindow() override {
        shownDialogs.closeAll();
        settle();
        root.reset();
        {
            async::Context::Scope scope(w.ctx());
            screen.reset();
        }
        settle();
    }

    // Makes the screen's controller, shows RecordingView.qml for it (the
    // dialog host above it), runs `beforeMount` and mounts the screen: its
    // load starts.
    void show(const std::function<void()>& beforeMount = {}) {
        {
            async::Context::Scope scope(w.ctx());
            screen = std::make_unique<app::RecordingViewController>(
                viewServices(), params(), w.services(baseUrl(), factory()),
                app::RecordingLeaveServices{&w.log->logger, &w.locale, &shownDialogs, &router});
        }
        engine.rootContext()->setContextProperty(QStringLiteral("reviewScreen"), screen.get());
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Velmora.App
Item {
    RecordingView { anchors.fill: parent; view: reviewScreen }
    DialogHost { anchors.fill: parent; z: 1 }
})",
                          QUrl(QStringLiteral("qrc:/recording_ui_test/Review.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        ASSERT_TRUE(testsupport::showFilling(quick, *root));
        quick.requestActivate();
        if (beforeMount) beforeMount();
        {
            async::Context::Scope scope(w.ctx());
            screen->mount();
        }
        settle();
    }

    QQuickItem* item(const QString& name) const { return testsupport::findItem(quick.contentItem(), name); }
    QQuickItem* text(const QString& shown) const { return testsupport::findText(quick.contentItem(), shown); }
    void click(QQuickItem& target) {
        clickMiddle(quick, target);
        settle();
    }
    void draw() {
        settle();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    app::DialogSession* shownDialog() const {
        const auto open = shownDialogs.openDialogs();
        return open.empty() ? nullptr : open.back();
    }

    // The dialogs the screen opens, drawn by the host above it.
    app::DialogService shownDialogs{w.ctx(), w.locale};
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace recordingui
