// The review's screen controller: its holder's load on the back end's
// recorded training, the header's hidden trigger on virtual time, the ids
// and their copies, and the way out.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "core/i18n/app_locale.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/pages/route_page.h"
#include "state/persisted_store.h"
#include "testsupport/no_log_uploads.h"
#include "feature/parts/recording/debug/recording_debug_panel.h"
#include "testsupport/recording_view_fixture.h"

namespace recordingview {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class RecordingViewTest : public RecordingViewFixture {};

// What a route page's build uses of the main window, on the fixture's window.
struct PageWindow {
    // The store has to be open before the auto log is built, since the auto log is handed its
    // address. EXPECT_TRUE is used because a constructor cannot hold an ASSERT.
    explicit PageWindow(testsupport::RecordingCubitWindow& window) : w(window) {
        EXPECT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
        autoLog = std::make_unique<app::AutoLogCubit>(w.ctx(), w.log->logger, &store,
                                                      std::make_unique<testsupport::NoLogUploads>(), 600s, nullptr);
    }
    // The auto log is closed inside the window's context scope while the other members still
    // exist. After this body they go in reverse order of declaration, so autoLog is destroyed
    // before the store it points to.
    ~PageWindow() {
        async::Context::Scope scope(w.ctx());
        autoLog->close();
    }
    // The views go in by address, so this object must outlive the context and whatever is built
    // from it. The tests below set the view they need before they build a page.
    app::RoutePageContext context() {
        return app::RoutePageContext{w.log->logger, sls, *autoLog, w.locale, parsers, &views};
    }

    testsupport::RecordingCubitWindow& w;
    QTemporaryDir dir;
    state::PersistedStore store;
    app::Sls sls{w.ctx(), app::SlsConfig{}};
    std::unique_ptr<app::AutoLogCubit> autoLog;
    app::LinkParsers parsers;
    app::RouteViews views;
};

TEST_F(RecordingViewTest, TheScreenLoadsItsHolderAtMountAndShowsItsCountsAndRoomId) {
    // What the loading card reads, state by state.
    std::vector<std::pair<QString, int>> seen;
    open();
    // Sampled once before listening, so the state right after open() is recorded even if no change
    // is announced for it. It must be loading with a count of 0.
    seen.emplace_back(shown().property("status").toString(), shown().property("totalClipCount").toInt());
    auto watch = screen->cubit().listen([&](const app::RecordingCubitState&) {
        seen.emplace_back(shown().property("status").toString(), shown().property("totalClipCount").toInt());
    });
    ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() != "loading"; }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(QString("loading"), 0));
    // The total must show up while the status is still loading: a pair of "loading" and 5 is
    // needed, and a count that appeared only together with "ready" would not do.
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(QString("loading"), 5)), seen.end());
    EXPECT_EQ(shown().property("status").toString(), "ready");
    EXPECT_TRUE(shown().property("ready").toBool());
    EXPECT_EQ(shown().property("roomId").toString(), "room-rec-2001");
    EXPECT_EQ(screen->bizId(), "rec-2001");
}

TEST_F(RecordingViewTest, WithoutAResourceCarryingARoomIdTheHeaderHasNone) {
    // The resources are replaced before open(), because the load starts when the screen is
    // mounted. The review still becomes ready; a missing room id is an empty text and not a
    // failure.
    serveResources(recordsWithoutRoomIds());
    open();
    ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() != "loading"; }));
    EXPECT_EQ(shown().property("status").toString(), "ready");
    EXPECT_EQ(shown().property("roomId").toString(), "");
}

// Taps on the title, each after the pause before it (the first at once).
struct TapCase {
    const char* name;
    std::vector<std::chrono::milliseconds> pauses;
    bool opens;
};

