// What the classroom screen, its participant cards and its status overlay
// put into the window's automation registry: the session's step, IM and
// media connection and members (own first) from the screen's holders; the
// cards in display order with their items' rectangles in the window (a bar
// above the content included); none of it once its filler has gone.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/parts/classroom/ongoing/cards/participant_cards_model.h"
#include "feature/parts/classroom/ongoing/status/status_overlay_model.h"
#include "feature/utils/automation_registry.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AutomationRegistry;
using app::AutomationSession;
using app::TavrinUserType;

class AutomationSessionTest : public classroomscreen::ScopeFixture {
protected:
    AutomationSessionTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        automation = std::make_shared<AutomationRegistry>();
    }
    ~AutomationSessionTest() override {
        view.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<app::ClassroomViewController> view;
};

TEST_F(AutomationSessionTest, FollowsTheScreensStepConnectionsAndMembersOwnFirstUntilItGoes) {
    view = makeView(imcubit::paramsOf(imcubit::kLearner));
    ASSERT_TRUE(automation->session());
    EXPECT_EQ(automation->session()->step, "tos");
    EXPECT_EQ(automation->session()->media, std::nullopt);  // no media holder before `prepare`

    // The coach is a member first; the learner's own id still leads.
    peers.push_back(std::make_unique<imcubit::Client>(backend, imcubit::kCoach));
    peers.back()->connect(true);
    connectIm(*view);
    ASSERT_TRUE(testsupport::waitUntil([&] { return automation->session()->members.size() == 2; }));
    EXPECT_EQ(automation->session()->im, "connected");
    EXPECT_EQ(automation->session()->members,
              (std::vector<std::string>{imcubit::kLearner.userId, imcubit::kCoach.userId}));

    view->classroom().gotoStep(app::ClassroomStep::prepare);
    EXPECT_EQ(automation->session()->step, "prepare");
    EXPECT_EQ(automation->session()->media, "connecting");
    enterMediaRoom(*view, imcubit::kLearner.userId);
    EXPECT_EQ(automation->session()->media, "connected");

    view.reset();
    EXPECT_EQ(automation->session(), std::nullopt);
}

// The learner's side panel cards in a real window.
constexpr const char* kPanelPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomOngoingScreenViewForTablet {
        x: 24
        y: 40
        width: 312
        scope: testScope
    }
}
)";

class AutomationCardsTest : public classroomscreen::ScopeWindowFixture {
protected:
    AutomationCardsTest() { automation = std::make_shared<AutomationRegistry>(); }
    ~AutomationCardsTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
};

TEST_F(AutomationCardsTest, CardsComeInDisplayOrderWithTheirRectanglesInTheWindowBelowABar) {
    scope = makeScope(params(TavrinUserType::student));
    trtc::test::addRemoteUser(holderwindow::kMe);
    trtc::test::setRemoteVideo(holderwindow::kMe, true);
    enterMediaRoom(*scope, holderwindow::kPeer);
    ASSERT_TRUE(showPage(app::AppLocale::en, kPanelPage, QSize(360, 800),
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));

    // The learner sees the coach first, then its own card.
    const std::vector<app::AutomationCardValue> cards = automation->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].userId, holderwindow::kMe);
    EXPECT_FALSE(cards[0].self);
    EXPECT_TRUE(cards[0].online);
    EXPECT_TRUE(cards[0].video);
    EXPECT_EQ(cards[1].userId, holderwindow::kPeer);
    EXPECT_TRUE(cards[1].self);
    ASSERT_TRUE(cards[0].rect && cards[1].rect);
    EXPECT_EQ(*cards[0].rect, QRectF(24, 40, 312, 195));
    EXPECT_EQ(cards[1].rect->top(), cards[0].rect->bottom() + 24);

    // A bar of the window above the content moves the content down: the
    // rectangles are the window's, the bar included.
    root->setY(28);
    settle();
    EXPECT_EQ(*automation->cards()[0].rect, QRectF(24, 68, 312, 195));

    // The coach leaves: the card goes offline in place.
    trtc::test::removeRemoteUser(holderwindow::kMe);
    advance(10ms);
    EXPECT_FALSE(automation->cards()[0].online);

    root.reset();
    scope.reset();
    EXPECT_TRUE(automation->cards().empty());
}

TEST_F(AutomationCardsTest, TheStatusOverlaysRowIsThereOnlyWhileOneShows) {
    scope = makeScope(params(TavrinUserType::student));
    app::StatusOverlayModel overlay(viewServices());
    overlay.setScope(scope.get());
    overlay.mount();
    EXPECT_EQ(automation->overlay(), "connecting");
    enterMediaRoom(*scope, holderwindow::kPeer);
    EXPECT_EQ(automation->overlay(), std::nullopt);
    trtc::test::injectEvent(trtc::TRTCCloudListener::onTryToReconnect, trtc::Json::object());
    window.scheduler.advance(10ms);
    EXPECT_EQ(automation->overlay(), "reconnecting");
    overlay.setScope(nullptr);
    EXPECT_EQ(automation->overlay(), std::nullopt);
}

}  // namespace
