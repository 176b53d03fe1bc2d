// The permission channel's app side over a real messenger: what it sends,
// how the host's replies and failures come out of the wrapper and of the
// helpers built on it, a round trip through the host's own handler, and the
// engine opening the screen-capture settings through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUrl>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedder/channel.h"
#include "feature/plugins/classroom_media_permissions.h"
#include "feature/plugins/tavrin_permission.h"
#include "feature/packages/trtc/trtc_engine_event_relay.h"
#include "platform/media_authorization.h"
#include "plugins/tavrin_permission_plugin.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::ClassroomDeviceType;
using app::ClassroomMediaPermission;
using app::ClassroomMediaPermissions;
using app::MediaPermissionChannel;
using app::TavrinPermission;
using embedder::Value;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::runTask;
using testsupport::waitUntil;

// What the scripted host does with every call.
struct HostAnswer {
    // This value goes back to the caller only when errorCode is unset and notImplemented is false;
    // the handler looks at the other two fields first.
    Value reply;
    std::optional<std::string> errorCode;  // set: an error reply with this code
    bool notImplemented = false;
};

// The three makers each fill one kind of answer and leave the others at rest, so a table row
// cannot ask for two outcomes at once.
HostAnswer replies(Value reply) { return HostAnswer{std::move(reply), std::nullopt, false}; }
HostAnswer errorReply(std::string code) { return HostAnswer{nullptr, std::move(code), false}; }
HostAnswer notImplemented() { return HostAnswer{nullptr, std::nullopt, true}; }

// The host's side of "tavrin_permission": answers each call at once with
// the scripted answer and writes the call down as `method argument`.
class ScriptedHost {
public:
    // The registered handler keeps a pointer to this object, so a host must stay where it was
    // built and be alive for every call. Tests therefore build it in place and declare it after
    // the messenger.
    ScriptedHost(embedder::BinaryMessenger& messenger, HostAnswer answer) : answer(std::move(answer)) {
        embedder::MethodChannel(messenger, "tavrin_permission")
            .setMethodCallHandler([this](embedder::MethodCall call) -> QCoro::Task<Value> {
                // The call is written down before the answer is chosen, so calls that end in an
                // error or in no implementation are listed too. The argument is dumped as JSON,
                // which keeps the quotes round a text: status with camera becomes `status
                // "camera"`.
                calls.push_back(call.method + " " + call.arguments.dump());
                // Inside the lambda a bare `answer` would name the constructor's parameter, which
                // has been moved from and is not captured; `this->` reaches the member. Both
                // throws happen in a coroutine body, so they come out where the task is awaited.
                if (this->answer.notImplemented) throw embedder::NotImplemented{};
                if (this->answer.errorCode)
                    throw embedder::PlatformException(*this->answer.errorCode,
                                                      std::string("Unknown media permission."));
                Value reply = this->answer.reply;  // a copy: the answer serves every call
                co_return reply;
            });
    }

    // Read afresh at each call, so one answer serves all the methods a test sends.
    HostAnswer answer;
    std::vector<std::string> calls;
};

// A failure as the tables name it.
std::string describeFailure(const std::exception_ptr& error) {
    // Rethrowing is the way to sort a stored exception by type. The two embedder kinds are caught
    // ahead of std::exception so that they are named by kind and not by their what() text.
    // Anything not derived from these types leaves the function as an exception.
    try {
        std::rethrow_exception(error);
    } catch (const embedder::PlatformException& e) {
        return "error reply " + e.code();
    } catch (const embedder::MissingPluginException&) {
        return "no handler";
    } catch (const std::exception& e) {
        return std::string("failure: ") + e.what();
    }
}

// Runs the task and names its result, or its failure.
template <typename T>
std::string outcomeOf(QCoro::Task<T> task, const std::function<std::string(const T&)>& show) {
    // Success and failure both end as a string, which lets one table column hold either. T has to
    // be written out by the caller, because it cannot be deduced from a plain function passed as a
    // std::function.
    try {
        return show(runTask(std::move(task)));
    } catch (...) {
        return describeFailure(std::current_exception());
    }
}

