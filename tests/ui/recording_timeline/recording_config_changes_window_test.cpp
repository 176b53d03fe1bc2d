// The configuration changes dialog as the main window draws it: a modal page
// on its router over a dark screen, opened for the coach's changes of the
// local back end's recorded training (read over loopback), in Chinese with
// its picture; its size limits, scrolling and wrapping; its close button and
// a tap beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_config_changes.h"
#include "routed_dialogs_window.h"
#include "testsupport/paths.h"
#include "testsupport/recorded_training.h"
#include "testsupport/recording_cubit_window.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using Key = app::TavrinRoomEventConfigKey;
using reviewdialogs::RoutedDialogsWindow;

// Takes the markers by value, so a caller's own vector stays whole for later checks or a second
// window. Each test declares its timeline before the window, so the timeline outlives the dialog
// that was given it.
std::shared_ptr<testsupport::Outcome<void>> openChanges(RoutedDialogsWindow& w,
                                                        std::vector<app::RecordingConfigMarker> markers,
                                                        const QString& rowLabel, const app::RecordingTimeline& timeline) {
    // The lambda moves from the captured markers and so may run only once, which holds because
    // open calls it a single time.
    return w.open([&] { return app::showRecordingConfigChangesDialog(w.dialogs, std::move(markers), rowLabel, timeline); });
}
// Null stands for a closed dialog, so the tests use it both to find the box and to prove that it
// has gone.
QQuickItem* box(const RoutedDialogsWindow& w) { return w.shown("recordingConfigChangesDialog"); }

// The local back end's recorded training on its session axis, read through
// the API as the review reads it.
app::RecordingTimeline recordedTraining() {
    // Port 0 lets the system pick a free port, so runs side by side do not collide; the URL below
    // is built from the port really taken.
    backend::Backend backend;
    EXPECT_TRUE(backend.listen(0));
    testsupport::RecordingCubitWindow review;
    async::Context::Scope scope(review.ctx());
    // The timeline is returned by value because the back end and the review window both end with
    // this function.
    return testsupport::recordedTrainingRoomTimeline(
        review.services("http://127.0.0.1:" + std::to_string(backend.port()), {}).api);
}

TEST(RecordingConfigChangesWindowTest, TheCoachsChangesOfTheRecordedTrainingInChinese) {
    const app::RecordingTimeline timeline = recordedTraining();
    // May refer into timeline, which has to stay alive as long as markers is used.
    const auto& markers = timeline.configMarkersForUser("coach-rec");
    ASSERT_EQ(markers.size(), 7u);
    RoutedDialogsWindow w(AppLocale::zhHans, QSize(1280, 800));
    ASSERT_TRUE(w.loaded);
    const auto shown = openChanges(w, markers, QStringLiteral("教练 Lin"), timeline);
    QQuickItem* shownBox = box(w);
    ASSERT_NE(shownBox, nullptr);

    // T0 is 06:13:20 in UTC+8; the changes run from 50.0 s to 50.6 s.
    EXPECT_EQ(w.item("recordingConfigChangesSubtitle")->property("text").toString(),
              QString::fromUtf8("教练 Lin · 共 7 次变化 · 06:14:10 → 06:14:10"));
    EXPECT_DOUBLE_EQ(shownBox->width(), 460);
    // 440 is the height that forty rows reach in a window of this same size, so staying under it
    // shows the box shrinks to its content.
    EXPECT_LT(shownBox->height(), 440) << "as high as its seven rows need";
    const auto rows = w.items("recordingConfigChangeRow");
    // Stops the test here on a wrong count, since rows[4] is read next.
    ASSERT_EQ(rows.size(), 7u);
    // Searched from the fifth row, not from the root, because the rows share their object names.
    QQuickItem* time = testsupport::findItem(rows[4], QStringLiteral("recordingConfigChangeTime"));
    QQuickItem* text = testsupport::findItem(rows[4], QStringLiteral("recordingConfigChangeText"));
    ASSERT_TRUE(time && text);
    EXPECT_EQ(time->property("text").toString(), "06:14:10");
    EXPECT_DOUBLE_EQ(time->width(), 58);
    // A time column 58 wide and a text starting at 68 leave a gap of 10 when the column starts at
    // 0.
    EXPECT_DOUBLE_EQ(text->x(), 68);
    // The encoder's reported "quality" stays as it is, after the system default.
    const QString rich = text->property("text").toString();
    EXPECT_TRUE(rich.contains(QString::fromUtf8("编码策略"))) << rich.toStdString();
    EXPECT_TRUE(rich.contains(QString::fromUtf8("系统默认")));
    EXPECT_TRUE(rich.contains(QStringLiteral("quality")));

    ASSERT_TRUE(testsupport::grabWindowPng(
        w.quick, testsupport::screenshotDir() + "/recording_timeline/recording-config-changes-zh.png"));

    w.click("recordingConfigChangesClose");
    // Virtual time moves only when told to, so the closing has to be given its 300 ms before the
    // outcome and the box are checked.
    w.advance(300ms);
    EXPECT_TRUE(shown->done);
    EXPECT_EQ(box(w), nullptr);
}

