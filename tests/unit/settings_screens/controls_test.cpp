// The settings' controls: the switch's motion on the window's clock and its
// disabled form, the tip button's bubble (where it goes, how it closes), and
// the reset button's confirmation.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>

#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/settings/controls/settings_tip_button.h"
#include "testsupport/settings_layout_window.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomDeviceType;
using app::SettingsTipBubblePlacement;

// The rows fit a bubble 286 wide. Its left is c - 143, held between 12 and W - 298; the arrow is
// at c - left - 9, held between 9 and 277. For c = 500 and W = 1000 that gives 357 and 134. For c
// = 990, 847 is cut to 702 and 279 to 277. Both margins need 286 + 24 = 310.
TEST(SettingsTipBubblePlacementTest, TheBubbleKeepsItsMarginsAndTheArrowPointsAtTheButton) {
    struct Case {
        double c, width;
        // The third number, bottom, is 0 in each row and is not compared; the loop checks it on
        // its own, since it depends on neither c nor the width.
        SettingsTipBubblePlacement expected;
    };
    const std::vector<Case> cases{
        {29, 1000, {12, 9, 0}},       // near the left edge: 12 from it, the arrow at its least
        {10, 1000, {12, 9, 0}},
        {100, 1000, {12, 79, 0}},     // still held by the left margin, the arrow under the button
        {500, 1000, {357, 134, 0}},   // centred over the button
        {990, 1000, {702, 277, 0}},   // at the right edge: 12 from it, the arrow at its most
        {150, 300, {12, 129, 0}},     // under 310 wide both margins cannot be kept: the left one wins
        {300, 200, {12, 277, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "c " << c.c << ", W " << c.width);
        SettingsTipBubblePlacement got = app::settingsTipBubblePlacement(c.c, c.width, 700, 500);
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.arrowLeft, c.expected.arrowLeft);
        // Bottom is measured up from the window's lower edge: with a height of 700 and the
        // button's top at 500 it is 210.
        EXPECT_EQ(got.bottom, 700 - 500 + 10) << "10 above the button's top";
    }
}

class SettingsControlsTest : public settingstest::LayoutViewWindow {};

TEST_F(SettingsControlsTest, TheSwitchEasesOutOver220MsAndTurnsBackFromWhereItIs) {
    // The handler writes the toggled value back into the switch, as the owner of the setting
    // would.
    ASSERT_TRUE(load(R"(SettingsSwitch { objectName: "s"; x: 100; y: 100; onToggled: (v) => value = v })"));
    QQuickItem* sw = item("s");
    QQuickItem* thumb = item("settingsSwitchThumb");
    ASSERT_TRUE(sw && thumb);
    EXPECT_EQ(sw->width(), 40);
    EXPECT_EQ(sw->height(), 24);
    // With 2 of margin on each side the thumb travels 16, from 2 to 18, in a switch 40 wide.
    EXPECT_EQ(thumb->x(), 2);
    EXPECT_EQ(thumb->y(), 2);

    click(sw);
    EXPECT_TRUE(sw->property("value").toBool());
    // progressNow works the position out from the clock when called, while the progress property
    // holds what was last drawn. It is a QML function, so it is reached by name and its result
    // comes back as a QVariant.
    const auto progress = [&] {
        QVariant now;
        QMetaObject::invokeMethod(sw, "progressNow", Q_RETURN_ARG(QVariant, now));
        return now.toDouble();
    };
    EXPECT_DOUBLE_EQ(progress(), 0) << "nothing moves before the clock does";
    elapse(110ms);
    EXPECT_DOUBLE_EQ(progress(), 0.875) << "1 - (1 - 0.5)^3";
    // The thumb follows the drawn progress, which may lag behind the clock, so it is compared with
    // the property and not with 0.875.
    EXPECT_DOUBLE_EQ(thumb->x(), 2 + 16 * sw->property("progress").toDouble()) << "as last drawn";
    elapse(110ms);
    EXPECT_DOUBLE_EQ(progress(), 1);
    EXPECT_DOUBLE_EQ(thumb->x(), 18);

    // Turned off, then on again halfway: it goes back from where it is,
    // never jumping.
    click(sw);
    EXPECT_FALSE(sw->property("value").toBool());
    elapse(110ms);
    // Halfway back from 1 the eased part is again 0.875, leaving 0.125. The next steps start from
    // this number, hence the assertion.
    ASSERT_DOUBLE_EQ(progress(), 0.125);
    click(sw);
    EXPECT_TRUE(sw->property("value").toBool());
    EXPECT_DOUBLE_EQ(progress(), 0.125);
    elapse(110ms);
    // The new motion takes the full 220 ms over the remaining 0.875: after half of it, 0.125 +
    // 0.765625 = 0.890625. A motion restarted from 0 would give 0.875 here.
    EXPECT_DOUBLE_EQ(progress(), 0.125 + 0.875 * 0.875);
    elapse(110ms);
    EXPECT_DOUBLE_EQ(progress(), 1);
    EXPECT_DOUBLE_EQ(thumb->x(), 18);
}

