// Velmora's shell with the app running in its windows: which channels each
// window's engine answers, the application menu reaching the main window's
// router, the one updater, quitting after the last window, and the clean-up
// at termination.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "embedder/window.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "feature/pages/app_router.h"
#include "feature/plugins/tavrin_app_menu.h"
#include "feature/plugins/tavrin_webview2.h"
#include "feature/plugins/tavrin_window_manager.h"
#include "main.h"
#include "plugins/tavrin_app_menu_plugin.h"
#include "plugins/tavrin_glimmer_plugin.h"
#include "shell/app_delegate.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "window_services.h"
#include "testsupport/paths.h"

namespace {

using embedder::MethodChannel;
using embedder::Value;
using embedder::WindowEngine;

using windowstest::trainingArgument;

// What the fake updater was told, and how often. It is kept apart from the updater because the
// updater is made behind a factory and belongs to whoever called it; the test reads the counts
// through its own shared pointer.
struct UpdaterRecord {
    bool automatic = false;
    int userChecks = 0;
    int backgroundChecks = 0;
    // When set, asking for automatic checks leaves the flag off: true && !true stores false in
    // automatic. A caller that reads the flag back sees that its request had no effect.
    bool refusesAutomatic = false;
};

class RecordingUpdater final : public host::Updater {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterRecord> record) : record_(std::move(record)) {}
    void setAutomaticallyChecksForUpdates(bool on) override { record_->automatic = on && !record_->refusesAutomatic; }
    bool automaticallyChecksForUpdates() const override { return record_->automatic; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { ++record_->userChecks; }
    void checkForUpdatesInBackground() override { ++record_->backgroundChecks; }

private:
    std::shared_ptr<UpdaterRecord> record_;
};

// Every media type reads as authorized and no system prompt can appear, so the permission channel
// answers "granted" for the camera and the microphone alike.
class GrantingCapture final : public host::CaptureAuthorization {
public:
    host::CaptureAuthorizationStatus status(host::CaptureMediaType) override {
        return host::CaptureAuthorizationStatus::authorized;
    }
    QCoro::Task<bool> requestAccess(host::CaptureMediaType) override { co_return true; }
};
class AllowingPreflight final : public host::ScreenCapturePreflight {
public:
    bool preflight() override { return true; }
};
class RefusingOpener final : public host::SystemSettingsOpener {
public:
    // Reports failure and opens nothing, so no run of the tests brings up the system's settings.
    bool open(const QUrl&) override { return false; }
};
// A machine without audio outputs.
class SilentAudio final : public host::AudioDeviceSystem {
public:
    // With no devices listed and no volume to read, a request for any device id, such as "1"
    // below, has to end as an error reply.
    std::vector<host::AudioDevice> devices() override { return {}; }
    bool hasVolume(std::uint32_t, std::uint32_t) override { return false; }
    std::optional<float> volume(std::uint32_t, std::uint32_t) override { return std::nullopt; }
    bool setVolume(std::uint32_t, std::uint32_t, float) override { return false; }
    std::uint32_t outputChannelCount(std::uint32_t) override { return 0; }
};

// Builds the host's services from fakes. The closures hold the record and the log by shared
// pointer, so both stay valid for as long as the services or anything copied from them can call
// back.
host::HostServices fakeServices(std::shared_ptr<UpdaterRecord> updates, std::shared_ptr<std::vector<std::string>> log) {
    host::HostServices s;
    s.permissions.capture = std::make_unique<GrantingCapture>();
    s.permissions.screen = std::make_unique<AllowingPreflight>();
    s.permissions.settings = std::make_unique<RefusingOpener>();
    s.speakerVolume = std::make_unique<host::SpeakerVolumeService>([] { return std::make_unique<SilentAudio>(); });
    // Every updater made here writes to the same record. A second one would show up as extra
    // counts instead of starting again from zero.
    s.makeUpdater = [updates] { return std::make_unique<RecordingUpdater>(updates); };
    s.systemLog = [log](const std::string& line) { log->push_back(line); };
    return s;
}

// Runs the real application delegate against the test's own QGuiApplication and window registry,
// with fake host services and a local back end for the app. Members are destroyed in reverse
// order, so the registry goes before the delegate, and both go before the options and services
// they were set up with. Keep that order when adding members.
class HostShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appSupport.isValid());
        options.appSupportDir = appSupport.path();
        options.services = backEnd.settings();
        // The callback takes the place of stopping the loopback and only counts, which lets a test
        // tell one clean-up from two.
        delegate = std::make_unique<host::AppDelegate>(services, [this] { ++loopbackStops; });
        // Must come before the first window is created: the delegate attaches the menu, the
        // updater and the host channels to windows through this registry.
        delegate->install(*qGuiApp, registry);
        // Called for each new window. enterApp is read at that moment and not here, so a test may
        // switch it off at its start, before it creates a window. A window launched with "bare"
        // stays out of the app whatever the flag says.
        registry.setEntry([this](WindowEngine& w) {
            if (!enterApp || w.launchArgument() == "bare") return;  // never enters the app
            app::main(w, options);
        });
    }
    // Windows are destroyed while the delegate, the options and the back end still exist. Draining
    // afterwards lets work they left queued finish before the fixture's members go.
    void TearDown() override {
        for (std::int64_t id : registry.windowIds()) registry.destroyWindow(id);
        EXPECT_TRUE(testsupport::drainEvents());
    }

    // The main window once its root view runs.
    WindowEngine& startMainWindow() {
        // The runtime may not exist at the first polls, so it is tested before its app is asked
        // for. The wait is bounded at 20 seconds; running out records a failure but still returns
        // the window, and the test goes on.
        WindowEngine& main = registry.createMainWindow();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            app::AppRuntime* rt = app::AppRuntime::of(main);
            return rt && rt->tavrinApp() != nullptr;
        }, 20000));
        return main;
    }
    // Only for a window that has entered the app, since the runtime is dereferenced directly. Call
    // it after startMainWindow, not in tests that set enterApp to false.
    router::Router& routerOf(WindowEngine& w) { return app::AppRuntime::of(w)->router().router(); }
    // The pages from the bottom of the stack to the top. A page without a location is listed as
    // "<modal>", so an unexpected dialog makes a comparison fail instead of going unseen.
    std::vector<std::string> locations(WindowEngine& w) {
        std::vector<std::string> out;
        for (router::Page* page : routerOf(w).pages())
            out.push_back(page->location() ? page->location()->toString() : "<modal>");
        return out;
    }
    // Sends one call through the window's own messenger and runs the event loop until it is
    // answered. An error reply comes out as PlatformException; a channel without a handler, or a
    // method the host does not know, as MissingPluginException.
    static Value call(WindowEngine& w, const char* channel, const char* method, Value args = nullptr) {
        return testsupport::runTask(MethodChannel(w.messenger(), channel).invokeMethod(method, std::move(args)));
    }
    // The menu's settings item, chosen with the mouse as a user does.
    void chooseSettingsFromMenu(WindowEngine& main, const QString& screenshotOfOpenMenu = {}) {
        // A failed ASSERT in here leaves only this helper, not the test that called it. The
        // caller's own checks on the pages must therefore catch a menu that did not open.
        QQuickItem* bar = main.menuBar();
        ASSERT_NE(bar, nullptr);
        QQuickWindow& view = main.view();
        // The point is in window coordinates and has to fall on the menu's title at the left of
        // the bar. A change to the bar's layout can move the title away from it.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 14));
        QQuickItem* item = nullptr;
        // The item is looked up afresh at each poll because it may not exist until the menu opens.
        // Its width is checked too: an item not yet laid out would give a click point at its
        // corner.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            item = testsupport::findItem(view.contentItem(), QStringLiteral("settingsMenuItem"));
            return item && item->isVisible() && item->width() > 0;
        }));
        // The menu is open once its opening transition has ended.
        QObject* menu = bar->findChild<QObject*>(QStringLiteral("appMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return menu->property("opened").toBool(); }));
        if (!screenshotOfOpenMenu.isEmpty())
            EXPECT_TRUE(testsupport::grabWindowPng(view, testsupport::screenshotDir() + "/host_shell/" +
                                                             screenshotOfOpenMenu));
        // Worked out only now, after the menu has opened, because the item can still move during
        // the transition. An item 200 wide and 30 high gives the local point (100, 15), which is
        // then mapped to the window.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    std::shared_ptr<UpdaterRecord> updates = std::make_shared<UpdaterRecord>();
    std::shared_ptr<std::vector<std::string>> systemLog = std::make_shared<std::vector<std::string>>();
    // Initialised from updates and systemLog, so it has to be declared after both.
    host::HostServices services = fakeServices(updates, systemLog);
    int loopbackStops = 0;
    bool enterApp = true;
    windowstest::LoopbackServices backEnd;
    QTemporaryDir appSupport;
    app::StartOptions options;
    std::unique_ptr<host::AppDelegate> delegate;
    embedder::WindowRegistry registry;
};

TEST_F(HostShellTest, TheMenuAndUpdaterChannelsExistOnlyInTheMainWindowTheOthersInEveryWindow) {
    WindowEngine& main = startMainWindow();
    WindowEngine& training = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    // The window's kind is found asynchronously. Waiting for it confirms that the launch argument
    // was understood before the channels of the two windows are compared.
    ASSERT_TRUE(testsupport::runTask(app::windowKindOf(training)) == app::WindowKind::training);

    for (WindowEngine* w : {&main, &training}) {
        SCOPED_TRACE(w->id());
        for (const char* channel : {"tavrin_window_manager", "tavrin_permission", "tavrin_device_manager"})
            EXPECT_TRUE(w->messenger().hasHandler(channel)) << channel;
        EXPECT_EQ(call(*w, "tavrin_window_manager", "showInactive"), Value());
        // The app's wrappers against the host: showInactive is answered; the
        // host has no web-view channel, so ending owned processes fails.
        EXPECT_NO_THROW(testsupport::runTask(app::TavrinWindowManager(w->messenger()).showInactive()));
        EXPECT_FALSE(w->messenger().hasHandler("tavrin_webview2"));
        EXPECT_THROW(testsupport::runTask(app::TavrinWebview2(w->messenger()).terminateOwnedProcesses()),
                     embedder::MissingPluginException);
        EXPECT_EQ(call(*w, "tavrin_permission", "status", "camera"), Value("granted"));
        try {
            call(*w, "tavrin_device_manager", "getSpeakerVolume", Value{{"deviceId", "1"}});
            // Reached only when the call returned a value. No exception is thrown then, so the
            // failure has to be recorded here.
            ADD_FAILURE() << "a machine without outputs has no device 1";
        } catch (const embedder::PlatformException& e) {
            EXPECT_EQ(e.code(), "get_speaker_volume_failed");
        }
    }
    // The main window: the updater answers; the menu channel is the app's.
    EXPECT_EQ(call(main, "tavrin_glimmer", "canCheckForUpdates"), Value(true));
    // Only the handler's presence is asked for; an openSettings call would push a page in the main
    // window.
    EXPECT_TRUE(main.messenger().hasHandler("tavrin_app_menu"));
    // The training window has neither.
    for (const char* channel : {"tavrin_app_menu", "tavrin_glimmer"}) {
        EXPECT_FALSE(training.messenger().hasHandler(channel)) << channel;
        // Both channels get the same method name. It does not matter that only one of them would
        // know it, because without a handler every call ends this way.
        EXPECT_THROW(call(training, channel, "openSettings"), embedder::MissingPluginException) << channel;
    }
    // A window that never entered the app still gets its host channels.
    WindowEngine& bare = registry.createWindow("bare", true);
    EXPECT_EQ(call(bare, "tavrin_permission", "status", "microphone"), Value("granted"));
    EXPECT_FALSE(bare.messenger().hasHandler("tavrin_glimmer"));
}

TEST_F(HostShellTest, ShowInactiveShowsTheCallingWindowWithoutMovingTheFocusAndRefusesATornDownOne) {
    enterApp = false;
    WindowEngine& main = registry.createMainWindow();
    WindowEngine& other = registry.createWindow("bare", true);
    main.view().requestActivate();
    // The focus must be where the test put it before anything else is shown
    // (under load the activation can take its time).
    ASSERT_TRUE(testsupport::waitUntil([&] { return QGuiApplication::focusWindow() == &main.view(); }, 20000));
    QWindow* focusBefore = QGuiApplication::focusWindow();

    EXPECT_EQ(call(other, "tavrin_window_manager", "showInactive"), Value());
    EXPECT_TRUE(other.view().isVisible());
    // A focus change that showing the window caused comes with its exposure.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&other.view()));
    QCoreApplication::processEvents();
    // The offscreen platform activates every window it shows, whatever it is
    // asked; an X server does as it is asked.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        EXPECT_EQ(QGuiApplication::focusWindow(), focusBefore);
        EXPECT_EQ(focusBefore, &main.view());
    }

    // Names are compared exactly.
    for (const char* method : {"showinactive", "ShowInactive", "show", ""})
        EXPECT_THROW(call(other, "tavrin_window_manager", method), embedder::MissingPluginException) << method;

    // A call that arrives after the window was torn down (before it is
    // deleted) does not bring it back.
    auto pending = MethodChannel(other.messenger(), "tavrin_window_manager").invokeMethod("showInactive");
    // Becomes null by itself when the window is deleted, so the last check looks at the view only
    // while there still is one.
    QPointer<WindowEngine> gone(&other);
    registry.destroyWindow(other.id());
    std::optional<std::string> code;
    // The lambda is a temporary that is gone after this statement, while its coroutine may still
    // be suspended. It therefore captures nothing: the task and the reference to code are
    // parameters, which the coroutine keeps in its own frame.
    auto watcher = [](QCoro::Task<Value> t, std::optional<std::string>& out) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            out = "success";
        } catch (const embedder::PlatformException& e) {
            out = e.code();
        } catch (const std::exception& e) {
            out = e.what();
        }
    }(std::move(pending), code);
    // Plain turns of the loop: the window's deferred deletion waits.
    for (int i = 0; i < 200 && !code; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The loop above gives up after 200 turns of up to about 5 ms, roughly a second. Without an
    // answer code is still empty, and this comparison fails just as it would for "success".
    EXPECT_EQ(code, "no_window");
    if (gone) EXPECT_FALSE(gone->view().isVisible());
}