TEST(RecordingConfigChangesWindowTest, ManyChangesScrollInsideTheLimitsAndLongValuesWrap) {
    app::RecordingTimelineSource source;
    // In milliseconds: this start reads 06:13:20 in UTC+8, and the end is 3,600,000 ms, one hour,
    // later.
    source.roomStartTime = 1'700'000'000'000;
    source.roomEndTime = 1'700'003'600'000;
    const app::RecordingTimeline timeline = app::RecordingTimeline::fromResources(std::move(source));
    std::vector<app::RecordingConfigMarker> markers;
    // Marker i lies at 30 * i seconds, so the last is at 39 * 30 = 1170 s, or 19 min 30 s. Added
    // to 06:13:20 that gives the 06:32:50 in the subtitle.
    for (int i = 0; i < 40; ++i)
        markers.push_back({std::chrono::seconds(30 * i), Key::cameraDevice, "DEFAULT",
                           i == 0 ? "A <b>very</b> long & winding camera name that cannot fit on one line of the list"
                                  : "Camera " + std::to_string(i)});
    struct Case {
        QSize window;
        double width;
        double height;
    };
    // The large window lets the box reach its full 460 by 440. The small one holds it to 360 by
    // 252, which is 40 less than the window's width and 48 less than its height.
    for (const Case c : {Case{{1280, 800}, 460, 440}, Case{{400, 300}, 360, 252}}) {
        SCOPED_TRACE(c.window.width());
        RoutedDialogsWindow w(AppLocale::en, c.window);
        ASSERT_TRUE(w.loaded);
        // With an empty row label the subtitle starts directly with the count, without a name or a
        // separator before it.
        const auto shown = openChanges(w, markers, QString(), timeline);
        QQuickItem* shownBox = box(w);
        ASSERT_NE(shownBox, nullptr);
        EXPECT_DOUBLE_EQ(shownBox->width(), c.width);
        EXPECT_DOUBLE_EQ(shownBox->height(), c.height);
        EXPECT_EQ(w.item("recordingConfigChangesSubtitle")->property("text").toString(),
                  "40 change(s) in total · 06:13:20 → 06:32:50");
        QQuickItem* list = w.item("recordingConfigChangesList");
        ASSERT_NE(list, nullptr);
        EXPECT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list scrolls";
        // At least 16 stay free under the list: it ends at 424 or above in the box of 440, and at
        // 236 or above in that of 252.
        EXPECT_LE(list->y() + list->height(), shownBox->height() - 16);

        const auto rows = w.items("recordingConfigChangeRow");
        // Rows scrolled out of view are counted too, so the number is 40 in both windows.
        ASSERT_EQ(rows.size(), 40u);
        QQuickItem* first = testsupport::findItem(rows[0], QStringLiteral("recordingConfigChangeText"));
        // Holds a short name and serves as the measure of an unwrapped row; a factor of 1.5 lies
        // between one line and two.
        QQuickItem* second = testsupport::findItem(rows[1], QStringLiteral("recordingConfigChangeText"));
        EXPECT_GT(first->height(), 1.5 * second->height()) << "the long name wraps";
        EXPECT_LE(first->x() + first->width(), list->width());
        const QString rich = first->property("text").toString();
        // The text is rich text, so the name's own < and & must arrive escaped; otherwise its <b>
        // would act as markup and vanish from the shown name.
        EXPECT_TRUE(rich.contains(QStringLiteral("A &lt;b&gt;very&lt;/b&gt; long &amp; winding"))) << rich.toStdString();

        // A tap beside the box closes it.
        w.clickAt(QPoint(5, 5));
        w.advance(300ms);
        EXPECT_TRUE(shown->done);
        EXPECT_EQ(box(w), nullptr);
    }
}

}  // namespace
