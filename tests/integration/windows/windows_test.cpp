// Windows of the app with engines of their own, talking through the
// multi-window facility.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>

#include "embedder/window.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "core/i18n/translation_provider.h"
#include "feature/utils/app_link_service.h"
#include "main.h"
#include "state/persisted_store.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "window_services.h"

namespace {

using embedder::Value;
using embedder::WindowEngine;
using embedder::WindowRegistry;

using windowstest::trainingArgument;

// Each test makes its windows through registry, whose entry runs app::main with the fixture's
// current options. A test that needs a different setup must therefore change options or
// withMultiWindowChannel before it creates the window. Members are destroyed in reverse order, so
// the registry and its windows go before the options, the folder and the servers they use.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is read for each window as it is registered, not once here, so a test can still
        // clear it in its own body.
        registry.setPluginRegistrant([this](WindowEngine& w) {
            if (withMultiWindowChannel) registry.registerMultiWindowChannel(w);
        });
        ASSERT_TRUE(appSupport.isValid());
        options.appSupportDir = appSupport.path();
        options.services = services.settings();
        registry.setEntry([this](WindowEngine& w) {
            // Without app::main such a window has nothing that answers calls from other windows,
            // which the missing-peer test relies on.
            if (w.launchArgument() == "bare") return;  // a window that never enters the app
            app::main(w, options);
        });
    }
    // Runs the kind task to its end, so on return the window's launch argument has been judged.
    app::WindowKind kindOf(WindowEngine& w) { return testsupport::runTask(app::windowKindOf(w)); }
    // The pointer is dereferenced unchecked, so call this only for a window that went through
    // app::main, never for a "bare" one.
    app::AppRuntime& rt(WindowEngine& w) { return *app::AppRuntime::of(w); }

    bool withMultiWindowChannel = true;
    // Every window talks to servers of this test only, whatever holds the
    // build's local address.
    windowstest::PortTrap trap;
    windowstest::LoopbackServices services;
    QTemporaryDir appSupport;
    app::StartOptions options;
    WindowRegistry registry;
};

// The child is created through the main window's own multi-window client rather than the registry,
// so the request, the returned id and the later call all cross between two engines.
TEST_F(WindowsTest, ChildTrainingWindowEntersAppAndAnswersTheMainWindow) {
    WindowEngine& main = registry.createMainWindow();
    EXPECT_EQ(kindOf(main), app::WindowKind::main);
    // The start-up goes on past the flag wait to the root view.
    EXPECT_TRUE(testsupport::waitUntil([&] { return main.rootItem() != nullptr; }));
    EXPECT_EQ(main.view().title(), QString::fromUtf8("维莫拉"));

    auto& mw = rt(main).multiWindow();
    // The id is all that comes back, so the engine is looked up in the registry before the test
    // can inspect it.
    std::int64_t childId = testsupport::runTask(mw.createWindow(QString::fromStdString(trainingArgument()), true));
    WindowEngine* child = registry.find(childId);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(kindOf(*child), app::WindowKind::training);
    // The locale comes from the child's launch argument: trainingArgument() without a parameter
    // yields en, while another test passes "zh-Hans" and gets zhHans.
    EXPECT_EQ(rt(*child).localeSettings().currentLocale(), app::AppLocale::en);

    Value reply = testsupport::runTask(mw.invokeMethod(childId, "training_window.should_show"));
    EXPECT_EQ(reply, Value(true));

    auto ids = testsupport::runTask(mw.windowIds());
    // The comparison covers order as well as content: the main window first, then the child.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{main.id(), childId}));

    // The start-up went to this test's services only.
    EXPECT_TRUE(testsupport::waitUntil([&] { return services.count("/flags/") > 0; }));
    // Checked only after a flags request has arrived, so zero connections cannot simply mean that
    // the start-up had sent nothing yet.
    EXPECT_EQ(trap.connections(), 0);
}

TEST_F(WindowsTest, RootPagesShowTheirWindowsKindAndTheEndOfItsStartup) {
    WindowEngine& main = registry.createMainWindow();
    WindowEngine& child = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    // Both windows exist before either is examined, so a root page showing the kind of the other
    // window would be caught.
    for (const auto& entry : {std::pair{&main, "main"}, std::pair{&child, "training"}}) {
        WindowEngine* window = entry.first;
        const char* kind = entry.second;
        SCOPED_TRACE(kind);
        // An assertion rather than an expectation, because the following lines dereference
        // rootItem().
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->rootItem() != nullptr; }));
        EXPECT_TRUE(testsupport::waitUntil([&] { return window->rootItem()->property("startupFinished").toBool(); }));
        EXPECT_EQ(window->rootItem()->property("windowKind").toString(), kind);
    }
}

