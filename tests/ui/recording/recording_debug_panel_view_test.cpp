// The review's debug panel as drawn: without a timeline, with a user nobody
// knows, its numbering, and its copy buttons under the pointer.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "debug_panel_window.h"

namespace recordingui {
namespace {

// Each test builds the panel's content from the scripted link's parameters and a list of
// resources, shows it with open(), then reads the drawn items back by name or by text. open() has
// to succeed first, because it creates the host whose items the lookups search.
class RecordingDebugPanelViewTest : public DebugPanelWindow {};

TEST_F(RecordingDebugPanelViewTest, WithoutATimelineItSaysThereAreNoStreamsAndOffersNoCopyAll) {
    ASSERT_TRUE(open(app::recordingDebugPanelContent(testsupport::recordingParams(), {}, w.locale.t())));
    draw();
    EXPECT_EQ(item("recordingDebugStreamsHeading")->property("text").toString(), "Video Streams (0)");
    QQuickItem* copyAll = item("copy-all-recording-urls");
    ASSERT_NE(copyAll, nullptr);
    // With no streams the button is still created, only hidden, so its visibility is checked and
    // not its absence.
    EXPECT_FALSE(copyAll->isVisible());
    QQuickItem* none = item("recordingDebugNoStreams");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->property("text").toString(), "No video stream info");
    EXPECT_EQ(item("copy-recording-url-0"), nullptr);
    // The link's people are there all the same.
    EXPECT_NE(text("Lin"), nullptr);
    EXPECT_NE(text("learner"), nullptr);
}

TEST_F(RecordingDebugPanelViewTest, StreamsCountFromOneKeysFromZeroAndAStrangerIsAnUnknownUser) {
    ASSERT_TRUE(open(app::recordingDebugPanelContent(
        testsupport::recordingParams(),
        {reviewResource("rec-2001-r1", "learner"), reviewResource("rec-2001-r2", "coach"),
         reviewResource("rec-2001-r9", "stranger")},
        w.locale.t())));
    draw();
    EXPECT_EQ(item("recordingDebugStreamsHeading")->property("text").toString(), "Video Streams (3)");
    // The notice stays in the item tree when there are streams; only its visibility changes.
    EXPECT_FALSE(item("recordingDebugNoStreams")->isVisible());
    for (const char* heading : {"Video Stream 1", "Video Stream 2", "Video Stream 3"})
        EXPECT_NE(text(heading), nullptr) << heading;
    // Three resources give headings 1 to 3 but keys 0 to 2, so headings 0 and 4 and key 3 lie just
    // outside.
    EXPECT_EQ(text("Video Stream 0"), nullptr);
    EXPECT_EQ(text("Video Stream 4"), nullptr);
    for (const char* key : {"copy-recording-url-0", "copy-recording-url-1", "copy-recording-url-2"})
        EXPECT_NE(item(key), nullptr) << key;
    EXPECT_EQ(item("copy-recording-url-3"), nullptr);
    // A user id that matches none of the link's people gets a fallback name, while the raw id is
    // still shown.
    EXPECT_NE(text("Unknown user"), nullptr);
    EXPECT_NE(text("stranger"), nullptr);
}

TEST_F(RecordingDebugPanelViewTest, ACopyButtonPutsItsAddressesOnTheClipboardAndToasts) {
    ASSERT_TRUE(open(app::recordingDebugPanelContent(
        testsupport::recordingParams(), {reviewResource("rec-2001-r1", "learner"), reviewResource("rec-2001-r2", "coach")},
        w.locale.t())));
    draw();
    // A known text first, so that what an earlier test copied cannot satisfy the checks below.
    QGuiApplication::clipboard()->setText("before");
    click(*item("copy-all-recording-urls"));
    // One address per line in the order of the resources, without a line break at the end.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "http://127.0.0.1:18080/media/rec-2001-r1.mp4\nhttp://127.0.0.1:18080/media/rec-2001-r2.mp4");
    EXPECT_EQ(toastsOf(app::ToastType::success, "All URLs copied"), 1u);

    // The click goes to a point in the window, so the button must be scrolled into view to receive
    // it.
    scrollTo(*item("copy-recording-url-1"));
    click(*item("copy-recording-url-1"));
    // Key 1 is the second resource, and its address replaces the two copied before.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1:18080/media/rec-2001-r2.mp4");
    EXPECT_EQ(toastsOf(app::ToastType::success, "URL copied"), 1u);
    // Copying leaves the panel open.
    EXPECT_NE(item("recordingDebugPanel"), nullptr);
    EXPECT_FALSE(*closed);
}

}  // namespace
}  // namespace recordingui
