// The permission step in the phone class (forced) on virtual time: the cards
// every role sees with its session's checks, and the phone layout's own
// rules: a device without a status, a device neither checked nor skipped, a
// skipped card that takes no touch, and the completed line that fades in and
// out with the countdown.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/classroom_scope_window.h"
#include "testsupport/quick_items.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomStep;
using app::TavrinUserType;

// Drives the permission step through two pages. This one takes a real scope, so the statuses come
// from the session's checks over the fixture's channel; the other holds the phone layout alone,
// and the test writes its inputs as properties. Items are found by object name, inside one
// device's card where needed, and read after virtual time has been advanced to a chosen point of a
// check or a fade. The role cases use the first page, the layout's own rules the second.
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

// The phone layout alone, with the inputs the test gives.
constexpr const char* kLayoutPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomPermissionViewForPhone {
        objectName: "layout"
        anchors.fill: parent
        deviceTypes: ["speaker", "microphone"]
        skippedDeviceTypes: ["camera"]
        statuses: ({speaker: "granted"})
    }
}
)";

// These names are also the endings of the cards' object names, so "camera" is looked up as
// permissionCard_camera.
const char* const kDevices[] = {"speaker", "microphone", "camera"};

class PhonePermissionTest : public classroomscreen::ScopeWindowFixture {
protected:
    // Set in the constructor, so the class is forced before a test shows its page.
    PhonePermissionTest() { forcedLayout = app::ResponsiveSize::phone; }

    QQuickItem* card(const std::string& device) const { return item(QString::fromStdString("permissionCard_" + device)); }
    // The search starts at the card because the cards use the same object names for their parts; a
    // search from the root could find another device's part. Null when the card or the part is
    // missing.
    QQuickItem* inCard(const std::string& device, const char* name) const {
        QQuickItem* c = card(device);
        return c ? testsupport::findItem(c, QString::fromLatin1(name)) : nullptr;
    }
    // False both for a part that was not built and for one that is hidden, so it holds whichever
    // way a card switches its states.
    bool shows(const std::string& device, const char* status) const {
        QQuickItem* it = inCard(device, status);
        return it && it->isVisible();
    }
};

struct RoleCase {
    const char* what;
    TavrinUserType role;
    bool trial;
    // The expected devices only. The page itself gets the scope's own list, so a wrong list for a
    // role shows up as a mismatch.
    std::vector<std::string> skipped;
};

class PhonePermissionRoleTest : public PhonePermissionTest, public testing::WithParamInterface<RoleCase> {};

TEST_P(PhonePermissionRoleTest, EveryRoleSeesThreeCardsTheDevicesItDoesNotUseGreyed) {
    const RoleCase& c = GetParam();
    // With every device granted, a card that does not end as granted can only be a skipped one.
    channel->statuses = {{"speaker", "granted"}, {"microphone", "granted"}, {"camera", "granted"}};
    auto scope = makeScope(params(c.role, c.trial));
    {
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::permission);
    }
    // The scope's device types are turned into the names the QML side uses, taken from the scope
    // and not from the case.
    QStringList skipped;
    for (app::ClassroomDeviceType type : scope->skippedDeviceTypes())
        skipped.push_back(QString::fromLatin1(app::classroomDeviceTypeName(type).data()));
    ASSERT_TRUE(showPage(AppLocale::en, kStepPage, QSize(390, 844),
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())},
                          {QStringLiteral("testSkipped"), skipped}}));
    ASSERT_NE(item("classroomPermissionPhone"), nullptr);
    EXPECT_EQ(item("classroomPermissionTablet"), nullptr);
    // Virtual time for the session's checks to finish, so that the cards are read in their final
    // state.
    advance(5s);

    for (const std::string device : kDevices) {
        SCOPED_TRACE(device);
        ASSERT_NE(card(device), nullptr);
        const bool greyed = std::find(c.skipped.begin(), c.skipped.end(), device) != c.skipped.end();
        EXPECT_EQ(shows(device, "permissionCardSkipped"), greyed);
        EXPECT_EQ(shows(device, "permissionCardGranted"), !greyed);
        EXPECT_EQ(card(device)->isEnabled(), !greyed) << "a skipped card takes no touch";
        QQuickItem* icon = inCard(device, "permissionCardIcon");
        // The icon hands out what it shows through its "item" property, which has to be non-null
        // because the next line dereferences it.
        ASSERT_TRUE(icon && icon->property("item").value<QQuickItem*>());
        EXPECT_EQ(icon->property("item").value<QQuickItem*>()->property("desaturated").toBool(), greyed);
    }
    // Cards in the fixed order, 16 apart.
    const qreal speakerBottom = card("speaker")->y() + card("speaker")->height();
    EXPECT_EQ(card("microphone")->y() - speakerBottom, 16);
    EXPECT_GT(card("camera")->y(), card("microphone")->y());
    EXPECT_TRUE(uncaught.empty());
}

// The guardian appears twice because the trial flag changes the outcome: two greyed cards without
// it, none with it. The names become the tests' suffixes, so they have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Roles, PhonePermissionRoleTest,
    testing::Values(RoleCase{"coach", TavrinUserType::teacher, false, {}},
                    RoleCase{"learner", TavrinUserType::student, false, {}},
                    RoleCase{"consultant", TavrinUserType::consultant, false, {}},
                    RoleCase{"inspector", TavrinUserType::auditor, false, {"camera"}},
                    RoleCase{"guardian", TavrinUserType::guardian, false, {"microphone", "camera"}},
                    RoleCase{"guardianInATrial", TavrinUserType::guardian, true, {}}),
    [](const testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.what); });

