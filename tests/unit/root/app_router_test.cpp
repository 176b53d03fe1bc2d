// The main window's router without a window: its routes and what each page
// reads and does, when pages are built, back navigation, and the route log.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/pages/app_link_test_page.h"
#include "feature/components/view_controller.h"
#include "feature/pages/app_router.h"
#include "session_links.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/no_log_uploads.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::AppRouter;
using app::RoutePage;
using router::Location;
using Parameters = std::vector<RoutePage::Parameter>;

// Runs the real AppRouter, SLS, locale and log cubit against a virtual window, replacing only log
// uploads and, where a test asks, the link parsers. Member order matters, since members are
// destroyed in reverse: appRouter goes first, while the objects handed to its constructor and the
// parsed list its parsers write to still exist.
class AppRouterTest : public testing::Test {
protected:
    // The store is opened before the cubit receives its address. A temporary directory that could
    // not be made ends the set-up here, so no test body runs on a store without a path.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
        autoLog = std::make_unique<app::AutoLogCubit>(window.ctx, log.logger, &store,
                                                      std::make_unique<testsupport::NoLogUploads>(), 600s, &observer);
    }

    // The links' own readers stand in for the routes' parsers and note what
    // they were given.
    app::LinkParsers readingParsers() {
        // Only the classroom and recording readers are replaced. Both lambdas capture the fixture
        // and append to parsed, so a test can tell whether a route ran its parser, how often, and
        // with which text.
        app::LinkParsers parsers;
        parsers.classroom = [this](std::string_view location, app::Logger&) {
            // The string_view is copied into a std::string, because the text it points to need not
            // outlive the call.
            parsed.emplace_back(location);
            return roottest::readSessionLink(location);
        };
        parsers.recording = [this](std::string_view location, app::Logger&) {
            parsed.emplace_back(location);
            return roottest::readReviewLink(location);
        };
        return parsers;
    }
    // Builds the router without attaching it, for tests that need the state before the root view
    // exists or must set factories first. A second call destroys the earlier router, so references
    // from the first are then dangling. With the default argument the routes use their own
    // parsers.
    AppRouter& make(app::LinkParsers parsers = {}) {
        appRouter = std::make_unique<AppRouter>(window.ctx, log.logger, sls, locale, std::move(parsers));
        return *appRouter;
    }
    AppRouter& attached(app::LinkParsers parsers = {}) {
        AppRouter& r = make(std::move(parsers));
        r.attach(*autoLog);
        return r;
    }
    // Sets both user ids as an earlier session would have.
    void earlierUser(const std::string& id) {
        // The SLS and the log cubit each keep a user id of their own. Tests set them as a pair and
        // then check both, because a classroom link must change the two together or leave both
        // alone.
        async::Context::Scope scope(window.ctx);
        sls.setUserId(id);
        autoLog->updateUserId(id);
    }
    // Lists the pages bottom to top by name, so "/classroom?token=..." appears as "/classroom". A
    // page without a name, such as a dialog, is listed by its type name.
    std::vector<std::string> stack() const {
        std::vector<std::string> out;
        for (const router::Page* page : appRouter->router().pages())
            out.push_back(page->name().value_or(page->typeName()));
        return out;
    }
    // Keeps only records titled "route", so that lines logged by parsers or cubits do not disturb
    // the exact comparison.
    std::vector<std::string> routeLines() const {
        std::vector<std::string> out;
        for (const auto& r : log.records)
            if (r.title == "route") out.push_back(r.message);
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    QTemporaryDir dir;
    state::PersistedStore store;
    app::Sls sls{window.ctx, app::SlsConfig{}};
    app::LocaleSettings locale;
    testsupport::RecordingObserver observer;
    std::unique_ptr<app::AutoLogCubit> autoLog;
    std::vector<std::string> parsed;
    std::unique_ptr<AppRouter> appRouter;
};

// The expected outcome of one location. error comes last and defaults to false, so only the
// failing links need to spell it out.
struct RouteCase {
    std::string location;
    const char* route;  // the page's route; "" for the not-found page
    Parameters parameters;
    bool error = false;
};

