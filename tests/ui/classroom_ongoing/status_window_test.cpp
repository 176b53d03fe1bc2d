// The connection-status overlay in a real main window over the session's
// real holders (the media room on the SDK stand-in, IM on the local back
// end), on virtual time: each row as the user sees it in both languages
// (connecting, a failed entry, reconnecting, training ended, removed by
// another login), the change cross-fading, Retry and a failing leave pressed
// with the mouse; pictures of every row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/ongoing/status/status_overlay_model.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using classroomscreen::TestClassroomScope;

// The page: the overlay over the classroom's background.
constexpr const char* kStatusPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomOngoingTrtcStatusView {
            anchors.fill: parent
            scope: testScope
        }
    }
}
)";

struct Texts {
    QString connecting, failedTitle, retry, exit, reconnectingTitle, leaveClassroom, leaveFailed, closedTitle,
        kickedTitle, gotIt;
};

const Texts kEn{"Connecting",
                "Failed to Connect to the Focus Practice Pod",
                "Retry",
                "Exit",
                "Reconnecting...",
                "Leave the Focus Practice Pod",
                "Failed to leave the Focus Practice Pod. Please try again.",
                "Training Ended",
                "You’ve been removed from the Focus Practice Pod.",
                "OK"};
const Texts kZh{"正在连接", "连接知行坞失败", "重试",     "退出",           "正在重连",
                "离开知行坞", "离开知行坞失败，请重试", "训练已结束", "您已被踢出知行坞", "知道了"};

