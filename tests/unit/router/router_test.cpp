// The router: its route table, the stack that go, push, pushModal and pop
// change, the current location, observers, and the page model QML draws.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "router/router.h"

namespace {

using router::BackNavigation;
using router::Location;
using router::Page;
using router::PageContent;
using router::Route;
using router::RouteState;
using router::RouteTable;
using router::Router;

// Drives routers built from small route tables and compares the stack, the current location, the
// builder calls, the observer events and the page model after each navigation. The builders write
// their requests into a shared record and return contents with a plain controller object. An event
// log registered as an observer keeps the pushes and pops in order, and a model tester watches the
// fixture's page model throughout. The component address only fills in the page contents, since no
// QML engine is created here.
const QUrl kComponent(QStringLiteral("qrc:/page.qml"));

// What the builders were asked for, as "<routePath or not-found> <location> below|alone".
struct Builds {
    std::vector<std::string> calls;
};

// The returned builder holds its own share of the record, so the record lives as long as a router
// keeps the builder. The back argument decides whether maybePop() may later take the page off.
router::PageBuilder recordingBuilder(std::shared_ptr<Builds> builds, BackNavigation back = BackNavigation::allowed) {
    return [builds, back](const RouteState& state) {
        // An empty route path marks a call for the not-found page. Pushing "/b?y=2#f" over another
        // page is recorded as "/b /b?y=2#f below".
        builds->calls.push_back((state.routePath.empty() ? std::string("not-found") : state.routePath) + " " +
                                state.location.toString() + (state.hasPageBelow ? " below" : " alone"));
        PageContent content;
        content.component = kComponent;
        content.controller = std::make_unique<QObject>();
        content.controller->setObjectName(QString::fromStdString(state.location.toString()));
        content.back = back;
        return content;
    };
}

// Prefers the page's name and falls back to its type name: a dialog of type "DialogRoute" named
// "confirm" gives "confirm", and without a name it gives "DialogRoute". Null becomes "none", as
// when nothing lies below.
std::string describe(const Page* page) {
    if (!page) return "none";
    return page->name().value_or(page->typeName());
}

// Turns notifications into text in the order they arrive, so a test can compare a whole sequence
// at once. The second page is the one covered by a push or uncovered by a pop.
class EventLog : public router::NavigatorObserver {
public:
    std::vector<std::string> events;
    void didPush(const Page& page, const Page* previous) override {
        events.push_back("push " + describe(&page) + " over " + describe(previous));
    }
    void didPop(const Page& page, const Page* previous) override {
        events.push_back("pop " + describe(&page) + " to " + describe(previous));
    }
};

// Lists the pages bottom first, so the last entry is the top of the stack.
std::vector<std::string> stackOf(const Router& r) {
    std::vector<std::string> out;
    for (const Page* page : r.pages()) out.push_back(describe(page));
    return out;
}

// Carries out pending deleteLater() calls at once. No event loop runs in these tests, so closed
// pages would otherwise stay alive until the end.
void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Gives each test a new router with two ordinary routes and "/locked", whose page refuses back
// navigation. The model tester is set to end the run as soon as the page model breaks the rules of
// Qt's item models.
class RouterTest : public testing::Test {
protected:
    RouterTest()
        : builds(std::make_shared<Builds>()),
          router(RouteTable({{"/a", recordingBuilder(builds)},
                             {"/b", recordingBuilder(builds)},
                             {"/locked", recordingBuilder(builds, BackNavigation::refused)}}),
                 recordingBuilder(builds)),
          log(std::make_shared<EventLog>()),
          tester(router.pageModel(), QAbstractItemModelTester::FailureReportingMode::Fatal) {
        router.addObserver(log);
    }

    // Reads the shown flag of each row, bottom page first. The cast is needed because pageModel()
    // cannot be called on a const router.
    std::vector<bool> shown() const {
        std::vector<bool> out;
        auto* model = const_cast<Router&>(router).pageModel();
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->data(model->index(row, 0), router::PageListModel::ShownRole).toBool());
        return out;
    }
    std::string currentLocation() const {
        const auto location = router.location();
        return location ? location->toString() : "none";
    }

    // The declaration order matters: the router's builders take the record, and the tester
    // attaches to the router's model and must be destroyed before it.
    std::shared_ptr<Builds> builds;
    Router router;
    std::shared_ptr<EventLog> log;
    QAbstractItemModelTester tester;
};

