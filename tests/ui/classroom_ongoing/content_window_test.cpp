// The content pane in a real window under Xvfb, on virtual time, over a real
// session scope (IM on the local back end, the media room on the SDK
// stand-in): the learner's pane from the coach-left dialog to the waiting
// view to the coach's share (laid out by the shared layout until the share
// reports its size), a new native view for each sharer, the consultant's
// closable dialog and share card pressed with the mouse, and the share
// card's sizes on a narrow and a wide card; pictures in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/screen_share_view_calls.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using classroomscreen::TestClassroomScope;

const imcubit::Member kConsultant{"consultant-3", app::TavrinUserType::consultant};

// The pane over the classroom's background, as the frame shows it right of
// the side panel.
constexpr const char* kPanePage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomOngoingContentView {
            anchors.fill: parent
            scope: testScope
        }
    }
}
)";

// The share card alone, filling the window.
constexpr const char* kCardPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomOngoingContentShareView {
            anchors.fill: parent
            prompt: "To share your screen, click the button below"
        }
    }
}
)";

struct Texts {
    QString coachLeftTitle, waiting, startTitle, consultantPrompt, shareNow, sharingTitle, sharingText, stop;
};
const Texts kEn{"Coach Has Left the Focus Practice Pod",
                "The coach has not started screen sharing yet. Waiting…",
                "Start Screen Sharing",
                "To share your screen, click the button below",
                "Share Screen",
                "Sharing Screen",
                "You are sharing your screen. To stop sharing, click the button below.",
                "Stop Screen Sharing"};
const Texts kZh{"检测到陪练已离开知行坞",
                "陪练尚未投屏，正在等待中....",
                "开启屏幕共享",
                "如需进行投屏，可点击下方按钮共享您的屏幕",
                "立即屏幕共享",
                "正在屏幕共享",
                "屏幕共享中，如需关闭共享请点击下方按钮",
                "停止屏幕共享"};

class ContentWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    ContentWindowTest() {
        // The media stand-in's pictures come on the window's virtual time:
        // a share's size stays unknown until the test reports one.
        trtc::test::reset();
        trtc::test::setScheduler(&window.scheduler);
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~ContentWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        coach.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    // The pane of `who` (its IM connected) in a window of `size`.
    bool open(const imcubit::Member& who, AppLocale language, QSize size = QSize(640, 750)) {
        scope = makeScope(imcubit::paramsOf(who));
        connectIm(*scope);
        if (testing::Test::HasFatalFailure()) return false;
        return showPage(language, kPanePage, size,
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}});
    }
    void coachJoins() {
        coach = std::make_unique<imcubit::Client>(backend, imcubit::kCoach);
        coach->connect(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().teacher().has_value(); }));
        settle();
    }
    void share(const std::string& userId, bool on) {
        trtc::test::setRemoteSubStream(userId, on);
        advance(10ms);
    }
    bool shown(const char* name) const {
        QQuickItem* it = item(name);
        return it && it->isVisible();
    }
    QString text(const char* name) const {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    // The share's native view once it has reported its id.
    QQuickItem* createdShareView() {
        QQuickItem* found = nullptr;
        testsupport::waitUntil([&] {
            settle();
            found = item("contentShareVideo");
            return found && found->property("viewId").toLongLong() != 0;
        });
        return found;
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/ongoing-content-" + what +
                                                     "-" + (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    backend::Backend backend;
    std::unique_ptr<imcubit::Client> coach;
    std::unique_ptr<TestClassroomScope> scope;
    testsupport::ScreenShareViewCalls shareViews;
};

class ContentLanguageTest : public ContentWindowTest, public testing::WithParamInterface<AppLocale> {};

TEST_P(ContentLanguageTest, TheLearnersPaneGoesFromTheCoachLeftDialogToTheWaitingViewToTheShare) {
    const AppLocale language = GetParam();
    const Texts& t = language == AppLocale::en ? kEn : kZh;
    ASSERT_TRUE(open(imcubit::kLearner, language));

    // Nobody there: the coach-left dialog without a close button.
    EXPECT_TRUE(shown("contentStudentPane"));
    EXPECT_TRUE(shown("contentCoachLeft"));
    EXPECT_EQ(text("memberLeftTitle"), t.coachLeftTitle);
    EXPECT_FALSE(shown("memberLeftClose"));
    EXPECT_FALSE(shown("waitingTeacherView"));
    ASSERT_TRUE(picture("coach-left", language));

    // The coach comes: the waiting view.
    coachJoins();
    EXPECT_EQ(item("contentCoachLeft"), nullptr);
    EXPECT_TRUE(shown("waitingTeacherView"));
    EXPECT_EQ(text("waitingTeacherCaption"), t.waiting);
    // The caption wraps inside the 640-px pane rather than running past it.
    QQuickItem* caption = item("waitingTeacherCaption");
    ASSERT_NE(caption, nullptr);
    const QRectF captionRect = caption->mapRectToScene(QRectF(QPointF(0, 0), caption->size()));
    EXPECT_GE(captionRect.left(), 0);
    EXPECT_LE(captionRect.right(), quick.width());
    ASSERT_TRUE(picture("learner-waiting", language));

    // The coach shares: only the player, its size unknown yet: the shared
    // layout (tabletPortrait, 0.75) fitted into the 640 x 750 pane.
    trtc::test::addRemoteUser(imcubit::kCoach.userId);
    trtc::test::setRemoteSubStream(imcubit::kCoach.userId, true);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    settle();
    EXPECT_EQ(item("waitingTeacherView"), nullptr);
    EXPECT_EQ(item("contentCoachLeft"), nullptr);
    QQuickItem* video = createdShareView();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->property("userId").toString().toStdString(), imcubit::kCoach.userId);
    EXPECT_EQ(video->size(), QSizeF(562.5, 750));
    EXPECT_EQ(shareViews.next(),
              std::vector<std::string>{"start " + imcubit::kCoach.userId + " " +
                                       std::to_string(video->property("viewId").toLongLong())});

    // The first frame reports 1600 x 800: re-fitted at 2 : 1, centred.
    trtc::test::injectEvent(trtc::TRTCCloudListener::onUserVideoSizeChanged,
                            trtc::Json{{"userId", imcubit::kCoach.userId},
                                       {"streamType", 2},
                                       {"newWidth", 1600},
                                       {"newHeight", 800}});
    advance(10ms);
    EXPECT_EQ(video->size(), QSizeF(640, 320));
    EXPECT_EQ(video->mapToScene(QPointF(0, 0)), QPointF(0, 215));
    EXPECT_EQ(item("contentShareVideo"), video) << "the same sharer keeps its view";
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_P(ContentLanguageTest, TheConsultantClosesTheCoachLeftDialogAndSharesFromTheCard) {
    const AppLocale language = GetParam();
    const Texts& t = language == AppLocale::en ? kEn : kZh;
    ASSERT_TRUE(open(kConsultant, language));
    enterMediaRoom(*scope, kConsultant.userId);
    settle();

    // Nobody there: the dialog with its close button; closing shows the card.
    EXPECT_TRUE(shown("contentConsultantPane"));
    EXPECT_TRUE(shown("contentCoachLeft"));
    EXPECT_EQ(text("memberLeftTitle"), t.coachLeftTitle);
    ASSERT_TRUE(shown("memberLeftClose"));
    EXPECT_FALSE(shown("sharePromptCard"));
    ASSERT_TRUE(picture("consultant-coach-left", language));
    click(item("memberLeftClose"));
    EXPECT_EQ(item("contentCoachLeft"), nullptr);
    ASSERT_TRUE(shown("sharePromptCard"));
    EXPECT_EQ(text("sharePromptTitle"), t.startTitle);
    EXPECT_EQ(text("sharePromptText"), t.consultantPrompt);
    EXPECT_EQ(text("sharePromptButtonLabel"), t.shareNow);
    ASSERT_TRUE(picture("consultant-share", language));

    // The button starts sharing: the card says so and offers to stop.
    click(item("sharePromptButton"));
    advance(100ms);
    EXPECT_TRUE(scope->trtc().state().localUser.screenShareEnabled);
    EXPECT_EQ(scope->im().state().state.trainingAppSizeCustomAspectRatio, 1.6);
    EXPECT_EQ(text("sharePromptTitle"), t.sharingTitle);
    EXPECT_EQ(text("sharePromptText"), t.sharingText);
    EXPECT_EQ(text("sharePromptButtonLabel"), t.stop);
    EXPECT_EQ(item("contentCoachLeft"), nullptr) << "no dialog while sharing";
    ASSERT_TRUE(picture("consultant-sharing", language));

    click(item("sharePromptButton"));
    advance(100ms);
    EXPECT_FALSE(scope->trtc().state().localUser.screenShareEnabled);
    EXPECT_EQ(text("sharePromptButtonLabel"), t.shareNow);
    EXPECT_THAT(toaster.toasts(), testing::IsEmpty());
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ContentLanguageTest, testing::Values(AppLocale::en, AppLocale::zhHans),
                         [](const testing::TestParamInfo<AppLocale>& info) {
                             return info.param == AppLocale::en ? std::string("en") : std::string("zh");
                         });

TEST_F(ContentWindowTest, EachSharerGetsANewViewAndTheOldOneIsDetachedFirst) {
    const std::string a = imcubit::kCoach.userId;
    const std::string b = kConsultant.userId;
    ASSERT_TRUE(open(imcubit::kLearner, AppLocale::en));
    trtc::test::addRemoteUser(a);
    trtc::test::addRemoteUser(b);
    trtc::test::setRemoteSubStream(a, true);
    enterMediaRoom(*scope, imcubit::kLearner.userId);
    QQuickItem* first = createdShareView();
    ASSERT_NE(first, nullptr);
    const std::string firstId = std::to_string(first->property("viewId").toLongLong());
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"start " + a + " " + firstId});

    // b shares as well, then a stops: b's own view replaces a's.
    share(b, true);
    share(a, false);
    QQuickItem* second = createdShareView();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->property("userId").toString().toStdString(), b);
    const std::string secondId = std::to_string(second->property("viewId").toLongLong());
    EXPECT_NE(secondId, firstId);
    // a's view is stopped before any of b's starts, and b's own view is the
    // one left running (the holder may restart it once b's stream arrives,
    // depending on when the view was made).
    const std::vector<std::string> calls = shareViews.next();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "stop " + a);
    EXPECT_EQ(calls.back(), "start " + b + " " + secondId);
    for (const std::string& call : calls) EXPECT_EQ(call.find("start " + a), std::string::npos) << call;

    // b stops: the view goes, detached once; the empty box keeps the layout.
    share(b, false);
    settle();
    EXPECT_EQ(item("contentShareVideo"), nullptr);
    EXPECT_EQ(shareViews.next(), std::vector<std::string>{"stop " + b});
    EXPECT_TRUE(shown("contentCoachLeft"));
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ContentWindowTest, AShareCardUnder420PxUsesTheNarrowSizesAnd520PxTheWide) {
    struct Case {
        QSize window;
        double card, title, text, buttonText, picture, gapPictureTitle, textWidth, gapTextButton, button;
    };
    const std::vector<Case> cases = {
        // 440 wide: a 400-px card.
        {QSize(440, 700), 400, 16, 12, 12, 0.42 * 400, 8, 240, 16, 220},
        // Room for more: the card stops at 520.
        {QSize(800, 700), 520, 20, 16, 14, 0.5 * 520, 12, 280, 40, 285},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        root.reset();
        ASSERT_TRUE(showPage(AppLocale::en, kCardPage, c.window, {}));
        QQuickItem* card = item("sharePromptCard");
        QQuickItem* picture = item("sharePromptPicture");
        QQuickItem* title = item("sharePromptTitle");
        QQuickItem* body = item("sharePromptText");
        QQuickItem* button = item("sharePromptButton");
        QQuickItem* label = item("sharePromptButtonLabel");
        ASSERT_TRUE(card && picture && title && body && button && label);
        EXPECT_DOUBLE_EQ(card->width(), c.card);
        EXPECT_DOUBLE_EQ(card->height(), c.card * 499 / 613);
        // Centred (to the pixel).
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        EXPECT_NEAR(centre.x(), c.window.width() / 2.0, 0.5);
        EXPECT_NEAR(centre.y(), c.window.height() / 2.0, 0.5);
        EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), c.title);
        EXPECT_EQ(body->property("font").value<QFont>().pixelSize(), c.text);
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), c.buttonText);
        EXPECT_DOUBLE_EQ(picture->width(), c.picture);
        EXPECT_DOUBLE_EQ(title->y() - (picture->y() + picture->height()), c.gapPictureTitle);
        EXPECT_DOUBLE_EQ(body->y() - (title->y() + title->height()), c.gapPictureTitle);
        EXPECT_DOUBLE_EQ(body->width(), c.textWidth);
        EXPECT_DOUBLE_EQ(button->y() - (body->y() + body->height()), c.gapTextButton);
        EXPECT_DOUBLE_EQ(button->width(), c.button);
        // The column fits inside the card.
        EXPECT_GE(picture->mapToItem(card, QPointF(0, 0)).y(), 0);
        EXPECT_LE(button->mapToItem(card, QPointF(0, button->height())).y(), card->height());
    }
}

}  // namespace