// The quotes tell a text reply from the names of failures and make an empty reply visible as `""`.
std::string showText(const std::string& text) { return "\"" + text + "\""; }
std::string showBool(const bool& value) { return value ? "true" : "false"; }
// An absent answer shows as null, apart from false; the screen-capture rows depend on that
// difference.
std::string showGranted(const std::optional<bool>& granted) { return granted ? showBool(*granted) : "null"; }
std::string showStatus(const app::PermissionStatus& status) {
    return std::string(app::permissionStatusName(status));
}

TEST(TavrinPermission, StatusAndRequestSendTheNameAndGiveTheReplyAsItComes) {
    struct Case {
        // Shown in the trace together with the method, since each row runs twice.
        const char* name;
        HostAnswer answer;
        const char* outcome;
    };
    // The wrapper does not judge the text: an unknown word and an empty string come back
    // unchanged. A reply that is no text, such as null or true, is a failure that names the method
    // and the value received.
    const Case cases[] = {
        {"a known reply", replies("permanentlyDenied"), "\"permanentlyDenied\""},
        {"an unexpected text", replies("Limited"), "\"Limited\""},
        {"an empty text", replies(""), "\"\""},
        {"no text", replies(nullptr), "failure: tavrin_permission.<method>: unexpected reply null"},
        {"a flag", replies(true), "failure: tavrin_permission.<method>: unexpected reply true"},
        {"an error reply", errorReply("invalid_permission"), "error reply invalid_permission"},
        {"not implemented", notImplemented(), "no handler"},
    };
    for (const Case& c : cases) {
        // Each row and method pair gets its own messenger and host, so the list of calls begins
        // empty and must end with exactly one entry.
        for (const std::string method : {"status", "request"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + method);
            embedder::BinaryMessenger messenger;
            ScriptedHost host(messenger, c.answer);
            TavrinPermission channel(messenger);
            QCoro::Task<std::string> call = method == "status" ? channel.status("camera") : channel.request("camera");
            std::string expected = c.outcome;
            // The 8 is the length of `<method>`. For request, the expected text becomes `failure:
            // tavrin_permission.request: unexpected reply null`; rows without the placeholder are
            // left as written.
            if (const auto at = expected.find("<method>"); at != std::string::npos) expected.replace(at, 8, method);
            EXPECT_EQ(outcomeOf<std::string>(std::move(call), showText), expected);
            // One entry means the wrapper sends a call once, also when the reply is an error, and
            // passes the permission's name through untouched.
            EXPECT_THAT(host.calls, ElementsAre(method + " \"camera\""));
        }
    }
}

