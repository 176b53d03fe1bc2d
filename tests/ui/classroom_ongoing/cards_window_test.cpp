// The participant cards in a real window under Xvfb, on virtual time, over a
// real session scope (the media room on the SDK stand-in, photos from the
// local back end): the coach's side panel with the learner's and its own
// card before and after the room connects, and the own card's photo that
// cannot be had; pictures in both languages.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlProperty>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "feature/parts/classroom/ongoing/cards/video_letterbox.h"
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

// The cards in the upper part of a 360-px side panel.
constexpr const char* kPanelPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    Rectangle {
        anchors.fill: parent
        color: "#FF1E1A17"
        ClassroomOngoingScreenViewForTablet {
            x: 24
            y: 24
            width: parent.width - 48
            scope: testScope
        }
    }
}
)";

// The items of this name under root, in tree order.
void collect(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out) {
    if (!root) return;
    if (root->objectName() == name) out.push_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
}

class CardsWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen(0));
    }
    ~CardsWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(path);
    }
    void fault(const QString& path, const QByteArray& mode) {
        QNetworkRequest request{QUrl(url(QStringLiteral("/__control/fault")))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.post(request, QByteArray(R"({"path": ")") + path.toUtf8() + R"(", )" +
                                                         mode + "}");
        reply->setParent(&network);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    // The coach's cards in `language`, its own photo at `photoPath`.
    bool show(AppLocale language, const QString& photoPath) {
        app::ClassroomParams p = params(TavrinUserType::teacher);
        p.userName = "Ada Coach";
        p.userPhotoUrl = url(photoPath).toStdString();
        scope = makeScope(std::move(p));
        return showPage(language, kPanelPage, QSize(360, 900),
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}) &&
               cards().size() == 2;
    }
    // The learner in the room with the camera on, the coach entering.
    void enterRoom() {
        trtc::test::addRemoteUser(holderwindow::kPeer);
        trtc::test::setRemoteVideo(holderwindow::kPeer, true);
        enterMediaRoom(*scope, holderwindow::kMe);
        settle();
    }
    std::vector<QQuickItem*> cards() const {
        std::vector<QQuickItem*> out;
        collect(root.get(), QStringLiteral("participantCard"), out);
        return out;
    }
    QQuickItem* inCard(int index, const char* name) const {
        const auto all = cards();
        if (index >= int(all.size())) return nullptr;
        return testsupport::findItem(all[index], QString::fromLatin1(name));
    }
    bool shown(int index, const char* name) const {
        QQuickItem* it = inCard(index, name);
        return it && it->isVisible();
    }
    bool logged(const std::string& prefix) const {
        for (const auto& m : log.messages())
            if (m.rfind(prefix, 0) == 0) return true;
        return false;
    }
    static QString pictureName(const char* what, AppLocale language) {
        return testsupport::screenshotDir() + "/classroom/" + what + "-" + (language == AppLocale::en ? "en" : "zh") +
               ".png";
    }

    backend::Backend backend;
    QNetworkAccessManager network;
    std::unique_ptr<TestClassroomScope> scope;
};

class CardsLanguageTest : public CardsWindowTest, public testing::WithParamInterface<AppLocale> {};

TEST_P(CardsLanguageTest, TheCoachsCardsBeforeAndAfterTheRoomConnects) {
    const AppLocale language = GetParam();
    ASSERT_TRUE(show(language, QStringLiteral("/images/ada.png")));

    // Before the room connects: both grey, "Disconnected", and the own card
    // has its preview view underneath.
    const QString disconnected = language == AppLocale::en ? QStringLiteral("Disconnected") : QStringLiteral("已断开");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown(i, "participantOffline"));
        EXPECT_EQ(inCard(i, "participantDisconnected")->property("text").toString(), disconnected);
        EXPECT_FALSE(shown(i, "participantNameChip"));
    }
    EXPECT_EQ(inCard(0, "participantVideo"), nullptr) << "the learner's camera is not on";
    EXPECT_NE(inCard(1, "participantVideo"), nullptr) << "the own preview view";
    QQuickItem* first = cards()[0];
    EXPECT_DOUBLE_EQ(first->width(), 312.0);
    EXPECT_DOUBLE_EQ(first->height(), 312.0 / 1.6);
    EXPECT_DOUBLE_EQ(cards()[1]->y() - first->y(), first->height() + 24);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("ongoing-cards-offline", language)));

    enterRoom();
    // The learner's camera: its view made and attached.
    ASSERT_NE(inCard(0, "participantVideo"), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return logged("attachRemoteVideoView: userId=learner-9, source=camera") &&
               logged("attachLocalCameraView: viewId=");
    }));
    EXPECT_FALSE(shown(0, "participantOffline"));
    EXPECT_TRUE(shown(0, "participantNameChip"));
    EXPECT_EQ(inCard(0, "participantName")->property("text").toString(),
              language == AppLocale::en ? QStringLiteral("User") : QStringLiteral("用户"));
    // The own camera is off: the avatar over the blurred photo once it came.
    EXPECT_TRUE(shown(1, "participantCameraOff"));
    EXPECT_EQ(inCard(1, "participantName")->property("text").toString(), QStringLiteral("Ada Coach"));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return shown(1, "participantBlurredPhoto");
    }));
    EXPECT_FALSE(shown(1, "participantMicrophone"));
    EXPECT_TRUE(shown(1, "participantMicrophoneOff"));
    // The learner speaking: the green border.
    trtc::test::setRemoteAudio(holderwindow::kPeer, true);
    trtc::test::setVoiceVolume(holderwindow::kPeer, 80);
    advance(1s);
    const QColor green = QColor::fromRgba(0xFF00B386);
    EXPECT_EQ(QQmlProperty::read(inCard(0, "participantBorder"), QStringLiteral("border.color")).value<QColor>(), green)
        << "the learner speaks";
    EXPECT_TRUE(shown(0, "participantMicrophone"));
    // The synthetic picture has had time to draw.
    advance(200ms);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("ongoing-cards-in-room", language)));

    // The learner's picture changes to portrait: letterboxed into the
    // landscape card at its own shape (cards do not align).
    trtc::test::injectEvent(trtc::TRTCCloudListener::onUserVideoSizeChanged,
                            {{"userId", holderwindow::kPeer}, {"streamType", 0}, {"newWidth", 300},
                             {"newHeight", 480}});
    advance(100ms);
    const auto* learner = scope->trtc().state().remoteUsers.find(holderwindow::kPeer);
    ASSERT_TRUE(learner && learner->cameraSize == app::TrtcSize({300, 480}));
    QQuickItem* box = inCard(0, "videoLetterbox");
    QQuickItem* picture = inCard(0, "videoLetterboxContent");
    ASSERT_TRUE(box && picture);
    const std::optional<QSizeF> target = app::videoLetterboxTarget(box->size(), QSizeF(300, 480), QSizeF(480, 300), false);
    ASSERT_TRUE(target);
    EXPECT_EQ(picture->size(), *target);
    EXPECT_LT(picture->width(), box->width() / 2) << "a portrait picture in a landscape card";
}

