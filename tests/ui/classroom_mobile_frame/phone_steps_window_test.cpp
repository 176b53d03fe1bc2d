// The phone frame (forced phone class, 390 × 844) around the terms and the
// permission steps in a real main window on virtual time, as the user sees
// them: <screenshots>/classroom/phone-terms-zh.png (the built-in terms, in
// Chinese) and phone-permission-en.png (an inspector: the speaker ready, the
// microphone being asked for, the camera not needed).
#include <gtest/gtest.h>

#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>

#include "backend.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomStep;
using app::TavrinUserType;

// The names testScope and testSkipped in these pages are supplied by each test through showPage
// and must match there.
const std::string kTermsPage =
    classroomscreen::framedStepPage("ClassroomTosView { anchors.fill: parent; scope: testScope }");
const std::string kPermissionPage = classroomscreen::framedStepPage(
    "ClassroomPermissionView { anchors.fill: parent; scope: testScope; skippedDeviceTypes: testSkipped }");

class PhoneStepsWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    // The layout class and the address are set before a test creates its scope or page. Port 0
    // lets the system pick a free port, so port() is read only after listen().
    PhoneStepsWindowTest() {
        forcedLayout = app::ResponsiveSize::phone;
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
    }
    // The item must not be null; the tests assert the items they measure first.
    QRectF sceneRect(QQuickItem* it) const { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    bool picture(const char* name) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/" + name);
    }

    backend::Backend backend;
};

TEST_F(PhoneStepsWindowTest, TheTermsInTheGlowingBoxBelowThePhoneHeader) {
    // No user id is left stored as having accepted, so the test starts from terms that are still
    // open.
    store.remove(app::ClassroomAuthorizationStorage::kAcceptedUserIdsKey);
    serveBuiltInTerms();
    auto scope = makeScope(params(TavrinUserType::student));
    ASSERT_TRUE(showPage(AppLocale::zhHans, kTermsPage.c_str(), QSize(390, 844),
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
    // The terms take a while to load, so each try lets the window settle before it looks for the
    // text again.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return item("tosText") != nullptr;
    }));
    advance(500ms);
    QQuickItem* header = item("classroomPhoneHeader");
    QQuickItem* box = item("tosPhoneBox");
    ASSERT_TRUE(header && box && item("classroomTosViewForPhone"));
    EXPECT_EQ(item("classroomPhoneTitle")->property("text").toString(), QStringLiteral("知行学坞"));
    // The box keeps 16 free on all four sides below the header. With a header 56 high it would
    // start at 72 and be 756 high, ending at 828, which is 16 above the bottom.
    EXPECT_EQ(sceneRect(box), QRectF(16, header->height() + 16, 390 - 32, 844 - header->height() - 32));
    // The search starts at the box and accepts visible items only, so the button must be shown
    // inside it.
    EXPECT_NE(testsupport::findText(box, QStringLiteral("同意授权并继续")), nullptr);
    ASSERT_TRUE(picture("phone-terms-zh.png"));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhoneStepsWindowTest, ThePermissionCardsBelowThePhoneHeader) {
    // The camera has no status here because the page is told to skip it.
    channel->statuses = {{"speaker", "granted"}, {"microphone", "denied"}};
    auto scope = makeScope(params(TavrinUserType::auditor));
    {
        // The step change runs with the window's context in force, and the braces end that before
        // the page is shown.
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::permission);
    }
    ASSERT_TRUE(showPage(AppLocale::en, kPermissionPage.c_str(), QSize(390, 844),
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())},
                          {QStringLiteral("testSkipped"), QStringList{QStringLiteral("camera")}}}));
    advance(2s);
    QQuickItem* header = item("classroomPhoneHeader");
    QQuickItem* layout = item("classroomPermissionPhone");
    ASSERT_TRUE(header && layout);
    // Unlike the terms box, this layout starts directly at the header's lower edge, with no
    // margin.
    EXPECT_EQ(sceneRect(layout).top(), header->height());
    for (const char* device : {"speaker", "microphone", "camera"})
        EXPECT_NE(item(QStringLiteral("permissionCard_") + QLatin1String(device)), nullptr) << device;
    // Each mark is looked up below its own card, so the same mark on another device's card cannot
    // satisfy the check.
    EXPECT_TRUE(testsupport::findItem(item("permissionCard_speaker"), QStringLiteral("permissionCardGranted"))->isVisible());
    EXPECT_TRUE(testsupport::findItem(item("permissionCard_camera"), QStringLiteral("permissionCardSkipped"))->isVisible());
    ASSERT_TRUE(picture("phone-permission-en.png"));
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
