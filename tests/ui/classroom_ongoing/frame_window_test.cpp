// The running session's desktop frame in a real window under Xvfb, on
// virtual time, over a real session scope (the media room on the SDK
// stand-in, IM on the local back end): the learner's 1000 x 750 frame with
// its side panel beside the content pane and its toasts right of the panel,
// and the coach's 360 x 900 panel with three cards, one speaking; pictures
// in both languages.
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlProperty>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/setup/training_window_setup_controller.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;

// Mounts the desktop frame from a QML page and checks its scene geometry for two roles, each in
// both languages. A test first builds a scope for its role, and show() hands that scope to the
// page as testScope. IM peers and scripted media users then change the session's state, and
// virtual time is advanced before rectangles, cards and colours are read from the item tree. The
// learner and the coach get different frames from the same page, so the role in the scope decides
// which layout is under test.
constexpr const char* kFramePage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomOngoingViewForDesktop {
        anchors.fill: parent
        scope: testScope
    }
}
)";

const imcubit::Member kConsultant{"consultant-3", TavrinUserType::consultant};

// The items of this name under root, in tree order.
void collect(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out) {
    // A parent is pushed before its children and siblings keep childItems() order, so an index
    // into the result is a position in the tree.
    if (!root) return;
    if (root->objectName() == name) out.push_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
}

class FrameWindowTest : public classroomscreen::ScopeWindowFixture, public testing::WithParamInterface<AppLocale> {
protected:
    // The port is known only once listen() returns, so both addresses are built after it, and a
    // test may call makeScope() only after that.
    FrameWindowTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    // The page holds a raw pointer to the scope, so root goes before scope. Work still queued on
    // the virtual clock is then run out, and the peers' clients go while the backend, a member,
    // still exists.
    ~FrameWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    // The scope must be set before this call: the page receives the bare pointer and does not own
    // it.
    bool show(AppLocale language, QSize size) {
        return showPage(language, kFramePage, size,
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}});
    }
    // A missing item gives a null rectangle, so a comparison fails instead of crashing. Only the
    // origin is mapped; the size is the item's own, which is right while nothing above it is
    // scaled or rotated.
    QRectF sceneRect(const char* name) const {
        QQuickItem* it = item(name);
        if (!it) return {};
        return QRectF(it->mapToScene(QPointF(0, 0)), it->size());
    }
    std::vector<QQuickItem*> cards() const {
        std::vector<QQuickItem*> out;
        collect(root.get(), QStringLiteral("participantCard"), out);
        return out;
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/" + what + "-" +
                                                     (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    // Declared before the peers and the scope so that it is destroyed after them.
    backend::Backend backend;
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
};

TEST_P(FrameWindowTest, TheLearnersFrameHasItsContentRightOfThePanelAndItsToastsToo) {
    const AppLocale language = GetParam();
    scope = makeScope(imcubit::paramsOf(imcubit::kLearner));
    ASSERT_TRUE(show(language, QSize(1000, 750)));
    EXPECT_EQ(geometry->calls, std::vector<std::string>{"minimum"});
    // The coach is in the session and shares nothing yet: the learner waits.
    connectIm(*scope);
    peers.push_back(std::make_unique<imcubit::Client>(backend, imcubit::kCoach));
    peers.back()->connect(true);
    // The join arrives over a real connection, so the test waits for the state to change rather
    // than advancing the virtual clock by a fixed step.
    ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().teacher().has_value(); }));
    settle();
    QQuickItem* waiting = item("waitingTeacherView");
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());

    // The panel takes 317 of the 1000 px and the pane the other 683; inside the panel the 70-px
    // title leaves 680 of the 750 px in height.
    EXPECT_EQ(sceneRect("ongoingSidePanel"), QRectF(0, 0, 317, 750));
    EXPECT_EQ(sceneRect("ongoingFrameContentPane"), QRectF(317, 0, 683, 750));
    EXPECT_EQ(sceneRect("ongoingTitle"), QRectF(0, 0, 317, 70));
    EXPECT_EQ(sceneRect("ongoingSidePanelContent"), QRectF(0, 70, 317, 680));
    EXPECT_EQ(cards().size(), 2u);
    const QRectF toolbar = sceneRect("ongoingToolbar");
    // A 32-px margin on both sides: 317 - 2 * 32 = 253.
    EXPECT_EQ(toolbar.x(), 32);
    EXPECT_EQ(toolbar.width(), 253);
    EXPECT_EQ(toolbar.bottom(), 750 - 32) << "at the bottom of the panel";
    EXPECT_FALSE(item("toolbarScreenShare")->isVisible()) << "a learner does not share";
    ASSERT_TRUE(picture("ongoing-learner-waiting", language));

    // The microphone cannot start before the room connects: the failure's
    // toast lies right of the side panel.
    click(item("toolbarMicrophone"));
    advance(10ms);
    ASSERT_EQ(toaster.toasts().size(), 1u);
    QQuickItem* toast = item(QStringLiteral("toast-%1").arg(toaster.toasts().back().id));
    ASSERT_NE(toast, nullptr);
    // The toast's parent is checked exactly, 12 px past the panel's edge (317 + 12 = 329); the
    // toast itself only has to stay right of that line.
    EXPECT_EQ(toast->parentItem()->mapToScene(QPointF(0, 0)), QPointF(329, 72));
    EXPECT_GE(toast->mapToScene(QPointF(0, 0)).x(), 329);
    EXPECT_TRUE(uncaught.empty());
}

