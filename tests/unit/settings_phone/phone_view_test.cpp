// The phone layout as QML draws it, offscreen over a test scope: its cards
// and rows, a forced device row, the reset of training and devices, the
// segmented radio group and the header's way back.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "testsupport/gated_device_adapter.h"
#include "testsupport/settings_layout_window.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;

// Loads the phone settings view into a test window, clicks its tiles, switches and options, and
// compares what the view shows with what reached the test controller. Forced or stored values go
// into the controller before open(), which makes the scope, loads the QML and takes the first step
// of time. From then on the tests move time with elapse(), so dialogs and the sliding highlight
// are read at known moments. Items are found by object name, and dispatches are counted to tell a
// change from a tap without effect.
constexpr const char* kPhone =
    "SettingsViewForPhone { objectName: \"phone\"; anchors.fill: parent; scope: testScope; showDeviceSettings: true }";

class SettingsPhoneViewTest : public settingstest::LayoutViewWindow {
protected:
    // The view fills its parent, so the window takes its phone size before anything is loaded.
    SettingsPhoneViewTest() { quick.resize(390, 844); }

    // Returns false when the QML does not load. An adapter passed in must already be set up,
    // because the devices are started within this call.
    bool open(std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        scope = makeScope("u-1", std::move(adapter));
        if (!load(kPhone)) return false;
        // The holder's start and options.
        elapse(0ms);
        return true;
    }
    QQuickItem* tile(const QString& key) { return item("settingsPhoneTile-" + key); }
    // Scrolls the main list so that `it` lies in the window.
    QQuickItem* reveal(QQuickItem* it) {
        QQuickItem* list = item("settingsPhoneList");
        // Without a list, or without an item, the argument comes back as it was, null included, so
        // the caller still has to check it.
        if (!list || !it) return it;
        auto* content = list->property("contentItem").value<QQuickItem*>();
        // Measured against the list's content and not the window, so the result does not depend on
        // how far the list is scrolled now.
        const double top = it->mapToItem(content, QPointF(0, 0)).y();
        // The farthest the list can scroll. The floor of 0 covers content shorter than the list,
        // and keeps the upper bound of the clamp below from falling under its lower one.
        const double most = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        // Leaves 80 above the item where there is room. With content 1400 high in a list of 700,
        // an item at 1000 asks for 920 and gets 700, while an item at 50 asks for -30 and gets 0.
        list->setProperty("contentY", std::clamp(top - 80, 0.0, most));
        draw();
        return it;
    }
    QString title() { return item("settingsTitle")->property("text").toString(); }
    // Asks a function of the QML item for its value at this moment of the clock. If the call
    // fails, the variant stays invalid and reads as 0.
    double progressOf(QQuickItem* radio, const char* function) {
        QVariant now;
        QMetaObject::invokeMethod(radio, function, Q_RETURN_ARG(QVariant, now));
        return now.toDouble();
    }
};

TEST_F(SettingsPhoneViewTest, TheCardsRowsAndControlsOfTheMainList) {
    ASSERT_TRUE(open());
    EXPECT_EQ(title(), "Settings");
    struct Card {
        const char* section;
        QString title;
        int rows;
    };
    const std::vector<Card> cards{{"training", "Training Settings", 5},
                                  {"device", "Device Settings", 3},
                                  {"uploadLog", "Other Settings", 3}};
    // Below any position expected of the first card, so that a card at the very top still passes
    // the strict comparison.
    double lastTop = -1;
    for (const Card& c : cards) {
        SCOPED_TRACE(c.section);
        QQuickItem* card = item(QStringLiteral("settingsPhoneCard-") + c.section);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->property("title").toString(), c.title);
        EXPECT_EQ(card->property("rowCount").toInt(), c.rows);
        const double top = card->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(top, lastTop) << "in order, one under the other";
        lastTop = top;
    }
    ASSERT_NE(item("settingsTrainingNotice"), nullptr);
    EXPECT_LT(item("settingsTrainingNotice")->mapToScene(QPointF(0, 0)).y(),
              item("settingsPhoneCard-training")->mapToScene(QPointF(0, 0)).y());

    // Rows: at least 53.5 high; their controls by kind.
    for (const char* key : {"isAcousticEchoCancellationEnabled", "networkQosPreference", "phone_device_camera",
                            "uploadLog"}) {
        SCOPED_TRACE(key);
        ASSERT_NE(tile(key), nullptr);
        EXPECT_GE(tile(key)->height(), 53.5);
    }
    EXPECT_NE(item("settingsSwitch-isAcousticEchoCancellationEnabled"), nullptr);
    EXPECT_NE(item("settingsPhoneRadio-networkQosPreference"), nullptr);
    EXPECT_EQ(tile("phone_device_speaker")->property("trailingText").toString(), "System Default Speaker");
    EXPECT_EQ(tile("phone_device_camera")->property("trailingText").toString(), "Front Camera");
    EXPECT_EQ(tile("uploadLog")->property("trailingText").toString(), "");
    EXPECT_EQ(item("settingsSystemManagedNotice"), nullptr) << "nothing is locked";

    // A switch and a radio option change the settings through the catalog.
    click(item("settingsSwitch-isAcousticEchoCancellationEnabled"));
    click(item("settingsOption-networkQosPreference-smooth"));
    // One dispatch for each of the two clicks: neither control reports its change twice.
    EXPECT_EQ(controller.dispatches, 2);
    EXPECT_EQ(controller.state().localSettings.isAcousticEchoCancellationEnabled, false);
    EXPECT_EQ(controller.state().localSettings.networkQosPreference, app::TrtcNetworkQosPreference::smooth);
}

