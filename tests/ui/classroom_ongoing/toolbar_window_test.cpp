// The running session's toolbar in a real window under Xvfb, on virtual
// time, over a real session scope (the media room on the SDK stand-in): the
// coach's four buttons idle, active after clicks, and pending while a toggle
// runs; pictures in both languages.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include <chrono>
#include <memory>
#include <string>

#include "core/i18n/app_locale.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;

// The toolbar at the bottom of the 317-px side panel, with its paddings.
constexpr const char* kToolbarPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        width: 317
        height: parent.height
        ClassroomOngoingToolbarViewForTablet {
            x: 32
            y: 12
            width: 253
            scope: testScope
        }
    }
}
)";

// labelsIn() fills these by position, so a change in the order of the fields must be made in both
// of its lists too.
struct Labels {
    QString mute, unmute, stopVideo, startVideo, shareScreen, moreSettings;
};

// Every language other than English gets the Chinese labels; the suite runs with zhHans as the
// only other value.
Labels labelsIn(AppLocale language) {
    if (language == AppLocale::en)
        return {"Mute", "Unmute", "Stop Video", "Start Video", "Share Screen", "More Settings"};
    return {"关闭话筒", "打开话筒", "停止视频", "开始视频", "共享屏幕", "更多设置"};
}

class ToolbarWindowTest : public classroomscreen::ScopeWindowFixture,
                          public testing::WithParamInterface<AppLocale> {
protected:
    // The page goes before the scope its bindings point to. As a member of this class, scope would
    // otherwise be destroyed before the fixture's page.
    ~ToolbarWindowTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    // The four buttons use the same names for their parts, so the search starts inside the named
    // button; a search of the whole window could return another button's part. Null when the
    // button is missing.
    QQuickItem* in(const char* button, const char* part) const {
        QQuickItem* b = item(button);
        return b ? testsupport::findItem(b, QString::fromLatin1(part)) : nullptr;
    }
    // The button and its label must exist, as the result of in() is used without a check; the same
    // holds for labelColor(). The test asserts each button before it reads a label.
    QString label(const char* button) const { return in(button, "toolbarButtonLabel")->property("text").toString(); }
    QColor labelColor(const char* button) const {
        return in(button, "toolbarButtonLabel")->property("color").value<QColor>();
    }
    bool picture(const char* what, AppLocale language) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/ongoing-toolbar-" + what +
                                                     "-" + (language == AppLocale::en ? "en" : "zh") + ".png");
    }

    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
};

// The three stages build on each other: the camera turned on in the active stage is what the
// pending stage's label and its ignored click are checked against.
TEST_P(ToolbarWindowTest, TheCoachsButtonsIdleActiveAndPending) {
    const AppLocale language = GetParam();
    const Labels t = labelsIn(language);
    scope = makeScope(params(TavrinUserType::teacher));
    // The window fits the toolbar exactly: 32 + 253 + 32 = 317 across and 12 + 253 + 32 = 297
    // down, where 253 is two buttons of 118.5 and the gap of 16.
    ASSERT_TRUE(showPage(language, kToolbarPage, QSize(317, 297),
                         {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
    enterMediaRoom(*scope, holderwindow::kMe);
    settle();

    // Idle: four squares of 118.5, two to a row, 16 apart.
    const char* buttons[] = {"toolbarMicrophone", "toolbarCamera", "toolbarScreenShare", "toolbarMoreSettings"};
    // The remainder gives the column and the integer division the row: button 3 is in column 1 of
    // row 1, so both its x and y are 134.5.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(buttons[i]);
        QQuickItem* b = item(buttons[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible());
        EXPECT_DOUBLE_EQ(b->width(), 118.5);
        EXPECT_DOUBLE_EQ(b->height(), 118.5);
        EXPECT_DOUBLE_EQ(b->x(), (i % 2) * (118.5 + 16));
        EXPECT_DOUBLE_EQ(b->y(), (i / 2) * (118.5 + 16));
        EXPECT_EQ(labelColor(buttons[i]), QColor::fromRgba(0xFFC3C3C3));
        EXPECT_FALSE(in(buttons[i], "toolbarButtonSpinner")->isVisible());
    }
    // A label names what a click would do, not the present state: with the microphone off it
    // offers to unmute.
    EXPECT_EQ(label("toolbarMicrophone"), t.unmute);
    EXPECT_EQ(label("toolbarCamera"), t.startVideo);
    EXPECT_EQ(label("toolbarScreenShare"), t.shareScreen);
    EXPECT_EQ(label("toolbarMoreSettings"), t.moreSettings);
    ASSERT_TRUE(picture("idle", language));

    // Active: the microphone and the camera turned on by clicks.
    click(item("toolbarMicrophone"));
    click(item("toolbarCamera"));
    advance(100ms);
    // The device state is checked besides the labels, so a button that changed only its looks
    // would fail.
    EXPECT_TRUE(scope->trtc().state().localUser.microphoneEnabled);
    EXPECT_TRUE(scope->trtc().state().localUser.cameraEnabled);
    EXPECT_EQ(label("toolbarMicrophone"), t.mute);
    EXPECT_EQ(label("toolbarCamera"), t.stopVideo);
    EXPECT_EQ(labelColor("toolbarMicrophone"), QColor(Qt::white));
    EXPECT_EQ(labelColor("toolbarCamera"), QColor(Qt::white));
    EXPECT_EQ(labelColor("toolbarScreenShare"), QColor::fromRgba(0xFFC3C3C3)) << "no capture id yet: still off";
    ASSERT_TRUE(picture("active", language));

    // Pending: a camera toggle in flight (held open by the test, the
    // stand-in answering at once).
    async::Completer<void> gate;
    // The toggle waits inside this callback until the gate completes. The callback itself never
    // touches the camera, so a change of its state could only come from the click below. The gate
    // is held by reference and has to outlive the toggle.
    auto toggling = start(scope->ongoing().requestToggleCamera([&gate]() -> QCoro::Task<void> {
        co_await gate.future();
    }));
    settle();
    EXPECT_TRUE(in("toolbarCamera", "toolbarButtonSpinner")->isVisible());
    // Only the content is dimmed; the spinner is looked up as a part of its own and shows at the
    // same time.
    EXPECT_DOUBLE_EQ(in("toolbarCamera", "toolbarButtonContent")->opacity(), 0.3);
    EXPECT_EQ(labelColor("toolbarCamera"), QColor::fromRgba(0xFF707784));
    EXPECT_EQ(label("toolbarCamera"), t.stopVideo) << "the label follows the device";
    // The camera is on, so a click that got through would turn it off; while a toggle is pending
    // it must be ignored.
    click(item("toolbarCamera"));
    EXPECT_TRUE(scope->trtc().state().localUser.cameraEnabled) << "the press's request did nothing";
    ASSERT_TRUE(picture("pending", language));

    // Completing the gate lets the callback return; settle() then runs the rest of the toggle, so
    // done and the button's looks can be read.
    gate.complete();
    settle();
    EXPECT_TRUE(toggling->done);
    EXPECT_FALSE(in("toolbarCamera", "toolbarButtonSpinner")->isVisible());
    EXPECT_DOUBLE_EQ(in("toolbarCamera", "toolbarButtonContent")->opacity(), 1.0);
    EXPECT_TRUE(uncaught.empty());
}

// The function gives each run a readable suffix, zh or en, in place of an index.
INSTANTIATE_TEST_SUITE_P(Languages, ToolbarWindowTest, testing::Values(AppLocale::zhHans, AppLocale::en),
                         [](const auto& info) { return info.param == AppLocale::en ? "en" : "zh"; });

}  // namespace
