// The upload-log panels over scripted uploads, offscreen on virtual time:
// the holder's life with its panel, the settings window's panel without a
// user, the range switch's motion, the summary field, and the views of a
// running and a finished upload in both layouts.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/settings_window/settings_window_view.h"
#include "testsupport/upload_log_panel_window.h"

namespace {

using namespace std::chrono_literals;

// Loads a settings panel from a one-line QML body, drives it by presses and by calls on its
// holder, and reads the result back from the controller's panel data and from named items. The
// script shared through the fixture decides which progress a transfer reports and whether it is
// held open, while `madeFor` collects the user each new holder was made for. A body has to be
// loaded before the controller or an item is read. Where a test loads again, it first drops the
// root and settles, so that the earlier panel is gone.
constexpr const char* kTablet = "SettingsUploadLogPanelViewForTablet { scope: testScope; width: 640 }";
constexpr const char* kPhone = "SettingsUploadLogPanelViewForPhone { scope: testScope; width: 390; height: 640 }";

class UploadLogPanelViewTest : public uploadlogtest::UploadLogPanelWindow {
protected:
    std::string status() { return panelController()->panelData().statusText().toStdString(); }
    // The range buttons are named by their length in seconds, so 259200 reads the three-day
    // button. The item is used without a null check: pass one of the four lengths the panel
    // offers, with a panel loaded.
    double highlightOf(int seconds) {
        return item(QStringLiteral("settingsUploadLogRange-%1").arg(seconds))->property("highlight").toDouble();
    }
};

TEST_F(UploadLogPanelViewTest, EachPanelHasAHolderOfItsOwnThatGoesWithIt) {
    ASSERT_TRUE(load(kTablet));
    ASSERT_NE(panelController()->holder(), nullptr);
    EXPECT_EQ(madeFor, (std::vector<std::optional<std::string>>{"u-1"}));
    // Puts values into the first holder that differ from a fresh form's, so that the defaults
    // checked after the second load prove that nothing was carried over.
    panelController()->holder()->updateDescription("kept by this holder");
    panelController()->holder()->updateTimeRange(2h);

    // A transfer under way when the panel goes: abandoned, and nothing told.
    script->hold.emplace();
    pressUpload();
    ASSERT_EQ(status(), "uploading");
    ASSERT_EQ(script->transfers, 1);
    root.reset();
    settle();
    // The optional was filled before the press. Finding it empty, although the test did not
    // release it, is how the cancellation becomes visible.
    EXPECT_FALSE(script->hold.has_value()) << "the transfer was cancelled";
    // Ten virtual minutes leave room for a late result or timer to raise a toast.
    advance(10min);
    EXPECT_TRUE(toaster.toasts().empty());

    // Opened again: a new holder, a fresh form on the last three days.
    ASSERT_TRUE(load(kTablet));
    // The list keeps growing over both loads: one entry for the first holder, one for the second.
    EXPECT_EQ(madeFor.size(), 2u);
    EXPECT_EQ(status(), "editing");
    // Three days are 3 × 24 × 3600 = 259200 seconds, not the 7200 set on the first holder.
    EXPECT_EQ(panelController()->panelData().timeRangeSeconds(), 259200.0);
    EXPECT_EQ(item("settingsUploadLogSummary")->property("text").toString(), "");
}

TEST_F(UploadLogPanelViewTest, TheSettingsWindowsPanelUploadsWithoutAUser) {
    app::SettingsWindowView::Services services{deviceServices(), &locale, &observer, nullptr};
    app::SettingsCubitState initial;
    initial.selectedSection = app::SettingsSection::uploadLog;
    app::SettingsWindowView view(services, initial, [](const app::SettingsCubitState&) {},
                                 app::SettingsSection::uploadLog, [](auto holder) { return holder; });
    // The QML body names `windowScope`, so the property has to be in the context before the load.
    engine.rootContext()->setContextProperty(QStringLiteral("windowScope"), view.scope());
    ASSERT_TRUE(load("SettingsUploadLogPanelViewForTablet { scope: windowScope; width: 640 }"));
    ASSERT_NE(panelController()->holder(), nullptr);
    // One holder was made, and for no user, where the fixture's own scope gives "u-1".
    EXPECT_EQ(madeFor, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(panelController()->holder()->userId(), std::nullopt);
    // The panel hangs on the view's scope, so it goes first, and the view's holder is closed after
    // it.
    root.reset();
    settle();
    view.deviceHolder()->close();
}

TEST_F(UploadLogPanelViewTest, TheRangesMoveTheirLookOver160MsAndSpeakTheWindowsLanguage) {
    ASSERT_TRUE(load(kTablet));
    // The preselected range stands at full highlight as soon as the panel is loaded, without an
    // animation to wait for.
    EXPECT_EQ(highlightOf(259200), 1.0);
    EXPECT_EQ(highlightOf(604800), 0.0);
    click(item("settingsUploadLogRange-604800"));
    EXPECT_EQ(panelController()->panelData().timeRangeSeconds(), 604800.0);
    elapse(80ms);
    // 80 ms is half of the motion. Strict bounds on both buttons show that one fades in while the
    // other fades out, without tying the test to an easing curve.
    EXPECT_GT(highlightOf(604800), 0.0);
    EXPECT_LT(highlightOf(604800), 1.0);
    EXPECT_GT(highlightOf(259200), 0.0);
    EXPECT_LT(highlightOf(259200), 1.0);
    elapse(80ms);
    EXPECT_EQ(highlightOf(604800), 1.0);
    EXPECT_EQ(highlightOf(259200), 0.0);

    // A length that is none of the four selects none of them.
    panelController()->holder()->updateTimeRange(5h);
    // Five hours are 18000 seconds, which matches no button. Waiting the full 160 ms lets the
    // highlight of the seven-day button run out.
    elapse(160ms);
    for (int seconds : {7200, 86400, 259200, 604800}) {
        EXPECT_FALSE(item(QStringLiteral("settingsUploadLogRange-%1").arg(seconds))->property("selected").toBool());
        EXPECT_EQ(highlightOf(seconds), 0.0);
    }

    // The labels follow the window's language.
    locale.setLocaleSync(app::AppLocale::zhHans);
    draw();
    EXPECT_EQ(item("settingsUploadLogRange-7200")->property("label").toString(), QString::fromUtf8("近2小时"));
}

TEST_F(UploadLogPanelViewTest, TheSummaryFieldIsCutAtAThousandAndFollowsTheHolder) {
    for (const char* body : {kTablet, kPhone}) {
        SCOPED_TRACE(body);
        root.reset();
        settle();
        ASSERT_TRUE(load(body));
        QQuickItem* field = item("settingsUploadLogSummary");
        ASSERT_NE(field, nullptr);
        field->setProperty("text", QString(1001, QChar(0x97F3)));  // "音", one UTF-16 unit each
        draw();
        // The 1001st unit is dropped from the field and from the holder's text alike, so the two
        // agree with the counter.
        EXPECT_EQ(field->property("text").toString().size(), 1000);
        EXPECT_EQ(panelController()->panelData().descriptionLength(), 1000);
        EXPECT_EQ(item("settingsUploadLogCounter")->property("text").toString(), "1000/1000");

        // A summary changed by the holder itself: the field takes it, caret at the end.
        panelController()->holder()->updateDescription("set elsewhere");
        draw();
        EXPECT_EQ(field->property("text").toString(), "set elsewhere");
        // "set elsewhere" has 13 units, so position 13 is behind its last letter.
        EXPECT_EQ(field->property("cursorPosition").toInt(), 13);
        EXPECT_EQ(item("settingsUploadLogCounter")->property("text").toString(), "13/1000");
    }
}

TEST_F(UploadLogPanelViewTest, TheRunningAndFinishedUploadInBothLayouts) {
    // What differs between the layouts. The tablet's empty prefix matches any text, so for that
    // layout the range line is really tested by the check for the range's end.
    const struct {
        const char* body;
        const char* rangeLine;
        double cancelWidth;
        double checkSize;
    } layouts[] = {
        {kTablet, "", 170, 16},
        {kPhone, "Time Range: ", 176, 18},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.body);
        root.reset();
        settle();
        ASSERT_TRUE(load(layout.body));
        const QString range = item("settingsUploadLogRangeText")->property("text").toString();
        EXPECT_TRUE(range.startsWith(QString::fromUtf8(layout.rangeLine))) << range.toStdString();
        EXPECT_TRUE(range.contains(panelController()->panelData().rangeEndQString()));

        // Half of the archive sent: 0.35 + 0.65 × 0.5 = 0.675.
        script->reports = {{5, 10}};
        // Holding the transfer freezes the upload at the reported 5 of 10, so the uploading view
        // can be examined at a known value.
        script->hold.emplace();
        pressUpload();
        ASSERT_NE(item("settingsUploadLogUploading"), nullptr);
        // 0.675 is 67.5 percent, shown rounded up to 68.
        EXPECT_EQ(item("settingsUploadLogPercent")->property("text").toString(), "68%");
        EXPECT_EQ(item("settingsUploadLogCancel")->width(), layout.cancelWidth);

        script->release();
        settle();
        ASSERT_EQ(status(), "success");
        ASSERT_NE(item("settingsUploadLogSuccess"), nullptr);
        EXPECT_EQ(item("settingsUploadLogId")->property("text").toString(), "logs/app-log.zip");
        // The percentage can still be found by name after success, so its visibility is tested
        // here and not its absence.
        EXPECT_FALSE(item("settingsUploadLogPercent")->isVisible());
        EXPECT_TRUE(item("settingsUploadLogCheck")->isVisible());
        EXPECT_EQ(item("settingsUploadLogCheck")->width(), layout.checkSize);
    }
}

}  // namespace
