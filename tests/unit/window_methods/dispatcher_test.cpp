// A window's method dispatcher on real windows of the multi-window facility:
// calls from elsewhere reach the handler of their name, the window's one
// handler comes and goes with the names, and concurrent registrations
// install it once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"

namespace {

using embedder::MethodCall;
using embedder::Value;
using Dispatcher = app::DesktopWindowMethodDispatcher;

// Gives "training_window.m0" to "training_window.m9" in order, so an index is also the number in
// the name: names[3] is "training_window.m3".
std::vector<std::string> tenNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("training_window.m" + std::to_string(i));
    return names;
}

// One real window and a dispatcher bound through a client on that window's messenger. The fixture
// answers the client's requests itself, while calls to the window go through the registry as
// another window's would, so the tests see the dispatcher only from outside.
class DispatcherTest : public testing::Test {
protected:
    void SetUp() override {
        // The entry does nothing, so no app code runs in the window beside what the fixture sets
        // up.
        registry.setEntry([](embedder::WindowEngine&) {});
        window = &registry.createWindow(QStringLiteral("w"), true);
        // The window's own multi-window channel, answering currentWindow
        // when the test lets it and counting the requests.
        channel = std::make_unique<embedder::MethodChannel>(window->messenger(), "velmora/multi_window");
        channel->setMethodCallHandler([this](MethodCall call) -> QCoro::Task<Value> {
            // Other methods get a null reply and stay uncounted, so the counter holds requests for
            // the window's id alone.
            if (call.method != "currentWindow") co_return Value();
            // Counted before the wait below, so a test that sees 1 knows the request has arrived
            // and is being held.
            ++currentWindowCalls;
            // The flag is read as the request arrives, so a test has to set it before it
            // registers; completing `release` later lets the answer go out.
            if (holdCurrentWindow) co_await release.future();
            co_return Value{{"windowId", window->id()}, {"arguments", "w"}};
        });
        client = std::make_unique<embedder::MultiWindowClient>(window->messenger());
        dispatcher = std::make_unique<Dispatcher>(ctx, *client);
    }
    void TearDown() override {
        // The dispatcher goes while its window, client and context still exist. A test that has
        // already reset it loses nothing, since resetting an empty pointer does nothing.
        dispatcher.reset();
        registry.destroyWindow(window->id());
    }

    // A call of another window to this one.
    Value call(const std::string& method, Value argument = nullptr) {
        return testsupport::runTask(registry.invokeOnWindow(window->id(), method, std::move(argument)));
    }
    // True only when the window has no handler to take the call. A null reply counts as answered
    // and gives false; another kind of exception is not caught here and fails the test.
    bool callFails(const std::string& method) {
        try {
            call(method);
        } catch (const embedder::MissingPeerException&) {
            return true;
        }
        return false;
    }
    // Each handler replies with the name it was registered under ("name") beside the method it was
    // called with ("got"), so a call routed to the wrong handler shows as two different names.
    Dispatcher::Handlers echoing(const std::vector<std::string>& names) {
        Dispatcher::Handlers handlers;
        for (const auto& name : names)
            handlers.emplace_back(name, [name](MethodCall c) -> QCoro::Task<Value> {
                co_return Value{{"name", name}, {"got", c.method}, {"argument", c.arguments}};
            });
        return handlers;
    }
    // Waits until the registration has finished. With `holdCurrentWindow` set, a first
    // registration would not finish until `release` completes, so the tests that hold the answer
    // use watch() instead.
    void registerNow(const std::vector<std::string>& names) {
        testsupport::runTask(dispatcher->registerHandlers(echoing(names)));
    }
    void unregisterNow(std::vector<std::string> names) {
        testsupport::runTask(dispatcher->unregisterMethods(std::move(names)));
    }

    // Members are destroyed in reverse order: the context refers to the scheduler and the
    // microtask queue, and the dispatcher to the context and the client, so each is declared after
    // what it uses.
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    embedder::WindowRegistry registry;
    // Owned by the registry and valid until TearDown destroys the window.
    embedder::WindowEngine* window = nullptr;
    std::unique_ptr<embedder::MethodChannel> channel;
    std::unique_ptr<embedder::MultiWindowClient> client;
    std::unique_ptr<Dispatcher> dispatcher;
    int currentWindowCalls = 0;
    bool holdCurrentWindow = false;
    async::Completer<void> release;
};