TEST_F(SettingsControlsTest, ASwitchWithoutActionIsDimIgnoresTapsAndShowsTheForbiddenCursor) {
    ASSERT_TRUE(load(R"(
SettingsSwitch { objectName: "off"; x: 100; y: 100; hasAction: false; value: true; accessibleName: "Echo" }
SettingsSwitch { objectName: "on"; x: 200; y: 100; value: false; accessibleName: "Noise" })"));
    QQuickItem* locked = item("off");
    QQuickItem* open = item("on");
    ASSERT_TRUE(locked && open);
    // The test knows the switch only as a QQuickItem, so the signal declared in QML is spied on by
    // its signature.
    QSignalSpy toggled(locked, SIGNAL(toggled(bool)));

    EXPECT_DOUBLE_EQ(locked->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(open->opacity(), 1);
    // No time has passed since loading, so a switch that starts on must be drawn on at once and
    // not ease there from 0.
    EXPECT_DOUBLE_EQ(locked->property("progress").toDouble(), 1) << "drawn in its position";
    click(locked);
    // This is longer than the 220 ms motion, so a tap that got through would have shown its whole
    // effect.
    elapse(300ms);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_TRUE(locked->property("value").toBool());
    EXPECT_EQ(cursorOver(locked), Qt::ForbiddenCursor);
    EXPECT_EQ(cursorOver(open), Qt::PointingHandCursor);

    // Assistive technology sees a checkable button with its value.
    struct Case {
        QQuickItem* control;
        bool checked;
    };
    for (const Case& c : {Case{locked, true}, Case{open, false}}) {
        QAccessibleInterface* accessible = nullptr;
        // The accessible button is a child of the switch and not the switch itself, so the
        // children are searched for that role.
        for (QQuickItem* child : c.control->childItems())
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(child);
                found && found->role() == QAccessible::Button)
                accessible = found;
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().checkable);
        // The state is a one-bit integer field, made a bool so that it compares and prints as one.
        EXPECT_EQ(bool(accessible->state().checked), c.checked);
    }
}