TEST_F(PhonePermissionTest, MissingStatusUncheckedDeviceSkippedTouchesAndTheCompletedLineFadingWithTheCountdown) {
    ASSERT_TRUE(showPage(AppLocale::en, kLayoutPage, QSize(390, 844), {}));
    QQuickItem* layout = item("layout");
    ASSERT_NE(layout, nullptr);
    // The signal is given by its text signature because the layout is known here only as a
    // QQuickItem, without a C++ class that declares the signal.
    QSignalSpy requested(layout, SIGNAL(permissionRequested(QString, QString)));

    // A checked device without a status: not requested yet.
    EXPECT_TRUE(shows("microphone", "permissionCardWaiting"));
    // The page's statuses hold an entry for the speaker only, which leaves the microphone without
    // one.
    EXPECT_EQ(inCard("microphone", "permissionCardWaiting")->property("text").toString(),
              QStringLiteral("Not requested yet"));
    // A skipped device has its card although it is not checked; a tap on it does nothing.
    EXPECT_TRUE(shows("camera", "permissionCardSkipped"));
    EXPECT_EQ(inCard("camera", "permissionCardSkipped")->property("text").toString(),
              QStringLiteral("No authorization needed"));
    click(card("camera"));
    EXPECT_EQ(requested.count(), 0);

    // A device neither checked nor skipped has none; a denied one the action button.
    layout->setProperty("skippedDeviceTypes", QStringList());
    // This replaces the whole map, so the speaker's granted status is gone as well and only the
    // microphone has one.
    layout->setProperty("statuses", QVariantMap{{QStringLiteral("microphone"), QStringLiteral("denied")}});
    settle();
    // The page's deviceTypes never listed the camera; its card existed only through the skipped
    // list, which is now empty.
    EXPECT_EQ(card("camera"), nullptr);
    ASSERT_TRUE(shows("microphone", "permissionCardRequest"));
    click(inCard("microphone", "permissionCardRequest"));
    ASSERT_EQ(requested.count(), 1);
    // The signal carries the device and the status it had when tapped, so the receiver can tell a
    // denied device from one in another state.
    EXPECT_EQ(requested[0], (QVariantList{QStringLiteral("microphone"), QStringLiteral("denied")}));

    // The completed line is laid out at once, invisible until the countdown runs.
    QQuickItem* completed = item("permissionCompleted");
    ASSERT_NE(completed, nullptr);
    // Visible with opacity 0 means that the line keeps its place in the layout, so the cards do
    // not move when it fades in.
    EXPECT_TRUE(completed->isVisible());
    EXPECT_EQ(completed->opacity(), 0);
    layout->setProperty("countdownSeconds", 2);
    advance(150ms);
    // Half of a 300 ms fade. The tolerance of 0.06 equals 18 ms of it, a little more than one
    // frame at 60 Hz.
    EXPECT_NEAR(completed->opacity(), 0.5, 0.06);
    advance(150ms);
    EXPECT_EQ(completed->opacity(), 1);
    // Cancelled: it fades out the same way.
    layout->setProperty("countdownSeconds", QVariant());
    // The invalid QVariant set above stands for no countdown. The fade then runs from 1 through
    // about 0.5 at 150 ms to 0 at 300 ms.
    advance(150ms);
    EXPECT_NEAR(completed->opacity(), 0.5, 0.06);
    advance(150ms);
    EXPECT_EQ(completed->opacity(), 0);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhonePermissionTest, TheCheckedDevicesCardTakesTheActiveLookOver300Ms) {
    ASSERT_TRUE(showPage(AppLocale::en, kLayoutPage, QSize(390, 844), {}));
    QQuickItem* layout = item("layout");
    // The box and the veil are looked up once and read after each status change, so the card has
    // to be updated in place; a rebuilt card would leave these pointers dangling.
    QQuickItem* box = inCard("microphone", "permissionCardBox");
    QQuickItem* veil = inCard("microphone", "permissionCardVeil");
    ASSERT_TRUE(layout && box && veil);
    EXPECT_EQ(veil->opacity(), 0);
    layout->setProperty("statuses", QVariantMap{{QStringLiteral("microphone"), QStringLiteral("checking")}});
    advance(150ms);
    // The wide range only asks for a value on the way at half time and does not fix the easing
    // curve.
    EXPECT_GT(veil->opacity(), 0.2);
    EXPECT_LT(veil->opacity(), 0.8);
    EXPECT_TRUE(shows("microphone", "permissionCardChecking"));
    advance(150ms);
    EXPECT_EQ(veil->opacity(), 1);
    // The box's own progress "t" ends together with the veil, so both parts of the active look are
    // complete at 300 ms.
    EXPECT_EQ(box->property("t").toDouble(), 1);
    // Granted: back to the idle look.
    layout->setProperty("statuses", QVariantMap{{QStringLiteral("microphone"), QStringLiteral("granted")}});
    advance(300ms);
    EXPECT_EQ(veil->opacity(), 0);
    EXPECT_TRUE(shows("microphone", "permissionCardGranted"));
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