// The gap is measured from the previous tap and not from the first: in the opening case the taps
// fall at 0, 1.5, 3, 4.5 and 6 s and still count as five. In the third case they fall at 0, 1.5,
// 3, 5.5 and 7 s; the 2.5 s gap makes the fourth tap a new first one, so the run ends at two.
TEST_F(RecordingViewTest, FiveTitleTapsEachWithinTwoSecondsOfTheLastOpenTheDebugPanel) {
    const std::vector<TapCase> cases = {
        {"1.5 s apart", {0ms, 1500ms, 1500ms, 1500ms, 1500ms}, true},
        {"2 s exactly still counts", {0ms, 2000ms, 2000ms, 2000ms, 2000ms}, true},
        {"2.5 s after the third starts again", {0ms, 1500ms, 1500ms, 2500ms, 1500ms}, false},
        {"four taps", {0ms, 100ms, 100ms, 100ms}, false},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this pause the two taps left over from the third case would join the fourth
        // case's four, and the panel would open on the third of them.
        advance(10s);  // apart from the case before
        for (std::size_t i = 0; i < c.pauses.size(); ++i) {
            advance(c.pauses[i]);
            screen->tapTitle();
            settle();
            // Until the last tap no dialog may be open, so a panel that comes too early fails here
            // with the number of its tap.
            if (i + 1 < c.pauses.size()) EXPECT_EQ(openDialog(), nullptr) << "tap " << i + 1;
        }
        app::DialogSession* panel = openDialog();
        EXPECT_EQ(panel != nullptr, c.opens);
        if (panel) {
            EXPECT_EQ(panel->component(), QUrl(app::RecordingDebugPanelController::kPage));
            panel->close(false);
            // Time is moved on after the close so that the dialog is gone before the next case,
            // which expects none until its last tap.
            advance(1s);
            EXPECT_EQ(openDialog(), nullptr);
        }
    }
}

TEST_F(RecordingViewTest, TheDebugPanelGetsTheTimelinesResourcesOrNoneWithoutATimeline) {
    // Opens the panel with five quick taps, copies what it was given and closes it again, so it
    // can be used once per load. The checks are EXPECT because a lambda that returns a value
    // cannot hold an ASSERT; an absent panel gives an empty map.
    const auto tapFive = [&] {
        for (int i = 0; i < 5; ++i) {
            advance(100ms);
            screen->tapTitle();
        }
        settle();
        app::DialogSession* panel = openDialog();
        EXPECT_NE(panel, nullptr);
        const QVariantMap content = panel ? panel->properties().value("panel").toMap() : QVariantMap();
        if (panel) panel->close(false);
        advance(1s);
        return content;
    };
    open();
    ASSERT_TRUE(settleUntil([&] { return shown().property("ready").toBool(); }));
    const QVariantMap loaded = tapFive();
    // The expected number comes from the screen's own resource count, so the test does not depend
    // on how many recordings the back end serves; the next check rules out that both are 0.
    EXPECT_EQ(loaded.value("streamsHeading").toString(),
              QString("Video Streams (%1)").arg(shown().property("resources").toInt()));
    EXPECT_GT(shown().property("resources").toInt(), 0);
    EXPECT_TRUE(loaded.value("hasCopyAll").toBool());

    // A load that failed has no timeline.
    control("/__control/fault", Json{{"path", kResourcesPath.toStdString()}, {"mode", "status"}, {"status", 503}});
    {
        // The first screen is destroyed in the window's context scope before another is opened.
        // The fault was set after its load had finished, so it is the second screen's load that
        // meets the 503.
        async::Context::Scope scope(w.ctx());
        screen.reset();
    }
    open();
    ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() == "failure"; }));
    const QVariantMap failed = tapFive();
    EXPECT_EQ(failed.value("streamsHeading").toString(), "Video Streams (0)");
    EXPECT_FALSE(failed.value("hasCopyAll").toBool());
    EXPECT_TRUE(failed.value("streams").toList().isEmpty());
}

TEST_F(RecordingViewTest, ATapOnAnIdCopiesItAndSaysSo) {
    open();
    // The id is copied without waiting for the load, so the copy must not depend on the review
    // being ready.
    screen->copyId("rec-2001");
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "rec-2001");
    EXPECT_EQ(toastsOf(app::ToastType::success, "Copied to clipboard"), 1u);
}

// Leave: the confirmation, then back when there is a page below, else home.
TEST_F(RecordingViewTest, ConfirmedLeaveGoesBackOrHomeAndCancelStays) {
    // pageBelow puts a page under the review before it opens, confirm is the answer given to the
    // dialog, and location and pages are what the router must show afterwards.
    struct Case {
        const char* name;
        bool pageBelow;
        bool confirm;
        std::string location;
        std::size_t pages;
    };
    const std::vector<Case> cases = {
        {"opened directly", false, true, "/", 1},
        {"opened from a page", true, true, "/elsewhere", 1},
        {"cancelled", false, false, "/recording", 1},
    };
    // With "/elsewhere" below, the stack holds two pages and a confirmed leave takes one off,
    // leaving "/elsewhere" alone. Opened directly there is nothing to go back to, so the leave
    // goes to "/". A cancel leaves "/recording" where it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pageBelow) {
            router.go(router::Location::parse("/elsewhere"));
            router.push(router::Location::parse("/recording"));
        } else {
            router.go(router::Location::parse("/recording"));
        }
        open();
        screen->leave();
        settle();
        app::DialogSession* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        const QVariantMap p = dialog->properties();
        EXPECT_EQ(p.value("title").toString(), "Exit Playback");
        EXPECT_EQ(p.value("message").toString(), "Are you sure you want to exit the recording playback?");
        EXPECT_EQ(p.value("confirmText").toString(), "Exit");
        dialog->close(c.confirm);
        advance(1s);
        ASSERT_TRUE(router.location().has_value());
        EXPECT_EQ(router.location()->toString(), c.location);
        EXPECT_EQ(router.pages().size(), c.pages);
        {
            // Each case ends by destroying its screen in the context scope, so the next open()
            // starts from a new one on the router that all the cases share.
            async::Context::Scope scope(w.ctx());
            screen.reset();
        }
        settle();
    }
}

TEST_F(RecordingViewTest, ALeaveWithoutDialogsIsLoggedAndToasted) {
    {
        async::Context::Scope scope(w.ctx());
        // Built by hand instead of through open(), because the leave services must carry a null in
        // the place of the dialogs. The leave then has to report the failure in the log and to the
        // user.
        screen = std::make_unique<app::RecordingViewController>(
            viewServices(), params(), w.services(baseUrl(), factory()),
            app::RecordingLeaveServices{&w.log->logger, &w.locale, nullptr, &router});
        screen->mount();
    }
    screen->leave();
    settle();
    const auto lines = w.log->messagesAt(app::LogLevel::debug);
    // Just the start of the line is compared, as the rest carries the reason, which this test does
    // not fix.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Failed to open recording leave dialog: ");
    }));
    EXPECT_EQ(toastsOf(app::ToastType::error, "Failed to open the exit confirmation. Please try again."), 1u);
}

TEST_F(RecordingViewTest, TheScreenGoingClosesItsHolderAndEveryPlayer) {
    open();
    ASSERT_TRUE(settleUntil([&] { return shown().property("ready").toBool(); }));
    // The list holds shared pointers, so the entries outlive the screen and their controllers can
    // still be asked whether they are closed.
    std::vector<std::shared_ptr<const app::RecordingPlaybackEntry>> entries = screen->cubit().entries();
    ASSERT_FALSE(entries.empty());
    {
        async::Context::Scope scope(w.ctx());
        screen.reset();
    }
    // Closing may finish after the screen's destructor has returned, so this waits until the last
    // controller reports it.
    EXPECT_TRUE(settleUntil([&] {
        for (const auto& e : entries)
            if (!e->controller->isClosed()) return false;
        return true;
    }));
}

