// The desktop settings dialog's form for its window's size, and the flip
// between its forms letting go of the old form's device holder first.
#include <gtest/gtest.h>

#include <QRectF>

#include <memory>
#include <vector>

#include "feature/parts/settings/view/settings_dialog_geometry.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::settingsDialogGeometry;

TEST(SettingsDialogGeometryTest, TheFormAndBoxFollowTheWindowsSize) {
    struct Case {
        double w, h;
        bool phone;
        QRectF box;
    };
    const std::vector<Case> cases{
        {1200, 900, false, QRectF(150, 130, 900, 640)},
        // The height raised to its minimum.
        {700, 380, false, QRectF(24, 10, 652, 360)},
        {600, 500, false, QRectF(24, 24, 552, 452)},
        {599, 500, true, QRectF(0, 0, 599, 500)},
        {2400, 1600, false, QRectF(750, 480, 900, 640)},
        // Smaller than the minimums: kept, centred and clipped by the window.
        {600, 300, false, QRectF(24, -30, 552, 360)},
        {320, 200, true, QRectF(0, 0, 320, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const app::SettingsDialogGeometry g = settingsDialogGeometry(c.w, c.h);
        EXPECT_EQ(g.phone, c.phone);
        EXPECT_EQ(g.box, c.box);
    }
}

class SettingsDialogFormTest : public settingstest::SettingsScreenFixture {};

TEST_F(SettingsDialogFormTest, AFlipClosesTheShownFormsHolderBeforeTheNextFormIsMade) {
    app::SettingsDialogForm form;
    form.setWindowWidth(1200);
    form.setWindowHeight(900);
    ASSERT_FALSE(form.phone());
    auto scope = makeScope();
    std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();
    form.setScope(scope.get());

    std::vector<bool> closedAtFlip;
    QObject::connect(&form, &app::SettingsDialogForm::phoneChanged,
                     [&] { closedAtFlip.push_back(holder->isClosed()); });

    // Within one form the holder stays.
    form.setWindowWidth(600);
    form.setWindowHeight(400);
    EXPECT_FALSE(holder->isClosed());
    EXPECT_EQ(form.scope(), scope.get());
    EXPECT_TRUE(closedAtFlip.empty());

    form.setWindowWidth(599);
    EXPECT_TRUE(form.phone());
    EXPECT_EQ(closedAtFlip, std::vector<bool>{true});
    EXPECT_EQ(form.scope(), nullptr) << "the next form registers its own scope";
    EXPECT_EQ(form.box(), QRectF(0, 0, 599, 400));
}

}  // namespace