TEST_F(WindowsTest, EachWindowHasItsOwnRuntimeObjects) {
    WindowEngine& main = registry.createMainWindow();
    WindowEngine& child = registry.createWindow(QString::fromStdString(trainingArgument("zh-Hans")), true);
    EXPECT_EQ(kindOf(child), app::WindowKind::training);
    // These checks compare addresses, not values: two windows sharing one object would pass every
    // equality test yet leak state into each other.
    EXPECT_NE(&rt(main), &rt(child));
    EXPECT_NE(&rt(main).logger(), &rt(child).logger());
    EXPECT_NE(&rt(main).clock(), &rt(child).clock());
    EXPECT_NE(&rt(main).localeSettings(), &rt(child).localeSettings());
    EXPECT_NE(&main.qmlEngine(), &child.qmlEngine());
    EXPECT_EQ(rt(child).localeSettings().currentLocale(), app::AppLocale::zhHans);

    // QML texts of each window follow that window's own locale.
    rt(main).localeSettings().setLocaleSync(app::AppLocale::en);
    auto* mainTexts = app::TranslationProvider::of(main.qmlEngine());
    auto* childTexts = app::TranslationProvider::of(child.qmlEngine());
    // Stops here if either engine has no provider, since both pointers are dereferenced below.
    ASSERT_TRUE(mainTexts && childTexts);
    // Waits for the main window's texts to switch first; only then does the child's unchanged
    // zhHans show that the change stayed in one window.
    EXPECT_TRUE(testsupport::waitUntil([&] { return mainTexts->locale() == app::AppLocale::en; }));
    EXPECT_EQ(childTexts->locale(), app::AppLocale::zhHans);
}

// Covers two ways to have no one at the other end: a live window that never installed a handler,
// and a window already destroyed.
TEST_F(WindowsTest, CallsToGoneOrHandlerlessWindowsGetTheMissingPeerAnswer) {
    WindowEngine& main = registry.createMainWindow();
    auto& mw = rt(main).multiWindow();

    WindowEngine& bare = registry.createWindow("bare", true);
    EXPECT_THROW(testsupport::runTask(mw.invokeMethod(bare.id(), "training_window.should_show")),
                 embedder::PlatformException);

    WindowEngine& child = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    ASSERT_EQ(kindOf(child), app::WindowKind::training);
    // The id is copied out because the child reference must not be used once the window is
    // destroyed.
    std::int64_t childId = child.id();
    registry.destroyWindow(childId);
    // Waits until the registry no longer knows the id, so the call below meets a gone window and
    // not one still closing.
    testsupport::waitUntil([&] { return registry.find(childId) == nullptr; });
    // Caught by hand instead of with EXPECT_THROW, so that the error code can be compared as well
    // as the type.
    try {
        testsupport::runTask(mw.invokeMethod(childId, "training_window.should_show"));
        FAIL() << "a call to a gone window must fail";
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "missing_peer");
    }
}

// An unhandled channel inside one window fails with MissingPluginException, unlike a call to
// another window, which fails with PlatformException.
TEST_F(WindowsTest, ChannelWithoutHandlerGivesMissingHandlerFailure) {
    WindowEngine& main = registry.createMainWindow();
    embedder::MethodChannel channel(main.messenger(), "tavrin_nothing_here");
    EXPECT_THROW(testsupport::runTask(channel.invokeMethod("anything")), embedder::MissingPluginException);
}

TEST_F(WindowsTest, NoMultiWindowChannelMeansMainWindow) {
    // Must come before createWindow, as the registrant reads the flag for the new window. The
    // argument is a valid training one, so only the absent channel can turn the result into main.
    withMultiWindowChannel = false;
    WindowEngine& w = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    EXPECT_EQ(kindOf(w), app::WindowKind::main);
}

TEST_F(WindowsTest, SettingsArgumentMakesASettingsWindowWithItsSnapshotLocale) {
    registry.createMainWindow();
    // An absent locale falls back to zhHans, and so does "EN": the match is case-sensitive, and an
    // unknown value does not make the argument unusable, since the window still is a settings
    // window.
    const std::pair<const char*, app::AppLocale> cases[] = {
        {R"({"locale":"en"})", app::AppLocale::en},
        {R"({})", app::AppLocale::zhHans},
        {R"({"locale":"EN"})", app::AppLocale::zhHans},
    };
    for (auto [snapshot, expected] : cases) {
        // The snapshot is spliced in as the last member and the final brace closes the outer
        // object, so the first case ends in "initialSettingsState":{"locale":"en"}}.
        std::string arg = std::string(R"({"kind":"settings_window","parentWindowId":"0",)") +
                          R"("initialBounds":{"x":0,"y":0,"width":500,"height":400},"initialSettingsState":)" +
                          snapshot + "}";
        WindowEngine& w = registry.createWindow(QString::fromStdString(arg), true);
        EXPECT_EQ(kindOf(w), app::WindowKind::settings) << snapshot;
        EXPECT_EQ(rt(w).localeSettings().currentLocale(), expected) << snapshot;
    }
}

