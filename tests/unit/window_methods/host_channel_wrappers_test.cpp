// The app's wrappers of the host channels it calls: each sends its one
// method with no argument on its channel, and whatever the host answers
// short of a value reaches the caller as the channel gave it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "embedder/channel.h"
#include "feature/plugins/tavrin_webview2.h"
#include "feature/plugins/tavrin_window_manager.h"
#include "testsupport/test_main.h"

namespace {

using embedder::MethodCall;
using embedder::Value;

// How the host answers.
enum class Host { replies, noWindow, notImplemented, absent };

// One wrapper under test: the channel and method it is expected to use, and a function that builds
// it on a given messenger and makes its call.
struct Wrapper {
    const char* channel;
    const char* method;
    std::function<QCoro::Task<void>(embedder::BinaryMessenger&)> invoke;
};

// What reached the caller: "ok", "platform:<code>" or "missing plugin".
std::string outcome(QCoro::Task<void> task) {
    // Only the two channel exceptions are turned into text; any other exception leaves this
    // function and fails the test.
    try {
        testsupport::runTask(std::move(task));
        return "ok";
    } catch (const embedder::PlatformException& e) {
        return "platform:" + e.code();
    } catch (const embedder::MissingPluginException&) {
        return "missing plugin";
    }
}

TEST(HostChannelWrappers, SendTheirMethodAndPassEveryFailureOn) {
    const Wrapper wrappers[] = {
        {"tavrin_window_manager", "showInactive",
         [](embedder::BinaryMessenger& m) { return app::TavrinWindowManager(m).showInactive(); }},
        {"tavrin_webview2", "terminateOwnedProcesses",
         [](embedder::BinaryMessenger& m) { return app::TavrinWebview2(m).terminateOwnedProcesses(); }},
    };
    // A host that does not implement the method and a channel nobody listens on give the caller
    // the same result, so both rows expect "missing plugin".
    const std::pair<Host, const char*> answers[] = {
        {Host::replies, "ok"},
        {Host::noWindow, "platform:no_window"},
        {Host::notImplemented, "missing plugin"},
        {Host::absent, "missing plugin"},
    };
    for (const Wrapper& w : wrappers) {
        for (const auto& answer : answers) {
            const Host host = answer.first;
            const std::string expected = answer.second;
            SCOPED_TRACE(std::string(w.method) + " / " + expected);
            // A new messenger for each pair, so no handler of an earlier case is left to answer
            // the "absent" one.
            embedder::BinaryMessenger messenger;
            std::optional<MethodCall> received;
            if (host != Host::absent) {
                // The channel object is a temporary; the handler stays with the messenger and is
                // still there when the wrapper calls.
                embedder::MethodChannel(messenger, w.channel)
                    .setMethodCallHandler([&received, host](MethodCall call) -> QCoro::Task<Value> {
                        // Recorded before the throws, so the failing cases check the method and
                        // argument too.
                        received = call;
                        if (host == Host::noWindow) throw embedder::PlatformException("no_window");
                        if (host == Host::notImplemented) throw embedder::NotImplemented{};
                        // A null reply is still a reply, so the outcome is "ok".
                        co_return Value();
                    });
            }
            EXPECT_EQ(outcome(w.invoke(messenger)), expected);
            // No handler was set, so there is no received call to look at.
            if (host == Host::absent) continue;
            ASSERT_TRUE(received);
            EXPECT_EQ(received->method, w.method);
            EXPECT_TRUE(received->arguments.is_null());
        }
    }
}

}  // namespace
