// The main window's root view in a running window: its holders, the routed
// pages as QML draws them, a locale change, and a look at it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "embedder/window.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "main.h"
#include "runtime/window_apps.h"
#include "state/persisted_store.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/root_view_window.h"
#include "testsupport/window_start_options.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"

namespace {

using router::Location;


// Runs the root view in a window and compares its QML items with the router, the holders and the
// locale. The fixture opens the window and the store but leaves the root view to run(), so a test
// can navigate or close the store beforehand. The router changes its stack at once while the QML
// items follow later, so tests wait for the items and then find them by object name with the
// recursive helpers here. Item pointers have to be looked up again after a navigation or a
// rebuild.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    // Null is accepted, so a lookup inside a page that has not loaded finds nothing instead of
    // crashing.
    if (!item) return;
    if (item->objectName() == name) out.push_back(item);
    // Not into a web view's own items.
    if (item->inherits("QQuickWebEngineView")) return;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
}

// Lists an item before its descendants and siblings in child order. routedPages() relies on this
// for its bottom-first result.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> out;
    collect(root, name, out);
    return out;
}

// Gives the first match in that order, or null when there is none.
QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    auto items = itemsNamed(root, name);
    return items.empty() ? nullptr : items.front();
}

// The marker tells an absent item from one whose text is empty when a comparison fails.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

class TavrinAppTest : public testing::Test {
protected:
    // The window's services without its start-up: each test runs the root
    // view as the start-up does, at the point it chooses.
    void SetUp() override {
        // A failure here keeps the test body from running, so no test uses the two pointers below
        // while they are null.
        ASSERT_TRUE(main.open());
        window = main.window;
        runtime = main.runtime;
    }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    // As the start-up runs it, inside the window.
    app::TavrinAppController& run() {
        // The runtime's async context is current for this call only; the scope ends as run()
        // returns.
        async::Context::Scope scope(runtime->async());
        return app::runTavrinApp(*runtime, store);
    }
    router::Router& router() { return runtime->router().router(); }
    QQuickItem* root() const { return window->rootItem(); }
    // The routed pages QML draws, bottom first, once the stack's leavers are gone.
    std::vector<QQuickItem*> routedPages() {
        // The router's stack is already up to date here, so its size is the target that the QML
        // items have to reach. After a timeout the caller gets whatever items exist at that point.
        const int expected = static_cast<int>(router().pages().size());
        testsupport::waitUntil([&] { return static_cast<int>(itemsNamed(root(), "routedPage").size()) == expected; });
        return itemsNamed(root(), "routedPage");
    }
    // A routed page is drawn by a loader whose "item" property holds the page itself. The result
    // is null while nothing is loaded.
    static QQuickItem* pageItem(QQuickItem* loader) { return qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()); }
    QQuickItem* topPageItem() {
        auto pages = routedPages();
        return pages.empty() ? nullptr : pageItem(pages.back());
    }

    // The store and dir references below are bound to members of this object, so it has to be
    // declared before them.
    testsupport::RootViewWindow main;
    state::PersistedStore& store = main.store;
    QTemporaryDir& dir = main.dir;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
};

TEST_F(TavrinAppTest, TheRootViewShowsTheHomePageOnItsBackdropWithTheHoldersProvided) {
    app::TavrinAppController& app = run();
    EXPECT_EQ(runtime->tavrinApp(), &app);
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->objectName(), "tavrinApp");
    EXPECT_EQ(root()->property("title").toString(), QString::fromUtf8("维莫拉"));
    EXPECT_EQ(window->view().title(), QString::fromUtf8("维莫拉"));
    EXPECT_FALSE(app.fontFamily().isEmpty());

    QQuickItem* backdrop = itemNamed(root(), "backdrop");
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->size(), window->view().size());

    // The application starts at home: the home screen, not an interim page.
    EXPECT_EQ(router().locationText(), "/");
    const auto pages = routedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(itemNamed(pageItem(pages[0]), "homeView"), nullptr);
    EXPECT_EQ(itemNamed(pageItem(pages[0]), "title"), nullptr);

    // The upload holder is started, the settings holder is there, and the
    // home screen's holder, which the home screen reads.
    EXPECT_TRUE(app.autoLog().state().isRunning);
    EXPECT_FALSE(app.settings().isClosed());
    EXPECT_TRUE(app.hasHomeUi());
    // The bootstrap waits for the first frame, so a frame has to be shown before its run can be
    // expected.
    ASSERT_TRUE(testsupport::frameShown(window->view()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return app.bootstrap().hasRun(); }));
}

TEST_F(TavrinAppTest, ALinkThatCameBeforeTheRootViewKeepsItsPage) {
    // Navigating before run() puts a page on the stack, and run() must then leave it there instead
    // of starting at "/".
    router().go(Location::parse("/settings?section=device&userId=u-7"));
    app::TavrinAppController& app = run();
    EXPECT_EQ(router().locationText(), "/settings?section=device&userId=u-7");
    QQuickItem* page = topPageItem();
    ASSERT_NE(page, nullptr);
    // The settings screen of the link's section, for the link's user.
    QQuickItem* layout = nullptr;
    // The layout can appear later than the page item. The lambda stores what it finds, so the
    // pointer is ready once the wait succeeds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (layout = itemNamed(page, "settingsViewForDesktop")) != nullptr; }));
    QObject* scope = layout->property("scope").value<QObject*>();
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->property("accountUserId").toString(), "u-7");
    // The link's section also has to reach the settings holder, not just the items on screen.
    EXPECT_EQ(app.settings().state().selectedSection, app::SettingsSection::device);
}

