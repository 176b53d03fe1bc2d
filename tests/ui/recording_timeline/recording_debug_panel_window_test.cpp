// The review's debug panel as the main window draws it: its box shows the
// link's fields, and a tap beside it leaves it open.
#include <gtest/gtest.h>

#include <chrono>

#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "feature/parts/recording/recording_params.h"
#include "routed_dialogs_window.h"

namespace {

using namespace std::chrono_literals;

TEST(RecordingDebugPanelWindowTest, ThePanelShowsItsContentAndStaysOnATapBesideIt) {
    reviewdialogs::RoutedDialogsWindow w(app::AppLocale::en, QSize(1280, 800));
    ASSERT_TRUE(w.loaded);
    app::RecordingParams params;
    params.appId = "app-1";
    // The empty second argument gives the panel no streams, hence the count of 0 in the heading
    // and the visible no-streams line.
    const auto content = app::recordingDebugPanelContent(params, {}, w.locale.t());
    const auto shown = w.open([&] { return app::showRecordingDebugPanel(w.dialogs, content); });
    QQuickItem* panel = w.shown("recordingDebugPanel");
    ASSERT_NE(panel, nullptr) << "the panel's box is drawn";
    // An item can be visible and still have no width, so finding it is not enough.
    EXPECT_GT(panel->width(), 0);
    QQuickItem* heading = w.shown("recordingDebugStreamsHeading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->property("text").toString(), "Video Streams (0)");
    EXPECT_NE(w.shown("recordingDebugNoStreams"), nullptr);

    w.clickAt(QPoint(5, 5));
    // Waits as long as the real close below is given, so a close started by the tap would have
    // shown by now.
    w.advance(300ms);
    EXPECT_FALSE(shown->done);
    EXPECT_NE(w.shown("recordingDebugPanel"), nullptr);
    w.click("recordingDebugClose");
    w.advance(300ms);
    // The outcome completes only through the close button.
    EXPECT_TRUE(shown->done);
}

}  // namespace
