// The running session's view in a real main window on virtual time, in both
// languages: without room info only its centred failure text (nothing
// started); with it the layers over the step, each filling the view, the
// session's settings applied to the media room on the SDK stand-in and the
// display kept awake until the view goes. Pictures of both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>

#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;
using testing::ElementsAre;
using testing::IsEmpty;

// The view fills the page, so each layer can be compared with the whole window of 1000 by 750.
constexpr const char* kOngoingPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomOngoingView {
            anchors.fill: parent
            scope: testScope
        }
    }
}
)";

class OngoingViewWindowTest : public classroomscreen::ScopeWindowFixture,
                              public testing::WithParamInterface<AppLocale> {
protected:
    // The page goes before the scope it points to. In the test that has already dropped the page,
    // the second reset does nothing.
    ~OngoingViewWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    // The scope must be made first, with its room info if the test wants any, because the page
    // reads it while loading. False also when the page loads without the view.
    bool show(AppLocale language) {
        return showPage(language, kOngoingPage, QSize(1000, 750),
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}) &&
               item("classroomOngoingView") != nullptr;
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/ongoing-view-" + what +
                                                     "-" + (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    std::unique_ptr<TestClassroomScope> scope;
};

TEST_P(OngoingViewWindowTest, WithoutRoomInfoOnlyTheFailureTextShows) {
    const AppLocale language = GetParam();
    scope = makeScope(params(TavrinUserType::student));
    // Cleared after the scope is made, so the log holds just what happens once the view is shown.
    trtc::test::clearCallLog();
    ASSERT_TRUE(show(language));

    QQuickItem* text = item("ongoingRoomInfoFailedText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->property("text").toString(), language == AppLocale::en
                                                     ? QStringLiteral("Failed to load session information")
                                                     : QStringLiteral("课堂信息获取失败"));
    // The text's middle in window coordinates: half of 1000 by 750 is (500, 375), with a pixel
    // allowed for rounding.
    const QPointF centre = text->mapToScene(QPointF(text->width() / 2, text->height() / 2));
    EXPECT_NEAR(centre.x(), 500, 1);
    EXPECT_NEAR(centre.y(), 375, 1);
    // Null, not merely hidden: without room info these layers are never created, so they can't
    // start anything.
    EXPECT_EQ(item("classroomOngoingTrtcStatusView"), nullptr);
    EXPECT_EQ(item("classroomOngoingTimerView"), nullptr);
    // Two seconds of virtual time give delayed or repeating work a chance to show up before the
    // logs are expected to be empty.
    advance(2s);
    EXPECT_THAT(trtc::test::callLog(), IsEmpty()) << "no engine call";
    EXPECT_THAT(wakeLock->calls, IsEmpty());
    ASSERT_TRUE(picture("no-room-info", language));
}

TEST_P(OngoingViewWindowTest, WithRoomInfoTheLayersFillTheViewAndTheSessionRuns) {
    const AppLocale language = GetParam();
    scope = makeScope(params(TavrinUserType::teacher));
    app::ClassroomRoomInfo info;
    info.roomId = "room-1";
    info.userSig = "sig-1";
    info.startTime = scope->serverNowMs();
    scope->classroom().setRoomInfo(info);
    // The room is entered before the log is cleared, so the engine calls of entering it don't
    // count and the single setNetworkQosParam below comes after the view is shown.
    enterMediaRoom(*scope, scope->params().userId);
    trtc::test::clearCallLog();
    ASSERT_TRUE(show(language));
    advance(10ms);

    // With room info the failure item still exists but is hidden, unlike the layers in the other
    // test, which are absent.
    EXPECT_FALSE(item("ongoingRoomInfoFailed")->isVisible());
    QQuickItem* view = item("classroomOngoingView");
    for (const char* layer : {"ongoingLayout", "classroomOngoingTrtcStatusView", "classroomOngoingTimerView"}) {
        SCOPED_TRACE(layer);
        QQuickItem* it = item(layer);
        ASSERT_NE(it, nullptr);
        // Compared in the view's coordinates, so a layer of the right size at the wrong place
        // fails too.
        EXPECT_EQ(it->mapRectToItem(view, QRectF(0, 0, it->width(), it->height())), QRectF(0, 0, 1000, 750));
    }
    // The model is found by its object name among the status view's QObject children, not through
    // item().
    QObject* overlay = item("classroomOngoingTrtcStatusView")->findChild<QObject*>(QStringLiteral("statusOverlayModel"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->property("row").toString(), QStringLiteral("none"));
    EXPECT_EQ(trtc::test::callsNamed("setNetworkQosParam").size(), 1u);
    // One acquire and no release yet: the display is held awake for as long as the view is there.
    EXPECT_THAT(wakeLock->calls, ElementsAre("acquire"));
    // The start time has been passed on from the room info to the layout's state unchanged.
    EXPECT_EQ(scope->layout().state().trainingStartTime, info.startTime);
    ASSERT_TRUE(picture("mounted", language));

    // The view goes with its page: the display may sleep again.
    root.reset();
    // Gives the release time to happen before the calls are compared.
    advance(10ms);
    EXPECT_THAT(wakeLock->calls, ElementsAre("acquire", "release"));
    // Checked last, so errors raised while the view is torn down count as well.
    EXPECT_THAT(uncaught, IsEmpty());
}

// Both tests run once in each language, with en or zh as the suffix of their names.
INSTANTIATE_TEST_SUITE_P(Languages, OngoingViewWindowTest, testing::Values(AppLocale::en, AppLocale::zhHans),
                         [](const auto& info) { return std::string(info.param == AppLocale::en ? "en" : "zh"); });

}  // namespace
