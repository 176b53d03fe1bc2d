// The running session in the phone frame (forced phone, phone-landscape and
// tablet classes) in a real main window under Xvfb, on virtual time, over a
// real session scope (IM on the local back end, the media room on the SDK
// stand-in), as the user sees it:
//   <screenshots>/classroom/phone-ongoing-learner-en.png and, after a tap hid
//   the controls, phone-ongoing-learner-hidden-en.png (390 x 844);
//   phone-landscape-ongoing-zh.png (844 x 390);
//   tablet-ongoing-learner-zh.png (1024 x 768).
// Also: the learner's phone pane through the coach's arrival, share and exit,
// a touch layer that lets touches through, the coach's toolbar with its
// arrow handle, its swipes and its button's press.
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
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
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

// The frame with the running session in it, as the classroom screen puts them.
const std::string kOngoingPage = classroomscreen::framedStepPage(
    "        isOngoing: true\n        ClassroomOngoingView { anchors.fill: parent; scope: testScope }");

// Content that counts its clicks under a touch layer.
constexpr const char* kTouchLayerPage = R"(
import QtQuick
import Velmora.App
Item {
    id: probe
    objectName: "probePage"
    property QtObject page: null
    property int contentClicks: 0
    property int layerTaps: 0
    property int layerDrags: 0
    MouseArea {
        anchors.fill: parent
        onClicked: probe.contentClicks++
    }
    PhoneTouchLayer {
        anchors.fill: parent
        passThrough: testPassThrough
        onTapped: probe.layerTaps++
        onDragStarted: probe.layerDrags++
    }
}
)";

class MobileOngoingWindowTest : public classroomscreen::SessionWindowFixture {
protected:

    // The session as this member with its room info, IM connected and the
    // media room entered; the coach is in the session when `coachPresent`.
    void openSession(const imcubit::Member& who, bool coachPresent) {
        openRoom(imcubit::paramsOf(who));
        if (coachPresent && who.type != TavrinUserType::teacher) {
            peers.push_back(imcubit::joinedClient(backend, imcubit::kCoach));
            ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().teacher().has_value(); }));
        }
        enterMediaRoom(*scope, who.userId);
    }
    bool show(AppLocale language, ResponsiveSize size, QSize window) {
        forcedLayout = size;
        return showPage(language, kOngoingPage.c_str(), window,
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}});
    }
    QRectF sceneRect(const char* name) const {
        QQuickItem* it = item(name);
        if (!it) return {};
        return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    }
    // The session's first seconds: the training's start notice comes and goes.
    void letTheStartNoticeGo() { advance(4s); }
    bool controlsVisible() const { return scope->ongoing().state().isControlsVisible; }
    bool headerHidden() const { return scope->layout().state().headerHiddenInPhone; }
    bool picture(const char* name) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/" + name);
    }
    // A vertical drag with the mouse from `from` by `dy`, in `steps` moves
    // `every` apart on the window's clock.
    void drag(QPoint from, int dy, int steps, std::chrono::milliseconds every) {
        QTest::mousePress(&quick, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            advance(every);
            QTest::mouseMove(&quick, from + QPoint(0, dy * i / steps));
        }
        QTest::mouseRelease(&quick, Qt::LeftButton, {}, from + QPoint(0, dy));
        settle();
    }
};