TEST_F(HostShellTest, TheMenusSettingsItemOpensTheSettingsPageOnceInTheMainWindow) {
    WindowEngine& main = startMainWindow();
    ASSERT_EQ(locations(main), std::vector<std::string>{"/"});
    EXPECT_GT(main.rootItem()->y(), 0) << "the app's content lies below the menu bar";
    // The content fills exactly what the menu bar leaves: with a bar 30 high in a window 800 high,
    // it starts at 30 and is 770 high.
    EXPECT_EQ(main.rootItem()->height() + main.rootItem()->y(), main.view().height());

    chooseSettingsFromMenu(main, "app_menu_open.png");
    ASSERT_TRUE(testsupport::waitUntil([&] { return locations(main).size() == 2; }));
    EXPECT_EQ(locations(main), (std::vector<std::string>{"/", "/settings"}));
    ASSERT_TRUE(testsupport::drainEvents());
    ASSERT_TRUE(testsupport::frameShown(main.view()));
    EXPECT_TRUE(testsupport::grabWindowPng(main.view(), testsupport::screenshotDir() +
                                                            "/host_shell/settings_from_menu.png"));

    // Again, by the menu and by its shortcut: the page is already shown.
    chooseSettingsFromMenu(main);
    QTest::keyClick(&main.view(), Qt::Key_Comma, Qt::ControlModifier);
    // No change is expected, so there is nothing to wait for. Running all pending work first gives
    // a wrong second push the chance to show itself.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(locations(main), (std::vector<std::string>{"/", "/settings"}));
    EXPECT_TRUE(systemLog->empty());
}

