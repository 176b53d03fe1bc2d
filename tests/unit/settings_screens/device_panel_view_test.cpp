// The device panel as QML draws it in a window, over a settings scope and the
// SDK stand-in: the drop-downs and their option menu, the test buttons and
// meters, the spinner, and what the panel shows when devices fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/settings_device_panel_window.h"
#include "feature/parts/settings/device/settings_device_geometry.h"
#include "testsupport/gated_device_adapter.h"

namespace {

using ::testing::IsEmpty;
using trtc::TXMediaDeviceType;

// The panel with its bottom at the window's bottom (its top may lie above
// the window): the microphone's field is the lowest on screen.
constexpr const char* kPanelAtTheBottom = R"(
    SettingsDevicePanelViewForTablet {
        scope: testScope
        x: 20
        width: root.width - 40
        y: root.height - height
    })";

// fromRgba takes the alpha from the top byte, so both colours are opaque and compare equal to an
// opaque colour read from QML.
const QColor kAccent = QColor::fromRgba(0xFF44F6FF);
const QColor kError = QColor::fromRgba(0xFFFF4957);

// The helpers build an item's name from a prefix and a device type, "camera", "speaker" or
// "microphone". Those that read a property use the item at once, so the panel must be open and the
// item present.
class DevicePanelViewTest : public devicepaneltest::DevicePanelWindow {
protected:
    // State, devices and failures are arranged before this call, so that the panel meets them as
    // it is built. The height decides how much room lies above the lowest field.
    void openPanel(int height = 900, std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        ASSERT_TRUE(open(kPanelAtTheBottom, QSize(720, height), std::move(adapter)));
    }
    void closePanel() { close(); }

    QQuickItem* inside(QQuickItem* parent, const char* name) {
        return testsupport::findItem(parent, QString::fromLatin1(name));
    }
    QString buttonText(const char* type) { return testButton(type)->property("text").toString(); }
    int lit(const char* type) { return item(QStringLiteral("settingsMeter-") + type)->property("lit").toInt(); }
    QQuickItem* error(const char* type) { return item(QStringLiteral("settingsDeviceError-") + type); }
    // An item's own x and y are in its parent's coordinates, so the mapping starts from a
    // rectangle at 0, 0.
    static QRectF sceneRect(QQuickItem* target) {
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    }
};