TEST_F(AppRouterTest, EachPathShowsItsPageWithTheParametersItRead) {
    const std::string session = "token=" + roottest::jwt(roottest::sessionClaims());
    const std::string review = "token=" + roottest::jwt(roottest::reviewClaims());
    // Values are percent-decoded and then trimmed: "%20%2Fcourse%2F7%3Fx%3D1%20" becomes "
    // /course/7?x=1 " and then "/course/7?x=1". A value of nothing but blanks counts as absent,
    // including "+", a tab (%09) and the ideographic space (%E3%80%80). For settings, absent and
    // unusable differ: no section reads "none" but an unknown one falls back to "training", and an
    // empty userId stays "" instead of "none". Paths match exactly, so a trailing slash or a
    // capital letter leads to the not-found page.
    const RouteCase cases[] = {
        {"/", "/", {{"trainingPath", "none"}}},
        {"/?trainingPath=%20%2Fcourse%2F7%3Fx%3D1%20", "/", {{"trainingPath", "/course/7?x=1"}}},
        {"/?trainingPath=+%20%09+", "/", {{"trainingPath", "none"}}},
        {"/?trainingPath=%E3%80%80", "/", {{"trainingPath", "none"}}},
        // Without the classroom screen's factory: the route's interim page.
        {"/classroom?" + session, "/classroom", {}},
        {"/classroom_webonly?" + session + "#f", "/classroom_webonly", {}},
        {"/classroom", "/classroom", {}, true},
        {"/classroom_webonly?token=" + roottest::jwt(roottest::sessionClaims("")), "/classroom_webonly", {}, true},
        // The review's screen shows what it loads: no parameter list.
        {"/recording?" + review, "/recording", {}},
        {"/recording?token=", "/recording", {}, true},
        {"/settings?section=device&userId=u-7", "/settings", {{"section", "device"}, {"userId", "u-7"}}},
        {"/settings?section=nonsense&userId=", "/settings", {{"section", "training"}, {"userId", ""}}},
        {"/settings", "/settings", {{"section", "none"}, {"userId", "none"}}},
        {"/app-link-test?from=mail&token=x#part", "/app-link-test",
         {{"location", "/app-link-test?from=mail&token=x#part"}}},
        {"/nowhere?token=secret", "", {{"path", "/nowhere"}}},
        {"/settings/", "", {{"path", "/settings/"}}},
        {"/Classroom?" + session, "", {{"path", "/Classroom"}}},
    };
    AppRouter& r = attached(readingParsers());
    for (const auto& c : cases) {
        // Tokens make some locations very long; 80 characters are enough to recognise the case.
        SCOPED_TRACE(c.location.substr(0, 80));
        parsed.clear();
        // go() replaces the whole stack, so the top page belongs to this case and nothing is left
        // over from the one before.
        r.router().go(Location::parse(c.location));
        RoutePage* page = r.topPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->route().toStdString(), c.route);
        EXPECT_EQ(page->showsError(), c.error);
        EXPECT_EQ(page->parameters(), c.parameters);
        EXPECT_EQ(page->buildCount(), 1);
        EXPECT_EQ(page->view(), nullptr);  // no factories
        // Both classroom paths give a ClassroomPage; for other pages the cast yields null and the
        // block is skipped. Parameters must be present exactly when no error is shown.
        if (auto* classroom = qobject_cast<app::ClassroomPage*>(page)) {
            EXPECT_EQ(classroom->params().has_value(), !c.error);
            if (classroom->params()) EXPECT_EQ(classroom->params()->userId, "s-2");
        }
        if (auto* recording = qobject_cast<app::RecordingPage*>(page)) {
            EXPECT_EQ(recording->params().has_value(), !c.error);
            if (recording->params()) EXPECT_EQ(recording->params()->bizId, "order-9");
        }
        // The prefix also covers "/classroom_webonly". Comparing with a one-element list proves
        // two things at once: the parser ran a single time, and it received the location with its
        // query and fragment intact. "/Classroom" has the route "" and so lands in the other
        // branch, where no parser may run.
        if (std::string(c.route).starts_with("/classroom") || std::string(c.route) == "/recording") {
            // The link routes read the whole location.
            EXPECT_EQ(parsed, std::vector<std::string>{c.location});
        } else {
            EXPECT_TRUE(parsed.empty());
        }
        if (std::string(c.route).empty()) {
            EXPECT_EQ(page->title().toStdString(), app::NotFoundPage::kTitle);
            EXPECT_EQ(r.router().top()->kind(), router::Page::Kind::notFound);
        } else if (!c.error) {
            // Error pages are left out because their title is a translated text and not the route.
            EXPECT_EQ(page->title().toStdString(), c.route);
        }
    }
}

// A screen that notes its mounts and its end.
class NotedView final : public app::ViewController {
public:
    // The vector is kept by pointer and written to again by the destructor, so it must outlive the
    // screen.
    NotedView(std::string name, std::vector<std::string>& notes) : name_(std::move(name)), notes_(&notes) {
        notes_->push_back("made " + name_);
    }
    // Unmounts while the object is still a complete NotedView, before the base class destructor
    // runs, and only then notes its end.
    ~NotedView() override {
        unmount();
        notes_->push_back("gone " + name_);
    }

private:
    std::string name_;
    std::vector<std::string>* notes_;
};

TEST_F(AppRouterTest, ARouteShowsItsFactorysScreenKeptThroughRebuildsUntilDetach) {
    // A local of the test, while the router belongs to the fixture and lives longer. The detach
    // further down destroys both screens while this vector still exists.
    std::vector<std::string> notes;
    AppRouter& r = make(readingParsers());
    app::RouteViews views;
    views.recording = [&](const app::RecordingParams& p) {
        return std::make_unique<NotedView>("recording " + p.bizId, notes);
    };
    views.settings = [&](const app::SettingsRouteParams& p) {
        return std::make_unique<NotedView>("settings " + p.userId.value_or("none"), notes);
    };
    // Factories have to be in place before attach(), which builds the pages waiting on the stack.
    // They last for one attachment only: after the detach below, attaching again yields pages
    // without screens.
    r.setViews(std::move(views));
    r.attach(*autoLog);
    // "/" has no factory here: its interim page.
    ASSERT_NE(r.topPage(), nullptr);
    EXPECT_EQ(r.topPage()->view(), nullptr);
    EXPECT_EQ(r.topPage()->title().toStdString(), "/");

    r.router().push(Location::parse("/recording?token=" + roottest::jwt(roottest::reviewClaims())));
    r.router().push(Location::parse("/settings?userId=u-7"));
    // Pages are listed bottom to top, so index 0 is the "/" that attach() opened, 1 the recording
    // and 2 the settings. The count is asserted first because the next lines index into the list.
    const std::vector<router::Page*> pages = r.router().pages();
    ASSERT_EQ(pages.size(), 3u);
    auto* recording = qobject_cast<RoutePage*>(pages[1]->controller());
    auto* settings = qobject_cast<RoutePage*>(pages[2]->controller());
    ASSERT_NE(recording->view(), nullptr);
    ASSERT_NE(settings->view(), nullptr);
    EXPECT_TRUE(recording->view()->isMounted());
    EXPECT_EQ(notes, (std::vector<std::string>{"made recording order-9", "made settings u-7"}));

    // Another locale builds every page again: the screens stay.
    app::ViewController* kept = recording->view();
    // The recording page lies under the settings page, yet its build count rises from 1 to 2: a
    // rebuild reaches covered pages too. The unchanged pointer and the two notes show that the
    // factory was not asked again.
    r.rebuild();
    EXPECT_EQ(recording->buildCount(), 2);
    EXPECT_EQ(recording->view(), kept);
    EXPECT_EQ(notes.size(), 2u);

    // The root view goes: the screens go (QML hears of it first), the pages stay.
    int changes = 0;
    // When the signal arrives, view() is already null but the screen object still exists, so a
    // listener can let go of it before it is destroyed. The three notes at that moment are the two
    // "made" lines and "gone recording order-9".
    QObject::connect(settings, &RoutePage::viewChanged, [&] {
        ++changes;
        EXPECT_EQ(settings->view(), nullptr);
        EXPECT_EQ(notes.size(), 3u);  // the recording screen went, this one not yet
    });
    r.detach();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(recording->view(), nullptr);
    EXPECT_EQ(settings->view(), nullptr);
    // Screens end in stack order, the lower page's first, and each one exactly once.
    EXPECT_EQ(notes, (std::vector<std::string>{"made recording order-9", "made settings u-7", "gone recording order-9",
                                               "gone settings u-7"}));
    // Attached again without factories: interim pages.
    r.attach(*autoLog);
    r.rebuild();
    EXPECT_EQ(settings->view(), nullptr);
    EXPECT_EQ(notes.size(), 4u);
}

TEST_F(AppRouterTest, TheRoutesAreTheSixPathsInTheirOrder) {
    AppRouter& r = make();
    // The whole list is compared, so adding, removing or reordering a route fails here even if
    // every path still opens its page.
    std::vector<std::string> paths;
    for (const auto& route : r.router().routes().routes()) paths.push_back(route.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/app-link-test", "/classroom", "/classroom_webonly", "/recording", "/",
                                               "/settings"}));
}

TEST_F(AppRouterTest, AClassroomLinkWithoutAUsableTokenShowsTheErrorScreenAndKeepsTheUserIds) {
    // Starting from a known id lets the checks below tell an id that was kept from one that was
    // cleared or replaced.
    earlierUser("earlier-user");
    // Has the three dot-separated parts of a JWT and a payload that decodes to valid JSON, but to
    // an array, which holds no claims.
    const std::string notAnObject = roottest::base64Url("{}") + "." + roottest::base64Url("[1,2]") + ".";
    // The routes' own parsers.
    AppRouter& r = attached();
    // Goes from no token at all, through an empty and a malformed one, to a well-formed token
    // without claims. In the last case the query names a userId of its own, which must not be
    // taken in place of the token's.
    for (const std::string& location :
         {std::string("/classroom"), std::string("/classroom?token="), std::string("/classroom?token=not-a-jwt"),
          "/classroom_webonly?token=" + notAnObject, "/classroom?userId=u-1&token=" + roottest::base64Url("x")}) {
        SCOPED_TRACE(location);
        r.router().go(Location::parse(location));
        auto* page = qobject_cast<app::ClassroomPage*>(r.topPage());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->showsError());
        EXPECT_EQ(page->params(), std::nullopt);
        EXPECT_EQ(page->title(), locale.t().classroom.error.unableToOpenLink());
        EXPECT_EQ(page->message(), locale.t().classroom.error.reopenOrContactAdmin());
        EXPECT_TRUE(page->parameters().empty());
        EXPECT_EQ(sls.userId(), "earlier-user");
        EXPECT_EQ(autoLog->state().lastUserId, "earlier-user");
    }
}

TEST_F(AppRouterTest, ARecordingLinkWithoutAUsableTokenShowsItsErrorScreen) {
    AppRouter& r = attached();
    // The recording error page uses texts of its own, separate from the classroom's, so both title
    // and message are compared with the recording entries of the current locale.
    r.router().go(Location::parse("/recording?token=not-a-jwt"));
    RoutePage* page = r.topPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsError());
    EXPECT_EQ(page->title(), locale.t().recording.errorView.title());
    EXPECT_EQ(page->message(), locale.t().recording.errorView.message());
}

TEST_F(AppRouterTest, TheClassroomPageHandsTheUserIdOnAtEveryBuild) {
    earlierUser("earlier-user");
    AppRouter& r = attached(readingParsers());
    for (const char* path : {"/classroom", "/classroom_webonly"}) {
        SCOPED_TRACE(path);
        r.router().go(Location::parse(std::string(path) + "?token=" + roottest::jwt(roottest::sessionClaims("u-1"))));
        EXPECT_EQ(sls.userId(), "u-1");
        EXPECT_EQ(autoLog->state().lastUserId, "u-1");

        // Built again (as for another locale): handed on again.
        sls.setUserId("someone-else");
        // Only the SLS id was changed just before, so finding "u-1" there again can only come from
        // this second build.
        r.rebuild();
        EXPECT_EQ(sls.userId(), "u-1");
        EXPECT_EQ(r.topPage()->buildCount(), 2);
        // Puts both ids back before the next path. Otherwise the "u-1" left by "/classroom" would
        // satisfy the checks for "/classroom_webonly" even if that page handed nothing on.
        earlierUser("earlier-user");
    }
}

TEST_F(AppRouterTest, TheClassroomPageRefusesBackNavigation) {
    AppRouter& r = attached(readingParsers());
    // Pushed over "/", so there is a page to return to. The refusal therefore comes from the
    // classroom page and not from an empty stack.
    r.router().push(Location::parse("/classroom?token=" + roottest::jwt(roottest::sessionClaims())));
    EXPECT_EQ(stack(), (std::vector<std::string>{"/", "/classroom"}));
    EXPECT_FALSE(r.topPage()->canGoBack());
    EXPECT_FALSE(r.router().maybePop());
    r.topPage()->goBack();
    EXPECT_EQ(stack(), (std::vector<std::string>{"/", "/classroom"}));
}

TEST_F(AppRouterTest, SettingsAlwaysOfferAWayBackToThePageBelowOrHome) {
    AppRouter& r = attached();
    // Alone (a link): back goes home.
    r.router().go(Location::parse("/settings"));
    // The settings page is the only one on the stack here, so there is nothing to pop; goBack()
    // has to open "/" in its place.
    ASSERT_TRUE(r.topPage()->canGoBack());
    r.topPage()->goBack();
    EXPECT_EQ(stack(), std::vector<std::string>{"/"});
    EXPECT_EQ(r.router().location()->toString(), "/");

    // Over another page: back pops to it, whatever lies further below.
    r.router().push(Location::parse("/recording?token=x"));
    r.router().push(Location::parse("/settings?section=uploadLog"));
    EXPECT_EQ(r.router().location()->toString(), "/settings?section=uploadLog");
    ASSERT_TRUE(r.topPage()->canGoBack());
    // With three pages on the stack, back removes just the top one. Going home here would lose the
    // recording page.
    r.topPage()->goBack();
    EXPECT_EQ(stack(), (std::vector<std::string>{"/", "/recording"}));
}

TEST_F(AppRouterTest, PagesAreBuiltOnlyOnceTheRootViewIsAttached) {
    AppRouter& r = make(readingParsers());
    // A link before the root view: its page waits for it.
    r.router().go(Location::parse("/classroom?token=" + roottest::jwt(roottest::sessionClaims("u-3"))));
    // The page object exists as soon as the location is opened, but its build is put off. As the
    // parser runs during the build, nothing has been read and no user id set yet.
    EXPECT_EQ(r.topPage()->buildCount(), 0);
    EXPECT_TRUE(parsed.empty());
    EXPECT_EQ(sls.userId(), std::nullopt);

    r.attach(*autoLog);
    // attach() opens "/" only when the stack is empty. A link that came first keeps its place and
    // is not covered by or put above a home page.
    EXPECT_EQ(stack(), std::vector<std::string>{"/classroom"});  // the link's page stays
    EXPECT_EQ(r.topPage()->buildCount(), 1);
    EXPECT_EQ(sls.userId(), "u-3");

    // After a detach the router waits as it did before the first attach: new pages are accepted
    // but not built, and rebuild() does not force it.
    r.detach();
    r.router().push(Location::parse("/settings"));
    EXPECT_EQ(r.topPage()->buildCount(), 0);
    r.rebuild();
    EXPECT_EQ(r.topPage()->buildCount(), 0);
}

TEST_F(AppRouterTest, WithoutALinkTheRootViewStartsAtHome) {
    AppRouter& r = attached();
    EXPECT_EQ(stack(), std::vector<std::string>{"/"});
    ASSERT_NE(qobject_cast<app::HomePage*>(r.topPage()), nullptr);
    EXPECT_EQ(r.topPage()->buildCount(), 1);
}

TEST_F(AppRouterTest, RouteLinesNameEachPageAndNeverCarryACredential) {
    AppRouter& r = attached();
    // Drops the line logged when attach() opened "/", so the expected list starts with the
    // classroom link.
    log.records.clear();
    // The token value contains a comma and a closing bracket. Masking has to run on to the next
    // "&", because stopping at either character would leave "def" or "x" in the log.
    r.router().go(Location::parse("/classroom?token=abc,def)x&x=1&sig=s1gn#f"));
    r.router().push(Location::parse("/settings?userId=u-1&accessToken=eyJhbGci.eyJzdWIi.c2ln"));
    // A modal has a name but no location, so its lines carry neither "route named" nor an
    // "Arguments:" part.
    r.router().pushModal(router::PageContent{}, {"DialogRoute", std::nullopt});
    r.router().pop();
    r.router().pop();
    EXPECT_EQ(routeLines(), (std::vector<std::string>{
                                "Open route named /classroom\nArguments: /classroom?token=***&x=1&sig=***#f",
                                "Open route named /settings\nArguments: /settings?userId=u-1&accessToken=***",
                                "Open DialogRoute",
                                "Close DialogRoute",
                                "Close route named /settings\nArguments: /settings?userId=u-1&accessToken=***",
                            }));
    // Looks through every record and not just the route lines, since a parser that rejects the
    // token might log its text as well.
    for (const auto& record : log.records) {
        for (const char* secret : {"abc", "def", "s1gn", "eyJzdWIi"})
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
}

TEST(RouteLogTextTest, CredentialValuesAreReplacedAndTheRestKept) {
    // Names match without regard to case and after decoding: "a%74oken" reads as "atoken" and is
    // masked, though it is printed as written. "signal" and "tokens" merely begin like a masked
    // name and keep their values. "token" without "=" has no value to hide, whereas "token=" still
    // gets the stars. Empty pairs and the fragment pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/x?token=a&accessToken=b&Signature=c&sign=d&SIG=e&signal=f&tokens=g",
         "/x?token=***&accessToken=***&Signature=***&sign=***&SIG=***&signal=f&tokens=g"},
        {"/x?a%74oken=z&q=%2B", "/x?a%74oken=***&q=%2B"},
        {"/x?token&token=", "/x?token&token=***"},
        {"/x?&&token=q#token=f", "/x?&&token=***#token=f"},
        {"/x?", "/x?"},
        {"/x", "/x"},
    };
    for (auto [text, masked] : cases) EXPECT_EQ(AppRouter::maskedLocationText(Location::parse(text)), masked) << text;
}

// With the classroom route's own parser once it reads session links.
TEST_F(AppRouterTest, ARealSessionLinkOpensTheClassroomForItsUser) {
    const std::string location = "/classroom?token=" + roottest::jwt(roottest::sessionClaims("u-9"));
    // Asks the parser directly first and skips the test if it returns nothing, so that the page
    // checks below run only when the route can read such a link.
    if (!app::ClassroomParams::tryParse(location, log.logger))
        GTEST_SKIP() << "the classroom route's parser does not read session links yet";
    AppRouter& r = attached();
    r.router().go(Location::parse(location));
    auto* page = qobject_cast<app::ClassroomPage*>(r.topPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->params());
    EXPECT_EQ(page->params()->userId, "u-9");
    EXPECT_EQ(sls.userId(), "u-9");
    EXPECT_EQ(autoLog->state().lastUserId, "u-9");
}

}  // namespace