TEST_F(SettingsControlsTest, TheTipOpensAboveItsButtonAndClosesOnATapAnywhereOrAfter3s) {
    // At 600 wide both margins of the bubble can be kept, and the press at (400, 100) further down
    // falls clear of it, as its right edge is at 12 + 286 = 298.
    quick.resize(600, 400);
    // The mouse area is declared first and so lies under the button; it counts just the presses
    // that get through to it.
    ASSERT_TRUE(load(R"(
MouseArea { objectName: "below"; anchors.fill: parent; property int presses: 0; onPressed: presses++ }
SettingsTipButton { objectName: "settingsTipButton"; x: 19; y: 300; text: "Explains the item." })"));
    QQuickItem* button = item("settingsTipButton");
    QQuickItem* below = item("below");
    ASSERT_TRUE(button && below);
    // The bubble is looked up at each use, because closing removes it and a kept pointer would
    // dangle.
    const auto bubble = [&] { return item("settingsTipBubble"); };

    click(button);
    ASSERT_TRUE(button->property("open").toBool());
    ASSERT_NE(bubble(), nullptr);
    // The bubble's own x and y are relative to its parent, so its rectangle is mapped to the scene
    // before it is compared with the window's edges.
    const QRectF placed = bubble()->mapRectToScene(QRectF(0, 0, bubble()->width(), bubble()->height()));
    EXPECT_EQ(placed.left(), 12) << "c = 29: 12 from the edge";
    EXPECT_EQ(placed.width(), 286);
    // The arrow would be at 29 - 12 - 9 = 8 and is raised to its least value, 9.
    EXPECT_EQ(bubble()->property("arrowLeft").toDouble(), 9);
    // The gap is measured from the lower edge of the box, given by boxHeight, and not from the
    // height of the whole item.
    EXPECT_EQ(placed.top() + bubble()->property("boxHeight").toDouble(), 300 - 10) << "10 above the button";

    elapse(2999ms);
    EXPECT_TRUE(button->property("open").toBool());
    elapse(1ms);
    EXPECT_FALSE(button->property("open").toBool()) << "closed after 3 s";
    EXPECT_EQ(bubble(), nullptr);

    // A press elsewhere closes it and still reaches what lies there.
    click(button);
    ASSERT_NE(bubble(), nullptr);
    const int presses = below->property("presses").toInt();
    clickAt(QPoint(400, 100));
    EXPECT_FALSE(button->property("open").toBool());
    EXPECT_EQ(bubble(), nullptr);
    EXPECT_EQ(below->property("presses").toInt(), presses + 1);

    // The button's own tap closes it (and does not open it again); opening
    // again restarts the 3 s.
    click(button);
    elapse(2000ms);
    click(button);
    EXPECT_FALSE(button->property("open").toBool());
    click(button);
    // That is 2500 ms after the reopening but 4500 ms after the first opening. A timer left over
    // from the first one would have closed the bubble 1000 ms into this wait.
    elapse(2500ms);
    EXPECT_TRUE(button->property("open").toBool());
    elapse(500ms);
    EXPECT_FALSE(button->property("open").toBool());
}

TEST_F(SettingsControlsTest, ResetAsksFirstCancelChangesNothingAndConfirmResetsOnlyItsSection) {
    // Both sections start with values of their own, so a reset that reaches into the other section
    // shows up.
    app::SettingsCubitState start;
    start.localSettings.isAcousticEchoCancellationEnabled = false;
    start.localSettings.encoderStrategy = app::TrtcEncoderStrategy::preferSoftware;
    start.localSettings.microphoneDeviceId = "mic-2";
    start.localSettings.cameraDeviceId = "cam-2";
    start.localSettings.speakerDeviceId = "spk-2";
    struct Case {
        const char* section;
        QString message;
        app::SettingsValues expected;
    };
    // Resetting training leaves the defaults plus the three chosen devices; resetting the devices,
    // below, leaves the starting settings without their three ids.
    app::SettingsValues devicesOnly;
    devicesOnly.microphoneDeviceId = "mic-2";
    devicesOnly.cameraDeviceId = "cam-2";
    devicesOnly.speakerDeviceId = "spk-2";
    app::SettingsValues trainingOnly = start.localSettings;
    trainingOnly.microphoneDeviceId.reset();
    trainingOnly.cameraDeviceId.reset();
    trainingOnly.speakerDeviceId.reset();
    const std::vector<Case> cases{
        {"training", "Training settings will be restored to their default state. Continue?", devicesOnly},
        {"device", "Device selections will be restored to their default state. Continue?", trainingOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The case before has changed the settings and left a dispatch counted, so both are put
        // back before the button is loaded again.
        controller.setState(start);
        controller.dispatches = 0;
        ASSERT_TRUE(load(QByteArray("SettingsResetDefaultsButton { width: 600; scope: testScope; section: \"") +
                         c.section + "\" }"));
        QQuickItem* button = item("settingsResetButton");
        ASSERT_NE(item(QStringLiteral("settingsReset-") + c.section), nullptr);

        click(button);
        elapse(300ms);
        ASSERT_NE(item("confirmDialogView"), nullptr);
        EXPECT_NE(testsupport::findText(quick.contentItem(), c.message), nullptr);
        EXPECT_NE(testsupport::findText(quick.contentItem(), "Reset to Defaults"), nullptr);
        EXPECT_EQ(item("confirmDialogConfirmLabel")->property("text").toString(), "Reset");
        click(item("confirmDialogCancel"));
        elapse(300ms);
        EXPECT_EQ(item("confirmDialogView"), nullptr);
        EXPECT_EQ(controller.dispatches, 0) << "cancelled";
        // The whole state is compared, not only the settings the reset would touch.
        EXPECT_EQ(controller.state(), start);

        // Asking a second time also shows that a cancelled dialog leaves the button working.
        click(button);
        elapse(300ms);
        click(item("confirmDialogConfirm"));
        elapse(300ms);
        // A section's settings go back in one dispatch, not one for each field.
        EXPECT_EQ(controller.dispatches, 1);
        EXPECT_EQ(controller.state().localSettings, c.expected);
    }
}

}  // namespace
