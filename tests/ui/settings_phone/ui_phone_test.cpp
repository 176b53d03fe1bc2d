// The phone settings on screen: the desktop settings dialog's narrow form
// filling a 390 × 844 main window in both languages, and its camera page
// with the stand-in's picture running.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

#include "feature/parts/settings/phone/settings_phone_device_controller.h"
#include "testsupport/paths.h"
#include "testsupport/screenshot.h"
#include "testsupport/settings_main_window.h"

namespace {

using namespace std::chrono_literals;

// Opens the settings dialog in a phone-sized main window, waits for its list and saves pictures of
// the list and of the camera page. openList does the shared set-up, in which the locale, the route
// and the window size all come before the dialog; click and grab then work on whatever page is
// showing. Time moves only as the tests settle the window, so each wait also advances its clock.
class SettingsPhonePictureTest : public settingstest::SettingsMainWindowTest {
protected:
    // The dialog for the user u-1 filling a 390 × 844 window, its list shown.
    void openList(app::AppLocale locale) {
        main.runtime->localeSettings().setLocaleSync(locale);
        run("/settings");
        // The narrow size is set before the dialog opens, so it comes up in its phone form from
        // the start.
        resize(390, 844);
        out = openDialog({std::nullopt, "u-1"});
        // The device holder's start on the window's clock.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Each round of the wait moves the clock on by 50 ms, without which the list would not
            // appear.
            settle(std::chrono::milliseconds(50));
            QQuickItem* list = testsupport::findItem(root(), QStringLiteral("settingsPhoneList"));
            return list && list->isVisible();
        }));
        settle(300ms);
    }
    void click(const char* name) {
        QQuickItem* target = testsupport::findItem(root(), QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(&window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        // Gives a page change time to finish before the next lookup or picture.
        settle(300ms);
    }
    void grab(const char* name) {
        ASSERT_TRUE(testsupport::frameShown(window()));
        const QString path = testsupport::screenshotDir() + "/settings/" + name;
        ASSERT_TRUE(testsupport::grabWindowPng(window(), path));
        // The picture has to have the window's exact size, and a file that cannot be read gives an
        // empty size.
        EXPECT_EQ(QImage(path).size(), QSize(390, 844));
    }

    // Keeps the watched result of the dialog for as long as the test runs.
    std::shared_ptr<testsupport::Outcome<void>> out;
};

// One language with its picture's file name and the title expected in the list, as UTF-8.
struct DialogPicture {
    app::AppLocale locale;
    const char* picture;
    const char* title;
};

// Adds the parameter to the shared fixture, so the camera test can use the same helpers without
// one.
class SettingsPhoneDialogPictureTest : public SettingsPhonePictureTest,
                                       public testing::WithParamInterface<DialogPicture> {};

TEST_P(SettingsPhoneDialogPictureTest, TheNarrowDialogsList) {
    openList(GetParam().locale);
    EXPECT_EQ(testsupport::findItem(root(), "settingsTitle")->property("text").toString(),
              QString::fromUtf8(GetParam().title));
    grab(GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SettingsPhoneDialogPictureTest,
                         testing::Values(DialogPicture{app::AppLocale::zhHans, "settings-phone-dialog-zh.png", "设置"},
                                         DialogPicture{app::AppLocale::en, "settings-phone-dialog-en.png", "Settings"}),
                         [](const testing::TestParamInfo<DialogPicture>& info) {
                             // The suffix becomes part of the test's name, so it has to be unique
                             // and made of plain letters or digits.
                             return std::string(info.param.locale == app::AppLocale::zhHans ? "zh" : "en");
                         });

TEST_F(SettingsPhonePictureTest, TheCameraPageWithThePreviewRunning) {
    openList(app::AppLocale::en);
    click("settingsPhoneTile-phone_device_camera");
    QQuickItem* page = testsupport::findItem(root(), "settingsPhoneDevicePage-camera");
    ASSERT_NE(page, nullptr);
    // A property of another type gives null here, which the assertion below catches.
    auto* controller = page->property("controller").value<app::SettingsPhoneDeviceController*>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle(50ms);
        // A view id alone does not mean that the camera runs, so the wait asks for both.
        return controller->previewViewId().has_value() && controller->data().running;
    }));
    // The stand-in's frames come on the window's time.
    settle(700ms);
    // With frames arriving, the preparing notice has to be gone, or it would be in the picture.
    EXPECT_FALSE(testsupport::findItem(root(), "settingsCameraPreparing")->isVisible());
    grab("settings-phone-camera-en.png");
}

}  // namespace
