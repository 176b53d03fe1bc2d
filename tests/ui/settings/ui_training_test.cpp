// The training settings in the tablet layout on screen, over the catalog of
// a settings state whose encoder the system forces: the locked item, the
// strip below the items, the section menu, and their pictures in both
// languages.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "testsupport/settings_layout_window.h"
#include "feature/cubits/settings_cubit_state.h"
#include "testsupport/paths.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;

// Shows the tablet settings over a controller whose state is set before the view loads, then
// clicks items and compares the controller's state with what the QML shows. The forced encoder and
// the enabled virtual background are in place from the constructor on, so both tests start from
// the same state. The controller counts dispatches, which tells a tap that was ignored from one
// that arrived but changed nothing.
class SettingsTrainingWindowTest : public settingstest::LayoutViewWindow {
protected:
    SettingsTrainingWindowTest() {
        // Tall enough for the whole training section.
        quick.resize(960, 1000);
        app::SettingsCubitState forced;
        forced.settingsForces.encoderStrategy = app::TrtcEncoderStrategy::preferSoftware;
        forced.localSettings.isVirtualBackgroundEnabled = true;
        controller.setState(forced);
    }
    bool loadView() {
        return load("SettingsViewForTablet { anchors.fill: parent; scope: testScope; showBackButton: true }");
    }
};

TEST_F(SettingsTrainingWindowTest, AForcedEncoderIsLockedWithTheStripShownInEitherLanguage) {
    struct Case {
        app::AppLocale language;
        const char* picture;
        const char* strip;
    };
    for (const Case& c :
         {Case{app::AppLocale::zhHans, "settings-training-zh.png", "置灰项由系统统一设置，无需手动调整"},
          Case{app::AppLocale::en, "settings-training-en.png",
               "Greyed-out items are managed by the system and do not need to be changed manually."}}) {
        SCOPED_TRACE(c.picture);
        locale.setLocaleSync(c.language);
        // The controller outlives each round of the loop, so the count starts again from zero.
        controller.dispatches = 0;
        // Loads a new view for each language, so items have to be looked up again afterwards.
        ASSERT_TRUE(loadView());
        ASSERT_NE(item("settingsSection"), nullptr);
        EXPECT_EQ(item("settingsSection")->property("section").toString(), "training");
        QQuickItem* forced = item("settingsOption-encoderStrategy-preferSoftware");
        QQuickItem* other = item("settingsOption-encoderStrategy-preferHardware");
        ASSERT_TRUE(forced && other);
        EXPECT_TRUE(forced->property("selected").toBool()) << "the forced value shows";
        EXPECT_TRUE(forced->property("locked").toBool());
        // The lock applies to the forced setting alone: the decoder in the same section stays
        // free.
        EXPECT_FALSE(item("settingsOption-decoderStrategy-forceHardware")->property("locked").toBool());
        QQuickItem* strip = item("settingsSystemManagedNotice");
        ASSERT_NE(strip, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(strip->property("text").toString(), QString::fromUtf8(c.strip));

        // Taps the value that is not selected, since only that tap could have changed the setting.
        click(other);
        EXPECT_EQ(controller.dispatches, 0) << "a locked item ignores taps";
        EXPECT_TRUE(testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/settings/" + c.picture));
    }
}

TEST_F(SettingsTrainingWindowTest, ChangesGoThroughTheCatalogAndTheSelectedSectionAgainChangesNothing) {
    ASSERT_TRUE(loadView());
    ASSERT_NE(scope->model(), nullptr);
    // The spy is attached after loading, so it counts only what the taps below cause.
    QSignalSpy changed(scope->model(), &app::SettingsCatalogModel::changed);
    const app::SettingsCubitState before = controller.state();

    // Training is already the selected section here, so this tap asks for the state that is there.
    click(item("section-training"));
    EXPECT_EQ(controller.dispatches, 1) << "the tap still selects";
    EXPECT_EQ(controller.state(), before);
    EXPECT_EQ(changed.count(), 0) << "an equal state is no change";

    // A switch: the setting changes and the same switch moves to it.
    QQuickItem* echo = item("settingsSwitch-isAcousticEchoCancellationEnabled");
    ASSERT_NE(echo, nullptr);
    click(echo);
    EXPECT_FALSE(controller.state().isAcousticEchoCancellationEnabled());
    // The same pointer means that the row was updated in place. A rebuilt switch would jump to its
    // new position instead of moving there.
    EXPECT_EQ(item("settingsSwitch-isAcousticEchoCancellationEnabled"), echo);
    // Lets the switch's movement run to its end, as the progress has to be exactly 0 for off.
    elapse(220ms);
    EXPECT_EQ(echo->property("progress").toDouble(), 0);

    click(item("section-device"));
    EXPECT_EQ(controller.state().selectedSection, app::SettingsSection::device);
    EXPECT_TRUE(item("section-device")->property("selected").toBool());
    EXPECT_NE(item("settingsDevicePanel"), nullptr);
    EXPECT_NE(item("settingsReset-device"), nullptr);
}

}  // namespace
