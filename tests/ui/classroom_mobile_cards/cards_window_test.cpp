// The floating participant window in the phone frame (forced phone class,
// 390 x 844) of a real main window under Xvfb, on virtual time, over a real
// session scope (IM on the local back end, the media room on the SDK
// stand-in), as the learner sees it:
//   <screenshots>/classroom/phone-floating-cards-zh.png: docked right, the
//   coach's card, the inspector banner and the switch tip;
//   phone-floating-cards-collapsed-en.png: collapsed to the edge handle.
// Also: a drag docks the window at the left edge and keeps the card's one
// native view; a tap on the handle brings the window back; an offline
// participant's cover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/components/kit/responsive/responsive.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ui_tip_cubit.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/session_window_fixture.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ResponsiveSize;
using app::TavrinUserType;
using testing::IsEmpty;

// The auditor type is what fills state().auditor(), which openSession waits for.
const imcubit::Member kInspector{"inspector-4", TavrinUserType::auditor};

// The name testScope in this QML is supplied by openSession through showPage, so both places must
// use the same name.
const std::string kOngoingPage = classroomscreen::framedStepPage(
    "        isOngoing: true\n        ClassroomOngoingView { anchors.fill: parent; scope: testScope }");

class CardsWindowTest : public classroomscreen::SessionWindowFixture {
protected:

    // The learner's session with the coach (camera on) and an inspector in
    // the media room.
    void openSession(AppLocale language) {
        // The tests expect exactly one startRemoteView call, so calls logged by an earlier test
        // must not be counted.
        trtc::test::clearCallLog();
        openRoom(imcubit::paramsOf(imcubit::kLearner));
        peers.push_back(imcubit::joinedClient(backend, imcubit::kCoach));
        peers.push_back(imcubit::joinedClient(backend, kInspector));
        // The two members arrive through the local back end and not on the virtual clock, so this
        // polls until both are in the learner's state.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return scope->im().state().teacher().has_value() && scope->im().state().auditor().has_value();
        }));
        // Both are put in the media room before the learner enters. Only the coach has video; the
        // inspector is there without a camera.
        trtc::test::addRemoteUser(imcubit::kCoach.userId);
        trtc::test::setRemoteVideo(imcubit::kCoach.userId, true);
        trtc::test::addRemoteUser(kInspector.userId);
        enterMediaRoom(*scope, imcubit::kLearner.userId);
        // Set before the page is shown, so that it is laid out for a phone from the start.
        forcedLayout = ResponsiveSize::phone;
        ASSERT_TRUE(showPage(language, kOngoingPage.c_str(), QSize(390, 844),
                             {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
        advance(4s);  // the training's start notice comes and goes
    }
    // A missing item gives an empty rectangle, so a comparison fails with readable numbers instead
    // of crashing on null.
    QRectF sceneRect(const char* name) const {
        QQuickItem* it = item(name);
        if (!it) return {};
        return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    }
    // isVisible() also takes hidden parents into account, but opacity() is the item's own, so an
    // item inside a faded parent still counts as shown.
    bool shown(const char* name) const {
        QQuickItem* it = item(name);
        return it && it->isVisible() && it->opacity() > 0;
    }
    std::vector<QQuickItem*> videos() const {
        std::vector<QQuickItem*> out;
        testsupport::findItems(root.get(), QStringLiteral("screenCardVideo"), out);
        return out;
    }
    bool picture(const char* name) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/" + name);
    }
    // A drag with the mouse from `from` by `by`, in steps 16 ms apart.
    void drag(QPoint from, QPoint by, int steps) {
        QTest::mousePress(&quick, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            advance(16ms);
            // The offset is multiplied before it is divided, so rounding does not add up: for
            // -250, 200 in 20 steps the second move is at -25, 20 and the last exactly at the full
            // distance.
            QTest::mouseMove(&quick, from + by * i / steps);
        }
        QTest::mouseRelease(&quick, Qt::LeftButton, {}, from + by);
        settle();
    }
};