TEST(RouteTableTest, MatchesExactPathsOnly) {
    auto builds = std::make_shared<Builds>();
    const RouteTable table({{"/", recordingBuilder(builds)}, {"/classroom", recordingBuilder(builds)}});
    // Query and fragment play no part in the match, but case, a trailing slash and a mere prefix
    // do. A null path marks a text that must match no route.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/?trainingPath=x", "/"},
        {"/classroom?token=t#f", "/classroom"},
        {"/classroom/", nullptr},
        {"/Classroom", nullptr},
        {"/classroom_webonly", nullptr},
        {"/class", nullptr},
        {"//", nullptr},
    };
    for (auto [text, path] : cases) {
        SCOPED_TRACE(text);
        const Route* route = table.match(Location::parse(text));
        if (path) {
            ASSERT_NE(route, nullptr);
            EXPECT_EQ(route->path, path);
        } else {
            EXPECT_EQ(route, nullptr);
        }
    }
}

TEST(RouteTableTest, RefusesPathsThatAreNoPathsRepeatedPathsAndMissingBuilders) {
    auto builds = std::make_shared<Builds>();
    const auto table = [&](std::vector<Route> routes) { return RouteTable(std::move(routes)); };
    EXPECT_THROW(table({{"a", recordingBuilder(builds)}}), std::invalid_argument);
    // Matching compares the path alone, so a route path containing a query or fragment could never
    // be reached.
    EXPECT_THROW(table({{"/a?x=1", recordingBuilder(builds)}}), std::invalid_argument);
    EXPECT_THROW(table({{"/a#f", recordingBuilder(builds)}}), std::invalid_argument);
    EXPECT_THROW(table({{"/a", recordingBuilder(builds)}, {"/a", recordingBuilder(builds)}}), std::invalid_argument);
    EXPECT_THROW(table({{"/a", nullptr}}), std::invalid_argument);
    // The extra parentheses keep the macro from splitting the expression at the comma inside the
    // braces. A router without a not-found builder is refused even if its table is empty.
    EXPECT_THROW((Router{RouteTable({}), nullptr}), std::invalid_argument);
}

TEST_F(RouterTest, GoReplacesTheStackAndPushKeepsThePagesBelow) {
    // Before the first navigation there is no page, hence no location and an empty text.
    EXPECT_EQ(router.location(), std::nullopt);
    EXPECT_EQ(router.locationText(), "");
    EXPECT_FALSE(router.canPop());

    router.go(Location::parse("/a?x=1"));
    router.push(Location::parse("/b?y=2#f"));
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a", "/b"}));
    // A page pushed on top of others is the current location.
    EXPECT_EQ(currentLocation(), "/b?y=2#f");
    EXPECT_EQ(router.locationText(), "/b?y=2#f");
    EXPECT_TRUE(router.canPop());

    // go() builds a new page although a "/b" page is already on top, which explains the third
    // builder call below, this time with nothing underneath.
    router.go(Location::parse("/b"));
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/b"}));
    EXPECT_EQ(currentLocation(), "/b");
    EXPECT_FALSE(router.canPop());

    EXPECT_EQ(builds->calls, (std::vector<std::string>{"/a /a?x=1 alone", "/b /b?y=2#f below", "/b /b alone"}));
    // Pages removed by go() are not reported as pops; observers only see the new page pushed over
    // none.
    EXPECT_EQ(log->events, (std::vector<std::string>{"push /a over none", "push /b over /a", "push /b over none"}));
}

TEST_F(RouterTest, PopTakesTheTopPageOffButNeverTheLast) {
    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    // An unknown path is no error: the not-found page is pushed and takes the path, without the
    // query, as its name.
    router.push(Location::parse("/nowhere?q=1"));
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a", "/b", "/nowhere"}));
    EXPECT_EQ(router.top()->kind(), Page::Kind::notFound);
    EXPECT_EQ(router.top()->typeName(), "NotFoundPage");

    EXPECT_TRUE(router.pop());
    EXPECT_EQ(currentLocation(), "/b");
    EXPECT_TRUE(router.pop());
    EXPECT_EQ(currentLocation(), "/a");
    // The last page stays, and the refusal is a return value rather than an exception.
    EXPECT_FALSE(router.pop());
    EXPECT_FALSE(router.maybePop());
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a"}));
    // There are two pops for four attempts, so refused ones notify nobody.
    EXPECT_EQ(log->events, (std::vector<std::string>{"push /a over none", "push /b over /a", "push /nowhere over /b",
                                                      "pop /nowhere to /b", "pop /b to /a"}));
}