class StatusWindowTest : public classroomscreen::ScopeWindowFixture,
                         public testing::WithParamInterface<AppLocale> {
protected:
    StatusWindowTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~StatusWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    // The learner's session with its IM connected, the overlay shown.
    bool open(AppLocale language) {
        scope = makeScope(imcubit::paramsOf(imcubit::kLearner));
        app::ClassroomRoomInfo info;
        info.roomId = "room-2077";
        info.userSig = "sig-1";
        scope->classroom().setRoomInfo(info);
        connectIm(*scope);
        if (testing::Test::HasFatalFailure()) return false;
        return showPage(language, kStatusPage, QSize(800, 600),
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}) &&
               model() != nullptr;
    }
    // An entry into the media room by the holder, as the start makes it.
    void enter(std::optional<int> errorCode) {
        ASSERT_TRUE(tryEnterMediaRoom(*scope, errorCode)->done);
        settle();
    }
    QObject* model() const {
        QQuickItem* view = item("classroomOngoingTrtcStatusView");
        return view ? view->findChild<QObject*>(QStringLiteral("statusOverlayModel")) : nullptr;
    }
    std::string row() const { return model()->property("row").toString().toStdString(); }
    // The text of the named item inside the shown content.
    QString shownText(const char* name) const {
        QQuickItem* content = item("statusContent");
        QQuickItem* it = content ? testsupport::findItem(content, QString::fromLatin1(name)) : nullptr;
        return it ? it->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    QQuickItem* shownItem(const char* name) const {
        QQuickItem* content = item("statusContent");
        return content ? testsupport::findItem(content, QString::fromLatin1(name)) : nullptr;
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/ongoing-status-" + what +
                                                     "-" + (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    backend::Backend backend;
    std::unique_ptr<TestClassroomScope> scope;
};

TEST_P(StatusWindowTest, EachRowShowsItsContentAndTheUserCanRetryAndLeave) {
    const AppLocale language = GetParam();
    const Texts& t = language == AppLocale::en ? kEn : kZh;
    ASSERT_TRUE(open(language));

    // Connecting, at once: the spinner over its line, no button.
    EXPECT_EQ(row(), "connecting");
    EXPECT_DOUBLE_EQ(item("statusOverlay")->opacity(), 1.0);
    EXPECT_EQ(shownText("statusConnectingText"), t.connecting);
    EXPECT_TRUE(item("statusOverlay")->isVisible());
    EXPECT_EQ(item("notifyDialogButton"), nullptr);
    ASSERT_TRUE(picture("connecting", language));

    // A failed entry: the content cross-fades to the failure's dialog.
    enter(-3301);
    EXPECT_EQ(row(), "connectFailed");
    EXPECT_EQ(shownText("confirmDialogTitle"), t.failedTitle);
    EXPECT_EQ(shownText("confirmDialogConfirm"), t.retry);
    EXPECT_EQ(shownText("confirmDialogCancel"), t.exit);
    ASSERT_TRUE(picture("failed", language));

    // Retry enters the room: connecting, then nothing over the step.
    trtc::test::scriptEnterRoom({});
    click(shownItem("confirmDialogConfirm"));
    advance(10ms);
    EXPECT_EQ(row(), "connecting");
    advance(1s);
    EXPECT_EQ(row(), "none");
    advance(300ms);
    EXPECT_FALSE(item("statusOverlay")->isVisible());

    // A loss: the reconnecting dialog fades in over 300 ms.
    trtc::test::injectEvent(trtc::TRTCCloudListener::onTryToReconnect, trtc::Json::object());
    advance(150ms);
    EXPECT_EQ(row(), "reconnecting");
    const qreal midway = item("statusOverlay")->opacity();
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0);
    advance(150ms);
    EXPECT_DOUBLE_EQ(item("statusOverlay")->opacity(), 1.0);
    EXPECT_EQ(shownText("notifyDialogTitle"), t.reconnectingTitle);
    EXPECT_EQ(shownText("notifyDialogButton"), t.leaveClassroom);
    ASSERT_TRUE(picture("reconnecting", language));

    // Its leave failing: a toast, the dialog stays.
    scope->leaveError = "leave refused";
    click(shownItem("notifyDialogButton"));
    advance(10ms);
    EXPECT_EQ(scope->leaves, 1);
    EXPECT_EQ(row(), "reconnecting");
    ASSERT_FALSE(toaster.toasts().empty());
    EXPECT_EQ(toaster.toasts().back().item.message, t.leaveFailed);
    // The toast slides in on its own animation (real time): the picture waits for it.
    const QString toastName = QStringLiteral("toast-%1").arg(toaster.toasts().back().id);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* shown = item(toastName);
        return shown && shown->property("progress").toDouble() == 1.0;
    }));
    settle();
    ASSERT_TRUE(picture("leave-failed", language));

    // The training closes: its dialog replaces the connection's.
    try {
        scope->im().markTrainingClosed();
    } catch (...) {
    }
    // Midway the old dialog fades out while the new one fades in.
    advance(150ms);
    EXPECT_EQ(row(), "trainingClosed");
    const qreal in = item("statusContent")->opacity();
    EXPECT_GT(in, 0.0);
    EXPECT_LT(in, 1.0);
    EXPECT_TRUE(item("statusLeavingContent")->isVisible());
    EXPECT_DOUBLE_EQ(item("statusLeavingContent")->opacity() + in, 1.0);
    EXPECT_DOUBLE_EQ(item("statusOverlay")->opacity(), 1.0);
    ASSERT_TRUE(picture("crossfade", language));
    advance(150ms);
    EXPECT_FALSE(item("statusLeavingContent")->isVisible());
    EXPECT_EQ(shownText("notifyDialogTitle"), t.closedTitle);
    EXPECT_EQ(shownText("notifyDialogButton"), t.leaveClassroom);
    ASSERT_TRUE(picture("ended", language));

    // Another login displaces this one: the removal wins over everything.
    ASSERT_TRUE(backend.im().sendType(imcubit::kLearner.userId, -106));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        window.scheduler.runUntilIdle();
        return scope->im().state().isKickedOut == true;
    }));
    advance(300ms);
    EXPECT_EQ(row(), "kickedOut");
    EXPECT_EQ(shownText("notifyDialogTitle"), t.kickedTitle);
    EXPECT_EQ(shownText("notifyDialogButton"), t.gotIt);
    EXPECT_EQ(shownItem("notifyDialogButton")->property("color").value<QColor>(), QColor(0xC7, 0x4C, 0x4C));
    ASSERT_TRUE(picture("kicked", language));
    scope->leaveError.reset();
    click(shownItem("notifyDialogButton"));
    advance(10ms);
    EXPECT_EQ(scope->leaves, 2);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusWindowTest, testing::Values(AppLocale::en, AppLocale::zhHans),
                         [](const auto& info) { return std::string(info.param == AppLocale::en ? "en" : "zh"); });

}  // namespace
