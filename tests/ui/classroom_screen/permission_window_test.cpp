// The permission step in a real main window (its root view over a router,
// the step's page under the window's dialogs and toasts) on virtual time:
// the cards as the user sees and presses them, the highlight of the device
// being checked, the skipped devices, "Device setup completed" fading in
// with the countdown, and the tip of a permanently denied device; pictures
// of the step and of the tip in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomStep;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;

// The step's page: the view of the test's scope filling the window.
constexpr const char* kStepPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomPermissionView {
        anchors.fill: parent
        scope: testScope
        skippedDeviceTypes: testSkipped
    }
}
)";

class PermissionWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    // The main window's root view in `language` with the step of `scope` as its page.
    bool show(AppLocale language, TestClassroomScope& scope) {
        QStringList skipped;
        for (app::ClassroomDeviceType type : scope.skippedDeviceTypes())
            skipped.push_back(QString::fromLatin1(app::classroomDeviceTypeName(type).data()));
        if (!showPage(language, kStepPage, QSize(960, 640),
                      {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(&scope)},
                       {QStringLiteral("testSkipped"), skipped}}))
            return false;
        return item("classroomPermissionView") != nullptr;
    }

    std::unique_ptr<TestClassroomScope> scopeOf(TavrinUserType role) {
        auto scope = makeScope(params(role));
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::permission);
        return scope;
    }
    QQuickItem* inCard(const char* device, const char* name) const {
        QQuickItem* card = item(QStringLiteral("permissionCard_") + QString::fromLatin1(device));
        return card ? testsupport::findItem(card, QString::fromLatin1(name)) : nullptr;
    }
    static QString pictureName(const char* state, AppLocale language) {
        return testsupport::screenshotDir() + "/classroom/classroom-" + state + "-" +
               (language == AppLocale::en ? "en" : "zh") + ".png";
    }
    int callsOf(const std::string& call) const {
        return int(std::count(channel->calls.begin(), channel->calls.end(), call));
    }
};

class PermissionPictureTest : public PermissionWindowTest, public testing::WithParamInterface<AppLocale> {};

TEST_P(PermissionPictureTest, TheCardsWhileTheMicrophoneIsAskedAndThenTheCamerasTip) {
    const AppLocale language = GetParam();
    channel->statuses = {{"microphone", "denied"}, {"camera", "permanentlyDenied"}};
    auto scope = scopeOf(TavrinUserType::student);
    ASSERT_TRUE(show(language, *scope));
    advance(5s);
    EXPECT_NE(inCard("speaker", "permissionCardGranted"), nullptr);
    ASSERT_TRUE(inCard("microphone", "permissionCardRequest")->isVisible());
    ASSERT_TRUE(inCard("camera", "permissionCardRequest")->isVisible());
    EXPECT_EQ(item("permissionCompleted")->opacity(), 0.0) << "invisible until the countdown starts";

    // "Authorize access": the microphone is asked, its card highlighted over 300 ms.
    click(inCard("microphone", "permissionCardRequest"));
    advance(150ms);
    auto* box = inCard("microphone", "permissionCardBox");
    ASSERT_NE(box, nullptr);
    const double halfway = box->property("t").toDouble();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    advance(200ms);
    EXPECT_EQ(box->property("t").toDouble(), 1.0);
    EXPECT_TRUE(inCard("microphone", "permissionCardChecking")->isVisible());
    EXPECT_EQ(callsOf("request microphone"), 1);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("permission", language)));
    advance(2s);
    EXPECT_EQ(inCard("microphone", "permissionCardBox")->property("t").toDouble(), 0.0);

    // The camera can only be allowed in the system settings: its tip.
    click(inCard("camera", "permissionCardRequest"));
    advance(1500ms);
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    QQuickItem* title = item("permissionTipTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(),
              language == AppLocale::en ? QStringLiteral("Can't use Camera") : QStringLiteral("无法使用摄像头"));
    EXPECT_EQ(item("permissionTipMessage")->property("text").toString(),
              language == AppLocale::en
                  ? QStringLiteral("Please allow access to Camera in System Settings > Privacy & Security.")
                  : QStringLiteral("请在系统设置的隐私与安全性中允许访问摄像头。"));
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("permission-tip", language)));

    // "Go to settings": the tip goes first, then the settings are asked for.
    QObject::connect(dialogs.openDialogs()[0], &app::DialogSession::finishedChanged,
                     [this] { channel->calls.push_back("tip gone"); });
    click(item("permissionTipGoToSettings"));
    advance(500ms);
    EXPECT_TRUE(dialogs.openDialogs().empty());
    EXPECT_THAT(channel->calls, testing::IsSupersetOf({"tip gone", "openSettings camera"}));
    auto gone = std::find(channel->calls.begin(), channel->calls.end(), "tip gone");
    auto opened = std::find(channel->calls.begin(), channel->calls.end(), "openSettings camera");
    EXPECT_LT(gone, opened);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PermissionPictureTest, testing::Values(AppLocale::zhHans, AppLocale::en),
                         [](const testing::TestParamInfo<AppLocale>& info) {
                             return info.param == AppLocale::en ? std::string("en") : std::string("zh");
                         });

TEST_F(PermissionWindowTest, AGuardiansSkippedCardsTakeNoPointerAndTheCompletedTextFadesInWithTheCountdown) {
    auto scope = scopeOf(TavrinUserType::guardian);
    ASSERT_TRUE(show(AppLocale::en, *scope));
    QQuickItem* camera = item("permissionCard_camera");
    QQuickItem* microphone = item("permissionCard_microphone");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(microphone, nullptr);
    EXPECT_FALSE(camera->isEnabled());
    EXPECT_FALSE(microphone->isEnabled());
    EXPECT_TRUE(inCard("camera", "permissionCardSkipped")->isVisible());
    EXPECT_EQ(inCard("camera", "permissionCardSkipped")->property("text").toString(),
              QStringLiteral("No authorization needed"));
    click(camera);
    click(microphone);

    // The speaker is granted a second after the first frame; the text fades in.
    advance(1020ms);
    QQuickItem* completed = item("permissionCompleted");
    ASSERT_NE(completed, nullptr);
    EXPECT_LT(completed->opacity(), 0.5);
    advance(300ms);
    EXPECT_EQ(completed->opacity(), 1.0);
    EXPECT_EQ(callsOf("request camera") + callsOf("request microphone"), 0);
    advance(2s);
    EXPECT_EQ(scope->classroom().state().step, ClassroomStep::prepare);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace
