/*
 * Exercises a window registry end to end, from creating windows to calling between them, closing
 * and destroying them, and then a window control and the display list on their own. The registry
 * tests build a fresh registry and main window, send most requests through a messenger as a client
 * would, and use runTask to turn the event loop until the reply arrives. Hooks on the registry
 * write to a shared log and a list of destroyed ids, which the tests compare with the expected
 * order. Destroying a window takes two stages: it leaves the registry at once, but the object
 * lives until deferred deletes are delivered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

#include <functional>

#include "embedder/window.h"
#include "testsupport/test_main.h"

using embedder::MethodCall;
using embedder::MultiWindowClient;
using embedder::Value;
using embedder::WindowEngine;
using embedder::WindowRegistry;
using testsupport::runTask;

namespace {

// A registry like the host's: every window gets the multi-window channel
// unless its launch argument is "no-channel"; the entry records each window.
class RegistryTest : public ::testing::Test {
protected:
    // The hooks are installed before createMainWindow() because the main window passes through
    // them too: its registrant and entry lines open the log.
    void SetUp() override {
        registry = std::make_unique<WindowRegistry>();
        registry->setPluginRegistrant([this](WindowEngine& w) {
            log.push_back("registrant:" + std::to_string(w.id()));
            if (w.launchArgument() != "no-channel") registry->registerMultiWindowChannel(w);
        });
        registry->setCreatedWindowCallback(
            [this](WindowEngine& w) { log.push_back("created:" + std::to_string(w.id())); });
        // The throw comes before the push, so a window whose entry fails leaves no entry line in
        // the log.
        registry->setEntry([this](WindowEngine& w) {
            if (w.launchArgument() == "failing-entry") throw std::runtime_error("entry failed");
            log.push_back("entry:" + std::to_string(w.id()) + ":" + w.launchArgument().toStdString());
        });
        QObject::connect(registry.get(), &WindowRegistry::windowDestroyed,
                         [this](std::int64_t id) { destroyedIds.push_back(id); });
        main = &registry->createMainWindow();
    }

    // The hooks and the signal handler write to log and destroyedIds, which are declared after the
    // registry and so would be destroyed before it. Resetting here ends the registry while both
    // still exist. The explicit DeferredDelete pass then deletes windows that were only scheduled
    // for deletion, so they do not leak into the next test.
    void TearDown() override {
        registry.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Creates a hidden window. The main window holds id 0, so the first child of a test gets id 1.
    WindowEngine& child(const QString& arg = "child") { return registry->createWindow(arg, true); }

    // Installs a handler for calls from other windows that echoes what it got.
    static void answerCalls(WindowEngine& w) {
        // The client is a temporary, but the handler stays on the window's messenger. The id is
        // captured by value, so the handler does not need the window object to answer.
        MultiWindowClient(w.messenger()).setMethodHandler([id = w.id()](MethodCall call) -> QCoro::Task<Value> {
            if (call.method == "fail") throw embedder::PlatformException("busy", "try later", call.arguments);
            if (call.method == "unknown") throw embedder::NotImplemented{};
            co_return Value::object({{"window", id}, {"method", call.method}, {"arguments", call.arguments}});
        });
    }

    // One registry may exist per process, so it must be gone before the next SetUp constructs
    // another.
    std::unique_ptr<WindowRegistry> registry;
    // Not owned: the registry owns the window, and this pointer dangles once the registry is
    // reset.
    WindowEngine* main = nullptr;
    std::vector<std::string> log;
    std::vector<std::int64_t> destroyedIds;
};

TEST_F(RegistryTest, ChildCreatedThroughTheChannelRunsTheEntryWithItsArgument) {
    MultiWindowClient client(main->messenger());
    const std::int64_t id = runTask(client.createWindow("lesson=42", true));

    EXPECT_EQ(id, 1);
    // The expected order is registrant, created callback, entry, so the channel is in place before
    // the entry runs. The main window gets no created line, and its empty argument leaves
    // "entry:0:" with nothing after the colon.
    EXPECT_EQ(log, (std::vector<std::string>{"registrant:0", "entry:0:", "registrant:1", "created:1",
                                             "entry:1:lesson=42"}));
    EXPECT_EQ(runTask(client.windowIds()), (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(main->control().isVisible());
    EXPECT_FALSE(registry->find(1)->control().isVisible());

    // The second argument is the hidden flag: false shows the window without a separate show()
    // call.
    EXPECT_EQ(runTask(client.createWindow("shown", false)), 2);
    EXPECT_TRUE(registry->find(2)->control().isVisible());
}

TEST_F(RegistryTest, CurrentWindowAnswersIdAndLaunchArgument) {
    WindowEngine& c = child("course=7");
    // The same question asked on two messengers gives two answers, so the reply depends on the
    // window whose messenger carries it, not on a global current window.
    const auto childCurrent = runTask(MultiWindowClient(c.messenger()).currentWindow());
    EXPECT_EQ(childCurrent.windowId, 1);
    EXPECT_EQ(childCurrent.arguments, "course=7");
    const auto mainCurrent = runTask(MultiWindowClient(main->messenger()).currentWindow());
    EXPECT_EQ(mainCurrent.windowId, 0);
    EXPECT_EQ(mainCurrent.arguments, "");
}

TEST_F(RegistryTest, CallReachesTheOtherWindowsHandler) {
    WindowEngine& c = child();
    answerCalls(c);
    MultiWindowClient client(main->messenger());

    // The arguments hold a map with a nested binary value, and the reply wraps them once more.
    // Comparing dumps checks the whole structure after both directions of the trip.
    const Value args = Value::object({{"z", 1.0}, {"a", Value::binary({9})}});
    const Value reply = runTask(client.invokeMethod(c.id(), "ping", args));
    EXPECT_EQ(reply.dump(), Value::object({{"window", 1}, {"method", "ping"}, {"arguments", args}}).dump());

    // The handler puts the call's arguments into the error details, so "why" must come back as
    // details along with the code and message.
    try {
        runTask(client.invokeMethod(c.id(), "fail", "why"));
        FAIL() << "expected the target's error";
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "busy");
        EXPECT_EQ(e.message(), "try later");
        EXPECT_EQ(e.details(), Value("why"));
    }
}

TEST_F(RegistryTest, CallToAWindowThatCannotAnswerThrowsMissingPeer) {
    // Targets are functions rather than ids so that each window is created inside the loop, just
    // before its own calls. Id 42 is never handed out here, as ids count up from 0.
    const std::vector<std::pair<const char*, std::function<std::int64_t()>>> targets = {
        {"never existed", [] { return std::int64_t{42}; }},
        {"destroyed",
         [this] {
             WindowEngine& c = child();
             answerCalls(c);
             // The window leaves the registry here but is deleted later, when deferred deletes are
             // delivered, so c.id() can still be read on the next line.
             registry->destroyWindow(c.id());
             return c.id();
         }},
        {"no inbound handler", [this] { return child().id(); }},
        {"handler does not implement the method",
         [this] {
             WindowEngine& c = child();
             MultiWindowClient(c.messenger()).setMethodHandler([](MethodCall) -> QCoro::Task<Value> {
                 // The co_return after the throw is never reached, but it makes the lambda a
                 // coroutine. The exception is therefore stored in the task and surfaces when the
                 // task is awaited.
                 throw embedder::NotImplemented{};
                 co_return Value();
             });
             return c.id();
         }},
    };
    MultiWindowClient client(main->messenger());
    for (const auto& [name, makeTarget] : targets) {
        SCOPED_TRACE(name);
        const std::int64_t target = makeTarget();
        // Both routes use the same target, made once per case, so the channel must report the same
        // error as a direct call on the registry.
        for (const bool throughChannel : {true, false}) {
            SCOPED_TRACE(throughChannel ? "through the channel" : "through the registry");
            // The call is started outside the try block. An exception that escaped from the call
            // itself instead of from its task would fail the test.
            auto call = throughChannel ? client.invokeMethod(target, "ping")
                                       : registry->invokeOnWindow(target, "ping", nullptr);
            try {
                runTask(std::move(call));
                ADD_FAILURE() << "expected MissingPeerException";
            } catch (const embedder::MissingPeerException& e) {
                EXPECT_EQ(e.code(), "missing_peer");
                // The message must name the window id, such as "42". The value_or covers an
                // exception without a message, which then fails the search.
                EXPECT_NE(e.message().value_or("").find(std::to_string(target)), std::string::npos);
            }
        }
    }
}

TEST_F(RegistryTest, WindowDestroyedWhileTheCallIsQueuedIsAMissingPeer) {
    WindowEngine& c = child();
    bool answered = false;
    MultiWindowClient(c.messenger()).setMethodHandler([&](MethodCall) -> QCoro::Task<Value> {
        answered = true;
        co_return 1;
    });
    // The call is started and the window destroyed before runTask turns the event loop. The lookup
    // must therefore hold at delivery time too: the handler has to stay silent and the caller gets
    // the missing peer error.
    auto call = registry->invokeOnWindow(c.id(), "ping", nullptr);
    registry->destroyWindow(c.id());
    EXPECT_THROW(runTask(std::move(call)), embedder::MissingPeerException);
    EXPECT_FALSE(answered);
}

TEST_F(RegistryTest, WindowWithoutTheMultiWindowChannelGetsMissingPlugin) {
    // The window exists with id 1, but the registrant skipped its channel. The error therefore
    // concerns the caller's own missing channel, unlike the missing peer errors for a target
    // window.
    MultiWindowClient client(child("no-channel").messenger());
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"currentWindow", [&] { runTask(client.currentWindow()); }},
        {"createWindow", [&] { runTask(client.createWindow("x", true)); }},
        {"getAllWindowIds", [&] { runTask(client.windowIds()); }},
        {"invokeMethod", [&] { runTask(client.invokeMethod(0, "ping")); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), embedder::MissingPluginException);
    }
    // The createWindow call must not have made a window 2 before failing.
    EXPECT_EQ(registry->windowIds(), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(RegistryTest, FailingEntryDropsTheWindowAndAnswersAnError) {
    try {
        runTask(MultiWindowClient(main->messenger()).createWindow("failing-entry", true));
        FAIL() << "expected an error reply";
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "error");
        EXPECT_EQ(e.message(), "entry failed");
    }
    // The window is dropped before the reply. No windowDestroyed signal is expected, as
    // destroyedIds stays empty for a window that never finished its creation.
    EXPECT_EQ(registry->windowIds(), std::vector<std::int64_t>{0});
    EXPECT_TRUE(destroyedIds.empty());
}

TEST_F(RegistryTest, BadChannelArgumentsGetAnErrorReply) {
    // In order: a number where the argument text belongs, a value that is not a map, a window id
    // given as text, and a missing method name. The typed client cannot build these calls, so they
    // go through a plain MethodChannel.
    MethodCall calls[] = {
        {"createWindow", Value::object({{"arguments", 5}, {"hidden", true}})},
        {"createWindow", "not a map"},
        {"invokeMethod", Value::object({{"windowId", "1"}, {"method", "m"}})},
        {"invokeMethod", Value::object({{"windowId", 1}})},
    };
    embedder::MethodChannel channel(main->messenger(), "velmora/multi_window");
    for (const auto& call : calls) {
        SCOPED_TRACE(call.method + " " + call.arguments.dump());
        try {
            runTask(channel.invokeMethod(call.method, call.arguments));
            ADD_FAILURE() << "expected an error reply";
        } catch (const embedder::PlatformException& e) {
            EXPECT_EQ(e.code(), "error");
        }
    }
    // The malformed createWindow calls must be refused before a window is created.
    EXPECT_EQ(registry->windowIds(), std::vector<std::int64_t>{0});
}

TEST_F(RegistryTest, EachWindowHasItsOwnEngineAndMessenger) {
    WindowEngine& c = child();
    EXPECT_NE(&c.qmlEngine(), &main->qmlEngine());
    EXPECT_NE(&c.view(), &main->view());
    EXPECT_NE(&c.messenger(), &main->messenger());

    answerCalls(c);
    // The handler registered for the child must not appear on the main window's messenger, or
    // calls to window 0 would be answered by the wrong window.
    EXPECT_TRUE(c.messenger().hasHandler("velmora/multi_window/inbound"));
    EXPECT_FALSE(main->messenger().hasHandler("velmora/multi_window/inbound"));

    QTemporaryDir dir;
    const QString path = dir.filePath("Root.qml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nItem { property string label: \"none\" }\n");
    // Closing the file flushes the text, so the engines read the complete document.
    f.close();
    // Both windows load the same file. The initial property replaces "none" in the child only,
    // which shows that the two root items are separate instances.
    QQuickItem* childRoot = c.setRoot(QUrl::fromLocalFile(path), {{"label", "child"}});
    QQuickItem* mainRoot = main->setRoot(QUrl::fromLocalFile(path));
    ASSERT_NE(childRoot, nullptr);
    ASSERT_NE(mainRoot, nullptr);
    EXPECT_EQ(qmlEngine(childRoot), &c.qmlEngine());
    EXPECT_EQ(qmlEngine(mainRoot), &main->qmlEngine());
    EXPECT_EQ(childRoot->property("label").toString(), "child");
    EXPECT_EQ(mainRoot->property("label").toString(), "none");
    EXPECT_EQ(c.rootItem(), childRoot);
}

TEST_F(RegistryTest, BrokenQmlRootGivesNull) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Broken.qml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nItem { nonsense: }\n");
    f.close();
    // A syntax error and a missing file both give null rather than an exception, so callers have
    // to check the result. Each attempt uses a new child window.
    EXPECT_EQ(child().setRoot(QUrl::fromLocalFile(path)), nullptr);
    EXPECT_EQ(child().setRoot(QUrl::fromLocalFile(dir.filePath("Missing.qml"))), nullptr);
}

TEST_F(RegistryTest, PreventCloseEmitsCloseRequestedAndKeepsTheWindow) {
    // One way of closing a window. The window system case starts visible because QWindow::close()
    // does nothing to a window that has no platform window yet.
    struct Way {
        const char* name;
        bool hidden;
        std::function<void(WindowEngine&)> close;
    };
    const std::vector<Way> ways = {
        {"window control", true, [](WindowEngine& w) { w.control().close(); }},
        {"window system", false, [](WindowEngine& w) { w.view().close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The previous way ended by destroying its window, so its id must be cleared before this
        // round's checks.
        destroyedIds.clear();
        WindowEngine& c = registry->createWindow("child", way.hidden);
        const std::int64_t id = c.id();
        int closeRequests = 0;
        QObject::connect(&c.control(), &embedder::WindowControl::closeRequested, [&] { ++closeRequests; });

        // With closing prevented, the attempt produces a signal and nothing else: the registry
        // still finds the same window.
        c.control().setPreventClose(true);
        way.close(c);
        EXPECT_EQ(closeRequests, 1);
        EXPECT_EQ(registry->find(id), &c);
        EXPECT_TRUE(destroyedIds.empty());

        // With prevention off, the same action removes the window and emits no further request, so
        // the count stays at 1.
        c.control().setPreventClose(false);
        way.close(c);
        EXPECT_EQ(closeRequests, 1);
        EXPECT_EQ(registry->windowIds(), std::vector<std::int64_t>{0});
        EXPECT_EQ(destroyedIds, std::vector<std::int64_t>{id});
    }
}

TEST_F(RegistryTest, DestroyRemovesTheWindowWithoutACloseEvent) {
    // destroy() is the unconditional way out: it ignores prevent-close and does not ask through
    // closeRequested.
    const std::vector<std::pair<const char*, std::function<void(WindowEngine&)>>> ways = {
        {"window control", [](WindowEngine& w) { w.control().destroy(); }},
        {"registry", [this](WindowEngine& w) { registry->destroyWindow(w.id()); }},
    };
    for (const auto& [name, destroy] : ways) {
        SCOPED_TRACE(name);
        destroyedIds.clear();
        WindowEngine& c = child();
        const std::int64_t id = c.id();
        int closeRequests = 0;
        QObject::connect(&c.control(), &embedder::WindowControl::closeRequested, [&] { ++closeRequests; });
        c.control().setPreventClose(true);
        // QPointer becomes null when its object is deleted, which tells removal from the registry
        // apart from actual deletion.
        QPointer<WindowEngine> alive(&c);

        destroy(c);
        EXPECT_EQ(closeRequests, 0);
        EXPECT_EQ(registry->find(id), nullptr);
        EXPECT_EQ(registry->windowIds(), std::vector<std::int64_t>{0});
        EXPECT_EQ(destroyedIds, std::vector<std::int64_t>{id});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(RegistryTest, RuntimeIsReleasedBeforeTheQmlEngine) {
    // 0: not released yet, 1: released while the engine lived, 2: released after it.
    struct Runtime {
        Runtime(QQmlEngine* e, int* s) : engine(e), state(s) {}
        // The QPointer is null once the engine has been deleted, so the destructor itself can
        // record which of the two went first.
        ~Runtime() { *state = engine ? 1 : 2; }
        QPointer<QQmlEngine> engine;
        int* state;
    };
    int state = 0;
    WindowEngine& c = child();
    // The window gets the only lasting reference, so the destructor runs exactly when the window
    // lets its runtime go.
    c.setRuntime(std::make_shared<Runtime>(&c.qmlEngine(), &state));
    EXPECT_EQ(c.runtime<Runtime>()->engine, &c.qmlEngine());

    registry->destroyWindow(c.id());
    // Destroying the window does not release the runtime yet. That happens with the deferred
    // delete, and a result of 2 there would mean that QML objects had lost their engine before the
    // runtime ended.
    EXPECT_EQ(state, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(state, 1);
}

TEST_F(RegistryTest, OneRegistryAndOneMainWindowPerProcess) {
    EXPECT_EQ(WindowRegistry::instance(), registry.get());
    EXPECT_THROW(WindowRegistry(), std::logic_error);
    EXPECT_THROW(registry->createMainWindow(), std::logic_error);
    EXPECT_EQ(main->id(), 0);
    // The main pointer must not be used after this reset. The static instance has to be cleared
    // too, otherwise the next registry could not be constructed.
    registry.reset();
    EXPECT_EQ(WindowRegistry::instance(), nullptr);
}

// Tests the control on a bare window, without a registry. The window is declared first because the
// control is constructed from it, and it is destroyed after the control.
class WindowControlTest : public ::testing::Test {
protected:
    QQuickWindow window;
    embedder::WindowControl control{window};
};

TEST_F(WindowControlTest, BoundsChangeEmitsOneMoveAndOneResize) {
    int moves = 0, resizes = 0;
    QObject::connect(&control, &embedder::WindowControl::moved, [&] { ++moves; });
    QObject::connect(&control, &embedder::WindowControl::resized, [&] { ++resizes; });
    // All four values change, yet one signal of each kind is expected. The second call changes
    // only the width, from 300 to 320, and must not report a move.
    control.setBounds(QRectF(10, 20, 300, 200));
    EXPECT_EQ(control.bounds(), QRectF(10, 20, 300, 200));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(resizes, 1);
    control.setBounds(QRectF(10, 20, 320, 200));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(resizes, 2);
    // A zero width is refused with an exception instead of being clamped.
    EXPECT_THROW(control.setBounds(QRectF(0, 0, 0, 100)), std::invalid_argument);
}

TEST_F(WindowControlTest, NotResizableFixesTheSizeUntilTurnedBackOn) {
    control.setBounds(QRectF(0, 0, 400, 300));
    control.setMinimumSize(QSizeF(200, 100));
    control.setMaximumSize(QSizeF(800, 600));

    // Fixing the size sets both native limits to the current 400x300. The requested limits are
    // remembered by the control, not by the window.
    control.setResizable(false);
    EXPECT_FALSE(control.isResizable());
    EXPECT_EQ(window.minimumSize(), QSize(400, 300));
    EXPECT_EQ(window.maximumSize(), QSize(400, 300));

    // Limits given meanwhile wait; a new size stays fixed.
    control.setMinimumSize(QSizeF(250, 150));
    control.setBounds(QRectF(0, 0, 500, 350));
    EXPECT_EQ(window.minimumSize(), QSize(500, 350));
    EXPECT_EQ(window.maximumSize(), QSize(500, 350));

    // The remembered limits return: the minimum given while the size was fixed, 250x150, and the
    // maximum from before, 800x600.
    control.setResizable(true);
    EXPECT_EQ(window.minimumSize(), QSize(250, 150));
    EXPECT_EQ(window.maximumSize(), QSize(800, 600));
}

TEST_F(WindowControlTest, ButtonsAndVisibility) {
    int shown = 0, hidden = 0;
    QObject::connect(&control, &embedder::WindowControl::shown, [&] { ++shown; });
    QObject::connect(&control, &embedder::WindowControl::hidden, [&] { ++hidden; });

    control.setMinimizable(false);
    control.setClosable(false);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowCloseButtonHint));
    // Each button flag is changed alone: giving back the close button must not bring back the
    // minimize button.
    control.setClosable(true);
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowMinimizeButtonHint));

    control.show();
    EXPECT_TRUE(control.isVisible());
    control.hide();
    EXPECT_FALSE(control.isVisible());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    EXPECT_NE(control.nativeId(), 0u);
    EXPECT_GT(control.devicePixelRatio(), 0.0);
}

TEST(DisplaysTest, OneDisplayPerScreen) {
    const auto list = embedder::displays();
    const auto screens = QGuiApplication::screens();
    // This check must be fatal, since the loop indexes both lists with the same i.
    ASSERT_EQ(list.size(), static_cast<std::size_t>(screens.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, screens[int(i)]->name());
        EXPECT_EQ(list[i].bounds, QRectF(screens[int(i)]->geometry()));
        // visibleArea follows the available geometry, which can be smaller than the screen where
        // panels or task bars reserve space.
        EXPECT_EQ(list[i].visibleArea, QRectF(screens[int(i)]->availableGeometry()));
        EXPECT_EQ(list[i].scaleFactor, screens[int(i)]->devicePixelRatio());
    }
}

}  // namespace