TEST_F(DispatcherTest, TheWindowsHandlerComesWithTheFirstNameAndGoesWithTheLast) {
    EXPECT_TRUE(callFails("training_window.m0")) << "no handler before any name";
    const auto names = tenNames();
    registerNow(names);
    EXPECT_TRUE(dispatcher->isBound());
    EXPECT_EQ(dispatcher->windowId(), window->id());
    EXPECT_EQ(call("training_window.m3", Value{{"a", 1}}),
              (Value{{"name", "training_window.m3"}, {"got", "training_window.m3"}, {"argument", {{"a", 1}}}}));
    // An unknown name (also one that differs only in case) replies nothing.
    EXPECT_EQ(call("training_window.unknown"), Value());
    EXPECT_EQ(call("Training_window.m3"), Value());

    // Some names go: the handler stays for the others.
    unregisterNow({names[0], names[1]});
    EXPECT_TRUE(dispatcher->isBound());
    // A removed name now behaves like an unknown one: the window's handler still takes the call
    // and replies null.
    EXPECT_EQ(call(names[0]), Value());
    EXPECT_EQ(call(names[2])["name"], names[2]);

    // The last names go: the window has no handler and forgets its id.
    unregisterNow(std::vector<std::string>(names.begin() + 2, names.end()));
    EXPECT_FALSE(dispatcher->isBound());
    EXPECT_EQ(dispatcher->windowId(), std::nullopt);
    // The same kind of call that got null above now fails, because no handler is left on the
    // window.
    EXPECT_TRUE(callFails(names[2]));

    // Registering again binds again (fetching the window's id again).
    registerNow({names[5]});
    EXPECT_TRUE(dispatcher->isBound());
    EXPECT_EQ(call(names[5])["name"], names[5]);
    // One request for the first binding and one for the second; the removals in between asked for
    // nothing.
    EXPECT_EQ(currentWindowCalls, 2);
}

TEST_F(DispatcherTest, ALaterRegistrationReplacesTheHandlerOfItsName) {
    registerNow({"a"});
    Dispatcher::Handlers other;
    // Replies with a plain string where the echoing handler replies with an object, so the reply
    // tells which of the two ran.
    other.emplace_back("a", [](MethodCall) -> QCoro::Task<Value> { co_return Value("second"); });
    testsupport::runTask(dispatcher->registerHandlers(std::move(other)));
    EXPECT_EQ(call("a"), Value("second"));
}

TEST_F(DispatcherTest, AFailingHandlerFailsTheCall) {
    Dispatcher::Handlers handlers;
    handlers.emplace_back("boom", [](MethodCall) -> QCoro::Task<Value> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the exception ends up in the returned task instead of leaving the call itself.
        throw std::runtime_error("handler failed");
        co_return Value();
    });
    testsupport::runTask(dispatcher->registerHandlers(std::move(handlers)));
    // The handler's exception reaches the caller as an error reply, a different type from the one
    // callFails() takes for a window without a handler.
    EXPECT_THROW(call("boom"), embedder::PlatformException);
    EXPECT_EQ(call("other"), Value()) << "the window's handler still answers";
}

TEST_F(DispatcherTest, ConcurrentRegistrationsInstallTheHandlerOnce) {
    // Keeps the first binding open, so that the second registration arrives in the middle of it.
    holdCurrentWindow = true;
    // watch() does not wait for the task, so both registrations are under way before either can
    // finish.
    auto first = testsupport::watch(dispatcher->registerHandlers(echoing({"a"})));
    auto second = testsupport::watch(dispatcher->registerHandlers(echoing({"b"})));
    ASSERT_TRUE(testsupport::waitUntil([&] { return currentWindowCalls == 1; }));
    EXPECT_FALSE(dispatcher->isBound());
    EXPECT_FALSE(dispatcher->hasHandler("a")) << "names are added once bound";
    release.complete();
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->done && second->done; }));
    // Still 1 after both have finished: the second registration relied on the binding the first
    // had begun and made no request of its own.
    EXPECT_EQ(currentWindowCalls, 1);
    EXPECT_EQ(call("a")["name"], "a");
    EXPECT_EQ(call("b")["name"], "b");
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
}

TEST_F(DispatcherTest, AFailedBindAddsNothingAndTheNextRegistrationTriesAgain) {
    // Without this handler the request for the window's id fails, and with it the registration
    // that needs the id.
    channel->setMethodCallHandler(nullptr);  // no multi-window facility
    EXPECT_THROW(testsupport::runTask(dispatcher->registerHandlers(echoing({"a"}))), std::exception);
    EXPECT_FALSE(dispatcher->isBound());
    EXPECT_FALSE(dispatcher->hasHandler("a"));
    EXPECT_TRUE(callFails("a"));

    channel->setMethodCallHandler([this](MethodCall) -> QCoro::Task<Value> {
        ++currentWindowCalls;
        co_return Value{{"windowId", window->id()}, {"arguments", "w"}};
    });
    registerNow({"a"});
    // The same name registers and answers now, so the failed attempt left nothing behind that
    // blocks a later one.
    EXPECT_EQ(call("a")["name"], "a");
}

TEST_F(DispatcherTest, TheDispatchersEndRemovesTheWindowsHandler) {
    registerNow({"a"});
    // No name is unregistered first: destroying the dispatcher is enough to take the handler off
    // the window.
    dispatcher.reset();
    EXPECT_TRUE(callFails("a"));
}

TEST_F(DispatcherTest, ADispatcherGoneWhileBindingInstallsNothing) {
    holdCurrentWindow = true;
    auto pending = testsupport::watch(dispatcher->registerHandlers(echoing({"a"})));
    ASSERT_TRUE(testsupport::waitUntil([&] { return currentWindowCalls == 1; }));
    // The order matters: the dispatcher goes while its request is held, and only then does the
    // answer arrive, for a registration whose dispatcher no longer exists.
    dispatcher.reset();
    release.complete();
    // Only the end of the registration is required; whether it ends with an error is left open.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pending->done; }));
    EXPECT_TRUE(callFails("a"));
}

}  // namespace