TEST_F(TavrinAppTest, TheAppLinkTestRouteShowsItsPageWithTheWholeLocation) {
    run();
    router().go(Location::parse("/app-link-test?a=1#f"));
    QQuickItem* page = topPageItem();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "appLinkTestPage");
    // Query and fragment must both arrive, not only the path that chose the route.
    EXPECT_EQ(textOf(itemNamed(page, "appLinkTestLocation")), "/app-link-test?a=1#f");
}

TEST_F(TavrinAppTest, APushedPageCoversThePageBelowAndItsBackButtonReturns) {
    run();
    router().push(Location::parse("/settings?section=uploadLog"));
    auto pages = routedPages();
    ASSERT_EQ(pages.size(), 2u);
    // The covered page keeps its item and is only hidden, which is why two items are expected.
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_TRUE(pages[1]->isVisible());
    QQuickItem* layout = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (layout = itemNamed(pageItem(pages[1]), "settingsViewForDesktop")) != nullptr; }));
    EXPECT_TRUE(layout->property("showBackButton").toBool());

    // The layout's back button asks the screen to go back.
    QMetaObject::invokeMethod(layout, "backRequested");
    EXPECT_EQ(router().locationText(), "/");
    // The list is fetched again because the popped page's item goes away and the earlier pointers
    // no longer match the stack.
    pages = routedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_NE(itemNamed(pageItem(pages[0]), "homeView"), nullptr);
}

TEST_F(TavrinAppTest, TheHoldersSurviveALocaleChangeAndThePagesAreBuiltAgain) {
    app::TavrinAppController& app = run();
    // Addresses are kept to show later that the holders are the same objects, not new ones with
    // equal state.
    app::AutoLogCubit* autoLog = &app.autoLog();
    app::SettingsCubit* settings = &app.settings();
    app::HomeUiCubit* homeUi = &app.homeUi();
    // This token cannot be read, so the page shows its error title, a text that depends on the
    // locale.
    router().go(Location::parse("/classroom?token=unusable"));
    app::RoutePage* page = runtime->router().topPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->showsError());
    // This reference is used only before the locale changes; the English text is fetched anew
    // afterwards.
    const auto& zh = runtime->localeSettings().t().classroom.error;
    EXPECT_EQ(textOf(itemNamed(topPageItem(), "classroomErrorTitle")), zh.unableToOpenLink());
    EXPECT_EQ(root()->property("locale").value<QLocale>().language(), QLocale::Chinese);

    runtime->localeSettings().setLocaleSync(app::AppLocale::en);
    // The first build counts as one and the locale change adds the second. The page object stays
    // the same while its content is built again, so the pointer remains usable.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->buildCount() == 2; }));
    const QString english = runtime->localeSettings().t().classroom.error.unableToOpenLink();
    EXPECT_EQ(english, "Unable to open the link");
    EXPECT_EQ(textOf(itemNamed(topPageItem(), "classroomErrorTitle")), english);
    EXPECT_EQ(root()->property("locale").value<QLocale>().language(), QLocale::English);

    EXPECT_EQ(&app.autoLog(), autoLog);
    EXPECT_EQ(&app.settings(), settings);
    EXPECT_EQ(&app.homeUi(), homeUi);
    EXPECT_TRUE(autoLog->state().isRunning);
    EXPECT_FALSE(autoLog->isClosed());
    EXPECT_FALSE(settings->isClosed());
    EXPECT_FALSE(homeUi->isClosed());
    EXPECT_EQ(runtime->tavrinApp(), &app);
}

TEST_F(TavrinAppTest, TheRootViewRunsOnceAndNeedsAnOpenStore) {
    store.close();
    EXPECT_THROW(run(), state::StorageNotFound);
    // The failed attempt must leave no controller behind, or the run after reopening the store
    // would be refused as a second one.
    EXPECT_EQ(runtime->tavrinApp(), nullptr);

    testsupport::runTask(store.open(dir.filePath(QStringLiteral("state"))));
    run();
    EXPECT_THROW(run(), std::logic_error);
}

TEST_F(TavrinAppTest, Screenshot) {
    run();
    router().push(Location::parse("/settings?section=device&userId=u-7"));
    ASSERT_TRUE(testsupport::frameShown(window->view()));
    const QString path = testsupport::screenshotDir() + QStringLiteral("/root_view/settings_page.png");
    ASSERT_TRUE(testsupport::grabWindowPng(window->view(), path));
    // The file is read back from disk, so the pixel checks below look at what was really drawn.
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The settings screen fills the window on the link's section, and no
    // corner shows the bare backdrop behind it.
    QQuickItem* section = testsupport::findItem(window->rootItem(), QStringLiteral("settingsSection"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->property("section").toString(), QStringLiteral("device"));
    // Samples lie one pixel inside two opposite corners: in an 800 by 600 image they would be (1,
    // 1) and (798, 598).
    EXPECT_NE(image.pixelColor(1, 1), QColor("#101216"));
    EXPECT_NE(image.pixelColor(image.width() - 2, image.height() - 2), QColor("#101216"));
}

}  // namespace