TEST_F(HostShellTest, OpenSettingsPushesOnlyWhereTheSettingsPageIsNotShown) {
    WindowEngine& main = startMainWindow();
    struct Case {
        const char* at;
        bool pushes;
    };
    // Only exactly "/settings" is left as it is: the same page with a query
    // or a fragment is another location.
    for (const Case& c : {Case{"/", true}, Case{"/settings", false}, Case{"/settings?section=uploadLog", true},
                          Case{"/settings?", true}, Case{"/settings#top", true}, Case{"/recording?token=x", true},
                          Case{"/settingsx", true}}) {
        SCOPED_TRACE(c.at);
        routerOf(main).go(router::Location::parse(c.at));
        // Counted after go, so that only what openSettings adds is measured. From
        // "/recording?token=x" the count grows by one and the location becomes "/settings"; from
        // "/settings" both stay as they are.
        const std::size_t before = routerOf(main).pages().size();
        EXPECT_EQ(call(main, "tavrin_app_menu", "openSettings"), Value());
        EXPECT_EQ(routerOf(main).pages().size(), before + (c.pushes ? 1 : 0));
        EXPECT_EQ(routerOf(main).location()->toString(), c.pushes ? "/settings" : c.at);
    }
    // Anything else is answered and does nothing.
    routerOf(main).go(router::Location::parse("/"));
    // Unlike the host's channels, where a misspelt method ends in MissingPluginException, the
    // app's handler answers an unknown name with a null value.
    EXPECT_EQ(call(main, "tavrin_app_menu", "OpenSettings"), Value());
    EXPECT_EQ(locations(main), std::vector<std::string>{"/"});
}

