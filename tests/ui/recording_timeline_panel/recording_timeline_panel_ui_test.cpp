// The review's screen (the app's RecordingView.qml) over the local back end's
// recorded training with scripted players on virtual time, its timeline panel
// opened by the transport bar's toggle: what the panel shows, a tap and a
// drag on its body, the legend's width threshold, and its pictures in both
// languages.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTime>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/translation_provider.h"
#include "feature/parts/recording/view/recording_view_controller.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/recording_view_fixture.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;

// Drives the recording screen and its timeline panel with real mouse events in a Quick window, and
// checks both the QML items and the controller behind them. openReview loads the fixture's
// recording and shows the screen, openPanel then clicks the toggle, and the tests find items by
// object name below the shared root item. So openReview has to come before openPanel, and settle()
// has to run after an input before its effect is read. One test goes without the screen and shows
// a bare panel over a controller of its own.
class RecordingTimelinePanelUiTest : public recordingview::RecordingViewFixture {
protected:
    // The item tree goes before the window that shows it, the engine that made it and the
    // fixture's objects that its bindings read.
    ~RecordingTimelinePanelUiTest() override { root.reset(); }

    // The review's screen at 1280 × 800, loaded, in the locale.
    void openReview(app::AppLocale locale) {
        w.locale.setLocaleSync(locale);
        open();
        // Loading is asynchronous, so the QML is built only once the view reports ready, and a
        // test starts with the recording in place.
        ASSERT_TRUE(settleUntil([&] { return shown().property("ready").toBool(); }));
        // The snippet below finds reviewView by this name, so the property has to be set before
        // the component is created.
        engine.rootContext()->setContextProperty(QStringLiteral("reviewView"), screen.get());
        show("RecordingView { view: reviewView }", 1280, 800);
    }
    // The app's QML item over the window.
    void show(const char* item, int width, int height) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Translations and services are installed before create(), because bindings already run
        // while the items are being built.
        app::TranslationProvider::install(engine, w.locale);
        app::ViewServices::install(engine, viewServices());
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Velmora.App\n") + item,
                          QUrl(QStringLiteral("qrc:/recording_timeline_test/Page.qml")));
        // A component that fails to build and a root object that is no Item both end as null here,
        // and the assertion then prints the component's errors.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        quick.resize(width, height);
        ASSERT_TRUE(testsupport::showFilling(quick, *root));
        settle();
        ASSERT_TRUE(testsupport::frameShown(quick));
    }

    // Opens the panel with the transport bar's toggle.
    QQuickItem* openPanel() {
        // The button is a toggle: with the panel already open, this click would close it and the
        // result would be null. A missing button gives null too, so callers assert on the result.
        QQuickItem* toggle = item("recordingTimelineButton");
        if (!toggle) return nullptr;
        click(toggle, toggle->width() / 2);
        settle();
        return item("recordingTimelinePanel");
    }

    // Searches the tree anew on each call, because the panel's items come and go with the toggle.
    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    QPoint inWindow(QQuickItem* target, double x, double y) const {
        // Rounds to whole pixels, so a tap can be half a pixel off, which is about 30 ms on a
        // track with 60 ms to the pixel.
        return target->mapToScene(QPointF(x, y)).toPoint();
    }
    void click(QQuickItem* target, double x) {
        QTest::mouseClick(&quick, Qt::LeftButton, Qt::NoModifier, inWindow(target, x, target->height() / 2));
    }
    // Valid only after openReview, which sets up the screen.
    app::RecordingTimelinePanelController& panel() const { return *screen->timeline(); }

    QQmlEngine engine;
    QQuickWindow quick;
    // create() leaves the item to its caller, so it is owned here and not by the engine.
    std::unique_ptr<QQuickItem> root;
};