TEST_P(FrameWindowTest, TheCoachsPanelFillsTheWindowWithThreeCardsOneSpeaking) {
    const AppLocale language = GetParam();
    scope = makeScope(imcubit::paramsOf(imcubit::kCoach));
    ASSERT_TRUE(show(language, QSize(360, 900)));
    EXPECT_EQ(geometry->calls, (std::vector<std::string>{"layout", "layout"}));
    ASSERT_NE(item("ongoingDesktopFrame"), nullptr);
    QObject* controller = item("ongoingDesktopFrame")->findChild<QObject*>(QStringLiteral("ongoingFrameController"));
    ASSERT_NE(controller, nullptr);
    // The controller's rectangle must equal the one the geometry fake holds, and the same value is
    // followed into the set-up controller below.
    EXPECT_EQ(controller->property("paneRect").toRectF(), geometry->layoutRect) << "what the set-up view gets";
    EXPECT_EQ(controller->property("layoutRevision").toString(), "0");
    // The training window's set-up gets the frame's rectangle.
    QObject* setupView = item("trainingWindowSetup")->property("item").value<QObject*>();
    ASSERT_NE(setupView, nullptr);
    EXPECT_EQ(setupView->objectName(), "trainingWindowSetupView");
    const auto* setup = setupView->findChild<app::TrainingWindowSetupController*>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->scope(), scope.get());
    EXPECT_EQ(setup->paneRect(), geometry->layoutRect);
    EXPECT_EQ(setup->layoutRevision(), "0");
    // The coach's frame has no content pane at all, whereas the learner's share button exists but
    // is hidden.
    EXPECT_EQ(item("ongoingFrameContentPane"), nullptr);

    connectIm(*scope);
    peers.push_back(std::make_unique<imcubit::Client>(backend, kConsultant));
    peers.back()->connect(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().consultant().has_value(); }));
    // Both remote users are in the media room before the coach enters it. Only the consultant also
    // has an IM client; the learner is present through media alone.
    for (const std::string& id : {imcubit::kLearner.userId, kConsultant.userId}) {
        trtc::test::addRemoteUser(id);
        trtc::test::setRemoteVideo(id, true);
    }
    enterMediaRoom(*scope, imcubit::kCoach.userId);
    trtc::test::setRemoteAudio(imcubit::kLearner.userId, true);
    trtc::test::setVoiceVolume(imcubit::kLearner.userId, 80);
    advance(1s);
    advance(200ms);

    EXPECT_EQ(sceneRect("ongoingSidePanel"), QRectF(0, 0, 360, 900));
    // The content keeps its 317-px width and is centred in the wider panel: (360 - 317) / 2 =
    // 21.5.
    EXPECT_EQ(sceneRect("ongoingSidePanelContent"), QRectF(21.5, 70, 317, 830));
    const auto all = cards();
    // Fatal on a wrong count, because the first card is indexed next; that card is expected to be
    // the learner's.
    ASSERT_EQ(all.size(), 3u);
    QQuickItem* border = testsupport::findItem(all[0], QStringLiteral("participantBorder"));
    ASSERT_NE(border, nullptr);
    // The colour sits in a grouped property, which QQmlProperty resolves from the dotted path; a
    // plain QObject::property() call would not.
    EXPECT_EQ(QQmlProperty::read(border, QStringLiteral("border.color")).value<QColor>(), QColor::fromRgba(0xFF00B386))
        << "the learner speaks";
    EXPECT_EQ(sceneRect("ongoingToolbar").bottom(), 900 - 32);
    EXPECT_TRUE(item("toolbarScreenShare")->isVisible());
    ASSERT_TRUE(picture("ongoing-coach-panel", language));
    EXPECT_TRUE(uncaught.empty());
}

// Both tests run once per language with a fresh fixture, and the suffix, en or zh, matches the one
// in the picture names.
INSTANTIATE_TEST_SUITE_P(Languages, FrameWindowTest, testing::Values(AppLocale::zhHans, AppLocale::en),
                         [](const auto& info) { return info.param == AppLocale::en ? "en" : "zh"; });

}  // namespace
