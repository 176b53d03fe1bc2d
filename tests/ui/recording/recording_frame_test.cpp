// The review's screen as the user meets it: the header's hidden trigger and
// ids under the pointer, the loading card's texts, the way out, the arrow
// keys, another language, the main panel before the shared screen starts,
// and the debug panel's picture over the review.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "review_window.h"
#include "testsupport/paths.h"

namespace recordingui {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Runs the whole review screen against the local back end and checks what the user sees and can
// do. A test first sets up what the load depends on, such as served records, a fault or the route,
// because show() mounts the screen and so starts the load. It then waits for a status, acts
// through clicks and keys, and moves virtual time on for dialogs and pauses. Tests that show the
// screen twice take down the item tree and then the controller in between.
class RecordingFrameTest : public ReviewWindow {
protected:
    bool untilReady() {
        return settleUntil([&] { return shown().property("ready").toBool(); });
    }
    // Read from the cubit's state and not from the drawn text, so it is valid only while `screen`
    // exists.
    app::RecordingPosition position() const { return screen->cubit().state().currentPosition; }
    // The key goes to the window, which hands it to the item with focus; tests therefore wait for
    // the window to be active first. Settling lets the resulting jump finish before the position
    // is read.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&quick, k, modifiers);
        settle();
    }
};

TEST_F(RecordingFrameTest, FiveTitleTapsOpenTheDebugPanelUnlessAPauseStartsTheCountAgain) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> pauses;  // before each tap
        bool opens;
    };
    // In the first case the taps span 6 s in all and still open the panel, so the limit is on the
    // pause between two taps, not on the whole run. In the second the 2.5 s pause restarts the
    // count: the last two taps count as one and two, short of five.
    const std::vector<Case> cases = {
        {"1.5 s apart", {0ms, 1500ms, 1500ms, 1500ms, 1500ms}, true},
        {"2.5 s after the third", {0ms, 1500ms, 1500ms, 2500ms, 1500ms}, false},
    };
    show();
    ASSERT_TRUE(untilReady());
    QQuickItem* title = item("recordingTitle");
    ASSERT_NE(title, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        advance(10s);  // apart from the case before
        for (auto pause : c.pauses) {
            advance(pause);
            click(*title);
        }
        // The case that must not open waits just as long, so a panel that is merely slow to appear
        // would still be noticed.
        advance(500ms);
        app::DialogSession* panel = shownDialog();
        EXPECT_EQ(panel != nullptr, c.opens);
        EXPECT_EQ(item("recordingDebugPanel") != nullptr, c.opens);
        if (panel) {
            EXPECT_EQ(panel->component(), QUrl(app::RecordingDebugPanelController::kPage));
            EXPECT_NE(text("Video Streams (5)"), nullptr);
            // The panel has to be gone before the next case, or shownDialog() would return it
            // there and the case that expects none would fail.
            panel->close(false);
            advance(1s);
            EXPECT_EQ(item("recordingDebugPanel"), nullptr);
        }
    }
}

TEST_F(RecordingFrameTest, TheLoadingCardNamesTheResourcesThenTheirCount) {
    std::vector<QString> messages;
    // Notes the card's text only while the card is visible and only when it differs from the last
    // one, so several state changes under one text leave a single entry.
    const auto note = [&] {
        QQuickItem* card = item("recordingLoading");
        QQuickItem* message = card ? testsupport::findItem(card, "recordingStatusMessage") : nullptr;
        if (!card || !card->isVisible() || !message) return;
        const QString shownText = message->property("text").toString();
        if (messages.empty() || messages.back() != shownText) messages.push_back(shownText);
    };
    // Declared outside the callback, so that the subscription lasts through the load, and after
    // `messages` and `note`, so that it is destroyed before what its listener uses.
    state::Subscription watch;
    // The callback runs when the items exist but the screen is not yet mounted, so listening
    // begins before the load can change the state.
    show([&] {
        note();
        watch = screen->cubit().listen([&](const app::RecordingCubitState&) { note(); });
    });
    ASSERT_TRUE(untilReady());
    EXPECT_EQ(messages, (std::vector<QString>{"Loading recording resources", "Initializing 5 playback resource(s)"}));
    EXPECT_FALSE(item("recordingLoading")->isVisible());
}

TEST_F(RecordingFrameTest, TheHeaderShowsTheRoomIdOnlyWhenAResourceCarriesOne) {
    struct Case {
        const char* name;
        bool roomIds;
    };
    for (const Case c : {Case{"the fixture's", true}, Case{"no room ids", false}}) {
        SCOPED_TRACE(c.name);
        // The records must be replaced before show(), whose mount starts the load.
        if (!c.roomIds) serveResources(recordsWithoutRoomIds());
        show();
        ASSERT_TRUE(untilReady());
        draw();
        QQuickItem* training = item("recordingTrainingIdValue");
        ASSERT_NE(training, nullptr);
        EXPECT_TRUE(training->isVisible());
        EXPECT_EQ(training->property("text").toString(), "rec-2001");
        QQuickItem* room = item("recordingRoomId");
        ASSERT_NE(room, nullptr);
        // Without room ids the group is still found, only hidden, hence the comparison of
        // visibility.
        EXPECT_EQ(room->isVisible(), c.roomIds);
        EXPECT_EQ(text("Room ID") != nullptr, c.roomIds);
        if (c.roomIds) EXPECT_EQ(item("recordingRoomIdValue")->property("text").toString(), "room-rec-2001");
        // The items go first, because RecordingView is bound to the controller. The controller is
        // then destroyed inside the context it was made in, and settling runs what that leaves due
        // before the next show().
        root.reset();
        {
            async::Context::Scope scope(w.ctx());
            screen.reset();
        }
        settle();
    }
}