TEST_F(WindowsTest, EmptyOrForeignArgumentMakesAMainWindow) {
    // The three stand for no argument, valid JSON of an unknown kind, and text that is not JSON. A
    // known kind with bad fields is refused instead, as a later test shows.
    for (const char* arg : {"", "{\"kind\":\"other\"}", "garbage"}) {
        WindowEngine& w = registry.createWindow(arg, true);
        EXPECT_EQ(kindOf(w), app::WindowKind::main) << arg;
    }
}

// App-link delivery that counts how often a window asks for links.
class CountingAppLinks final : public app::AppLinkService {
public:
    QCoro::Task<std::optional<std::string>> getInitialLink() override {
        // Both ways of asking raise the same counter, so zero means that the window neither
        // fetched an initial link nor subscribed.
        ++asked;
        co_return std::nullopt;
    }
    async::Subscription listen(LinkListener onLink, ErrorListener onError) override {
        ++asked;
        return stream.listen(std::move(onLink), std::move(onError));
    }
    int asked = 0;
    app::AppLinkChannel stream;
};

// The text of every log file under dir.
QString logText(const QString& dir) {
    QString text;
    // Searches subfolders too, and the order of files is unspecified, so callers should only look
    // for text it contains.
    QDirIterator it(dir, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A child window made with an argument of its kind that it cannot read (the
// opener may write an empty business id) says so and closes itself; it never
// becomes a main window: no store, no app links, no menu.
TEST_F(WindowsTest, AChildWindowWithAnUnusableArgumentLogsAndClosesWithoutTheMainStartUp) {
    struct Case {
        const char* name;
        std::string argument;
        const char* line;
    };
    const std::string bounds = R"("initialBounds":{"x":40,"y":40,"width":640,"height":400})";
    // Each case names a known kind but breaks one required part: an empty bizId, bounds with a
    // width but no height, or no initialSettingsState at all.
    const Case cases[] = {
        {"training without a business id",
         R"({"kind":"training_window","parentWindowId":"0","bizId":"",)" + bounds + "}",
         "_runApp: the training_window launch argument is unusable, closing this window."},
        {"training without a height",
         R"({"kind":"training_window","parentWindowId":"0","bizId":"b","initialBounds":{"x":0,"y":0,"width":1}})",
         "_runApp: the training_window launch argument is unusable, closing this window."},
        {"settings without a snapshot", R"({"kind":"settings_window","parentWindowId":"0",)" + bounds + "}",
         "_runApp: the settings_window launch argument is unusable, closing this window."},
    };
    // The test keeps its own share of the service, so the counter can be read after the windows
    // are gone.
    auto links = std::make_shared<CountingAppLinks>();
    options.appLinks = links;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so a store folder or log line found there can only come
        // from this window.
        QTemporaryDir support;
        ASSERT_TRUE(support.isValid());
        options.appSupportDir = support.path();

        WindowEngine& w = registry.createWindow(QString::fromStdString(c.argument), true);
        // The window closes itself, so the id and a guarded pointer are taken now and w is not
        // touched after the wait.
        const std::int64_t id = w.id();
        QPointer<WindowEngine> engine(&w);
        // The kind is watched rather than awaited, which leaves the result readable in an object
        // of the test's own after the window has closed.
        auto kind = testsupport::watch(app::windowKindOf(w));
        ASSERT_TRUE(testsupport::waitUntil([&] { return registry.find(id) == nullptr; })) << "the window stays";
        ASSERT_TRUE(kind->done);
        EXPECT_EQ(kind->value, app::WindowKind::refusedChild);
        // Its engine and runtime go; the runtime writes its pending log lines.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The registry forgetting the id is not enough; the guarded pointer turns null only when
        // the engine object itself is deleted.
        EXPECT_TRUE(engine.isNull());
        // Whatever the window had started comes back on these turns (its
        // engine and runtime are gone, their threads joined or left without
        // a way back).
        ASSERT_TRUE(testsupport::drainEvents());

        EXPECT_FALSE(QDir(support.path()).exists(QStringLiteral("state"))) << "a store was opened";
        EXPECT_EQ(links->asked, 0) << "app links were set up";
        EXPECT_TRUE(logText(support.path()).contains(QString::fromUtf8(c.line))) << logText(support.path()).toStdString();
        // No window is left at all, so no main window was opened in place of the refused one.
        EXPECT_EQ(registry.windowIds(), std::vector<std::int64_t>{});
    }

    // The same window with a usable argument stays and is what it names.
    options.appSupportDir = appSupport.path();
    WindowEngine& usable = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    EXPECT_EQ(kindOf(usable), app::WindowKind::training);
    // Its start-up runs to its end (or closes it).
    const std::int64_t usableId = usable.id();
    // The wait also ends when the window disappears, and it looks the window up on each try so
    // that no stale reference is used. The expectation after draining tells the two endings apart.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        WindowEngine* w = registry.find(usableId);
        return !w || (w->rootItem() && w->rootItem()->property("startupFinished").toBool());
    }));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_NE(registry.find(usableId), nullptr);
    EXPECT_EQ(links->asked, 0);
}

