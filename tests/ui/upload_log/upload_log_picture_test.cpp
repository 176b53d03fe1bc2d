// The Upload Logs section of the tablet layout on screen, its upload
// scripted: the form in Chinese and a running upload in English, and their
// pictures.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "feature/cubits/settings_cubit_state.h"
#include "testsupport/paths.h"
#include "testsupport/upload_log_panel_window.h"

namespace {

using namespace std::chrono_literals;

// Shows the tablet settings view, opened at the Upload Logs section, in a 960 by 760 window and
// saves pictures of it. The constructor picks the section before any view exists; each test then
// calls loadSection, drives the panel, checks its texts and calls picture.
class UploadLogPanelPictureTest : public uploadlogtest::UploadLogPanelWindow {
protected:
    UploadLogPanelPictureTest() {
        quick.resize(960, 760);
        app::SettingsCubitState state;
        state.selectedSection = app::SettingsSection::uploadLog;
        controller.setState(state);
    }
    bool loadSection() {
        if (!load("SettingsViewForTablet { anchors.fill: parent; scope: testScope; showBackButton: true }")) return false;
        // The tests use the panel's holder without a check of their own, so a missing one has to
        // end the test here.
        if (!item("settingsUploadLogPanel") || !panelController() || !panelController()->holder()) {
            ADD_FAILURE() << "the Upload Logs section shows no panel";
            return false;
        }
        return true;
    }
    // Also false when the saved file can't be read back, since a null image has no size, or when
    // its pixels differ from the window's 960 by 760.
    bool picture(const char* name) {
        const QString path = testsupport::screenshotDir() + "/upload_log/" + name;
        return testsupport::grabWindowPng(quick, path) && QImage(path).size() == quick.size();
    }
};

TEST_F(UploadLogPanelPictureTest, TheFormInChinese) {
    locale.setLocaleSync(app::AppLocale::zhHans);
    ASSERT_TRUE(loadSection());
    panelController()->holder()->updateDescription("进入课堂后听不到对方声音");
    draw();
    // The item's name ends in the range in seconds: 3 × 86,400 = 259,200, negative for the past.
    EXPECT_EQ(item("settingsUploadLogRange-259200")->property("label").toString(), QString::fromUtf8("近3天"));
    EXPECT_TRUE(item("settingsUploadLogRange-259200")->property("selected").toBool());
    EXPECT_EQ(item("settingsUploadLogCounter")->property("text").toString(), "12/1000");
    ASSERT_TRUE(picture("upload-log-form-zh.png"));
}

TEST_F(UploadLogPanelPictureTest, ARunningUploadInEnglish) {
    ASSERT_TRUE(loadSection());
    // 60 % of the archive sent: 0.35 + 0.65 × 0.6 = 0.74.
    script->reports = {{6, 10}};
    // Set before the click, so that the upload is still running when the percentage is read.
    script->hold.emplace();
    click(item("settingsUploadLogUpload"));
    ASSERT_NE(item("settingsUploadLogUploading"), nullptr);
    EXPECT_EQ(item("settingsUploadLogPercent")->property("text").toString(), "74%");
    ASSERT_TRUE(picture("upload-log-uploading-en.png"));

    click(item("settingsUploadLogCancel"));
    EXPECT_NE(item("settingsUploadLogForm"), nullptr);
    EXPECT_TRUE(toaster.toasts().empty());
}

}  // namespace