TEST_F(RouterTest, BackNavigationHonoursAPageThatRefusesIt) {
    router.go(Location::parse("/a"));
    router.push(Location::parse("/locked"));
    // maybePop() asks the top page first, while pop() further down removes the same page without
    // asking.
    EXPECT_FALSE(router.maybePop());
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a", "/locked"}));
    // The page's own code may still leave it.
    EXPECT_TRUE(router.pop());
    router.push(Location::parse("/b"));
    EXPECT_TRUE(router.maybePop());
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a"}));
}

TEST_F(RouterTest, AModalPageCoversTheStackWithoutChangingTheLocation) {
    PageContent dialog;
    dialog.component = kComponent;
    // A modal page needs a page beneath it, so on an empty stack it is refused and nothing is
    // added.
    EXPECT_THROW(router.pushModal(std::move(dialog)), std::logic_error);
    EXPECT_TRUE(router.pages().empty());

    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    EXPECT_EQ(shown(), (std::vector<bool>{false, true}));

    // The braces give the type name and an optional name. The pointer clears itself if the page is
    // deleted.
    QPointer<Page> modal = &router.pushModal(PageContent{kComponent, nullptr}, {"DialogRoute", std::nullopt});
    EXPECT_TRUE(modal->isModal());
    EXPECT_EQ(modal->location(), std::nullopt);
    EXPECT_EQ(currentLocation(), "/b");
    // A routed page hides everything below it, but a modal leaves the page directly under it
    // showing, so "/b" and the dialog are shown and "/a" is not.
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, true}));

    QSignalSpy closed(modal.data(), &Page::closed);
    // The value given to pop() comes out as the argument of the page's closed signal, which is how
    // a dialog hands back its answer.
    EXPECT_TRUE(router.pop(QVariant(QStringLiteral("confirmed"))));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.at(0).at(0).toString(), "confirmed");
    EXPECT_EQ(log->events.back(), "pop DialogRoute to /b");

    // A dialog over a page that is not shown is not shown either.
    router.push(Location::parse("/a"));
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
    router.pushModal(PageContent{kComponent, nullptr}, {"DialogRoute", "confirm"});
    // The stack is now "/a", "/b", "/a" and the dialog, and only the last two are shown.
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(log->events.back(), "push confirm over /a");
}

TEST_F(RouterTest, PagesThatLeaveTheStackAreClosedAndDeletedOnALaterTurn) {
    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    router.pushModal(PageContent{kComponent, nullptr});
    // These pointers become null when their objects are deleted, so the test can watch the
    // deletion without owning anything.
    QPointer<Page> first = router.pages()[0];
    QPointer<QObject> firstController = first->controller();
    QPointer<Page> dialog = router.pages()[2];
    ASSERT_TRUE(firstController);
    // The page has become the controller's parent, so deleting the page deletes the controller
    // too.
    EXPECT_EQ(firstController->parent(), first.data());
    QSignalSpy firstClosed(first.data(), &Page::closed);
    QSignalSpy dialogClosed(dialog.data(), &Page::closed);

    router.go(Location::parse("/b"));
    EXPECT_EQ(firstClosed.size(), 1);
    ASSERT_EQ(dialogClosed.size(), 1);
    // go() has no result to pass on, so the closed signal carries an invalid value, unlike a pop
    // with an argument.
    EXPECT_FALSE(dialogClosed.at(0).at(0).isValid());
    EXPECT_TRUE(first);  // still there for whoever is running on it
    deleteDeferred();
    EXPECT_FALSE(first);
    EXPECT_FALSE(firstController);
    EXPECT_FALSE(dialog);
}

