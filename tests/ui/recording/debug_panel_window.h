#pragma once
// The review's debug panel opened on the window's dialogs, drawn by a dialog
// host filling the review's window (review_window.h), on virtual time, with
// English texts.
//
//     class MyTest : public recordingui::DebugPanelWindow {};
//     TEST_F(MyTest, ...) {
//         ASSERT_TRUE(open(app::recordingDebugPanelContent(testsupport::recordingParams(), resources, w.locale.t())));
//         EXPECT_NE(item("copy-recording-url-0"), nullptr);
//     }
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "review_window.h"
#include "testsupport/quick_items.h"
#include "testsupport/scripted_recording_review.h"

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

// The review's window (its engine, window, texts, toasts and dialogs drawn by
// a host) without the review's screen: a dialog host alone fills it.
class DebugPanelWindow : public ReviewWindow {
protected:
    DebugPanelWindow() { quick.resize(960, 700); }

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
            async::Context::Scope scope(w.ctx());
            async::spawn(w.ctx(), [](app::DialogService& d, app::RecordingDebugPanelContent c,
                                     std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await app::showRecordingDebugPanel(d, std::move(c));
                *done = true;
            }(shownDialogs, std::move(content), closed));
        }
        advance(500ms);
        return item("recordingDebugPanel") != nullptr;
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

    // Set once the panel has gone and its show() has completed.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

}  // namespace recordingui