TEST_F(SettingsPhoneViewTest, AForcedDeviceRowShowsItsLabelButDoesNotOpenAndTheNoticeShows) {
    app::SettingsCubitState forced;
    // Only the camera is forced, so the microphone row further down can show that the lock holds
    // for a single row and not for the whole card.
    forced.settingsForces.cameraDeviceId = "cam-2";
    controller.setState(forced);
    ASSERT_TRUE(open());
    QQuickItem* camera = tile("phone_device_camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->property("trailingText").toString(), "Document Camera");
    EXPECT_TRUE(camera->property("locked").toBool());
    ASSERT_NE(item("settingsSystemManagedNotice"), nullptr);
    EXPECT_TRUE(item("settingsSystemManagedNotice")->isVisible());
    // A locked row takes the click without effect: the title stays that of the list and no camera
    // page is created.
    click(camera);
    EXPECT_EQ(title(), "Settings");
    EXPECT_EQ(item("settingsPhoneDevicePage-camera"), nullptr);

    click(tile("phone_device_microphone"));
    EXPECT_EQ(title(), "Microphone");
    EXPECT_NE(item("settingsPhoneDevicePage-microphone"), nullptr);
}

TEST_F(SettingsPhoneViewTest, WithoutDevicesTheRowsReadDefaultDevice) {
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    // Emptied before open(), which is where the options are read.
    adapter->options.clear();
    ASSERT_TRUE(open(adapter));
    for (const char* key : {"phone_device_speaker", "phone_device_microphone", "phone_device_camera"})
        EXPECT_EQ(tile(key)->property("trailingText").toString(), "Default Device") << key;
    click(tile("phone_device_speaker"));
    EXPECT_EQ(item("settingsDropdown-speaker")->property("text").toString(), "Default Device 1");
}

TEST_F(SettingsPhoneViewTest, DevicesThatFailToStartLeaveTheListAndPagesUsable) {
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    adapter->failStart = true;
    ASSERT_TRUE(open(adapter));
    // Makes sure that the start did fail, so the checks below run against devices that never
    // became ready.
    EXPECT_FALSE(scope->deviceCubit()->state().isInitialized);
    EXPECT_EQ(tile("phone_device_microphone")->property("trailingText").toString(), "Default Device");
    click(tile("phone_device_microphone"));
    EXPECT_EQ(title(), "Microphone");
    EXPECT_EQ(item("settingsDropdown-microphone")->property("text").toString(), "Default Device 1");
    EXPECT_EQ(item("settingsTestButton-microphone")->property("text").toString(), "Test Microphone");
}

TEST_F(SettingsPhoneViewTest, ResetAsksAndRestoresTrainingAndDevicesInOneChange) {
    app::SettingsCubitState start;
    // Two training values and two device choices are stored, so a reset that covered only one of
    // the groups would leave something behind.
    start.localSettings.isAcousticEchoCancellationEnabled = false;
    start.localSettings.encoderStrategy = app::TrtcEncoderStrategy::preferSoftware;
    start.localSettings.cameraDeviceId = "cam-2";
    start.localSettings.speakerDeviceId = "spk-2";
    controller.setState(start);
    ASSERT_TRUE(open());
    ASSERT_NE(item("settingsReset-phone"), nullptr);
    // The button is looked up inside its own container and then scrolled into the window, so that
    // the clicks below can land on it.
    QQuickItem* button = reveal(testsupport::findItem(item("settingsReset-phone"), "settingsResetButton"));

    click(button);
    // The dialog is looked for only after a step of the clock, which gives it time to open; the
    // later steps do the same for its closing.
    elapse(300ms);
    ASSERT_NE(item("confirmDialogView"), nullptr);
    EXPECT_NE(testsupport::findText(quick.contentItem(),
                                    "Training settings and device selections will be restored to their default "
                                    "state. Continue?"),
              nullptr);
    click(item("confirmDialogCancel"));
    elapse(300ms);
    // Cancelling must not reach the controller at all. The same button is then clicked again,
    // which also shows that the dialog can be opened a second time.
    EXPECT_EQ(controller.dispatches, 0);

    click(button);
    elapse(300ms);
    click(item("confirmDialogConfirm"));
    elapse(300ms);
    ASSERT_EQ(controller.dispatches, 1);
    // Comparing the whole struct with a default one shows that no stored choice is left, including
    // fields this test never set.
    EXPECT_EQ(controller.state().localSettings, app::SettingsValues{});
    // With "cam-2" no longer stored, the row falls back to the camera it shows when nothing is
    // chosen.
    EXPECT_EQ(tile("phone_device_camera")->property("trailingText").toString(), "Front Camera");
}

TEST_F(SettingsPhoneViewTest, TheHighlightSlidesOnTheWindowsClockAndALockedGroupIgnoresTaps) {
    ASSERT_TRUE(open());
    QQuickItem* radio = item("settingsPhoneRadio-networkQosPreference");
    QQuickItem* clear = item("settingsOption-networkQosPreference-clear");
    QQuickItem* smooth = item("settingsOption-networkQosPreference-smooth");
    ASSERT_TRUE(radio && clear && smooth);
    // Each option: its label's width + 32.
    for (QQuickItem* option : {clear, smooth}) {
        // value(0) gives null for an option without children, where indexing would be invalid; the
        // assertion below then stops the test.
        QQuickItem* label = option->childItems().value(0);
        ASSERT_NE(label, nullptr);
        EXPECT_DOUBLE_EQ(option->width(), label->implicitWidth() + 32);
    }
    // At rest on the first option: the highlight starts at the left edge and is as wide as that
    // option.
    EXPECT_DOUBLE_EQ(radio->property("highlightLeft").toDouble(), 0);
    EXPECT_DOUBLE_EQ(radio->property("highlightWidth").toDouble(), clear->width());

    click(smooth);
    EXPECT_DOUBLE_EQ(progressOf(radio, "highlightProgressNow"), 0) << "nothing moves before the clock does";
    elapse(110ms);
    // The slide takes 220 ms, so 110 ms is t = 0.5, and 1 - 0.5 * 0.5 * 0.5 = 0.875.
    EXPECT_DOUBLE_EQ(progressOf(radio, "highlightProgressNow"), 0.875) << "1 - (1 - 0.5)^3";
    // The second option begins where the first one ends, so the whole way is the first option's
    // width and 0.875 of it is covered by now.
    EXPECT_DOUBLE_EQ(progressOf(radio, "highlightLeftNow"), 0.875 * clear->width());
    elapse(110ms);
    EXPECT_DOUBLE_EQ(radio->property("highlightLeft").toDouble(), clear->width());
    EXPECT_DOUBLE_EQ(radio->property("highlightWidth").toDouble(), smooth->width());

    // Locked (the remote forces Clarity): taps change nothing.
    app::SettingsCubitState forced = controller.state();
    forced.settingsForces.networkQosPreference = app::TrtcNetworkQosPreference::clear;
    controller.setState(forced);
    // Lets any slide that the forced value starts run to its end, so the position kept below is
    // one at rest.
    elapse(220ms);
    const int dispatches = controller.dispatches;
    const double left = radio->property("highlightLeft").toDouble();
    click(smooth);
    elapse(220ms);
    EXPECT_EQ(controller.dispatches, dispatches);
    EXPECT_DOUBLE_EQ(radio->property("highlightLeft").toDouble(), left);
    EXPECT_EQ(cursorOver(smooth), Qt::ForbiddenCursor);
    EXPECT_EQ(cursorOver(clear), Qt::ForbiddenCursor);
}

TEST_F(SettingsPhoneViewTest, BackClosesTheOpenPageThenAsksToLeave) {
    ASSERT_TRUE(open());
    // The signal is connected by its text form because the item is known here only as a
    // QQuickItem. The view must be loaded first, since the spy needs an existing object.
    QSignalSpy leave(item("phone"), SIGNAL(backRequested()));
    struct Step {
        const char* click;
        QString title;
        const char* shown;
        // The total number of requests to leave after this step, not the number this step adds.
        int leaves;
    };
    // The steps run on one view and each starts where the last one ended. The first two clicks on
    // back close an open page; the third finds the list showing and is the one that asks to leave.
    const std::vector<Step> steps{
        {"settingsPhoneTile-phone_device_speaker", "Speaker", "settingsPhoneDevicePage-speaker", 0},
        {"settingsBack", "Settings", "settingsPhoneList", 0},
        {"settingsPhoneTile-uploadLog", "Upload Logs", "settingsUploadLogPanelForPhone", 0},
        {"settingsBack", "Settings", "settingsPhoneList", 0},
        {"settingsBack", "Settings", "settingsPhoneList", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        // The header's button passes through reveal() as well; it is not in the list, so at most
        // the scroll position changes.
        click(reveal(item(s.click)));
        EXPECT_EQ(title(), s.title);
        EXPECT_NE(item(s.shown), nullptr);
        EXPECT_EQ(leave.count(), s.leaves);
    }
}

}  // namespace
