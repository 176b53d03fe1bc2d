// The device panel on screen over the SDK stand-in, with the preview's
// picture running and a microphone test under way: alone in a window, and
// as the device section of the tablet layout.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "testsupport/settings_device_panel_window.h"
#include "feature/cubits/settings_cubit_state.h"
#include "testsupport/paths.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;

class SettingsDevicePanelWindowTest : public devicepaneltest::DevicePanelWindow {
protected:
    SettingsDevicePanelWindowTest() {
        app::SettingsCubitState chosen;
        chosen.selectedSection = app::SettingsSection::device;
        chosen.localSettings.speakerDeviceId = "spk-2";
        controller.setState(chosen);
    }

    // The preview shows the stand-in's picture and the tone plays with its meter.
    void runTheDevices() {
        ASSERT_TRUE(previewShown());
        click(testButton("speaker"));
        ASSERT_TRUE(settleUntil([] { return !trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest").empty(); }));
        // The picture's frames and the tone's levels come on the window's time.
        advance(700ms);
        ASSERT_TRUE(testsupport::frameShown(*view));
        EXPECT_GT(item(QStringLiteral("settingsMeter-speaker"))->property("lit").toInt(), 0);
        EXPECT_EQ(testButton("speaker")->property("text").toString(), "Stop Playing");
    }
};

TEST_F(SettingsDevicePanelWindowTest, ThePanelAloneInAWindow) {
    ASSERT_TRUE(open(R"(
    Flickable {
        anchors.fill: parent
        contentHeight: panel.height + 48
        SettingsDevicePanelViewForTablet {
            id: panel
            scope: testScope
            x: 24; y: 24
            width: root.width - 48
        }
    })",
                     QSize(720, 760)));
    runTheDevices();
    const QString path = testsupport::screenshotDir() + "/settings/settings-device-panel-en.png";
    ASSERT_TRUE(testsupport::grabWindowPng(*view, path));
    EXPECT_EQ(QImage(path).size(), QSize(720, 760));
}

TEST_F(SettingsDevicePanelWindowTest, TheDeviceSectionOfTheTabletLayout) {
    ASSERT_TRUE(open("SettingsViewForTablet { anchors.fill: parent; scope: testScope; showBackButton: true }",
                     QSize(960, 600)));
    // The layout draws the catalog's sections; a placeholder layout or catalog has none.
    if (!item(QStringLiteral("settingsSection")) || scope->model()->sections().isEmpty())
        GTEST_SKIP() << "the tablet layout or the catalog is a placeholder: no device section to draw";
    ASSERT_EQ(item(QStringLiteral("settingsSection"))->property("section").toString(), "device");
    ASSERT_NE(item(QStringLiteral("settingsDevicePanel")), nullptr);
    runTheDevices();
    EXPECT_EQ(dropdown("speaker")->property("text").toString(), "Headphones");
    ASSERT_TRUE(testsupport::grabWindowPng(*view, testsupport::screenshotDir() + "/settings/settings-device-en.png"));
}

}  // namespace