TEST_F(RecordingViewTest, TheArrowJumpsMoveThePositionAlsoWithNothingToPlay) {
    serveResources(Json::array());
    open();
    ASSERT_TRUE(settleUntil([&] { return shown().property("status").toString() != "loading"; }));
    ASSERT_EQ(shown().property("status").toString(), "empty");
    // Two jumps of 5000 ms from the start add up to 10,000 and one back gives 5,000. The second
    // jump must build on the first even though they are made without a settle between them.
    screen->jumpBy(5000);
    screen->jumpBy(5000);
    settle();
    EXPECT_EQ(screen->cubit().state().currentPosition, app::RecordingPosition(10'000));
    screen->jumpBy(-5000);
    settle();
    EXPECT_EQ(screen->cubit().state().currentPosition, app::RecordingPosition(5'000));
}

// The "/recording" page as the main window builds it, built again for
// another language once the review is under way.
TEST_F(RecordingViewTest, ALanguageChangeKeepsTheScreenItsHolderAndItsPosition) {
    PageWindow pw(w);
    app::RouteViews& views = pw.views;
    int screens = 0;
    // The counter tells a kept screen from one rebuilt to look the same: it must still be 1 after
    // the second build.
    views.recording = [&](const app::RecordingParams& p) {
        ++screens;
        return std::make_unique<app::RecordingViewController>(viewServices(), p, w.services(baseUrl(), factory()),
                                                              leaveServices());
    };
    const app::RoutePageContext context = pw.context();
    auto page = std::make_unique<app::RecordingPage>(
        router::Location::parse("/recording?token=" + testsupport::recordedTrainingReviewToken()), nullptr);
    {
        async::Context::Scope scope(w.ctx());
        page->build(context);
    }
    auto* review = qobject_cast<app::RecordingViewController*>(page->view());
    ASSERT_NE(review, nullptr);
    // Building the page creates the controller but this test mounts it itself, and waits for ready
    // before it jumps, so that there is a position worth losing.
    review->mount();
    ASSERT_TRUE(settleUntil([&] { return review->stateObject()->property("ready").toBool(); }));
    app::RecordingCubit* holder = &review->cubit();
    review->jumpBy(12'000);
    settle();
    ASSERT_EQ(holder->state().currentPosition, app::RecordingPosition(12'000));

    // The same page object is built a second time with the new language set. The view and its
    // holder are then compared by address, which a replacement with equal state would not pass.
    w.locale.setLocaleSync(app::AppLocale::zhHans);
    {
        async::Context::Scope scope(w.ctx());
        page->build(context);
    }
    settle();
    EXPECT_EQ(page->view(), review);
    EXPECT_EQ(&review->cubit(), holder);
    EXPECT_EQ(screens, 1);
    EXPECT_EQ(holder->state().currentPosition, app::RecordingPosition(12'000));
    {
        // The page goes in the context scope while the window it was built from is still there.
        async::Context::Scope scope(w.ctx());
        page.reset();
    }
    settle();
}

TEST_F(RecordingViewTest, AnUnusableLinkShowsTheErrorScreenWhoseCloseAsksToLeave) {
    PageWindow pw(w);
    app::RouteViews& views = pw.views;
    // Just the error view is given a builder here, since the broken token must lead the page to
    // that one.
    views.recordingError = [&] {
        return std::make_unique<app::RecordingErrorViewController>(viewServices(), leaveServices());
    };
    const app::RoutePageContext context = pw.context();
    // The router is sent to the same link as the page, because leaving acts on the router: with a
    // single page on its stack, a confirmed leave ends at "/".
    router.go(router::Location::parse("/recording?token=broken"));
    auto page = std::make_unique<app::RecordingPage>(router::Location::parse("/recording?token=broken"), nullptr);
    {
        async::Context::Scope scope(w.ctx());
        page->build(context);
    }
    auto* error = qobject_cast<app::RecordingErrorViewController*>(page->view());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(page->showsError());
    error->mount();
    error->leave();
    settle();
    app::DialogSession* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->properties().value("title").toString(), "Exit Playback");
    dialog->close(true);
    advance(1s);
    EXPECT_EQ(router.location()->toString(), "/");
    {
        async::Context::Scope scope(w.ctx());
        page.reset();
    }
    settle();
}

}  // namespace
}  // namespace recordingview