TEST_F(HostShellTest, TheMenuLogsOnlyAnErrorReplyOfTheApp) {
    // Before the main window's set-up the menu reaches nothing.
    delegate->showPreferences();
    delegate->checkForUpdates();
    EXPECT_EQ(updates->userChecks, 0);

    enterApp = false;  // the test answers in place of the app
    WindowEngine& host = registry.createMainWindow();
    ASSERT_NE(delegate->appMenu(), nullptr);
    struct Case {
        const char* name;
        std::function<QCoro::Task<Value>(embedder::MethodCall)> handler;  // none: no handler installed
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no handler yet", nullptr, {}},
        {"a value", [](embedder::MethodCall) -> QCoro::Task<Value> { co_return Value(true); }, {}},
        {"not implemented", [](embedder::MethodCall) -> QCoro::Task<Value> { throw embedder::NotImplemented{}; }, {}},
        {"error with a message",
         [](embedder::MethodCall) -> QCoro::Task<Value> { throw embedder::PlatformException("nav", "refused"); },
         {"Tavrin: failed to open /settings from menu: refused"}},
        {"error without a message",
         [](embedder::MethodCall) -> QCoro::Task<Value> { throw embedder::PlatformException("nav"); },
         {"Tavrin: failed to open /settings from menu: unknown error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemLog->clear();
        // The handler refers to this counter, which ends with the iteration. The next iteration
        // replaces the handler before the menu is used again, and after the last one the window is
        // destroyed first.
        int calls = 0;
        MethodChannel channel(host.messenger(), "tavrin_app_menu");
        if (c.handler) {
            channel.setMethodCallHandler([&calls, handler = c.handler](embedder::MethodCall call) {
                ++calls;
                EXPECT_EQ(call.method, "openSettings");
                EXPECT_TRUE(call.arguments.is_null());
                return handler(std::move(call));
            });
        } else {
            channel.setMethodCallHandler(nullptr);
        }
        delegate->showPreferences();
        // Without a handler there is no call to count and the wait ends at once. Otherwise it ends
        // when the handler has run, and the drain after it lets the reply travel back to the menu,
        // where an error is logged.
        testsupport::waitUntil([&] { return !c.handler || calls == 1; });
        ASSERT_TRUE(testsupport::drainEvents());
        // The whole log is compared, so a line too many fails as well as a missing one.
        EXPECT_EQ(*systemLog, c.expected);
    }
    // The main window gone: the menu does nothing.
    registry.destroyWindow(host.id());
    ASSERT_TRUE(testsupport::drainEvents());
    systemLog->clear();
    delegate->showPreferences();
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_TRUE(systemLog->empty());
}

TEST_F(HostShellTest, TheOneUpdaterStartsWithTheMainWindowAndAnswersTheMenuAndItsChannel) {
    enterApp = false;
    WindowEngine& main = registry.createMainWindow();
    ASSERT_NE(delegate->glimmer(), nullptr);
    // Creating the window was enough: it switched automatic checks on and started one background
    // check, with no check on the user's behalf.
    EXPECT_TRUE(updates->automatic);
    EXPECT_EQ(updates->backgroundChecks, 1);
    EXPECT_EQ(updates->userChecks, 0);

    delegate->checkForUpdates();
    EXPECT_EQ(updates->userChecks, 1);
    EXPECT_EQ(call(main, "tavrin_glimmer", "checkForUpdates", Value{{"ignored", 1}}), Value());
    // One check from the menu and one from the channel, both counted by the same updater. The
    // arguments sent with the second call make no difference.
    EXPECT_EQ(updates->userChecks, 2);
    EXPECT_EQ(call(main, "tavrin_glimmer", "checkForUpdatesInBackground"), Value());
    EXPECT_EQ(updates->backgroundChecks, 2);
    EXPECT_EQ(call(main, "tavrin_glimmer", "canCheckForUpdates"), Value(true));
    for (const char* method : {"checkforupdates", "CheckForUpdates", "update"})
        EXPECT_THROW(call(main, "tavrin_glimmer", method), embedder::MissingPluginException) << method;

    // A later window does not make another updater; the menu still reaches
    // the main window's.
    host::TavrinGlimmerPlugin* first = delegate->glimmer();
    registry.createWindow("bare", false);
    EXPECT_EQ(delegate->glimmer(), first);
    delegate->checkForUpdates();
    EXPECT_EQ(updates->userChecks, 3);
}

TEST(HostGlimmer, AnUpdaterWhoseAutomaticFlagStaysOffStartsNoCheck) {
    auto record = std::make_shared<UpdaterRecord>();
    record->refusesAutomatic = true;
    // Nothing is called on the plugin after this, so the count below is what its construction did.
    // It asked for automatic checks, found the flag still off and started none.
    host::TavrinGlimmerPlugin plugin([record] { return std::make_unique<RecordingUpdater>(record); });
    EXPECT_EQ(record->backgroundChecks, 0);
}

TEST_F(HostShellTest, ClosingTheTrainingWindowKeepsTheApplicationClosingTheLastQuitsIt) {
    enterApp = false;
    WindowEngine& main = registry.createMainWindow();
    WindowEngine& training = registry.createWindow("bare", false);
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // Kept as a number so that the window can be looked up in the registry again after the first
    // run of the loop.
    const std::int64_t mainId = main.id();

    // The event loop as the application runs it, ended with 7 after a while
    // unless something quits it first (0).
    auto runLoopThen = [](const std::function<void()>& step) {
        // Queued before exec, so the step runs inside the loop, where closing a window can end it.
        QTimer::singleShot(0, step);
        // Local to the call, so it stops on return and cannot end a later run of the loop with 7.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(500);
        return QCoreApplication::exec();
    };
    // The main window is still open, so nothing quits the loop and the guard ends it after 500 ms.
    EXPECT_EQ(runLoopThen([&] { training.view().close(); }), 7);
    EXPECT_EQ(registry.windowIds(), std::vector<std::int64_t>{mainId});
    EXPECT_EQ(loopbackStops, 1) << "the clean-up runs as the application's loop ends";

    // The last window closes, which quits the loop with 0 long before the guard fires.
    EXPECT_EQ(runLoopThen([&] { registry.find(mainId)->view().close(); }), 0);
    EXPECT_TRUE(registry.windowIds().empty());
    EXPECT_EQ(loopbackStops, 1) << "and only once";
}

TEST_F(HostShellTest, TheLoopbackIsStoppedOnceAtTerminationWithNoSessionRunning) {
    EXPECT_EQ(loopbackStops, 0);
    // Called directly, without an event loop. The first call takes the count from 0 to 1 and the
    // second must leave it there, since termination can be announced more than once.
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    EXPECT_EQ(loopbackStops, 1);
}

}  // namespace