// Each host behaviour as the microphone check and the screen-capture query
// see it through the real channel.
TEST(TavrinPermission, HostRepliesBecomeStatusesAndScreenCaptureAnswers) {
    struct Case {
        const char* name;
        std::optional<HostAnswer> answer;  // nothing: no handler registered
        // Outcome of resolving the microphone's status with the last argument false.
        const char* status;
        // Outcome of the yes, no or unknown query, where null stands for an empty optional.
        const char* screenCapture;
    };
    // The two columns differ in how they treat trouble. A text that is no known status counts as
    // denied, and so as false for screen capture. An error reply leaves the status check as an
    // exception but turns into null in the query. A missing handler and a null reply are failures
    // in both.
    const Case cases[] = {
        {"granted", replies("granted"), "granted", "true"},
        {"refused", replies("permanentlyDenied"), "permanentlyDenied", "false"},
        {"restricted", replies("restricted"), "restricted", "false"},
        {"not decided yet", replies("denied"), "denied", "false"},
        {"unexpected text", replies("limited"), "denied", "false"},
        {"error reply", errorReply("invalid_permission"), "error reply invalid_permission", "null"},
        {"not implemented", notImplemented(), "no handler", "no handler"},
        {"no handler", std::nullopt, "no handler", "no handler"},
        {"no text", replies(nullptr), "failure: tavrin_permission.status: unexpected reply null",
         "failure: tavrin_permission.status: unexpected reply null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embedder::BinaryMessenger messenger;
        // Left empty for the row without an answer, so nothing is registered under the channel's
        // name and the call finds no handler. Emplacing builds the host at its final address,
        // which its handler needs.
        std::optional<ScriptedHost> host;
        if (c.answer) host.emplace(messenger, *c.answer);
        TavrinPermission channel(messenger);

        EXPECT_EQ(outcomeOf<app::PermissionStatus>(ClassroomMediaPermissions::resolvePermissionStatus(
                                                       channel, ClassroomMediaPermission::microphone, false),
                                                   showStatus),
                  c.status);
        // Runs on the same channel after the status check, so a failure in the first call must not
        // stop the second from being sent.
        EXPECT_EQ(outcomeOf<std::optional<bool>>(ClassroomMediaPermissions::isScreenCaptureGranted(channel),
                                                 showGranted),
                  c.screenCapture);
        // Both operations send status and nothing else: with false as the last argument even a
        // denied microphone leads to no request. The row without a host has no list to look at.
        if (host) EXPECT_THAT(host->calls, ElementsAre("status \"microphone\"", "status \"screenCapture\""));
    }
}

TEST(TavrinPermission, OpeningSettingsAsksForThePermissionsPage) {
    using Operation = std::function<QCoro::Task<bool>(MediaPermissionChannel&)>;
    // The type is captured by value because the returned operation runs later, in the loop, when
    // this helper's parameter is gone.
    const auto device = [](ClassroomDeviceType type) -> Operation {
        return [type](MediaPermissionChannel& channel) {
            return ClassroomMediaPermissions::openSettings(channel, type);
        };
    };
    const Operation screen = [](MediaPermissionChannel& channel) {
        return ClassroomMediaPermissions::openScreenCaptureSettings(channel);
    };
    // Goes straight to the wrapper, which shows what the channel itself does before a helper
    // changes the outcome.
    const Operation plain = [](MediaPermissionChannel& channel) { return channel.openSettings("camera"); };
    struct Case {
        const char* name;
        Operation open;
        std::optional<HostAnswer> answer;  // nothing: no handler registered
        const char* outcome;
        // The exact calls the host must have seen; an empty list demands that it was not asked at
        // all.
        std::vector<std::string> sent;
    };
    const std::vector<std::string> camera = {"openSettings \"camera\""};
    const std::vector<std::string> microphone = {"openSettings \"microphone\""};
    const std::vector<std::string> screenCapture = {"openSettings \"screenCapture\""};
    // A null reply counts as not opened, while a text or a number is a failure. The speaker gives
    // false without a call, which is why a missing handler makes no difference to it. An error
    // reply passes through the camera's helper but becomes false in the screen-capture one; a
    // missing implementation is passed on by both.
    const Case cases[] = {
        {"wrapper: opened", plain, replies(true), "true", camera},
        {"wrapper: not opened", plain, replies(false), "false", camera},
        {"wrapper: null reply", plain, replies(nullptr), "false", camera},
        {"wrapper: a text", plain, replies("yes"), "failure: tavrin_permission.openSettings: unexpected reply \"yes\"",
         camera},
        {"camera", device(ClassroomDeviceType::camera), replies(true), "true", camera},
        {"microphone", device(ClassroomDeviceType::microphone), replies(false), "false", microphone},
        {"microphone, null reply", device(ClassroomDeviceType::microphone), replies(nullptr), "false", microphone},
        {"speaker", device(ClassroomDeviceType::speaker), replies(true), "false", {}},
        {"speaker without a handler", device(ClassroomDeviceType::speaker), std::nullopt, "false", {}},
        {"camera, error reply", device(ClassroomDeviceType::camera), errorReply("failed"), "error reply failed",
         camera},
        {"camera, no handler", device(ClassroomDeviceType::camera), std::nullopt, "no handler", {}},
        {"screen capture", screen, replies(true), "true", screenCapture},
        {"screen capture, null reply", screen, replies(nullptr), "false", screenCapture},
        {"screen capture, error reply", screen, errorReply("failed"), "false", screenCapture},
        {"screen capture, not implemented", screen, notImplemented(), "no handler", screenCapture},
        {"screen capture, a number", screen, replies(1),
         "failure: tavrin_permission.openSettings: unexpected reply 1", screenCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embedder::BinaryMessenger messenger;
        std::optional<ScriptedHost> host;
        if (c.answer) host.emplace(messenger, *c.answer);
        TavrinPermission channel(messenger);
        EXPECT_EQ(outcomeOf<bool>(c.open(channel), showBool), c.outcome);
        // Where no handler was registered there is nothing to compare, and only the outcome above
        // counts.
        if (host) EXPECT_EQ(host->calls, c.sent);
    }
}

// The host's real handler over system services the test sets.
class TestCapture final : public host::CaptureAuthorization {
public:
    // Looked up with at(), so a media type the test has not set throws std::out_of_range instead
    // of passing as some default status.
    std::map<host::CaptureMediaType, host::CaptureAuthorizationStatus> statuses;
    bool gives = false;
    host::CaptureAuthorizationStatus status(host::CaptureMediaType type) override { return statuses.at(type); }
    // Answers with `gives` and leaves the statuses alone, so after access is given the map still
    // holds the old status.
    QCoro::Task<bool> requestAccess(host::CaptureMediaType) override { co_return gives; }
};

class TestScreen final : public host::ScreenCapturePreflight {
public:
    bool allowed = false;
    bool preflight() override { return allowed; }
};

class TestSettings final : public host::SystemSettingsOpener {
public:
    bool opens = true;
    std::vector<std::string> opened;
    bool open(const QUrl& address) override {
        // Only the query part of the address is kept, which is where the settings page is named.
        // It is noted before the result is returned, so an attempt that does not open is listed as
        // well.
        opened.push_back(address.query().toStdString());
        return opens;
    }
};

TEST(TavrinPermission, RoundTripThroughTheHostsHandler) {
    auto capture = std::make_unique<TestCapture>();
    auto screen = std::make_unique<TestScreen>();
    auto settings = std::make_unique<TestSettings>();
    // The references are taken before the pointers are moved away. Moving a unique_ptr hands over
    // the object without relocating it, so the test can go on changing the services after the
    // plugin holds them.
    TestCapture& captureRef = *capture;
    TestScreen& screenRef = *screen;
    TestSettings& settingsRef = *settings;
    host::MediaPermissionServices services;
    services.capture = std::move(capture);
    services.screen = std::move(screen);
    services.settings = std::move(settings);
    embedder::BinaryMessenger messenger;
    host::registerTavrinPermissionPlugin(messenger, services);
    TavrinPermission channel(messenger);

    // Video is what the camera's permission reads and audio the microphone's. An undecided status
    // must arrive in the app as denied, and a restricted one as restricted.
    captureRef.statuses = {{host::CaptureMediaType::video, host::CaptureAuthorizationStatus::notDetermined},
                           {host::CaptureMediaType::audio, host::CaptureAuthorizationStatus::restricted}};
    EXPECT_EQ(runTask(ClassroomMediaPermissions::resolvePermissionStatus(channel, ClassroomMediaPermission::camera,
                                                                         false)),
              app::PermissionStatus::denied);
    EXPECT_EQ(runTask(ClassroomMediaPermissions::resolvePermissionStatus(
                  channel, ClassroomMediaPermission::microphone, false)),
              app::PermissionStatus::restricted);
    // The video status stays notDetermined, so the granted below can come only from the access
    // request that the true argument allows.
    captureRef.gives = true;
    EXPECT_EQ(runTask(ClassroomMediaPermissions::resolvePermissionStatus(channel, ClassroomMediaPermission::camera,
                                                                         true)),
              app::PermissionStatus::granted);

    EXPECT_EQ(runTask(ClassroomMediaPermissions::isScreenCaptureGranted(channel)), std::optional<bool>(false));
    // Changed between two queries on the same registration: the second sees true, so the handler
    // asks the preflight again and keeps no earlier answer.
    screenRef.allowed = true;
    EXPECT_EQ(runTask(ClassroomMediaPermissions::isScreenCaptureGranted(channel)), std::optional<bool>(true));

    EXPECT_TRUE(runTask(ClassroomMediaPermissions::openScreenCaptureSettings(channel)));
    EXPECT_TRUE(runTask(ClassroomMediaPermissions::openSettings(channel, ClassroomDeviceType::microphone)));
    // From here the opener reports failure, and the camera's false has to travel back through the
    // host's handler and the wrapper.
    settingsRef.opens = false;
    EXPECT_FALSE(runTask(ClassroomMediaPermissions::openSettings(channel, ClassroomDeviceType::camera)));
    EXPECT_FALSE(runTask(ClassroomMediaPermissions::openSettings(channel, ClassroomDeviceType::speaker)));
    // Four calls leave three entries: the camera's failed attempt is noted, and the speaker's call
    // does not reach the opener.
    EXPECT_THAT(settingsRef.opened, ElementsAre("Privacy_ScreenCapture", "Privacy_Microphone", "Privacy_Camera"));

    // A name the host does not know is an error reply, which the wrapper
    // passes on.
    EXPECT_EQ(outcomeOf<std::string>(channel.status("speaker"), showText), "error reply invalid_permission");
}

// The engine's event relay asking the host through the real wrapper when a
// screen share fails with -1308 and a message that names no permission.
TEST(TavrinPermission, TheEngineOpensScreenCaptureSettingsOnlyWhenTheHostRefuses) {
    struct Case {
        const char* name;
        HostAnswer answer;
        // The calls in the order in which the relay must send them.
        std::vector<std::string> sent;
    };
    // Settings are opened only after a definite refusal. An error reply makes the query give null,
    // which is not false, so that row stops after the status call just as the granted one does.
    const Case cases[] = {
        {"granted", replies("granted"), {"status \"screenCapture\""}},
        {"refused", replies("permanentlyDenied"), {"status \"screenCapture\"", "openSettings \"screenCapture\""}},
        {"error reply", errorReply("invalid_permission"), {"status \"screenCapture\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::VirtualWindow window;
        // Takes the window's clock, so log times follow the same virtual time as the relay.
        testsupport::CapturedLog log{window.scheduler.clock()};
        app::EventBusEmitter<app::TrtcEngineEventListener> emitter{window.ctx};
        embedder::BinaryMessenger messenger;
        ScriptedHost host(messenger, c.answer);
        app::TrtcEngineEventRelay relay{window.ctx, log.logger, emitter,
                                        std::make_shared<app::ClassroomScreenCapturePermissions>(messenger), {}};
        {
            async::Context::Scope scope(window.ctx);
            relay.relay(trtc::TRTCCloudListener::onError,
                        trtc::Json::parse(R"({"errCode": -1308, "errMsg": "capture failed"})"));
        }
        // Lets the work queued on virtual time run first; the wait below then covers the message's
        // way to the host.
        window.scheduler.runUntilIdle();
        ASSERT_TRUE(waitUntil([&] { return !host.calls.empty(); }));
        // The host answers at once, and the relay sends its next request, if
        // any, in that same turn; a message sent now arrives after it.
        runTask(messenger.send("after-the-relay", QByteArray()));
        // Two of the rows expect that a second call is absent. Compared straight after the first
        // call, they could pass before an unwanted request had arrived; the message sent above
        // rules that out.
        EXPECT_EQ(host.calls, c.sent);
    }
}

}  // namespace
