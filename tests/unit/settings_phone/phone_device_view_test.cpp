// The phone device pages as QML draws them over a settings scope on the SDK
// stand-in: the spinner while options load, the drop-down and its menu, a
// forced device, the camera's preview and what leaving a page stops.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/settings/phone/settings_phone_device_controller.h"
#include "testsupport/gated_device_adapter.h"
#include "testsupport/settings_device_panel_window.h"

namespace {

// The tests click through a real QML page and check three things: item properties, the settings
// state and the SDK's call log. openPage builds the window with the page held back, starts the
// scope's holder and then lets the page load. Device work does not finish with the click that asks
// for it, so the tests wait with settleUntil before checking its result. Destroying root takes the
// page away while the scope lives on, which is how leaving a page is played through.
class SettingsPhoneDeviceViewTest : public devicepaneltest::DevicePanelWindow {
protected:
    // The page of `type` filling a phone-sized window, opened once its
    // holder was started (as the phone layout starts it first).
    bool openPage(const char* type, std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        // The Loader starts inactive, so this call builds the window and the scope but not yet the
        // page. Failure is returned to the caller, which must wrap openPage in an ASSERT, as the
        // later steps rely on the window.
        if (!open(QStringLiteral("Loader { objectName: \"pageLoader\"; anchors.fill: parent; active: false\n"
                                 "  sourceComponent: SettingsPhoneDeviceDetailView { scope: testScope; type: \"%1\" } }")
                      .arg(QString::fromLatin1(type)),
                  QSize(390, 780), std::move(adapter)))
            return false;
        start(scope->deviceCubit()->initialize());
        // Creates the page now that the holder was started; activating it earlier would show the
        // page over a holder nobody had started.
        item("pageLoader")->setProperty("active", true);
        settle();
        return true;
    }
    // Null when no page of that type is in the window, so callers check the result before using
    // it.
    app::SettingsPhoneDeviceController* pageController(const char* type) {
        QQuickItem* page = item(QStringLiteral("settingsPhoneDevicePage-") + type);
        return page ? page->property("controller").value<app::SettingsPhoneDeviceController*>() : nullptr;
    }
    // Does not check for a missing drop-down; while the spinner shows there is none, so call it
    // only once the field exists.
    QString text(const char* type) { return dropdown(type)->property("text").toString(); }
    // Scene coordinates let the field and its menu be compared even if they have different
    // parents.
    static QRectF sceneRect(QQuickItem* target) {
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    }
};

TEST_F(SettingsPhoneDeviceViewTest, WhileOptionsLoadOnlyTheSpinnerShowsThenTheSavedOrFirstOption) {
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        QString shown;
    };
    const std::vector<Case> cases{{"nothing saved", std::nullopt, "Device One"},
                                  {"saved and listed", "d2", "Device Two"},
                                  {"saved, no longer listed", "d-gone", "Device One"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::SettingsCubitState saved;
        saved.localSettings.speakerDeviceId = c.saved;
        // Set before the page opens, so its first drawing already has the saved id.
        controller.setState(saved);
        auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
        adapter->holdOptions = true;
        adapter->options = {{"d1", "Device One"}, {"d2", "Device Two"}};
        // The adapter is passed as a copy of the shared pointer, so the test can still open its
        // gate afterwards.
        ASSERT_TRUE(openPage("speaker", adapter));
        QQuickItem* spinner = item("settingsDeviceSpinner");
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(dropdown("speaker"), nullptr) << "only the spinner";
        EXPECT_EQ(spinner->width(), 22);

        adapter->optionsGate.complete();
        // The two items behave differently: the drop-down is missing until options arrive, whereas
        // the spinner stays findable and is merely hidden.
        ASSERT_TRUE(settleUntil([&] { return dropdown("speaker") != nullptr; }));
        EXPECT_FALSE(item("settingsDeviceSpinner")->isVisible());
        EXPECT_EQ(text("speaker"), c.shown);
        // Falling back is a matter of display: with "d-gone" saved the field reads Device One, but
        // the setting must still hold "d-gone".
        EXPECT_EQ(controller.state().localSettings.speakerDeviceId, c.saved) << "the saved id is kept";
    }
}

TEST_F(SettingsPhoneDeviceViewTest, TheMenuOpensUnderTheFieldAndAChoiceIsStored) {
    ASSERT_TRUE(openPage("speaker"));
    QQuickItem* field = dropdown("speaker");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->height(), 58);
    EXPECT_EQ(text("speaker"), "System Default Speaker");
    click(field);
    ASSERT_TRUE(field->property("open").toBool());
    // The menu is taken from the field's own property, so it is surely the one this field opened.
    QQuickItem* menu = field->property("menuItem").value<QQuickItem*>();
    ASSERT_NE(menu, nullptr);
    const QRectF f = sceneRect(field);
    const QRectF m = sceneRect(menu);
    EXPECT_EQ(m.left(), f.left());
    // A gap of 8 under the field: with the field 58 high, the menu starts 66 below the field's
    // top.
    EXPECT_EQ(m.top(), f.bottom() + 8);
    EXPECT_EQ(m.width(), f.width());
    // Options are counted from zero, so this is the third one, stored as "spk-2" below. The check
    // protects the calls that follow from a missing option.
    ASSERT_NE(option(field, 2), nullptr);
    EXPECT_EQ(option(field, 2)->height(), 54);
    EXPECT_TRUE(option(field, 0)->property("shown").toBool()) << "the selected option in the accent colour";