INSTANTIATE_TEST_SUITE_P(Languages, CardsLanguageTest, testing::Values(AppLocale::zhHans, AppLocale::en),
                         [](const auto& info) { return info.param == AppLocale::en ? "en" : "zh"; });

// A photo that is not found, or that is still on its way: the letter avatar
// and no blurred layer.
class CardsPhotoTest : public CardsWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(CardsPhotoTest, APhotoThatFailsOrStallsLeavesTheLetterAndNoBlur) {
    const bool stalled = GetParam();
    const QString path = stalled ? QStringLiteral("/images/slow.png") : QStringLiteral("/images/missing.png.png");
    if (stalled) fault(path, R"("mode": "stall")");
    ASSERT_TRUE(show(AppLocale::en, path));
    enterRoom();
    QQuickItem* avatar = inCard(1, "participantAvatar");
    ASSERT_NE(avatar, nullptr);
    if (stalled) {
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& r : backend.server().requests())
                if (r.path == path) return true;
            return false;
        }));
        EXPECT_EQ(inCard(1, "participantBlurredPhoto")->property("status").toString(), QStringLiteral("loading"));
    } else {
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return inCard(1, "participantBlurredPhoto")->property("status").toString() == QStringLiteral("failed");
        }));
    }
    settle();
    EXPECT_TRUE(shown(1, "participantCameraOff"));
    EXPECT_FALSE(shown(1, "participantBlurredPhoto"));
    QQuickItem* fallback = testsupport::findItem(avatar, QStringLiteral("avatarFallback"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_EQ(testsupport::findItem(avatar, QStringLiteral("avatarLetter"))->property("text").toString(),
              QStringLiteral("A"));
}

INSTANTIATE_TEST_SUITE_P(Photos, CardsPhotoTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "stalled" : "notFound"; });

}  // namespace