TEST_F(CardsWindowTest, DockedRightWithTheCoachsCardAndTheBannerThenCollapsed) {
    openSession(AppLocale::zhHans);
    // The box touches the right edge, from 266.5 to 390. The card is 13.5 further in, from 280 to
    // 380, which leaves 10 between it and the screen's edge.
    EXPECT_EQ(sceneRect("screenCardsBox"), QRectF(390 - 123.5, 80, 123.5, 190));
    ASSERT_NE(item("teacher-participant-screen"), nullptr);
    EXPECT_EQ(sceneRect("teacher-participant-screen"), QRectF(390 - 123.5 + 13.5, 80, 100, 160));
    EXPECT_TRUE(shown("screen-cards-auditor-banner"));
    EXPECT_EQ(sceneRect("screen-cards-auditor-banner").bottom(), 80) << "just above the box";
    EXPECT_TRUE(shown("screen-cards-collapse-button"));
    EXPECT_EQ(QQmlProperty::read(item("screenCardsInspecting"), "text").toString(), QStringLiteral("巡检中"));
    EXPECT_TRUE(shown("screenCardsSwitchTip"));
    EXPECT_FALSE(shown("screenCardDisconnected"));
    EXPECT_EQ(videos().size(), 1u);
    ASSERT_TRUE(picture("phone-floating-cards-zh.png"));
}

TEST_F(CardsWindowTest, CollapsedToTheHandleAndBackByATap) {
    openSession(AppLocale::en);
    click(item("screen-cards-collapse-button"));
    EXPECT_FALSE(scope->ongoing().state().isMobileScreenViewVisible);
    EXPECT_TRUE(scope->uiTip().state().isScreenCardsViewHideTipped);
    // The state changes with the click, but the slide needs virtual time, so positions are read
    // only after it.
    advance(300ms);
    // The handle is flush with the right edge at x 366 and starts 50 below the top of the box, at
    // y 130.
    EXPECT_EQ(sceneRect("screen-cards-trigger"), QRectF(390 - 24, 80 + 50, 24, 55));
    EXPECT_EQ(item("screen-cards-trigger")->opacity(), 1);
    EXPECT_GE(sceneRect("teacher-participant-screen").left(), 390) << "the card slid out to the right";
    ASSERT_TRUE(picture("phone-floating-cards-collapsed-en.png"));

    click(item("screen-cards-trigger"));
    EXPECT_TRUE(scope->ongoing().state().isMobileScreenViewVisible);
    advance(300ms);
    EXPECT_EQ(sceneRect("teacher-participant-screen").left(), 390 - 123.5 + 13.5);
    // The handle stays in the scene and is only faded out, so its opacity is checked and not its
    // absence.
    EXPECT_EQ(item("screen-cards-trigger")->opacity(), 0);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsWindowTest, ADragDocksLeftAndKeepsTheCardsOneNativeView) {
    openSession(AppLocale::en);
    ASSERT_EQ(videos().size(), 1u);
    // The pointer is kept to compare identity later: a view destroyed and created again could look
    // the same but would have to be attached anew.
    QQuickItem* video = videos().front();
    ASSERT_EQ(trtc::test::callsNamed("startRemoteView").size(), 1u) << "the coach's camera attached";

    // The box starts at 266.5, 80, so this drag would leave it at 16.5, 280. Docking then takes x
    // to 0 and keeps the height of 80 + 200 = 280.
    drag(centreOf(item("teacher-participant-screen")), QPoint(-250, 200), 20);
    advance(260ms);
    EXPECT_EQ(sceneRect("screenCardsBox"), QRectF(0, 280, 123.5, 190)) << "docked at the left edge";
    // The card's inset is mirrored on this side: it runs from 10 to 110, with the 13.5 now to its
    // right.
    EXPECT_EQ(sceneRect("teacher-participant-screen").left(), 123.5 - 13.5 - 100) << "the card on the inner side";
    ASSERT_EQ(videos().size(), 1u);
    EXPECT_EQ(videos().front(), video) << "the same native view";
    EXPECT_EQ(trtc::test::callsNamed("startRemoteView").size(), 1u) << "attached once, not again";
    EXPECT_TRUE(shown("screenCardsSwitchTip")) << "a drag is no tap";

    click(item("teacher-participant-screen"));
    EXPECT_FALSE(shown("screenCardsSwitchTip")) << "a tap switches the card";
    // After the tap the learner's own card is the one in the window.
    EXPECT_NE(item("student-participant-screen"), nullptr);
    advance(16ms);
    ASSERT_EQ(videos().size(), 1u) << "the own card keeps a view while its camera is off";
    EXPECT_TRUE(scope->trtc().state().localUser.cameraViewId.has_value()) << "attached as the local camera's";
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CardsWindowTest, AParticipantWhoIsNotOnlineShowsTheCover) {
    openSession(AppLocale::en);
    // The coach leaves the media room only; the IM client in peers stays joined. The cover
    // therefore follows presence in the media room.
    trtc::test::removeRemoteUser(imcubit::kCoach.userId);
    advance(100ms);
    EXPECT_TRUE(shown("screenCardDisconnected"));
    EXPECT_EQ(QQmlProperty::read(item("screenCardDisconnectedText"), "text").toString(),
              QStringLiteral("Disconnected"));
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