    click(option(field, 2));
    EXPECT_FALSE(field->property("open").toBool());
    EXPECT_EQ(controller.state().localSettings.speakerDeviceId, "spk-2");
    EXPECT_EQ(text("speaker"), "Headphones");
}

TEST_F(SettingsPhoneDeviceViewTest, OptionsArrivingUnderAnOpenMenuLeaveItOpenAndAChoiceStillCounts) {
    ASSERT_TRUE(openPage("camera"));
    QQuickItem* field = dropdown("camera");
    click(field);
    ASSERT_TRUE(field->property("open").toBool());
    // The SDK now lists a single camera while the open menu still shows the earlier list. Nothing
    // is saved yet, so the field moves to the first new option at once.
    trtc::test::setDevices(trtc::TXMediaDeviceType::camera, {{"cam-3", "Side Camera"}});
    start(scope->deviceCubit()->reloadOptions(app::ClassroomDeviceType::camera));
    EXPECT_TRUE(field->property("open").toBool());
    EXPECT_EQ(text("camera"), "Side Camera");
    // The menu lists what it opened with; the choice is stored as it is.
    click(option(field, 1));
    EXPECT_FALSE(field->property("open").toBool());
    // The second row of the old list gave "cam-2", though the new list has just one entry; a row
    // looked up by index in the new list would find nothing.
    EXPECT_EQ(controller.state().localSettings.cameraDeviceId, "cam-2");
    EXPECT_EQ(text("camera"), "Side Camera") << "an id no longer listed shows the first option";
}

TEST_F(SettingsPhoneDeviceViewTest, AForcedDeviceIsDimAndDoesNotOpenWhileItsTestStillRuns) {
    app::SettingsCubitState forced;
    forced.settingsForces.speakerDeviceId = "spk-2";
    controller.setState(forced);
    ASSERT_TRUE(openPage("speaker"));
    QQuickItem* field = dropdown("speaker");
    EXPECT_EQ(text("speaker"), "Headphones");
    EXPECT_FALSE(field->property("selectable").toBool());
    // The colour is compared exactly, alpha included: the leading FF means opaque, so the dimming
    // comes from the grey itself and not from transparency.
    EXPECT_EQ(testsupport::findItem(field, "settingsDropdownText")->property("color").value<QColor>(),
              QColor::fromRgba(0xFF6B7280));
    // The click is sent all the same, to see that the field refuses it and not just that it looks
    // disabled.
    click(field);
    EXPECT_FALSE(field->property("open").toBool());

    EXPECT_EQ(testButton("speaker")->property("text").toString(), "Test Speaker");
    click(testButton("speaker"));
    // Waits, because the start call is not made within the click.
    ASSERT_TRUE(settleUntil([] { return !trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest").empty(); }));
    EXPECT_EQ(testButton("speaker")->property("text").toString(), "Stop Test");
    // The tone's levels come on the window's time.
    advance(std::chrono::milliseconds(700));
    EXPECT_GT(item("settingsMeter-speaker")->property("lit").toInt(), 0);

    // Leaving the page while the tone plays stops it (before the scope goes).
    root.reset();
    EXPECT_TRUE(settleUntil([] { return !trtc::test::callsNamed("TXDeviceManager.stopSpeakerDeviceTest").empty(); }));
    // The holder is still open, so the stop came from the page going away and not from the scope
    // closing.
    EXPECT_FALSE(scope->deviceCubit()->isClosed());
}

TEST_F(SettingsPhoneDeviceViewTest, TheCameraPageAttachesItsPreviewAgainOnAChoiceAndDetachesOnLeaving) {
    ASSERT_TRUE(openPage("camera"));
    app::SettingsPhoneDeviceController* page = pageController("camera");
    ASSERT_NE(page, nullptr);
    // The id is empty until the preview item has reported its view, and it is read without a check
    // further down.
    ASSERT_TRUE(settleUntil([&] { return page->previewViewId().has_value(); }));
    QQuickItem* preview = item("settingsCameraPreview");
    EXPECT_DOUBLE_EQ(preview->width(), 390);
    // The height is the width divided by 1.6, here 390 / 1.6 = 243.75.
    EXPECT_DOUBLE_EQ(preview->height(), 390 / 1.6);
    // Built from the id the page really got, so the second attachment can be compared with the
    // same view.
    const std::string attached = R"({"viewId":)" + std::to_string(*page->previewViewId()) + "}";
    ASSERT_TRUE(settleUntil([] { return trtc::test::callsNamed("TXDeviceManager.startCameraDeviceTest").size() == 1; }));
    EXPECT_FALSE(item("settingsCameraPreparing")->isVisible());
    EXPECT_EQ(item("settingsCameraReadyHint")->property("text").toString(),
              "If the camera preview is clear and smooth, your camera is ready.");

    // The camera already shown: chosen again, the preview attached again.
    EXPECT_EQ(text("camera"), "Front Camera");
    click(dropdown("camera"));
    click(option(dropdown("camera"), 0));
    ASSERT_TRUE(settleUntil([] { return trtc::test::callsNamed("TXDeviceManager.startCameraDeviceTest").size() == 2; }));
    EXPECT_EQ(trtc::test::callsNamed("TXDeviceManager.startCameraDeviceTest").back().args.dump(), attached);
    // The one stored change is the choice just made; opening the page and attaching the preview
    // must not write any setting.
    EXPECT_EQ(controller.dispatches, 1);

    root.reset();
    EXPECT_TRUE(settleUntil([] { return !trtc::test::callsNamed("TXDeviceManager.stopCameraDeviceTest").empty(); }));
    EXPECT_FALSE(scope->deviceCubit()->isClosed());
}

}  // namespace
