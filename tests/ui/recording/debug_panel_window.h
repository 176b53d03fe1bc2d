#pragma once
// The review's debug panel opened on the window's dialogs, drawn by a dialog
// host filling a window of its own, on virtual time, with English texts.
//
//     class MyTest : public recordingui::DebugPanelWindow {};
//     TEST_F(MyTest, ...) {
//         ASSERT_TRUE(open(app::recordingDebugPanelContent(testsupport::recordingParams(), resources, locale.t())));
//         EXPECT_NE(item("copy-recording-url-0"), nullptr);
//     }
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/components/toast/toaster.h"
#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "review_scene.h"
#include "testsupport/quick_items.h"
#include "testsupport/recording_observer.h"
#include "testsupport/scripted_recording_review.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace recordingui {

using namespace std::chrono_literals;

// A recording of the scripted review's link (testsupport::recordingParams), of `user`.
inline app::RecordingResource reviewResource(const char* id, const char* user) {
    app::RecordingResource r;
    r.id = id;
    r.videoResource = std::string("http://127.0.0.1:18080/media/") + id + ".mp4";
    r.roomId = "room-rec-2001";
    r.trainingOrderId = "rec-2001";
    r.userId = user;
    r.trackType = app::RecordingTrackType::audioVideo;
    r.mediaId = "main";
    r.startTimeStamp = 1'700'000'000'000;
    r.endTimeStamp = 1'700'000'060'000;
    return r;
}

class DebugPanelWindow : public testing::Test {
protected:
    DebugPanelWindow() {
        locale.setLocaleSync(app::AppLocale::en);
        prepareScene(engine, quick, QSize(960, 700), app::ViewServices(window.ctx, &frames, &toaster, &observer),
                     locale, dialogs, toaster);
    }
    ~DebugPanelWindow() override {
        dialogs.closeAll();
        settle();
        root.reset();
    }

    // Shows the dialog host, opens the panel with `content` and lets its page
    // load and fade in; false when the panel is not drawn.
    bool open(app::RecordingDebugPanelContent content) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmora.App\nItem { DialogHost { anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/recording_ui_test/Host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        if (!testsupport::showFilling(quick, *root)) return false;
        {
            async::Context::Scope scope(window.ctx);
            async::spawn(window.ctx, [](app::DialogService& d, app::RecordingDebugPanelContent c,
                                        std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await app::showRecordingDebugPanel(d, std::move(c));
                *done = true;
            }(dialogs, std::move(content), closed));
        }
        advance(500ms);
        return item("recordingDebugPanel") != nullptr;
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            window.scheduler.runUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    void advance(std::chrono::milliseconds by) {
        window.scheduler.advance(by);
        settle();
    }
    void draw() {
        settle();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    QQuickItem* item(const QString& name) const { return testsupport::findItem(quick.contentItem(), name); }
    QQuickItem* text(const QString& shown) const { return testsupport::findText(quick.contentItem(), shown); }
    void click(QQuickItem& target) {
        clickMiddle(quick, target);
        settle();
    }
    // Scrolls the flickable the item lies in until the item is in view.
    void scrollTo(QQuickItem& target) {
        for (QQuickItem* up = target.parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal y = target.mapToItem(content, QPointF(0, 0)).y();
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
            break;
        }
        settle();
    }
    std::size_t successToasts(const QString& message) const {
        std::size_t n = 0;
        for (const auto& t : toaster.toasts())
            if (t.item.type == app::ToastType::success && t.item.message == message) ++n;
        return n;
    }

    testsupport::VirtualWindow window;
    testsupport::VirtualFrames frames{window.scheduler};
    app::Toaster toaster{window.ctx, frames};
    testsupport::RecordingObserver observer;
    app::LocaleSettings locale;
    app::DialogService dialogs{window.ctx, locale};
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
    // Set once the panel has gone and its show() has completed.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

}  // namespace recordingui