TEST_F(MobileOngoingWindowTest, ALearnersTapHidesTheControlsTheNextShowsThemAnd10sLaterTheyHide) {
    openSession(imcubit::kLearner, true);
    ASSERT_TRUE(show(AppLocale::en, ResponsiveSize::phone, QSize(390, 844)));
    letTheStartNoticeGo();

    ASSERT_NE(item("ongoingPhoneView"), nullptr);
    EXPECT_EQ(sceneRect("classroom-ongoing-background"), QRectF(0, 0, 390, 844));
    EXPECT_EQ(sceneRect("classroom-ongoing-content"), QRectF(12, 12, 366, 790));
    EXPECT_NE(item("classroom-controls-auditor-scrim"), nullptr);
    EXPECT_EQ(item("classroom-controls-scrim"), nullptr);
    EXPECT_EQ(sceneRect("classroom-ongoing-screen"), QRectF(0, 0, 390, 844));
    EXPECT_TRUE(item("waitingTeacherViewPhone")->isVisible()) << "the coach is in, nobody shares";
    EXPECT_TRUE(item("classroomPhoneHeader")->isVisible());
    const QRectF toolbar = sceneRect("phoneToolbar");
    EXPECT_EQ(toolbar.bottom(), 844);
    EXPECT_EQ(toolbar.height(), 8 + 70 + 4);
    EXPECT_TRUE(item("phoneToolbarMicrophone")->isVisible());
    EXPECT_TRUE(item("phoneToolbarCamera")->isVisible());
    EXPECT_FALSE(item("phoneToolbarScreenShare")->isVisible());
    EXPECT_EQ(sceneRect("phoneToolbarCamera").bottom(), sceneRect("phoneToolbarMicrophone").bottom())
        << "no raised camera without a share button";
    ASSERT_TRUE(picture("phone-ongoing-learner-en.png"));

    clickAt(QPoint(195, 420));
    EXPECT_FALSE(controlsVisible());
    EXPECT_TRUE(headerHidden());
    advance(180ms);
    EXPECT_EQ(item("phoneToolbarArcLine")->y(), 28) << "the arc line moved down";
    EXPECT_EQ(QQmlProperty::read(item("phoneToolbarBackground"), "offset").toDouble(), -16) << "and the fill flattened";
    advance(120ms);
    EXPECT_GE(sceneRect("phoneToolbar").top(), 844) << "the learner's toolbar left the screen";
    EXPECT_GE(sceneRect("phoneToolbarArrow").top(), 844) << "no arrow remains";
    EXPECT_LE(sceneRect("classroomPhoneHeader").bottom(), 0) << "the header slid away";
    ASSERT_TRUE(picture("phone-ongoing-learner-hidden-en.png"));

    clickAt(QPoint(195, 20));
    EXPECT_TRUE(controlsVisible()) << "a tap where the header was reaches the scrim";
    advance(300ms);
    EXPECT_EQ(sceneRect("phoneToolbar").bottom(), 844);
    advance(9700ms);
    EXPECT_FALSE(controlsVisible()) << "hidden 10 s after showing";
    EXPECT_TRUE(headerHidden());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(MobileOngoingWindowTest, TurningThePhoneKeepsTheControlsAndTheHeaderAsTheyWere) {
    openSession(imcubit::kLearner, true);
    ASSERT_TRUE(show(AppLocale::zhHans, ResponsiveSize::phone, QSize(390, 844)));
    letTheStartNoticeGo();
    clickAt(QPoint(195, 420));
    ASSERT_FALSE(controlsVisible());

    quick.resize(844, 390);
    root->setSize(QSizeF(844, 390));
    app::ResponsiveResolver::setForced(*engine, ResponsiveSize::phoneLandscape);
    advance(300ms);
    ASSERT_NE(item("ongoingPhoneLandscapeView"), nullptr);
    EXPECT_EQ(item("ongoingPhoneView"), nullptr);
    EXPECT_FALSE(controlsVisible());
    EXPECT_TRUE(headerHidden());
    // Hidden sideways: the body slid down by 0.9 of its height, the arrow at the bottom centre.
    const QRectF body = sceneRect("phoneToolbarBody");
    EXPECT_EQ(body.height(), 30 + 70 + 4);
    EXPECT_NEAR(body.top(), 390 - 0.1 * body.height(), 1e-3);
    const QRectF arrow = sceneRect("phoneToolbarArrow");
    EXPECT_EQ(arrow.size(), QSizeF(44, 44));
    EXPECT_EQ(arrow.bottom(), 390);
    EXPECT_EQ(arrow.center().x(), 422);

    // Shown again: the landscape layout with its toolbar along the bottom.
    clickAt(QPoint(422, 195));
    ASSERT_TRUE(controlsVisible());
    advance(300ms);
    EXPECT_FALSE(headerHidden());
    EXPECT_EQ(sceneRect("classroom-ongoing-content"), QRectF(12, 12, 820, 336));
    EXPECT_EQ(sceneRect("phoneLandscapeToolbar").bottom(), 390);
    const QRectF microphone = sceneRect("phoneToolbarMicrophone");
    const QRectF camera = sceneRect("phoneToolbarCamera");
    EXPECT_EQ(camera.left() - microphone.right(), 16);
    EXPECT_EQ((microphone.left() + camera.right()) / 2, 422) << "centred";
    ASSERT_TRUE(picture("phone-landscape-ongoing-zh.png"));

    // Turned back in the middle of the toolbar's slide, then a window of no size.
    clickAt(QPoint(422, 195));
    advance(100ms);
    app::ResponsiveResolver::setForced(*engine, ResponsiveSize::phone);
    settle();
    ASSERT_NE(item("ongoingPhoneView"), nullptr);
    EXPECT_FALSE(controlsVisible());
    EXPECT_TRUE(headerHidden());
    root->setSize(QSizeF(0, 0));
    advance(400ms);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(MobileOngoingWindowTest, TheTabletShowsItsSidePanelBesideTheContentAndTheToastsRightOfIt) {
    openSession(imcubit::kLearner, true);
    ASSERT_TRUE(show(AppLocale::zhHans, ResponsiveSize::tablet, QSize(1024, 768)));
    letTheStartNoticeGo();

    ASSERT_NE(item("ongoingTabletView"), nullptr);
    EXPECT_EQ(sceneRect("ongoingSidePanel").width(), 286);
    EXPECT_EQ(sceneRect("ongoingTabletContentPane").left(), 286);
    EXPECT_EQ(sceneRect("ongoingTabletContentPane").right(), 1024);
    EXPECT_EQ(sceneRect("ongoingTitleZh").width(), 214.5);
    EXPECT_EQ(sceneRect("ongoingTitleEn").width(), 193.05);
    EXPECT_EQ(sceneRect("ongoingTitle").height(), 70);
    EXPECT_TRUE(item("waitingTeacherView")->isVisible()) << "the tablet's own waiting view";
    EXPECT_EQ(item("phoneToolbar"), nullptr) << "no hiding controls";
    clickAt(QPoint(650, 400));
    EXPECT_TRUE(controlsVisible());
    EXPECT_FALSE(headerHidden());
    ASSERT_TRUE(picture("tablet-ongoing-learner-zh.png"));

    // The camera cannot start while the stand-in refuses it: the failure's
    // toast lies 12 right of the side panel.
    trtc::test::failCall("startLocalPreview", -1302);
    click(item("toolbarCamera"));
    advance(10ms);
    trtc::test::clearFailures();
    ASSERT_EQ(toaster.toasts().size(), 1u);
    EXPECT_EQ(toaster.toasts().back().item.message, QStringLiteral("开启摄像头失败，请重试"));
    QQuickItem* toast = item(QStringLiteral("toast-%1").arg(toaster.toasts().back().id));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentItem()->mapToScene(QPointF(0, 0)), QPointF(298, 72));
    EXPECT_THAT(uncaught, IsEmpty());
}

// The tablet's cards keep their native video views, each attached once,
// through a relayout of the window, a picture of another shape, speech and
// the own camera turning on.
TEST_F(MobileOngoingWindowTest, TheTabletsCardsAttachEachVideoViewOnceThroughARelayout) {
    trtc::test::addRemoteUser(imcubit::kCoach.userId);
    trtc::test::setRemoteVideo(imcubit::kCoach.userId, true);
    openSession(imcubit::kLearner, true);
    ASSERT_TRUE(show(AppLocale::en, ResponsiveSize::tablet, QSize(1024, 768)));
    letTheStartNoticeGo();
    const auto videos = [&] {
        std::vector<QQuickItem*> out;
        testsupport::findItems(root.get(), QStringLiteral("participantVideo"), out);
        return out;
    };
    const auto attaches = [&] {
        int n = 0;
        for (const auto& m : log.messages())
            n += m.rfind("attachLocalCameraView: viewId=", 0) == 0 ||
                 m.rfind("attachRemoteVideoView: userId=" + imcubit::kCoach.userId + ", source=camera", 0) == 0;
        return n;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(16ms);
        return attaches() == 2;
    }));
    const std::vector<QQuickItem*> before = videos();
    ASSERT_EQ(before.size(), 2u) << "the coach's camera and the own preview";
    ASSERT_EQ(trtc::test::callsNamed("startRemoteView").size(), 1u);

    quick.resize(1366, 1024);
    root->setSize(QSizeF(1366, 1024));
    advance(100ms);
    trtc::test::injectEvent(trtc::TRTCCloudListener::onUserVideoSizeChanged,
                            {{"userId", imcubit::kCoach.userId}, {"streamType", 0}, {"newWidth", 300},
                             {"newHeight", 480}});
    trtc::test::setRemoteAudio(imcubit::kCoach.userId, true);
    trtc::test::setVoiceVolume(imcubit::kCoach.userId, 80);
    advance(1s);
    click(item("toolbarCamera"));
    advance(1s);
    ASSERT_TRUE(scope->trtc().state().localUser.cameraEnabled);
    quick.resize(1024, 768);
    root->setSize(QSizeF(1024, 768));
    advance(100ms);

    EXPECT_EQ(videos(), before) << "the same native views";
    EXPECT_EQ(attaches(), 2) << "each attached once";
    EXPECT_EQ(trtc::test::callsNamed("startRemoteView").size(), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(MobileOngoingWindowTest, TheCoachsTabletPaneCoversTheWebAppUntilTheLearnerComesThenAsksForTheShare) {
    openSession(imcubit::kCoach, false);
    ASSERT_TRUE(show(AppLocale::zhHans, ResponsiveSize::tablet, QSize(1024, 768)));
    letTheStartNoticeGo();
    EXPECT_NE(item("coachPaneMemberLeft"), nullptr) << "no learner yet: the web app is covered";
    EXPECT_EQ(item("coachPaneSharePrompt"), nullptr);
    EXPECT_EQ(sceneRect("coachContentPane"), sceneRect("ongoingTabletContentPane"));

    peers.push_back(imcubit::joinedClient(backend, imcubit::kLearner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().student().has_value(); }));
    advance(100ms);
    EXPECT_EQ(item("coachPaneMemberLeft"), nullptr);
    ASSERT_NE(item("coachPaneSharePrompt"), nullptr);
    EXPECT_TRUE(picture("tablet-coach-pane-prompt-zh.png"));

    // The learner shares: the share covers the web app instead of the prompt.
    trtc::test::addRemoteUser(imcubit::kLearner.userId);
    trtc::test::setRemoteSubStream(imcubit::kLearner.userId, true);
    advance(100ms);
    EXPECT_EQ(item("coachPaneSharePrompt"), nullptr);
    EXPECT_NE(item("coachPaneRemoteShare"), nullptr);
    trtc::test::setRemoteSubStream(imcubit::kLearner.userId, false);
    advance(100ms);
    EXPECT_NE(item("coachPaneSharePrompt"), nullptr);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(MobileOngoingWindowTest, TheCoachsCollapsedToolbarKeepsItsTopQuarterAndItsArrowWhichAFastSwipeBringsBack) {
    openSession(imcubit::kCoach, false);
    ASSERT_TRUE(show(AppLocale::en, ResponsiveSize::phone, QSize(390, 844)));
    letTheStartNoticeGo();
    EXPECT_NE(item("classroom-controls-scrim"), nullptr) << "no learner yet";
    EXPECT_EQ(sceneRect("phoneToolbarCamera").bottom() + 8, sceneRect("phoneToolbarMicrophone").bottom())
        << "the camera stands 8 higher beside the share button";
    const double height = sceneRect("phoneToolbar").height();
    EXPECT_EQ(height, 8 + 78 + 4);

    clickAt(QPoint(195, 420));
    ASSERT_FALSE(controlsVisible());
    EXPECT_EQ(item("classroom-controls-scrim"), nullptr);
    advance(300ms);
    const QRectF collapsed = sceneRect("phoneToolbar");
    EXPECT_EQ(collapsed.height(), 50 + 78);
    EXPECT_EQ(collapsed.top(), 844 - 0.25 * collapsed.height());
    const QRectF arrow = sceneRect("phoneToolbarArrow");
    EXPECT_EQ(arrow.size(), QSizeF(44, 31));
    EXPECT_EQ(arrow.top(), collapsed.top() - 4);
    EXPECT_EQ(arrow.center().x(), 195);

    // A slow swipe up on the arrow (300 px/s) does nothing; a faster one shows the controls.
    const QPoint on = arrow.center().toPoint();
    drag(on, -30, 3, 34ms);
    EXPECT_FALSE(controlsVisible());
    drag(on, -60, 3, 34ms);
    EXPECT_TRUE(controlsVisible());
    advance(300ms);
    EXPECT_EQ(sceneRect("phoneToolbar").bottom(), 844);

    // A press replays the button's ripple from its first frame and shows the
    // pending look while the toggle runs.
    async::Completer<void> gate;
    auto held = start(scope->ongoing().requestToggleMicrophone([&gate]() -> QCoro::Task<void> {
        co_await gate.future();
    }));
    settle();
    QQuickItem* microphone = item("phoneToolbarMicrophone");
    QQuickItem* ripple = testsupport::findItem(microphone, QStringLiteral("phoneToolbarButtonRipple"));
    ASSERT_NE(ripple, nullptr);
    EXPECT_FALSE(ripple->property("running").toBool()) << "still until pressed";
    EXPECT_TRUE(testsupport::findItem(microphone, QStringLiteral("phoneToolbarButtonSpinner"))->isVisible());
    EXPECT_EQ(testsupport::findItem(microphone, QStringLiteral("phoneToolbarButtonIcon"))->opacity(), 0.3);
    click(microphone);
    EXPECT_TRUE(ripple->property("running").toBool());
    EXPECT_EQ(ripple->property("currentFrame").toInt(), 0);
    advance(2s);
    EXPECT_FALSE(ripple->property("running").toBool()) << "played once";
    gate.complete();
    settle();
    EXPECT_TRUE(held->done);
    EXPECT_FALSE(testsupport::findItem(microphone, QStringLiteral("phoneToolbarButtonSpinner"))->isVisible());
    EXPECT_THAT(uncaught, IsEmpty());
}

// The learner's phone pane: the coach-left notice while the coach is away,
// the waiting picture once the coach is in, only the player while the coach
// shares, also after the coach left; the notice again once the share ends.
TEST_F(MobileOngoingWindowTest, TheLearnersPhonePaneFollowsTheCoachAndTheShare) {
    openSession(imcubit::kLearner, false);
    ASSERT_TRUE(show(AppLocale::en, ResponsiveSize::phone, QSize(390, 844)));
    letTheStartNoticeGo();
    const auto shown = [&](const char* name) {
        QQuickItem* it = item(name);
        return it != nullptr && it->isVisible();
    };
    ASSERT_NE(item("contentStudentPanePhone"), nullptr);
    EXPECT_TRUE(shown("contentCoachLeftPhone"));
    EXPECT_EQ(item("memberLeftClose")->isVisible(), false) << "no close button";
    EXPECT_NE(testsupport::findText(root.get(), QStringLiteral("Coach Has Left the Focus Practice Pod")), nullptr);
    EXPECT_FALSE(shown("waitingTeacherViewPhone"));

    peers.push_back(imcubit::joinedClient(backend, imcubit::kCoach));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return shown("waitingTeacherViewPhone");
    }));
    EXPECT_FALSE(shown("contentCoachLeftPhone"));
    EXPECT_EQ(sceneRect("waitingTeacherRingBox").width(), 239);

    trtc::test::addRemoteUser(imcubit::kCoach.userId);
    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, true);
    advance(10ms);
    EXPECT_FALSE(shown("waitingTeacherViewPhone"));
    EXPECT_FALSE(shown("contentCoachLeftPhone"));
    EXPECT_TRUE(shown("contentPlayer"));

    // The coach's exit: its grace period and the member list's check on
    // loopback, on the window's virtual time.
    peers.back()->disconnect();
    const auto coachIn = [&] { return scope->im().state().teacher().has_value(); };
    for (int i = 0; i < 100 && coachIn(); ++i) {
        advance(100ms);
        testsupport::waitUntil([&] { return !coachIn(); }, 20);
    }
    ASSERT_FALSE(coachIn());
    EXPECT_FALSE(shown("contentCoachLeftPhone")) << "the share still runs: the player stays";
    EXPECT_TRUE(shown("contentPlayer"));

    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, false);
    advance(10ms);
    EXPECT_TRUE(shown("contentCoachLeftPhone"));
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(MobileOngoingWindowTest, APassThroughLayerSharesItsTouchesWithTheContentAndABlockingOneKeepsThem) {
    scope = makeScope(params(TavrinUserType::student));
    for (bool passThrough : {true, false}) {
        SCOPED_TRACE(passThrough ? "pass-through" : "blocking");
        root.reset();
        ASSERT_TRUE(showPage(AppLocale::en, kTouchLayerPage, QSize(390, 844),
                             {{QStringLiteral("testPassThrough"), passThrough}}));
        QQuickItem* probe = item("probePage");
        ASSERT_NE(probe, nullptr);
        clickAt(QPoint(100, 100));
        drag(QPoint(100, 400), -100, 4, 20ms);
        EXPECT_EQ(probe->property("layerTaps").toInt(), 1);
        EXPECT_EQ(probe->property("layerDrags").toInt(), 1);
        EXPECT_EQ(probe->property("contentClicks").toInt(), passThrough ? 2 : 0)
            << "the content gets the tap (and the mouse's click at the drag's end)";
    }
}

}  // namespace