// The stored id matches no listed microphone, and the field then shows the default entry. Choosing
// that entry clears the stored id to nullopt, not to the entry's own id.
TEST_F(DevicePanelViewTest, AMicrophoneNoLongerListedShowsTheSystemDefaultAndChoosingItStoresNoId) {
    app::SettingsCubitState initial;
    initial.localSettings.microphoneDeviceId = "mic-gone";
    controller.setState(initial);
    openPanel();
    QQuickItem* field = dropdown("microphone");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), "System Default Microphone");
    EXPECT_TRUE(field->property("tappable").toBool());

    // A click beside an open menu closes it without a choice.
    click(field);
    ASSERT_TRUE(field->property("open").toBool());
    QQuickItem* arrow = inside(field, "settingsDropdownArrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->rotation(), 180);
    EXPECT_EQ(arrow->property("color").value<QColor>(), kAccent);
    // The panel spans x 20 to 700 in a window 720 wide, so x 710 lies beside both the field and
    // its menu.
    clickAt(QPointF(710, 10));
    EXPECT_FALSE(field->property("open").toBool());
    EXPECT_EQ(arrow->rotation(), 0);
    EXPECT_EQ(controller.dispatches, 0);

    click(field);
    QQuickItem* first = option(field, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(option(field, 2), nullptr);
    EXPECT_EQ(option(field, 3), nullptr) << "the default and the two microphones";
    EXPECT_TRUE(first->property("shown").toBool()) << "the shown option is marked";
    EXPECT_FALSE(option(field, 1)->property("shown").toBool());
    EXPECT_EQ(first->height(), 52);
    // This option is already the one shown, so the dispatch count tells a real choice from a menu
    // that merely closed.
    click(first);
    EXPECT_FALSE(field->property("open").toBool());
    ASSERT_EQ(controller.dispatches, 1) << "the option already shown is chosen too";
    EXPECT_EQ(controller.state().localSettings.microphoneDeviceId, std::nullopt);
    EXPECT_EQ(field->property("text").toString(), "System Default Microphone");

    click(field);
    // Index 0 is the default entry, so index 2 is the second listed microphone.
    click(option(field, 2));
    EXPECT_EQ(controller.state().localSettings.microphoneDeviceId, "mic-2");
}

// A forced id locks the selector but not the device: the camera's preview still starts and the
// speaker's test still runs.
TEST_F(DevicePanelViewTest, AForcedCameraIsDimAndUntappableWhileItsPreviewRunsAndAForcedSpeakerStillTests) {
    app::SettingsCubitState initial;
    initial.settingsForces.cameraDeviceId = "cam-2";
    initial.settingsForces.speakerDeviceId = "spk-2";
    controller.setState(initial);
    openPanel();
    ASSERT_TRUE(previewShown());
    // One start, not several, and its view id must be the one the panel's controller holds, or the
    // picture would go to another view.
    const auto starts = trtc::test::callsNamed("TXDeviceManager.startCameraDeviceTest");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.front().args.dump(), R"({"viewId":)" + std::to_string(*panelController()->previewViewId()) + "}");
    EXPECT_FALSE(item(QStringLiteral("settingsCameraPreparing"))->isVisible()) << "the camera runs";

    QQuickItem* camera = dropdown("camera");
    EXPECT_EQ(camera->property("text").toString(), "Document Camera");
    EXPECT_FALSE(camera->property("tappable").toBool());
    EXPECT_EQ(inside(camera, "settingsDropdownText")->property("color").value<QColor>(),
              app::SettingsDeviceMetrics().dimText());
    // A click on the locked field must neither open the menu nor reach the settings.
    click(camera);
    EXPECT_FALSE(camera->property("open").toBool());
    EXPECT_EQ(controller.dispatches, 0);

    EXPECT_FALSE(dropdown("speaker")->property("tappable").toBool());
    EXPECT_EQ(buttonText("speaker"), "Test Speaker");
    click(testButton("speaker"));
    // The start call is waited for, since it need not have been made when the click returns. The
    // stop further down is expected right after its click.
    ASSERT_TRUE(settleUntil([] { return !trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest").empty(); }));
    EXPECT_EQ(buttonText("speaker"), "Stop Playing");
    click(testButton("speaker"));
    EXPECT_EQ(trtc::test::callsNamed("TXDeviceManager.stopSpeakerDeviceTest").size(), 1u);
    EXPECT_EQ(buttonText("speaker"), "Test Speaker");
}

// Nine microphones and the default entry make ten options, 10 * 52 = 520 high. A window of 900 has
// room for that above the field; one of 560 has not, so the menu starts at 0 and still ends within
// the window.
TEST_F(DevicePanelViewTest, TenOptionsNearTheBottomOpenAboveTheFieldButNeverAboveTheTop) {
    std::vector<trtc::TXDeviceInfo> microphones;
    for (int i = 1; i <= 9; ++i) microphones.push_back({"m" + std::to_string(i), "Microphone " + std::to_string(i)});
    trtc::test::setDevices(TXMediaDeviceType::mic, microphones);
    struct Case {
        const char* name;
        int windowHeight;
        bool roomAbove;
    };
    for (const Case& c : std::vector<Case>{{"room above", 900, true}, {"no room above", 560, false}}) {
        SCOPED_TRACE(c.name);
        openPanel(c.windowHeight);
        QQuickItem* field = dropdown("microphone");
        ASSERT_NE(field, nullptr);
        const QRectF fieldBox = sceneRect(field);
        // This guards the set-up: if the menu fitted below the field, neither placement under test
        // would be reached.
        ASSERT_GT(fieldBox.bottom() + 8 + 520, c.windowHeight) << "the menu does not fit below";
        click(field);
        ASSERT_TRUE(field->property("open").toBool());
        // The menu is reached through the field's property and measured in scene coordinates, as
        // the field is, so that the two boxes can be compared.
        auto* menu = field->property("menuItem").value<QQuickItem*>();
        ASSERT_NE(menu, nullptr);
        const QRectF menuBox = sceneRect(menu);
        EXPECT_EQ(menuBox.height(), 520);
        EXPECT_EQ(menuBox.left(), fieldBox.left());
        EXPECT_EQ(menuBox.width(), fieldBox.width());
        if (c.roomAbove)
            EXPECT_EQ(menuBox.bottom(), fieldBox.top() - 8);
        else
            EXPECT_EQ(menuBox.top(), 0);
        // Index 9 is the tenth and last option; it must lie wholly on screen to be chosen without
        // scrolling.
        ASSERT_NE(option(field, 9), nullptr);
        EXPECT_LE(sceneRect(option(field, 9)).bottom(), c.windowHeight);
        // x 710 is to the right of the panel, so this closes the menu without choosing anything
        // before the next case.
        clickAt(QPointF(710, c.windowHeight - 5));
        EXPECT_FALSE(field->property("open").toBool());
    }
}

// The same button starts and stops the test, and its text tells which comes next. A volume of 30
// becomes a level of 0.3 and so three lit segments.
TEST_F(DevicePanelViewTest, TheMicrophoneTestTurnsIntoStopTestAndBackAndTheMeterFalls) {
    openPanel();
    trtc::test::setMicTestVolume(30);
    EXPECT_EQ(buttonText("microphone"), "Test Microphone");
    EXPECT_EQ(lit("microphone"), 0);
    click(testButton("microphone"));
    EXPECT_EQ(buttonText("microphone"), "Stop Test");
    // The meter is read only after this time has passed, so that the volume can reach it.
    advance(std::chrono::milliseconds(600));
    EXPECT_EQ(lit("microphone"), 3) << "a level of 0.3 lights three";

    click(testButton("microphone"));
    EXPECT_EQ(buttonText("microphone"), "Test Microphone");
    // The meter drops to zero with the stop itself; no time is advanced in between.
    EXPECT_EQ(lit("microphone"), 0);
    EXPECT_FALSE(trtc::test::callsNamed("TXDeviceManager.stopMicDeviceTest").empty());
}

// The gated adapter keeps its start pending until the test completes it, which holds the panel in
// its initialising state long enough to be looked at.
TEST_F(DevicePanelViewTest, OnlyTheSpinnerBoxShowsWhileTheHolderInitialises) {
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    adapter->holdStart = true;
    openPanel(900, adapter);
    QQuickItem* spinner = item(QStringLiteral("settingsDeviceSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->height(), 220);
    // The panel is as high as the spinner box alone, so the hidden selectors take up no room.
    EXPECT_EQ(item(QStringLiteral("settingsDevicePanel"))->implicitHeight(), 220);
    EXPECT_FALSE(dropdown("camera")->isVisible());

    // Completing the start ends the wait; the settle then lets the panel swap the spinner for the
    // selectors.
    adapter->started.complete();
    settle();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(dropdown("camera")->isVisible());
    EXPECT_EQ(dropdown("camera")->property("text").toString(), "Device One");
    EXPECT_GT(item(QStringLiteral("settingsDevicePanel"))->implicitHeight(), 220);
}

// Here the adapter offers no entry at all, not even a default, so there is nothing to show or
// choose. That differs from a machine without devices, where the default entry remains and the
// field still opens.
TEST_F(DevicePanelViewTest, AnEntryWithoutOptionsShowsAnEmptyFieldThatDoesNotOpen) {
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    adapter->options.clear();
    openPanel(900, adapter);
    for (const char* type : {"camera", "speaker", "microphone"}) {
        SCOPED_TRACE(type);
        QQuickItem* field = dropdown(type);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->property("text").toString(), "");
        EXPECT_FALSE(field->property("tappable").toBool());
        click(field);
        EXPECT_FALSE(field->property("open").toBool());
    }
    EXPECT_EQ(controller.dispatches, 0);
}

// Each case arranges its failure first and then opens a fresh panel. A failed initialisation
// reaches all three selectors and locks them, while a failed preview touches the camera's error
// text alone and leaves every menu usable.
TEST_F(DevicePanelViewTest, DeviceFailuresShowUnderTheirSelectorsInRed) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<const char*> failing;
        // The shown text of camera, speaker, microphone.
        std::vector<QString> texts;
        bool tappable;
    };
    // The order matters: clearFailures runs before each case, but nothing puts emptied device
    // tables back.
    const std::vector<Case> cases{
        {"initialisation fails", [] { trtc::test::failCall("enableAudioVolumeEvaluation", -3); },
         {"camera", "speaker", "microphone"}, {"", "", ""}, false},
        {"the preview fails", [] { trtc::test::failCall("TXDeviceManager.startCameraDeviceTest", -1); }, {"camera"},
         {"Front Camera", "System Default Speaker", "System Default Microphone"}, true},
        // Last: the device tables stay empty.
        {"no devices: each type's default, and no camera to preview",
         [] {
             trtc::test::setDevices(TXMediaDeviceType::camera, {});
             trtc::test::setDevices(TXMediaDeviceType::speaker, {});
             trtc::test::setDevices(TXMediaDeviceType::mic, {});
         },
         {"camera"},
         {"System Default Camera", "System Default Speaker", "System Default Microphone"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trtc::test::clearFailures();
        c.arrange();
        openPanel();
        ASSERT_TRUE(previewShown());
        const char* types[] = {"camera", "speaker", "microphone"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(types[i]);
            // The names are compared as strings, because comparing two char pointers would compare
            // addresses.
            const bool failing = std::find_if(c.failing.begin(), c.failing.end(), [&](const char* t) {
                                     return std::string(t) == types[i];
                                 }) != c.failing.end();
            QQuickItem* text = error(types[i]);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->isVisible(), failing);
            if (failing) {
                EXPECT_FALSE(text->property("text").toString().isEmpty());
                EXPECT_EQ(text->property("color").value<QColor>(), kError);
            }
            EXPECT_EQ(dropdown(types[i])->property("text").toString(), c.texts[i]);
            EXPECT_EQ(dropdown(types[i])->property("tappable").toBool(), c.tappable);
        }
        // This picks the two cases where initialisation succeeded but the preview did not start.
        // The preparing item then stays visible together with the error.
        if (!c.failing.empty() && c.tappable) {
            EXPECT_EQ(error("camera")->property("text").toString(), "Failed to start the camera preview.");
            EXPECT_TRUE(item(QStringLiteral("settingsCameraPreparing"))->isVisible());
        }
        // The click checks in use what the tappable property claims: the menu opens exactly when
        // the field is tappable.
        click(dropdown("microphone"));
        EXPECT_EQ(dropdown("microphone")->property("open").toBool(), c.tappable);
        clickAt(QPointF(710, 5));
        // Closing here lets the next case's failure be met by a new panel instead of one already
        // initialised.
        closePanel();
    }
}

}  // namespace