TEST_F(RecordingTimelinePanelUiTest, TheToggleOpensThePanelAboveTheBarWithOneRowPerMember) {
    openReview(app::AppLocale::en);
    // A closed panel is absent from the item tree, not just invisible.
    EXPECT_EQ(item("recordingTimelinePanel"), nullptr);
    QQuickItem* card = openPanel();
    ASSERT_NE(card, nullptr);
    EXPECT_DOUBLE_EQ(card->height(), 200);
    // The 1280 px screen would leave 1256 px for the panel, so this is the upper limit of its
    // width.
    EXPECT_DOUBLE_EQ(card->width(), 1100);

    std::vector<QQuickItem*> labels;
    testsupport::findItems(card, QStringLiteral("recordingTimelineRowLabel"), labels);
    std::vector<QString> texts;
    for (QQuickItem* label : labels) texts.push_back(label->property("text").toString());
    EXPECT_EQ(texts, (std::vector<QString>{"Coach (Lin)", "User (Mia)", "Guardian (Ann)", "Shared"}));
    EXPECT_FALSE(item("recordingTimelineRuler")->isVisible()) << "members: no ruler";
    EXPECT_EQ(item("recordingTimelineTotal")->property("text").toString(), "Total 00:01:00");
    EXPECT_TRUE(item("recordingTimelineLegend")->isVisible());

    // Another language relabels the open panel.
    const double column = panel().labelColumnWidth();
    w.locale.setLocaleSync(app::AppLocale::zhHans);
    settle();
    labels.clear();
    testsupport::findItems(card, QStringLiteral("recordingTimelineRowLabel"), labels);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front()->property("text").toString(), "陪练(Lin)");
    // The label column's width follows its texts, so an x worked out from it holds only until the
    // language changes.
    EXPECT_NE(panel().labelColumnWidth(), column);
    w.locale.setLocaleSync(app::AppLocale::en);
    settle();

    // The toggle closes it again.
    click(item("recordingTimelineButton"), item("recordingTimelineButton")->width() / 2);
    settle();
    EXPECT_EQ(item("recordingTimelinePanel"), nullptr);
}