TEST_F(RouterTest, NavigatingFromInsideANavigationIsRefused) {
    // From a builder: the outer navigation fails and nothing changes.
    auto builds2 = std::make_shared<Builds>();
    // The looping builder needs the router that is still being constructed. It captures this
    // pointer by reference, and the pointer is set before the first navigation.
    Router* self = nullptr;
    Router nested(RouteTable({{"/a", recordingBuilder(builds2)},
                              {"/loop",
                               [&self](const RouteState&) {
                                   self->push(Location::parse("/a"));
                                   return PageContent{kComponent, nullptr, BackNavigation::allowed};
                               }}}),
                  recordingBuilder(builds2));
    self = &nested;
    nested.go(Location::parse("/a"));
    // The inner push throws, and the exception travels through the builder and out of the outer
    // push before the stack has changed.
    EXPECT_THROW(nested.push(Location::parse("/loop")), std::logic_error);
    EXPECT_EQ(stackOf(nested), (std::vector<std::string>{"/a"}));
    // The text form turns the same failure into false.
    EXPECT_FALSE(nested.go(QStringLiteral("/loop")));
    EXPECT_EQ(stackOf(nested), (std::vector<std::string>{"/a"}));

    // From an observer: refused there, the navigation that called it goes on.
    struct Meddler : router::NavigatorObserver {
        Router* r = nullptr;
        std::vector<std::string> outcomes;
        // Tries both ways of navigating during a notification: go() refuses by throwing, pop() by
        // returning false.
        void didPush(const Page&, const Page*) override {
            try {
                r->go(Location::parse("/a"));
                outcomes.push_back("went");
            } catch (const std::logic_error&) {
                outcomes.push_back("refused");
            }
            // On the second push there is a page below and a pop would normally succeed, so the
            // refusal comes from the navigation still in progress.
            outcomes.push_back(r->pop() ? "popped" : "not popped");
        }
        void didPop(const Page&, const Page*) override {}
    };
    auto meddler = std::make_shared<Meddler>();
    meddler->r = &router;
    router.addObserver(meddler);
    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    EXPECT_EQ(stackOf(router), (std::vector<std::string>{"/a", "/b"}));
    // Two pushes with two attempts each give four outcomes.
    EXPECT_EQ(meddler->outcomes, (std::vector<std::string>{"refused", "not popped", "refused", "not popped"}));
}

TEST_F(RouterTest, AFailingBuilderOrObserverLeavesAConsistentStack) {
    auto throwing = std::make_shared<Builds>();
    Router failing(RouteTable({{"/a", recordingBuilder(throwing)},
                               {"/broken", [](const RouteState&) -> PageContent { throw std::runtime_error("no"); }}}),
                   recordingBuilder(throwing));
    failing.go(Location::parse("/a"));
    // The builder's own exception reaches the caller, and the old stack remains, even though go()
    // was about to replace it.
    EXPECT_THROW(failing.go(Location::parse("/broken")), std::runtime_error);
    EXPECT_THROW(failing.push(Location::parse("/broken")), std::runtime_error);
    EXPECT_EQ(stackOf(failing), (std::vector<std::string>{"/a"}));

    struct Failing : router::NavigatorObserver {
        void didPush(const Page&, const Page*) override { throw std::runtime_error("observer failed"); }
        // Throws an int to show that exceptions not derived from std::exception are contained as
        // well.
        void didPop(const Page&, const Page*) override { throw 7; }
    };
    router.addObserver(std::make_shared<Failing>());
    auto after = std::make_shared<EventLog>();
    // Registered after the failing observer, so its complete log proves that one observer's
    // exception does not keep the next from being told.
    router.addObserver(after);
    QSignalSpy changed(&router, &Router::changed);
    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    EXPECT_TRUE(router.pop());
    // One signal for each of go, push and pop, despite the exceptions.
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(after->events, (std::vector<std::string>{"push /a over none", "push /b over /a", "pop /b to /a"}));
}

TEST_F(RouterTest, TextNavigationForQmlNeverThrows) {
    QSignalSpy changed(&router, &Router::changed);
    // The text overloads report a text that is no location as false, where parsing it directly
    // would throw. Nothing is pushed and no change is signalled.
    EXPECT_FALSE(router.go(QStringLiteral("not a location")));
    EXPECT_FALSE(router.push(QStringLiteral("")));
    EXPECT_TRUE(router.pages().empty());
    EXPECT_EQ(changed.size(), 0);

    EXPECT_TRUE(router.go(QStringLiteral("/a")));
    EXPECT_TRUE(router.push(QStringLiteral("/b?z=1")));
    EXPECT_EQ(router.locationText(), "/b?z=1");
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(RouterTest, TheModelFollowsTheStack) {
    QAbstractItemModel& model = *router.pageModel();
    // QML delegates use these role names, so renaming one breaks the bindings that draw the pages.
    EXPECT_EQ(model.roleNames().value(router::PageListModel::PageRole), "page");
    EXPECT_EQ(model.roleNames().value(router::PageListModel::ShownRole), "shown");
    router.go(Location::parse("/a"));
    router.push(Location::parse("/b"));
    ASSERT_EQ(model.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // Rows follow the stack from the bottom, so row 0 is the first page and each row hands out
        // the very object the router holds.
        auto* page = model.data(model.index(row, 0), router::PageListModel::PageRole).value<QObject*>();
        EXPECT_EQ(page, router.pages()[row]);
    }
    router.pop();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(shown(), std::vector<bool>{true});
    // Replacing the only page leaves the row count at one, so the count alone would not reveal a
    // faulty update; the fixture's model tester checks the signals in between.
    router.go(Location::parse("/b"));
    EXPECT_EQ(model.rowCount(), 1);
}

}  // namespace