TEST_F(RecordingFrameTest, ATapOnTheTrainingIdCopiesItAndSaysSo) {
    QGuiApplication::clipboard()->setText("before");
    show();
    ASSERT_TRUE(untilReady());
    QQuickItem* id = item("recordingTrainingIdValue");
    ASSERT_NE(id, nullptr);
    click(*id);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "rec-2001");
    EXPECT_EQ(toastsOf(app::ToastType::success, "Copied to clipboard"), 1u);
}

TEST_F(RecordingFrameTest, LeaveConfirmedOnADirectOpenGoesHome) {
    // The review is the first place this test visits, so there is no earlier page to return to and
    // leaving must end at "/".
    router.go(router::Location::parse("/recording"));
    show();
    ASSERT_TRUE(untilReady());
    click(*item("recordingLeave"));
    advance(500ms);
    app::DialogSession* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->component(), QUrl(app::ConfirmDialog::kPage));
    EXPECT_NE(text("Exit Playback"), nullptr);
    QQuickItem* confirm = item("confirmDialogConfirm");
    ASSERT_NE(confirm, nullptr);
    click(*confirm);
    // Time for the dialog to close and for the way out, which follows the answer, to reach the
    // router.
    advance(1s);
    EXPECT_EQ(shownDialog(), nullptr);
    ASSERT_TRUE(router.location().has_value());
    EXPECT_EQ(router.location()->toString(), "/");
}