TEST_F(RecordingTimelinePanelUiTest, TapsAndDragsOnTheBodySeekThePlayback) {
    openReview(app::AppLocale::en);
    ASSERT_NE(openPanel(), nullptr);
    QQuickItem* surface = item("recording-timeline-surface");
    ASSERT_NE(surface, nullptr);
    // An x on the surface is the label column plus a share of the track. In the 60 s session, a
    // quarter of the track stands for 15 s and 0.75 of it for 45 s.
    const double column = panel().labelColumnWidth();
    const double track = panel().trackWidth();
    // A tap in the shared row (no bands there) at a quarter of the track.
    const double sharedY = surface->height() - 20;
    // On a much lower surface, 20 px above the bottom edge could miss the shared row, and a tap
    // that hit a band would seek to the band's start instead.
    ASSERT_GT(surface->height(), 140);
    QTest::mouseClick(&quick, Qt::LeftButton, Qt::NoModifier, inWindow(surface, column + track / 4, sharedY));
    // The seek ends some time after the tap, so the position is compared only once seeking() is
    // false.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return !panel().seeking();
    }));
    // One pixel of the track is about 60 ms of the session.
    EXPECT_NEAR(static_cast<double>(panel().displayedPosition().count()), 15'000, 100);

    // A drag previews under the pointer and seeks where it is released.
    QTest::mousePress(&quick, Qt::LeftButton, Qt::NoModifier, inWindow(surface, column + track / 2, sharedY));
    // The first move takes the pointer well beyond a drag threshold, the second to the place that
    // the checks below expect.
    QTest::mouseMove(&quick, inWindow(surface, column + track * 0.6, sharedY));
    QTest::mouseMove(&quick, inWindow(surface, column + track * 0.75, sharedY));
    settle();
    // The button is still down here. The preview checks have to stay before the release, which
    // ends the drag and starts the seek.
    EXPECT_TRUE(panel().dragging());
    QQuickItem* playhead = item("recordingTimelinePlayhead");
    // The mark is taken to lie 1 px to the right of the item's x, and the tolerance covers the
    // rounding to whole pixels.
    EXPECT_NEAR(playhead->x() + 1, column + track * 0.75, 1);
    EXPECT_EQ(playhead->property("color").value<QColor>(), QColor(0xDF, 0x39, 0x39));
    QTest::mouseRelease(&quick, Qt::LeftButton, Qt::NoModifier, inWindow(surface, column + track * 0.75, sharedY));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return !panel().seeking();
    }));
    EXPECT_NEAR(static_cast<double>(panel().displayedPosition().count()), 45'000, 100);
    // The playhead is red only during the drag, so white shows that the drag state was cleared.
    EXPECT_EQ(playhead->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_TRUE(toaster.toasts().empty());
}

TEST_F(RecordingTimelinePanelUiTest, ATapOnABandSeeksToItsStartAndDetailsOpenTheirDialogs) {
    openReview(app::AppLocale::en);
    ASSERT_NE(openPanel(), nullptr);
    // The learner's degraded stretch runs from 10 s to 30 s of the recorded training.
    const app::RecordingTimelineMarks& learner = *panel().marks()[1];
    ASSERT_FALSE(learner.bands().isEmpty());
    std::vector<QQuickItem*> tracks;
    testsupport::findItems(root.get(), QStringLiteral("recordingTimelineTrack"), tracks);
    // Tracks and marks() share the order of the rows, so index 1 is the learner in both.
    ASSERT_EQ(tracks.size(), 4u);
    const QVariantMap band = learner.bands().front().toMap();
    // The click lands in the middle of the band, at about 20 s, while the wait below asks for
    // exactly 10 s. A seek to the pointer's own position would therefore never pass.
    click(tracks[1], band.value("x").toDouble() + band.value("width").toDouble() / 2);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return !panel().seeking() && panel().displayedPosition() == 10s;
    }));

    // The coach's seven changes form one cluster with a details button.
    ASSERT_TRUE(panel().marks()[0]->row().configDetails);
    // Opens the details through the marks object, without the tooltip and its 120 ms rest.
    panel().marks()[0]->openClusterDetails(0);
    settle();
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    // The first dialog has to be gone before the next one opens, or the count of 1 at the end
    // would not tell which of them is showing.
    dialogs.openDialogs().back()->close(false);
    settle();
    ASSERT_TRUE(dialogs.openDialogs().empty());
    panel().marks()[1]->openBandDetails(0);
    settle();
    EXPECT_EQ(dialogs.openDialogs().size(), 1u) << "the learner's network band has samples";
}

TEST_F(RecordingTimelinePanelUiTest, TheLegendHidesBelow560) {
    openReview(app::AppLocale::en);
    ASSERT_NE(openPanel(), nullptr);
    EXPECT_TRUE(item("recordingTimelineLegend")->isVisible());
    // The panel is 24 px narrower than the screen (at most 1100) and its header 20 px narrower than the panel.
    const struct {
        double screen;
        double header;
        bool shown;
    } cases[] = {{604, 560, true}, {603, 559, false}, {1280, 1080, true}};
    // Worked through: 604 - 24 - 20 = 560 just keeps the legend, 603 gives 559 and hides it, and
    // 1280 gives 1256, cut to 1100, so a header of 1080.
    for (const auto& c : cases) {
        // Only the root item is resized and the window stays as it is, so the panel has to follow
        // its parent's width.
        root->setWidth(c.screen);
        settle();
        EXPECT_DOUBLE_EQ(panel().headerWidth(), c.header);
        EXPECT_EQ(item("recordingTimelineLegend")->isVisible(), c.shown) << c.screen;
    }
}

