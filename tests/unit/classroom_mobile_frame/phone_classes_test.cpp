// Which frame and step layouts each forced layout class shows: the phone
// ones for the phone and phone-landscape classes, the tablet ones for the
// tablet class; and a class change while the frame is up.
#include <gtest/gtest.h>

#include <QFont>
#include <QQuickItem>

#include <chrono>
#include <string>

#include "testsupport/classroom_scope_window.h"
#include "testsupport/quick_items.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomStep;
using app::ResponsiveSize;
using app::TavrinUserType;

// Shows a single prepare-step page once per layout class and looks up items by object name to see
// which layouts were built. Each case sets the forced class before the scope and the page exist,
// so the first layouts already follow it. It then forces the opposite kind of class on the live
// engine and looks again. The expectations derive from the case's one phone flag, inverted after
// the switch.
const std::string kPreparePage = classroomscreen::framedStepPage(
    "ClassroomPrepareView { anchors.fill: parent; scope: testScope }");

struct ClassCase {
    const char* what;
    ResponsiveSize size;
    bool phone;
};

class PhoneClassesTest : public classroomscreen::ScopeWindowFixture, public testing::WithParamInterface<ClassCase> {};

TEST_P(PhoneClassesTest, ThePhoneClassesShowThePhoneFrameAndStepLayoutsTheTabletClassTheTabletOnes) {
    const ClassCase& c = GetParam();
    forcedLayout = c.size;
    auto scope = makeScope(params(TavrinUserType::student));
    {
        async::Context::Scope s(window.ctx);
        scope->classroom().gotoStep(ClassroomStep::prepare);
    }
    // Only the landscape case is wider than tall. The tablet case runs at the phone's 390 × 844,
    // so its layouts can come from the forced class alone, not from the window's size.
    const QSize size = c.size == ResponsiveSize::phoneLandscape ? QSize(844, 390) : QSize(390, 844);
    ASSERT_TRUE(showPage(AppLocale::en, kPreparePage.c_str(), size,
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
    advance(100ms);
    EXPECT_EQ(item("classroomLayoutForPhone") != nullptr, c.phone);
    EXPECT_EQ(item("classroomHeader") != nullptr, !c.phone);
    EXPECT_EQ(item("classroomPreparePhone") != nullptr, c.phone);
    EXPECT_EQ(item("classroomPrepareTablet") != nullptr, !c.phone);
    QQuickItem* title = item("prepareWelcomeTitle");
    ASSERT_NE(title, nullptr);
    // The same title item exists in both layouts, so its pixel size tells them apart: 22 on the
    // phone, 40 on the tablet.
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), c.phone ? 22 : 40);

    // The class changes under the frame: the other layouts, the step's view
    // in the new frame's body.
    app::ResponsiveResolver::setForced(*engine, c.phone ? ResponsiveSize::tablet : ResponsiveSize::phone);
    advance(100ms);
    // Both phone cases have gone to the tablet class and the tablet case to the phone class, hence
    // the inverted flag.
    EXPECT_EQ(item("classroomLayoutForPhone") != nullptr, !c.phone);
    EXPECT_EQ(item("classroomPreparePhone") != nullptr, !c.phone);
    // The body is read only after the switch, so it belongs to the frame now showing; a step left
    // in the former frame would fail the ancestor check.
    QQuickItem* body = item("classroomLayout")->property("body").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    QQuickItem* step = item("classroomPrepareView");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(body->isAncestorOf(step));
    EXPECT_TRUE(uncaught.empty());
}

INSTANTIATE_TEST_SUITE_P(Classes, PhoneClassesTest,
                         testing::Values(ClassCase{"phone", ResponsiveSize::phone, true},
                                         ClassCase{"phoneLandscape", ResponsiveSize::phoneLandscape, true},
                                         ClassCase{"tablet", ResponsiveSize::tablet, false}),
                         [](const testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.what); });

}  // namespace
