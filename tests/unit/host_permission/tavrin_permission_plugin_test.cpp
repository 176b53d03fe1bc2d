/*
 * Checks the "tavrin_permission" method channel: what it replies to status, request and
 * openSettings, and how it reports bad arguments and failing services. A call goes from the
 * channel through the messenger to the plugin, then to a fake service, and comes back as a value
 * or an exception. makeServices gives the fakes to the service set and keeps plain pointers to
 * them, so a test can set decisions before a call and read what was recorded after it. Requests
 * can be left open, which lets the later tests answer them out of order or close a window in
 * between.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "embedder/channel.h"
#include "plugins/tavrin_permission_plugin.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

using embedder::BinaryMessenger;
using embedder::MethodChannel;
using embedder::Value;
using host::CaptureAuthorizationStatus;
using host::CaptureMediaType;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// Capture decisions set by the test. A request answers at once with
// `answerAtOnce` when set, else waits until the test completes it.
class FakeCapture final : public host::CaptureAuthorization {
public:
    // A test must set each type whose status is asked for, since status() uses at(), which throws
    // for a missing key.
    std::map<CaptureMediaType, CaptureAuthorizationStatus> statuses;
    std::optional<bool> answerAtOnce;
    bool requestsFail = false;

    // Holds the completer whose future the caller is waiting on, so a test can find a request by
    // its position and answer it later.
    struct Request {
        CaptureMediaType type;
        async::Completer<bool> answer;
    };
    std::deque<Request> requests;

    CaptureAuthorizationStatus status(CaptureMediaType type) override { return statuses.at(type); }

    // There is no co_await or co_return here, so this is an ordinary function: it runs fully
    // during the call, and the exception leaves the call itself rather than the returned task.
    QCoro::Task<bool> requestAccess(CaptureMediaType type) override {
        // Recorded ahead of the failure and the answer, so a request that throws is counted too.
        requests.push_back(Request{type, {}});
        if (requestsFail) throw std::runtime_error("capture service unavailable");
        // Completed before the future is taken, so the caller receives one that is already
        // settled.
        if (answerAtOnce) requests.back().answer.complete(*answerAtOnce);
        return requests.back().answer.future();
    }
};

class FakeScreen final : public host::ScreenCapturePreflight {
public:
    bool allowed = true;
    bool preflight() override { return allowed; }
};

class FakeSettings final : public host::SystemSettingsOpener {
public:
    bool opens = true;
    bool fails = false;
    std::vector<QUrl> opened;
    bool open(const QUrl& address) override {
        // Noted before the throw, so a failed attempt still shows which address was asked for.
        opened.push_back(address);
        if (fails) throw std::runtime_error("no workspace");
        return opens;
    }
};

// These pointers own nothing and are valid just as long as something keeps the service objects
// alive.
struct Fakes {
    FakeCapture* capture;
    FakeScreen* screen;
    FakeSettings* settings;
};

host::MediaPermissionServices makeServices(Fakes& fakes) {
    host::MediaPermissionServices services;
    auto capture = std::make_unique<FakeCapture>();
    auto screen = std::make_unique<FakeScreen>();
    auto settings = std::make_unique<FakeSettings>();
    // The addresses must be taken before the moves below, which leave the three local pointers
    // empty.
    fakes = {capture.get(), screen.get(), settings.get()};
    services.capture = std::move(capture);
    services.screen = std::move(screen);
    services.settings = std::move(settings);
    return services;
}

class PermissionPluginTest : public ::testing::Test {
protected:
    // The plugin is registered in the body, when the messenger and the services have both been
    // built.
    PermissionPluginTest() : services(makeServices(fakes)) {
        host::registerTavrinPermissionPlugin(messenger, services);
    }

    // Waits until the call has settled. An error reply is thrown from here, which the tests for
    // errors rely on.
    Value call(const std::string& method, Value argument = nullptr) {
        return runTask(channel.invokeMethod(method, std::move(argument)));
    }

    // Must stay ahead of services, whose initialiser fills it; declared later, its own initialiser
    // would reset the pointers to null.
    Fakes fakes{};
    host::MediaPermissionServices services;
    BinaryMessenger messenger;
    MethodChannel channel{messenger, "tavrin_permission"};
};

// Takes a callable so that the call happens inside the try block. A reply instead of an error is
// reported with its text; an exception of another type passes through and fails the test.
void expectInvalidPermission(const std::function<Value()>& invoke) {
    try {
        const Value reply = invoke();
        ADD_FAILURE() << "expected the error invalid_permission, got " << reply.dump();
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "invalid_permission");
        EXPECT_EQ(e.message(), std::optional<std::string>("Unknown media permission."));
        EXPECT_TRUE(e.details().is_null()) << e.details().dump();
    }
}

TEST_F(PermissionPluginTest, StatusMapsEachDecisionOfTheAskedDevice) {
    // A number outside the known decisions, for which the plugin must still give the cautious
    // reply "denied".
    const auto unknown = static_cast<CaptureAuthorizationStatus>(42);
    struct Case {
        const char* name;
        CaptureAuthorizationStatus camera;
        CaptureAuthorizationStatus microphone;
        const char* reply;
    };
    // The other device always holds a decision with a different reply.
    const std::vector<Case> cases = {
        {"camera", CaptureAuthorizationStatus::authorized, CaptureAuthorizationStatus::denied, "granted"},
        {"camera", CaptureAuthorizationStatus::denied, CaptureAuthorizationStatus::authorized, "permanentlyDenied"},
        {"camera", CaptureAuthorizationStatus::restricted, CaptureAuthorizationStatus::authorized, "restricted"},
        {"camera", CaptureAuthorizationStatus::notDetermined, CaptureAuthorizationStatus::denied, "denied"},
        {"camera", unknown, CaptureAuthorizationStatus::authorized, "denied"},
        {"microphone", CaptureAuthorizationStatus::denied, CaptureAuthorizationStatus::authorized, "granted"},
        {"microphone", CaptureAuthorizationStatus::authorized, CaptureAuthorizationStatus::denied, "permanentlyDenied"},
        {"microphone", CaptureAuthorizationStatus::authorized, CaptureAuthorizationStatus::restricted, "restricted"},
        {"microphone", CaptureAuthorizationStatus::denied, CaptureAuthorizationStatus::notDetermined, "denied"},
        {"microphone", CaptureAuthorizationStatus::authorized, unknown, "denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.reply);
        fakes.capture->statuses = {{CaptureMediaType::video, c.camera}, {CaptureMediaType::audio, c.microphone}};
        // Both sides are compared as JSON text, so a string reply keeps its quotes and differs
        // from a number or null.
        EXPECT_EQ(call("status", c.name).dump(), Value(c.reply).dump());
    }
    EXPECT_TRUE(fakes.capture->requests.empty()) << "a status must never ask for access";
}

TEST_F(PermissionPluginTest, ScreenCaptureStatusIsGrantedOrPermanentlyDenied) {
    // Capture decisions that would give other replies, to show they are not consulted.
    fakes.capture->statuses = {{CaptureMediaType::video, CaptureAuthorizationStatus::notDetermined},
                               {CaptureMediaType::audio, CaptureAuthorizationStatus::restricted}};
    // The preflight is a plain bool, so of the four status replies just these two can occur for
    // the screen.
    for (const auto& [allowed, reply] : std::vector<std::pair<bool, const char*>>{
             {true, "granted"}, {false, "permanentlyDenied"}}) {
        SCOPED_TRACE(reply);
        fakes.screen->allowed = allowed;
        EXPECT_EQ(call("status", "screenCapture").dump(), Value(reply).dump());
    }
}

TEST_F(PermissionPluginTest, RequestAsksForTheNamedDeviceAndRepliesItsAnswer) {
    struct Case {
        const char* name;
        bool given;
        CaptureMediaType asked;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"camera", true, CaptureMediaType::video, "granted"},
        {"camera", false, CaptureMediaType::video, "permanentlyDenied"},
        {"microphone", true, CaptureMediaType::audio, "granted"},
        {"microphone", false, CaptureMediaType::audio, "permanentlyDenied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.given ? " given" : " refused"));
        // Cleared so that the count of one and front() below refer to this row's request and not
        // to an earlier one.
        fakes.capture->requests.clear();
        // A refusal becomes "permanentlyDenied"; plain "denied" is the status reply for a device
        // that is still undecided.
        fakes.capture->answerAtOnce = c.given;
        EXPECT_EQ(call("request", c.name).dump(), Value(c.reply).dump());
        ASSERT_EQ(fakes.capture->requests.size(), 1u);
        EXPECT_EQ(fakes.capture->requests.front().type, c.asked);
    }
}

TEST_F(PermissionPluginTest, RequestThatCannotBeMadeIsPermanentlyDenied) {
    // The fake throws as soon as it is asked, and the plugin has to turn that into a reply instead
    // of an error.
    fakes.capture->requestsFail = true;
    EXPECT_EQ(call("request", "camera").dump(), Value("permanentlyDenied").dump());
}

TEST_F(PermissionPluginTest, ScreenCaptureCannotBeRequested) {
    // If the request did reach the fake, it would be answered at once, and the test would fail on
    // the reply instead of waiting for it.
    fakes.capture->answerAtOnce = true;
    expectInvalidPermission([&] { return call("request", "screenCapture"); });
    EXPECT_TRUE(fakes.capture->requests.empty());
}

TEST_F(PermissionPluginTest, ArgumentThatNamesNoPermissionIsAnError) {
    // Both devices would say yes, so an argument accepted by mistake would give a reply and be
    // noticed.
    fakes.capture->statuses = {{CaptureMediaType::video, CaptureAuthorizationStatus::authorized},
                               {CaptureMediaType::audio, CaptureAuthorizationStatus::authorized}};
    fakes.capture->answerAtOnce = true;
    // The argument has to be the bare name: a map or list that contains "camera" is refused, and
    // so is "Camera", as case counts.
    const std::vector<std::pair<const char*, Value>> arguments = {
        {"map", Value::object({{"permission", "camera"}})},
        {"none", nullptr},
        {"number", 1},
        {"list", Value::array({"camera"})},
        {"unknown name", "speaker"},
        {"capitalised", "Camera"},
        {"empty", ""},
    };
    for (const char* method : {"status", "request"}) {
        for (const auto& entry : arguments) {
            SCOPED_TRACE(std::string(method) + " with " + entry.first);
            const Value& argument = entry.second;
            expectInvalidPermission([&] { return call(method, argument); });
        }
    }
    EXPECT_TRUE(fakes.capture->requests.empty());
}

TEST_F(PermissionPluginTest, OtherMethodsAreNotImplemented) {
    // Method names are matched with their case too, so "Status" and "opensettings" count as
    // unknown even with a valid argument.
    for (const char* method : {"check", "Status", "REQUEST", "opensettings", ""}) {
        SCOPED_TRACE(method);
        EXPECT_THROW(call(method, "camera"), embedder::MissingPluginException);
    }
}

TEST_F(PermissionPluginTest, OpenSettingsOpensThePrivacyPageOfTheNamedPermission) {
    const std::string base = "x-apple.systempreferences:com.apple.preference.security?";
    // Unlike status and request, openSettings does not reject an argument it cannot place; it
    // opens the general "Privacy" page. Null, 7 and "speaker" all end there.
    const std::vector<std::pair<Value, std::string>> cases = {
        {"camera", "Privacy_Camera"},
        {"microphone", "Privacy_Microphone"},
        {"screenCapture", "Privacy_ScreenCapture"},
        {nullptr, "Privacy"},
        {7, "Privacy"},
        {"speaker", "Privacy"},
        {"Camera", "Privacy"},
        {Value::object({{"permission", "camera"}}), "Privacy"},
    };
    for (const auto& [argument, anchor] : cases) {
        SCOPED_TRACE(argument.dump());
        fakes.settings->opened.clear();
        EXPECT_EQ(call("openSettings", argument).dump(), Value(true).dump());
        ASSERT_EQ(fakes.settings->opened.size(), 1u);
        EXPECT_EQ(fakes.settings->opened.front().toString().toStdString(), base + anchor);
    }
}

TEST_F(PermissionPluginTest, OpenSettingsRepliesFalseForEveryFailure) {
    struct Case {
        const char* name;
        bool opens;
        bool fails;
    };
    // The second row sets opens to true, so its false reply can come just from the exception
    // having been caught.
    for (const auto& c : std::vector<Case>{{"not opened", false, false}, {"opener fails", true, true}}) {
        SCOPED_TRACE(c.name);
        fakes.settings->opens = c.opens;
        fakes.settings->fails = c.fails;
        EXPECT_EQ(call("openSettings", "camera").dump(), Value(false).dump());
    }
}

// Keeps a call's reply, or its error's code, for a test that has several
// calls in flight.
struct Outcome {
    std::optional<Value> reply;
    std::optional<std::string> error;
    // settleInto sets one of the two fields, so either one marks the end of the call.
    bool done() const { return reply || error; }
};

// Puts reply and error into one string, so a comparison that fails shows which of them came. A
// call that has not ended yet reads "error (none)".
std::string replyText(const Outcome& out) {
    return out.reply ? out.reply->dump() : "error " + out.error.value_or("(none)");
}

// Both parameters are taken by value, so the coroutine's frame keeps the call and the outcome
// alive while it is suspended. Exceptions end up in the outcome, so the task need not be awaited.
QCoro::Task<void> settleInto(QCoro::Task<Value> call, std::shared_ptr<Outcome> out) {
    try {
        out->reply = co_await std::move(call);
    } catch (const embedder::PlatformException& e) {
        out->error = e.code();
    } catch (const std::exception& e) {
        out->error = e.what();
    }
}

TEST_F(PermissionPluginTest, OutstandingRequestsEachGetTheirOwnAnswer) {
    auto camera = std::make_shared<Outcome>();
    auto microphone = std::make_shared<Outcome>();
    QCoro::Task<void> first = settleInto(channel.invokeMethod("request", "camera"), camera);
    QCoro::Task<void> second = settleInto(channel.invokeMethod("request", "microphone"), microphone);
    // Both calls must have reached the fake before its queue is indexed; positions follow the
    // order of arrival.
    ASSERT_TRUE(waitUntil([&] { return fakes.capture->requests.size() == 2; }));
    ASSERT_EQ(fakes.capture->requests[0].type, CaptureMediaType::video);
    ASSERT_EQ(fakes.capture->requests[1].type, CaptureMediaType::audio);

    // The later request is answered first.
    fakes.capture->requests[1].answer.complete(true);
    ASSERT_TRUE(waitUntil([&] { return microphone->done(); }));
    EXPECT_EQ(replyText(*microphone), "\"granted\"");
    // Answering the microphone must not settle the older camera call, which a mix-up of pending
    // replies would do.
    EXPECT_FALSE(camera->done());

    fakes.capture->requests[0].answer.complete(false);
    ASSERT_TRUE(waitUntil([&] { return camera->done(); }));
    EXPECT_EQ(replyText(*camera), "\"permanentlyDenied\"");
}

TEST(PermissionPluginWindowsTest, WindowClosingWithARequestOutstandingLeavesTheOthersAnswered) {
    Fakes fakes{};
    // Both windows share this one set of services, so a single queue records the requests of both.
    host::MediaPermissionServices services = makeServices(fakes);
    // On the heap so that it can be destroyed in the middle of the test, while its request is
    // still open.
    auto closing = std::make_unique<testsupport::VirtualWindow>();
    testsupport::VirtualWindow staying;
    BinaryMessenger closingMessenger;
    BinaryMessenger stayingMessenger;
    {
        // Each registration runs with its own window's context as the current one, and under a
        // separate messenger.
        async::Context::Scope scope(closing->ctx);
        host::registerTavrinPermissionPlugin(closingMessenger, services);
    }
    {
        async::Context::Scope scope(staying.ctx);
        host::registerTavrinPermissionPlugin(stayingMessenger, services);
    }
    auto closed = std::make_shared<Outcome>();
    auto open = std::make_shared<Outcome>();
    // The channel object is a temporary that is gone after this statement, while the call it
    // started goes on.
    QCoro::Task<void> first =
        settleInto(MethodChannel(closingMessenger, "tavrin_permission").invokeMethod("request", "camera"), closed);
    // Waiting here before the second call fixes the order: entry 0 belongs to the closing window
    // and entry 1 to the staying one.
    ASSERT_TRUE(waitUntil([&] { return fakes.capture->requests.size() == 1; }));
    QCoro::Task<void> second =
        settleInto(MethodChannel(stayingMessenger, "tavrin_permission").invokeMethod("request", "camera"), open);
    ASSERT_TRUE(waitUntil([&] { return fakes.capture->requests.size() == 2; }));

    // The context is closed and the window destroyed before either answer arrives, so the first
    // completion below comes too late for its window.
    closing->ctx.close();
    closing.reset();
    fakes.capture->requests[0].answer.complete(true);
    fakes.capture->requests[1].answer.complete(true);
    // The closed window's call has to end as well, as an error, instead of staying open for good.
    ASSERT_TRUE(waitUntil([&] { return open->done() && closed->done(); }));
    EXPECT_EQ(replyText(*open), "\"granted\"");
    EXPECT_FALSE(closed->reply.has_value()) << "the closed window's call has nobody to answer it";
}

TEST(PermissionPluginRegistrationTest, EveryServiceMustBeSet) {
    for (const char* missing : {"capture", "screen", "settings"}) {
        SCOPED_TRACE(missing);
        Fakes fakes{};
        host::MediaPermissionServices services = makeServices(fakes);
        // Copied into a string because == on two char pointers compares addresses, not text.
        const std::string which = missing;
        if (which == "capture") services.capture.reset();
        if (which == "screen") services.screen.reset();
        if (which == "settings") services.settings.reset();
        BinaryMessenger messenger;
        EXPECT_THROW(host::registerTavrinPermissionPlugin(messenger, services), std::invalid_argument);
        // The check comes before the handler is installed, so a refused registration leaves
        // nothing behind on the messenger.
        EXPECT_FALSE(messenger.hasHandler("tavrin_permission"));
    }
}

}  // namespace