TEST_F(RecordingTimelinePanelUiTest, WithoutMembersTheRulerLabelsTheWallClockAboveTheFallbackRows) {
    // Thirty minutes from 10:03:20 local time, the learner's camera all along.
    const std::int64_t start = QDateTime(QDate(2026, 3, 18), QTime(10, 3, 20)).toMSecsSinceEpoch();
    app::RecordingResource camera;
    camera.id = "r1";
    camera.videoResource = "http://media.example.invalid/r1.mp4";
    camera.userId = "learner";
    camera.trackType = app::RecordingTrackType::audioVideo;
    camera.startTimeStamp = start;
    camera.endTimeStamp = start + 30 * 60'000;
    app::RecordingTimelineSource source;
    source.resources = {camera};
    source.roomStartTime = start;
    source.roomEndTime = start + 30 * 60'000;
    // The same id as the camera's userId, which ties the recording to the learner.
    source.studentId = "learner";
    std::shared_ptr<testsupport::AdjustableRecordingCubit> cubit;
    {
        // Makes the window's async context the current one while the cubit is being built.
        async::Context::Scope scope(w.ctx());
        cubit = std::make_shared<testsupport::AdjustableRecordingCubit>(
            app::RecordingParams{},
            w.services(baseUrl(), [](const QUrl&) { return nullptr; }));
    }
    // The timeline is handed to the cubit directly, so the null player from the factory above is
    // not needed for this test.
    cubit->showTimeline(std::make_shared<const app::RecordingTimeline>(app::RecordingTimeline::fromResources(source)));
    app::RecordingTimelinePanelController controller(viewServices(), cubit,
                                                     [this]() -> const app::Translations& { return w.locale.t(); },
                                                     &dialogs);
    controller.mount();

    // As with the whole screen, the name has to exist before show() creates the item that binds to
    // it.
    engine.rootContext()->setContextProperty(QStringLiteral("panelController"), &controller);
    show(R"(
Rectangle {
    color: "#FF05070C"
    RecordingTimelinePanel { x: 12; y: 40; width: parent.width - 24; timeline: panelController }
})",
         900, 280);

    EXPECT_TRUE(item("recordingTimelineRuler")->isVisible());
    std::vector<QQuickItem*> found;
    testsupport::findItems(root.get(), QStringLiteral("recordingTimelineRulerLabel"), found);
    std::vector<QString> ruler;
    for (QQuickItem* label : found) ruler.push_back(label->property("text").toString());
    // The inner labels sit on full ten minutes of the clock, not at steps from the start, and the
    // two ends carry their seconds: 10:03:20 plus 30 minutes is 10:33:20. The start is built from
    // local time, so the texts are the same in any time zone.
    EXPECT_EQ(ruler, (std::vector<QString>{"10:03:20", "10:10", "10:20", "10:30", "10:33:20"}));
    found.clear();
    testsupport::findItems(root.get(), QStringLiteral("recordingTimelineRowLabel"), found);
    std::vector<QString> rows;
    for (QQuickItem* label : found) rows.push_back(label->property("text").toString());
    // Only the learner has a recording, yet the coach and shared rows are listed too.
    EXPECT_EQ(rows, (std::vector<QString>{"User", "Coach", "Shared"}));
    // Only a segment of 82 px or more names its times.
    found.clear();
    testsupport::findItems(root.get(), QStringLiteral("recordingTimelineSegmentTime"), found);
    // Without this, an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(found.empty());
    for (QQuickItem* text : found) EXPECT_EQ(text->isVisible(), text->parentItem()->width() >= 82);
    // The items bind to the controller, a local of this test, so they have to go before it does.
    // The fixture's destructor would be too late.
    root.reset();
}

class RecordingTimelinePictureTest : public RecordingTimelinePanelUiTest {
protected:
    void picture(app::AppLocale locale, const char* name) {
        openReview(locale);
        ASSERT_NE(openPanel(), nullptr);
        settle();
        // A frame has to be on screen before the window is grabbed.
        ASSERT_TRUE(testsupport::frameShown(quick));
        const QString path = testsupport::screenshotDir() + "/recording_timeline/" + name;
        ASSERT_TRUE(testsupport::grabWindowPng(quick, path));
        // Reads the file back: an image that was not written or cannot be decoded has an empty
        // size and fails here.
        EXPECT_EQ(QImage(path).size(), quick.size());
    }
};

TEST_F(RecordingTimelinePictureTest, InChinese) { picture(app::AppLocale::zhHans, "recording-timeline-zh.png"); }

TEST_F(RecordingTimelinePictureTest, InEnglish) { picture(app::AppLocale::en, "recording-timeline-en.png"); }

}  // namespace