// Left and Right without modifiers jump 5 s back and on, ready or with
// nothing to play; a modifier makes them do nothing.
TEST_F(RecordingFrameTest, TheArrowKeysJumpFiveSecondsAlsoWithNothingToPlay) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "ready");
        if (empty) serveResources(Json::array());
        show();
        // Waits for any status but loading, so that an unexpected one is reported by name in the
        // next check.
        ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() != "loading"; }));
        ASSERT_EQ(shown().property("status").toString(), empty ? "empty" : "ready");
        ASSERT_TRUE(QTest::qWaitForWindowActive(&quick));
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        // From 0 s two jumps of 5 s give 10 s, and one back gives 5 s. With nothing to play the
        // same numbers hold, so the position is not held at zero for lack of a length.
        EXPECT_EQ(position(), app::RecordingPosition(10'000));
        key(Qt::Key_Left);
        EXPECT_EQ(position(), app::RecordingPosition(5'000));
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(position(), app::RecordingPosition(5'000));
        root.reset();
        {
            async::Context::Scope scope(w.ctx());
            screen.reset();
        }
        settle();
    }
}

TEST_F(RecordingFrameTest, AnotherLanguageRedrawsTheTextsAndKeepsTheHolderAndPosition) {
    show();
    ASSERT_TRUE(untilReady());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&quick));
    // Moves away from 0 s, where a screen built anew would start, so that a lost position would
    // show.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    ASSERT_EQ(position(), app::RecordingPosition(10'000));
    // The address is kept to prove that the change of language does not replace the cubit, which
    // would also lose its state.
    app::RecordingCubit* holder = &screen->cubit();
    EXPECT_EQ(item("recordingTitle")->property("text").toString(), "Recording Playback");

    w.locale.setLocaleSync(app::AppLocale::zhHans);
    draw();
    EXPECT_EQ(item("recordingTitle")->property("text").toString(), QString::fromUtf8("录像回放"));
    EXPECT_NE(text(QString::fromUtf8("训练ID")), nullptr);
    EXPECT_EQ(&screen->cubit(), holder);
    EXPECT_EQ(position(), app::RecordingPosition(10'000));
    EXPECT_EQ(item("recordingPositionText")->property("text").toString(), "00:00:10");
    w.locale.setLocaleSync(app::AppLocale::en);
}

// At 0 s the shared screen (10 s to 40 s) has not started: the main panel
// shows its placeholder, whose message says so in the window's language.
TEST_F(RecordingFrameTest, BeforeTheShareStartsTheMainPanelSaysThereIsNoSharedScreen) {
    struct Case {
        app::AppLocale language;
        const char* message;
    };
    const std::vector<Case> cases = {
        {app::AppLocale::en, "No shared screen at this time"},
        {app::AppLocale::zhHans, "当前时间点没有共享画面"},
    };
    show();
    ASSERT_TRUE(untilReady());
    ASSERT_EQ(position(), app::RecordingPosition(0));
    QQuickItem* panel = item("recordingMainPanel");
    ASSERT_NE(panel, nullptr);
    // The share's player is already in the tree before its start time; it is only hidden.
    QQuickItem* share = testsupport::findItem(panel, "recordingVideoPlayer_r3");
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(share->isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        w.locale.setLocaleSync(c.language);
        draw();
        // Looked up again for each language, so that no pointer from before the redraw is relied
        // on.
        QQuickItem* message = testsupport::findItem(panel, "recordingPlaceholderMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_EQ(message->property("text").toString(), QString::fromUtf8(c.message));
    }
}

// A failed load: its card in the tall frame (400:773, centred in the body,
// the card inset by the 12-wide rim), Reload under the rims takes the click
// and loads again.
TEST_F(RecordingFrameTest, TheFailureCardSitsInItsFrameAndItsReloadLoadsAgain) {
    // The fault is set before show(), so that the very first load meets the 503.
    control("/__control/fault",
            Json{{"path", recordingview::kResourcesPath.toStdString()}, {"mode", "status"}, {"status", 503}});
    show();
    ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() == "failure"; }));
    draw();
    QQuickItem* failure = item("recordingFailure");
    ASSERT_NE(failure, nullptr);
    ASSERT_TRUE(failure->isVisible());
    QQuickItem* body = item("recordingBody");
    QQuickItem* frame = testsupport::findItem(failure, "recordingViewportFrame");
    ASSERT_NE(frame, nullptr);
    // The body is wider than the frame's ratio: the height decides.
    ASSERT_GT(body->width() / body->height(), 400.0 / 773.0);
    EXPECT_DOUBLE_EQ(frame->height(), body->height());
    // The width follows from the height: a body 600 high, for example, gives a frame about 310.5
    // wide.
    EXPECT_NEAR(frame->width(), body->height() * 400.0 / 773.0, 0.01);
    const QPointF centre = frame->mapToItem(body, QPointF(frame->width() / 2, frame->height() / 2));
    EXPECT_NEAR(centre.x(), body->width() / 2, 0.5);
    QQuickItem* title = testsupport::findItem(failure, "recordingStatusTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), "Unable to Open Playback");
    const QPointF titleInFrame = title->mapToItem(frame, QPointF(0, 0));
    // The title may start no further left than 36 from the frame's edge, and the same 36 is kept
    // on the right; half a pixel is allowed for rounding.
    EXPECT_GE(titleInFrame.x(), 12 + 24 - 0.5);  // rim, then the card's padding
    EXPECT_LE(titleInFrame.x() + title->width(), frame->width() - 12 - 24 + 0.5);

    // The fault has to be cleared before the click, or the second load would fail like the first.
    control("/__control/fault", Json{{"path", recordingview::kResourcesPath.toStdString()}, {"mode", "clear"}});
    QQuickItem* reload = item("recordingReload");
    ASSERT_NE(reload, nullptr);
    click(*reload);
    EXPECT_TRUE(untilReady());
    // The same card is asked again after the reload: it is hidden, not destroyed.
    EXPECT_FALSE(failure->isVisible());
}

// The panel as five quick taps open it over the review at 12 s, and a click
// beside it, which leaves it open.
TEST_F(RecordingFrameTest, DebugPanelPictureInEnglish) {
    show();
    ASSERT_TRUE(untilReady());
    {
        // The seek is started by the test itself and not by a click or key, so the window's
        // context has to be entered for it.
        async::Context::Scope scope(w.ctx());
        auto seek = testsupport::watch(screen->cubit().seek(12s));
        ASSERT_TRUE(settleUntil([&] { return seek->done; }));
        // Being done does not mean having succeeded, so the error is checked on its own.
        ASSERT_EQ(seek->error, nullptr) << seek->errorMessage();
    }
    // Pauses of 300 ms stay far below the one that restarts the count.
    for (int i = 0; i < 5; ++i) {
        advance(300ms);
        click(*item("recordingTitle"));
    }
    advance(500ms);
    draw();
    ASSERT_NE(item("recordingDebugPanel"), nullptr);
    EXPECT_NE(text("Video Streams (5)"), nullptr);
    // Keys count from zero, so 4 belongs to the last of the five streams.
    EXPECT_NE(item("copy-recording-url-4"), nullptr);

    // A fixed point near the window's left edge, since there is no item to aim at beside the
    // panel.
    QTest::mouseClick(&quick, Qt::LeftButton, {}, QPoint(8, 60));
    advance(500ms);
    draw();
    ASSERT_NE(item("recordingDebugPanel"), nullptr);
    ASSERT_NE(shownDialog(), nullptr);
    // A dialog can still be listed while it is on its way out, so being shown is not enough to
    // prove that the click left it open.
    EXPECT_FALSE(shownDialog()->isClosing());

    const QString path = testsupport::screenshotDir() + "/recording/recording-debug-panel-en.png";
    ASSERT_TRUE(testsupport::grabWindowPng(quick, path));
    // Reading the file back shows that it holds a picture of the whole window, at one image pixel
    // for each unit of the window's size.
    EXPECT_EQ(QImage(path).size(), quick.size());
}

}  // namespace
}  // namespace recordingui