// The main window's locale is the one the settings stored, else the base one;
// the system's language is never read.
TEST_F(WindowsTest, TheMainWindowStartsInItsStoredLocaleNeverTheSystemOne) {
    // A copy of the default locale, put back at the end so that later tests in this process do not
    // inherit the English one.
    const QLocale systemBefore;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("LANG", "en_US.UTF-8");
    // One complete run of a main window on the shared folder: start, read the locale, destroy. It
    // is called twice, before and after a locale is stored.
    auto startedLocale = [&] {
        // A window with an empty argument starts as the main window does.
        WindowEngine& main = registry.createWindow("", true);
        EXPECT_EQ(kindOf(main), app::WindowKind::main);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return main.rootItem() && main.rootItem()->property("startupFinished").toBool();
        }));
        EXPECT_NE(rt(main).persistedStore(), nullptr) << "the main window opens the store";
        EXPECT_EQ(main.control().title(), QString::fromUtf8("维莫拉"));
        const app::AppLocale locale = rt(main).localeSettings().currentLocale();
        // Set by the engine's destroyed signal, because the store must be closed before the test
        // opens the same folder itself.
        bool gone = false;
        QObject::connect(&main, &QObject::destroyed, [&] { gone = true; });
        registry.destroyWindow(main.id());
        EXPECT_TRUE(testsupport::waitUntil([&] { return gone; })) << "the window and its store are closed";
        return locale;
    };
    // The folder holds no settings yet and the system says English, so zhHans can only be the base
    // locale.
    EXPECT_EQ(startedLocale(), app::AppLocale::zhHans);

    {
        // The block ends this store's life before the next window opens the same folder.
        state::PersistedStore store;
        testsupport::runTask(store.open(QDir(appSupport.path()).filePath(QStringLiteral("state"))));
        store.write("settings", R"({"locale":"en"})");
        // Writing alone may leave the value pending; the flush is awaited so that the next start
        // can read it.
        testsupport::runTask(store.flush());
    }
    EXPECT_EQ(startedLocale(), app::AppLocale::en);
    QLocale::setDefault(systemBefore);
}

TEST_F(WindowsTest, ErrorEscapingASpawnedTaskIsLoggedAsUncaughtAndTheWindowKeepsRunning) {
    WindowEngine& main = registry.createMainWindow();
    ASSERT_EQ(kindOf(main), app::WindowKind::main);
    std::vector<app::LogRecord> records;
    rt(main).logger().addSink([&](const app::LogRecord& r) { records.push_back(r); });
    // The lambda captures nothing, so the task can safely outlive the temporary closure that
    // created it.
    async::spawn(rt(main).async(), []() -> QCoro::Task<void> {
        throw std::runtime_error("handler exploded");
        // Never reached, but it makes the body a coroutine. Without it the exception would leave
        // at the call itself instead of from inside the spawned task.
        co_return;
    }());
    // Other start-up lines may interleave; look for the error's own records.
    auto find = [&](auto pred, std::size_t from) {
        // Returns the index of the first match at or after from, or records.size() when there is
        // none, which is why the waits compare against the size.
        for (std::size_t i = from; i < records.size(); ++i)
            if (pred(records[i])) return i;
        return records.size();
    };
    auto isUncaught = [](const app::LogRecord& r) { return r.message == "Uncaught app exception"; };
    ASSERT_TRUE(testsupport::waitUntil([&] { return find(isUncaught, 0) < records.size(); }));
    const std::size_t at = find(isUncaught, 0);
    EXPECT_EQ(records[at].title, "exception");
    EXPECT_EQ(records[at].error, "handler exploded");
    // The remote log client is made ready, its ids logged and the error tracked.
    auto isIds = [](const app::LogRecord& r) { return r.message.rfind("SLS sessionId: ", 0) == 0; };
    // The search starts at at + 1, so an ids line logged before the error does not count.
    ASSERT_TRUE(testsupport::waitUntil([&] { return find(isIds, at + 1) < records.size(); }));
    EXPECT_NE(registry.find(main.id()), nullptr);
}

}  // namespace
