// The product SDK object over the real bridge and JavaScript transport, with
// a controller that stands in for the page: the replies the page gets for
// each page-to-app action (exact wire text), the app-to-page requests, and
// the object's life cycle with work in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "testsupport/captured_log.h"
#include "testsupport/fake_web_view_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::TavrinSdk;
using app::TavrinSdkException;
using app::UrlLaunchMode;
using Answer = testsupport::FakeWebViewController::Answer;
using Hang = testsupport::FakeWebViewController::Hang;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The name under which the bridge registers its entry for page payloads with the controller. It is
// present after initialize() and gone after dispose().
constexpr const char* kHandler = "__webViewJavascriptRpcPostPayload";

// Wraps a plain result as one queued answer of the fake page. The explicit optional picks that
// form of Answer over the Hang form.
Answer value(Json v) { return std::optional<Json>(std::move(v)); }

// Uses %g so that whole numbers stay short: 1.0 becomes "1" and 0.5 stays "0.5", which is how the
// expected `calls` entries are written.
std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// One SDK object with its real bridge over a fake page. run() drives tasks on the virtual
// scheduler, bringUp() completes the start, and fromPage() plays the page's side of a request.
class TavrinSdkTest : public testing::Test {
protected:
    // Drains what is ready but does not move the virtual clock, so a task waiting for a timer or
    // an open completer comes back with `done` false. The shared outcome can be looked at again
    // after a later advance().
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> run(QCoro::Task<T> task) {
        async::Context::Scope scope(window.ctx);
        auto out = testsupport::watch(std::move(task));
        window.scheduler.runUntilIdle();
        return out;
    }
    // Brings the bridge up against a page whose entry is there.
    void bringUp() {
        // The answer to the bridge's check for the page's entry. It has to be queued first, or
        // initialize() keeps trying and is not done when run() returns.
        controller.answers.push_back(value(true));
        auto init = run(sdk->initialize());
        ASSERT_TRUE(init->done);
        ASSERT_FALSE(init->error) << init->errorMessage();
        ASSERT_TRUE(sdk->isInitialized());
    }
    // The page sends a request; the reply text it gets back (or a marker).
    std::shared_ptr<testsupport::Outcome<Json>> sendFromPage(const Json& request) {
        // at() throws if the bridge is not up. The handler is copied out, so the call does not
        // depend on the map entry staying there while the request runs.
        auto handler = controller.handlers.at(kHandler);
        // The argument list holds one element, the whole request as JSON text, as the page would
        // post it.
        return run(handler(Json::array({request.dump()})));
    }
    // Returns the reply's exact text. The markers in angle brackets cannot equal a JSON reply, so
    // a comparison that fails also tells whether the request was pending, failed or answered with
    // something other than text.
    std::string fromPage(const Json& request) {
        auto reply = sendFromPage(request);
        if (!reply->done) return "<pending>";
        if (reply->error) return "<failed: " + reply->errorMessage() + ">";
        return reply->value->is_string() ? reply->value->get<std::string>() : "<no text>";
    }
    std::vector<std::string> messagesWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.find(part) != std::string::npos) out.push_back(m);
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::FakeWebViewController controller;
    // Declared after the window, log and controller it is given, so it is destroyed before them.
    // It is a pointer because many tests replace the object or destroy it halfway.
    std::unique_ptr<TavrinSdk> sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
    std::vector<std::string> calls;
};

// ---- page to app: the replies -------------------------------------------------

struct ReplyCase {
    const char* name;
    // Runs after bringUp(), since registering on an object that is not initialized throws.
    std::function<void(TavrinSdk&, std::vector<std::string>&)> registration;
    Json request;
    // Compared as text, not as parsed JSON, so the order of the keys is part of what is checked.
    std::string reply;
    // What the callback must have noted. An empty list means the request was settled without
    // reaching the callback.
    std::vector<std::string> calls;
    // A log message the case must leave ("" for none).
    std::string logged;
};

// A task that is already complete, for callbacks that only need to note their call.
QCoro::Task<void> done() { co_return; }
// Takes the value by copy into the coroutine, so the result does not depend on the caller's object
// still being there.
template <typename T>
QCoro::Task<T> give(T v) {
    co_return v;
}
template <typename T>
QCoro::Task<T> fail(std::string message) {
    throw std::runtime_error(message);
    // Not reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the call itself instead of being stored in the returned task.
    co_return T{};
}
QCoro::Task<void> failVoid(std::string message) {
    throw std::runtime_error(message);
    // Has the same purpose as in fail(): it keeps the exception inside the task.
    co_return;
}

// Notes url, volume and rate as the SDK worked them out, then reports duration 1.5 and id 7. The
// reply lists id before duration, the reverse of the order in this initializer.
void playAudioGiving(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onPlayAudio([&calls](std::string url, double volume, double rate) {
        calls.push_back("play " + url + " " + num(volume) + " " + num(rate));
        return give(TavrinSdk::PlayAudioResult{1.5, 7});
    });
}
// Notes the list as the callback received it, so the filtering shows: "precache [a,b]", or
// "precache []" when nothing was left.
void precacheGivingOne(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onPrecacheAudio([&calls](std::vector<std::string> urls) {
        std::string joined;
        for (const auto& u : urls) joined += (joined.empty() ? "" : ",") + u;
        calls.push_back("precache [" + joined + "]");
        // The type is spelled out because give(1) would produce a task of int, not the
        // std::int64_t this callback has to return.
        return give<std::int64_t>(1);
    });
}
// Notes the id after its conversion to an integer, which is what the cases with fractions, a
// missing id and a huge id compare.
void stopRecording(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onStopAudio([&calls](std::int64_t id) {
        calls.push_back("stop " + std::to_string(id));
        return done();
    });
}
// Notes the id as it arrives, so surrounding blanks would show up in the entry if they were not
// trimmed.
void reportRecording(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onReportUserId([&calls](std::string id) {
        calls.push_back("report " + id);
        return done();
    });
}
void uploadGiving(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onRequestUploadLog([&calls](std::string id) {
        calls.push_back("upload " + id);
        return give(true);
    });
}
// The answer is copied into the registration and again into the callback, because the callback is
// stored in the SDK object and runs after this function's parameter is gone.
std::function<void(TavrinSdk&, std::vector<std::string>&)> openUrlAnswering(Json answer) {
    return [answer](TavrinSdk& sdk, std::vector<std::string>& calls) {
        sdk.onOpenUrl([&calls, answer](std::string url, UrlLaunchMode mode) {
            // The mode is noted by name, so an unknown or non-text mode shows up as
            // platformDefault.
            calls.push_back("open " + url + " " + app::urlLaunchModeName(mode));
            return give(answer);
        });
    };
}
// Prints the flag as a word. With no id at all the entry is "finish  false", with two spaces
// around the empty id.
void finishGivingTrue(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onConfirmFinishTraining([&calls](std::string id, bool recall) {
        calls.push_back("finish " + id + " " + (recall ? "true" : "false"));
        return give(true);
    });
}
void localeRecording(TavrinSdk& sdk, std::vector<std::string>& calls) {
    sdk.onUpdateLocale([&calls](std::string locale) {
        calls.push_back("locale " + locale);
        return done();
    });
}

// ordered_json keeps the order of insertion, so the wire text has action before data, as the
// replies do.
Json request(const char* action, Json data) { return Json{{"action", action}, {"data", std::move(data)}}; }
// Puts dataText in as raw JSON, exactly as written in the case, so nothing reorders or reformats
// the expected reply.
std::string replyText(const char* action, const char* dataText) {
    return std::string("{\"action\":\"") + action + "\",\"data\":" + dataText + "}";
}
// An error of the request as a whole stands beside an empty data object. The text goes through
// dump() for its quotes: "url" is required. becomes "\"url\" is required."
std::string errorText(const char* action, const std::string& error) {
    return std::string("{\"action\":\"") + action + "\",\"data\":{},\"error\":" + Json(error).dump() + "}";
}

// Each case gets a fresh, initialized object, registers its callback, sends one request as the
// page and compares reply, calls and log. Two error shapes occur: some actions report success
// false inside data, while others put the message in the error field next to data.
TEST_F(TavrinSdkTest, EveryPageRequestGetsItsReply) {
    // Missing volume and rate become 1. From ["a","",  "a",3,"b"] empty, repeated and non-text
    // entries are dropped, so total is 2, while cached is the 1 the callback returned. A stopAudio
    // id is cut towards zero (7.9 to 7, -7.9 to -7), is 0 when missing, and 1e300 is held at the
    // largest 64-bit integer.
    const std::vector<ReplyCase> cases = {
        {"playAudio with only a url", playAudioGiving, request("playAudio", {{"url", "a.mp3"}}),
         replyText("playAudio", R"({"success":true,"data":{"id":7,"duration":1.5}})"), {"play a.mp3 1 1"}, ""},
        {"playAudio with volume and rate", playAudioGiving,
         request("playAudio", {{"url", "b.mp3"}, {"volume", 0.5}, {"playbackRate", 2}}),
         replyText("playAudio", R"({"success":true,"data":{"id":7,"duration":1.5}})"), {"play b.mp3 0.5 2"}, ""},
        {"playAudio with a volume that is no number", playAudioGiving,
         request("playAudio", {{"url", "b.mp3"}, {"volume", "loud"}}),
         replyText("playAudio", R"({"success":false,"error":"\"volume\" must be a number."})"), {},
         "Failed to play audio for the Tavrin SDK."},
        {"precacheAudio filters its list", precacheGivingOne,
         request("precacheAudio", {{"urls", Json::array({"a", "", "a", 3, "b"})}}),
         replyText("precacheAudio", R"({"success":true,"data":{"total":2,"cached":1}})"), {"precache [a,b]"}, ""},
        {"precacheAudio whose urls are no list", precacheGivingOne, request("precacheAudio", {{"urls", "a"}}),
         replyText("precacheAudio", R"({"success":true,"data":{"total":0,"cached":1}})"), {"precache []"}, ""},
        {"stopAudio cuts a fraction", stopRecording, request("stopAudio", {{"id", 7.9}}),
         replyText("stopAudio", R"({"success":true})"), {"stop 7"}, ""},
        {"stopAudio cuts towards zero", stopRecording, request("stopAudio", {{"id", -7.9}}),
         replyText("stopAudio", R"({"success":true})"), {"stop -7"}, ""},
        {"stopAudio without id", stopRecording, request("stopAudio", Json::object()),
         replyText("stopAudio", R"({"success":true})"), {"stop 0"}, ""},
        {"stopAudio with a huge id", stopRecording, request("stopAudio", {{"id", 1e300}}),
         replyText("stopAudio", R"({"success":true})"), {"stop 9223372036854775807"}, ""},
        {"reportUserId of blanks", reportRecording, request("reportUserId", {{"userId", "   "}}),
         replyText("reportUserId", R"({"success":false,"error":"userId is required."})"), {}, ""},
        {"reportUserId of a number", reportRecording, request("reportUserId", {{"userId", 42}}),
         replyText("reportUserId", R"({"success":false,"error":"userId is required."})"), {}, ""},
        {"reportUserId trimmed", reportRecording, request("reportUserId", {{"userId", " u-1\t"}}),
         replyText("reportUserId", R"({"success":true})"), {"report u-1"}, ""},
        {"requestUploadLog without id", uploadGiving, request("requestUploadLog", Json::object()),
         replyText("requestUploadLog", R"({"success":false,"error":"userId is required."})"), {}, ""},
        {"requestUploadLog", uploadGiving, request("requestUploadLog", {{"userId", "u-2 "}}),
         replyText("requestUploadLog", R"({"success":true})"), {"upload u-2"}, ""},
        {"openUrl without url", openUrlAnswering(Json::object()), request("openUrl", {{"mode", "inAppWebView"}}),
         errorText("openUrl", "\"url\" is required."), {}, "Failed to handle a Tavrin SDK callback."},
        {"openUrl with an unknown mode", openUrlAnswering(Json::object()),
         request("openUrl", {{"url", "https://x.test/"}, {"mode", "sideways"}}),
         replyText("openUrl", R"({"success":true})"), {"open https://x.test/ platformDefault"}, ""},
        {"openUrl with a mode that is no text", openUrlAnswering(Json::object()),
         request("openUrl", {{"url", "https://x.test/"}, {"mode", 3}}), replyText("openUrl", R"({"success":true})"),
         {"open https://x.test/ platformDefault"}, ""},
        {"openUrl keeps the handler's success false", openUrlAnswering(Json{{"success", false}, {"error", "no"}}),
         request("openUrl", {{"url", "foo:bar"}, {"mode", "externalApplication"}}),
         replyText("openUrl", R"({"success":false,"error":"no"})"), {"open foo:bar externalApplication"}, ""},
        {"confirmFinishTraining with a number id and a text flag", finishGivingTrue,
         request("confirmFinishTraining", {{"courseOrderId", 123}, {"createSteadyRecall", "true"}}),
         replyText("confirmFinishTraining", R"({"success":true,"confirmed":true})"), {"finish 123 false"}, ""},
        {"confirmFinishTraining with the flag", finishGivingTrue,
         request("confirmFinishTraining", {{"courseOrderId", "c-1"}, {"createSteadyRecall", true}}),
         replyText("confirmFinishTraining", R"({"success":true,"confirmed":true})"), {"finish c-1 true"}, ""},
        {"confirmFinishTraining without data", finishGivingTrue, request("confirmFinishTraining", Json::object()),
         replyText("confirmFinishTraining", R"({"success":true,"confirmed":true})"), {"finish  false"}, ""},
        {"updateLocale empty", localeRecording, request("updateLocale", {{"locale", ""}}),
         replyText("updateLocale", R"({"success":true})"), {}, ""},
        {"updateLocale", localeRecording, request("updateLocale", {{"locale", "en"}}),
         replyText("updateLocale", R"({"success":true})"), {"locale en"}, ""},
        {"saveImageToGallery without address",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // This callback would answer true, so the expected success false together with an
             // empty call list shows that a missing imageUrl is settled before the callback.
             sdk.onSaveImageToGallery([&calls](std::string url) {
                 calls.push_back("save " + url);
                 return give(true);
             });
         },
         request("saveImageToGallery", Json::object()), replyText("saveImageToGallery", R"({"success":false})"), {},
         ""},
        {"saveImageToGallery",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // The same callback as in the case above, now reached because an address is given;
             // its true becomes the success field.
             sdk.onSaveImageToGallery([&calls](std::string url) {
                 calls.push_back("save " + url);
                 return give(true);
             });
         },
         request("saveImageToGallery", {{"imageUrl", "https://x.test/a.png"}}),
         replyText("saveImageToGallery", R"({"success":true})"), {"save https://x.test/a.png"}, ""},
        {"openMarketApp",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // The callback's false is passed on as success false. It is a normal result, with no
             // error text in the reply.
             sdk.onOpenMarketApp([&calls] {
                 calls.push_back("market");
                 return give(false);
             });
         },
         request("openMarketApp", Json::object()), replyText("openMarketApp", R"({"success":false})"), {"market"}, ""},
        {"notifyTrainingClosed without id",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // The number 5 is refused as an id here, whereas confirmFinishTraining accepts 123
             // and hands it on as the text "123".
             sdk.onNotifyTrainingClosed([&calls](std::string id) {
                 calls.push_back("closed " + id);
                 return done();
             });
         },
         request("notifyTrainingClosed", {{"courseOrderId", 5}}),
         errorText("notifyTrainingClosed", "\"courseOrderId\" must be a text."), {}, ""},
        {"updateTrainingExtraDuration",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // Notes the duration as a whole number, so 600 arrives as "600".
             sdk.onUpdateTrainingExtraDuration([&calls](std::string id, std::int64_t extra) {
                 calls.push_back("extra " + id + " " + std::to_string(extra));
                 return done();
             });
         },
         request("updateTrainingExtraDuration", {{"courseOrderId", "c-1"}, {"extraDuration", 600}}),
         replyText("updateTrainingExtraDuration", R"({"success":true})"), {"extra c-1 600"}, ""},
        {"updateTrainingExtraDuration with a fraction",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // A fraction is an error for this action: 1.5 is not cut to 1 the way stopAudio cuts
             // its id, and the callback is not called.
             sdk.onUpdateTrainingExtraDuration([&calls](std::string id, std::int64_t extra) {
                 calls.push_back("extra " + id + " " + std::to_string(extra));
                 return done();
             });
         },
         request("updateTrainingExtraDuration", {{"courseOrderId", "c-1"}, {"extraDuration", 1.5}}),
         errorText("updateTrainingExtraDuration", "\"extraDuration\" must be an integer."), {}, ""},
        {"gotoClassroom",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // The token is handed on as it came, and the callback's completion alone makes the
             // reply a success.
             sdk.onGotoClassroom([&calls](std::string token) {
                 calls.push_back("classroom " + token);
                 return done();
             });
         },
         request("gotoClassroom", {{"token", "t-1"}}), replyText("gotoClassroom", R"({"success":true})"),
         {"classroom t-1"}, ""},
        {"gotoSettings, gotoDevice and reloadWebApp read nothing",
         [](TavrinSdk& sdk, std::vector<std::string>& calls) {
             // All three are registered but only gotoDevice is requested, so the single entry
             // "device" also shows that an action reaches its own callback and no other. The
             // request's data is a text, which these actions do not look at.
             sdk.onGotoSettings([&calls] {
                 calls.push_back("settings");
                 return done();
             });
             sdk.onGotoDevice([&calls] {
                 calls.push_back("device");
                 return done();
             });
             sdk.onReloadWebApp([&calls] {
                 calls.push_back("reload");
                 return done();
             });
         },
         request("gotoDevice", "not an object"), replyText("gotoDevice", R"({"success":true})"), {"device"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous round left with the controller, so the handler that fromPage()
        // finds is the one the new object registers.
        controller.handlers.clear();
        // The new object is built before the assignment destroys the old one, so for a moment both
        // refer to the same controller.
        sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
        bringUp();
        calls.clear();
        // Emptied after the bring-up, so a message expected by the case can only come from its
        // request.
        log.records.clear();
        c.registration(*sdk, calls);
        EXPECT_EQ(fromPage(c.request), c.reply);
        EXPECT_EQ(calls, c.calls);
        if (!std::string(c.logged).empty()) EXPECT_TRUE(log.has(c.logged)) << c.logged;
        // Ends the object while its controller and window are in place, before the next round
        // replaces it.
        run(sdk->dispose());
    }
}

// Four actions catch their callback's exception themselves and answer success false inside data,
// each with its own log message. In the other actions the exception reaches the shared handling,
// which fills the reply's error field and logs one common message.
TEST_F(TavrinSdkTest, CallbackFailuresOfTheSelfCatchingActionsAreNormalReplies) {
    struct Case {
        const char* action;
        Json data;
        std::function<void(TavrinSdk&)> registration;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"precacheAudio", {{"urls", Json::array({"a"})}},
         [](TavrinSdk& sdk) { sdk.onPrecacheAudio([](std::vector<std::string>) { return fail<std::int64_t>("boom"); }); },
         "Failed to precache audio for the Tavrin SDK."},
        {"stopAudio", {{"id", 1}},
         [](TavrinSdk& sdk) { sdk.onStopAudio([](std::int64_t) { return failVoid("boom"); }); },
         "Failed to stop audio for the Tavrin SDK."},
        {"playAudio", {{"url", "a"}},
         [](TavrinSdk& sdk) {
             // The failure needs the callback's own result type, since a task of void would not
             // fit this registration.
             sdk.onPlayAudio([](std::string, double, double) { return fail<TavrinSdk::PlayAudioResult>("boom"); });
         },
         "Failed to play audio for the Tavrin SDK."},
        {"requestUploadLog", {{"userId", "u"}},
         [](TavrinSdk& sdk) { sdk.onRequestUploadLog([](std::string) { return fail<bool>("boom"); }); },
         "Failed to upload logs for the Tavrin SDK."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        controller.handlers.clear();
        sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
        bringUp();
        log.records.clear();
        c.registration(*sdk);
        EXPECT_EQ(fromPage(request(c.action, c.data)), replyText(c.action, R"({"success":false,"error":"boom"})"));
        // ElementsAre demands exactly one error line: the action's own message, without the common
        // callback message added on top. The exception itself is found through errors().
        EXPECT_THAT(log.messagesAt(app::LogLevel::error), ElementsAre(c.message));
        EXPECT_THAT(log.errors(), testing::Contains(HasSubstr("boom")));
        run(sdk->dispose());
    }

    // Any other callback's failure is the page's error reply.
    controller.handlers.clear();
    sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
    bringUp();
    log.records.clear();
    sdk->onGotoClassroom([](std::string) { return failVoid("no classroom"); });
    // The same kind of failure as above, but for an action without its own catch, so the text
    // lands in the outer error field and data stays empty.
    EXPECT_EQ(fromPage(request("gotoClassroom", {{"token", "t"}})), errorText("gotoClassroom", "no classroom"));
    EXPECT_THAT(log.messagesAt(app::LogLevel::error), ElementsAre("Failed to handle a Tavrin SDK callback."));
}

// A TavrinSdkException must reach the page as its bare text. Seen through an outcome's
// errorMessage() it has the prefix "TavrinSdkException: ", as the life cycle test shows, and that
// prefix must not appear in a reply.
TEST_F(TavrinSdkTest, ThePageReadsTheRelayAndReportFailuresAsTheirBareTexts) {
    auto throwing = [](std::string error) {
        // This lambda is not a coroutine, since its body has no co_await or co_return. It throws
        // at the moment it is called, not through a returned task.
        return [error]() -> QCoro::Task<void> { throw TavrinSdkException(error); };
    };
    struct Case {
        const char* action;
        Json data;
        std::function<void(TavrinSdk&)> registration;
        // Holds the complete expected text, which differs by action: the audio actions answer
        // inside data, reportUserId through the error field.
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"playAudio", {{"url", "https://a/x.mp3"}},
         [&](TavrinSdk& sdk) {
             // Here the callback is a coroutine, so what f() throws is stored in the callback's
             // task and surfaces when the SDK awaits it.
             sdk.onPlayAudio([f = throwing("Failed to request audio play from the main window.")](
                                 std::string, double, double) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
                 co_await f();
                 co_return TavrinSdk::PlayAudioResult{};
             });
         },
         replyText("playAudio", R"({"success":false,"error":"Failed to request audio play from the main window."})")},
        {"stopAudio", {{"id", 3}},
         [&](TavrinSdk& sdk) {
             // Here the callback is a plain function, so the exception leaves the call before any
             // task exists. The SDK has to turn this into the same reply as a failure stored in a
             // task.
             sdk.onStopAudio([f = throwing("Failed to request audio stop from the main window.")](std::int64_t) {
                 return f();
             });
         },
         replyText("stopAudio", R"({"success":false,"error":"Failed to request audio stop from the main window."})")},
        {"precacheAudio", {{"urls", Json::array({"u"})}},
         [&](TavrinSdk& sdk) {
             // Wrapped in a coroutine because this callback owes a number, while f() is declared
             // to give a task of void.
             sdk.onPrecacheAudio([f = throwing("Failed to request audio precache from the main window.")](
                                     std::vector<std::string>) -> QCoro::Task<std::int64_t> {
                 co_await f();
                 co_return 0;
             });
         },
         replyText("precacheAudio",
                   R"({"success":false,"error":"Failed to request audio precache from the main window."})")},
        // The main window's own text passes through unchanged.
        {"playAudio", {{"url", ""}},
         [&](TavrinSdk& sdk) {
             // The request has an empty url and volume and rate are left out; the reply must still
             // be the text thrown here.
             sdk.onPlayAudio([f = throwing("Audio url is empty.")](std::string, double,
                                                                   double) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
                 co_await f();
                 co_return TavrinSdk::PlayAudioResult{};
             });
         },
         replyText("playAudio", R"({"success":false,"error":"Audio url is empty."})")},
        {"reportUserId", {{"userId", "u-1"}},
         [&](TavrinSdk& sdk) { sdk.onReportUserId([f = throwing("Failed to report userId.")](std::string) { return f(); }); },
         errorText("reportUserId", "Failed to report userId.")},
        {"reportUserId", {{"userId", "u-1"}},
         [&](TavrinSdk& sdk) { sdk.onReportUserId([f = throwing("userId is unknown.")](std::string) { return f(); }); },
         errorText("reportUserId", "userId is unknown.")},
    };
    for (const auto& c : cases) {
        // Traced by the reply because playAudio and reportUserId each occur twice, so the action
        // would not tell the cases apart.
        SCOPED_TRACE(c.reply);
        controller.handlers.clear();
        sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
        bringUp();
        c.registration(*sdk);
        EXPECT_EQ(fromPage(request(c.action, c.data)), c.reply);
        run(sdk->dispose());
    }
}

TEST_F(TavrinSdkTest, AnActionWithoutRegistrationIsNotAnswered) {
    bringUp();
    // A callback for a different action is in place, so the request below shows that being
    // registered for one action does not answer another.
    stopRecording(*sdk, calls);
    const std::string reply = fromPage(request("gotoSettings", Json::object()));
    EXPECT_THAT(reply, HasSubstr("\"error\":\"No WebViewRpcTransportJavascript handler handled action"));
    // Other tests ignore the returned subscription and their callbacks still run, so dropping it
    // does not end the registration; cancel() does.
    auto subscription = sdk->onGotoSettings([this] {
        calls.push_back("settings");
        return done();
    });
    EXPECT_EQ(fromPage(request("gotoSettings", Json::object())), replyText("gotoSettings", R"({"success":true})"));
    subscription.cancel();
    EXPECT_THAT(fromPage(request("gotoSettings", Json::object())), HasSubstr("No WebViewRpcTransportJavascript"));
    // Three requests were sent, and only the one made while the registration stood reached the
    // callback.
    EXPECT_THAT(calls, ElementsAre("settings"));
}

TEST_F(TavrinSdkTest, ManyRequestsInFlightEachGetTheirOwnReply) {
    bringUp();
    // Sized once and not changed later, as the callback refers to the vector and picks a completer
    // by the request's id.
    std::vector<async::Completer<void>> pending(40);
    sdk->onStopAudio([&pending](std::int64_t id) { return pending.at(static_cast<std::size_t>(id)).future(); });
    std::vector<std::shared_ptr<testsupport::Outcome<Json>>> replies;
    for (int i = 0; i < 40; ++i) replies.push_back(sendFromPage(request("stopAudio", {{"id", i}})));
    // All 40 requests are now waiting at the same time, each inside its own callback.
    for (const auto& r : replies) EXPECT_FALSE(r->done);
    // Answered in reverse order: each request still gets its own reply.
    for (int i = 39; i >= 0; --i) {
        pending[static_cast<std::size_t>(i)].complete();
        window.scheduler.runUntilIdle();
        // The reply texts are all alike, so this flag is what ties a reply to its request:
        // completing entry 39 first must finish reply 39, although 39 earlier requests are still
        // open.
        ASSERT_TRUE(replies[static_cast<std::size_t>(i)]->done);
        EXPECT_EQ(replies[static_cast<std::size_t>(i)]->value->get<std::string>(),
                  replyText("stopAudio", R"({"success":true})"));
    }
}

TEST_F(TavrinSdkTest, AMegabyteOfRequestDataReachesTheCallbackAndStaysOutOfTheLog) {
    bringUp();
    reportRecording(*sdk, calls);
    // 1 << 20 is 1,048,576 characters, all of them plain letters, so no escaping changes the
    // length on the way.
    const std::string big(1 << 20, 'u');
    EXPECT_EQ(fromPage(request("reportUserId", {{"userId", big}})), replyText("reportUserId", R"({"success":true})"));
    ASSERT_EQ(calls.size(), 1u);
    // The extra 7 characters are "report " in front of the id; together with the size this shows
    // that nothing was cut.
    EXPECT_EQ(calls[0].size(), big.size() + 7);

    // The app's own request with a megabyte of data: the log line is cut.
    controller.answers.push_back(value(replyText("updateLocale", "{}")));
    log.records.clear();
    auto sent = run(sdk->call("updateLocale", Json{{"locale", big}}));
    ASSERT_TRUE(sent->done);
    EXPECT_FALSE(sent->error) << sent->errorMessage();
    // Checks each line logged for the call, since the data is part of the message that announces
    // it.
    for (const auto& m : log.messages()) EXPECT_LT(m.size(), 4096u);
    // Cutting applies to the log only: the script sent to the page still contains the whole text.
    // Letters need no escaping, so it can be searched for directly.
    EXPECT_THAT(controller.evaluations.back().body, HasSubstr(big));
}

// ---- app to page ----------------------------------------------------------------

TEST_F(TavrinSdkTest, AppRequestsCarryTheirDataInOrder) {
    bringUp();
    struct Case {
        const char* action;
        // Given the SDK object as an argument, so the table can be written without binding each
        // entry to one object.
        std::function<QCoro::Task<void>(TavrinSdk&)> send;
        const char* data;
    };
    // Some fields come from the SDK, not from the caller: isTavrinWeb is added to the new version
    // notice, the platform is filled in, and setIsInsideClassroom() without an argument sends
    // true.
    const std::vector<Case> cases = {
        {"updateLocale", [](TavrinSdk& s) { return s.updateLocale("en"); }, R"({"locale":"en"})"},
        {"notifyNewVersionDetected",
         [](TavrinSdk& s) { return s.notifyNewVersionDetected("2.1.0", 210, "Fixes", true); },
         R"({"newVersion":"2.1.0","newVersionCode":210,"newVersionDescription":"Fixes","shouldForceUpdate":true,"isTavrinWeb":false})"},
        {"gotoCoursePage", [](TavrinSdk& s) { return s.gotoCoursePage("c-9"); }, R"({"courseOrderId":"c-9"})"},
        {"setIsInsideClassroom", [](TavrinSdk& s) { return s.setIsInsideClassroom(); }, R"({"flag":true})"},
        {"setClassroomFinishConfirmDialogEnabled",
         [](TavrinSdk& s) { return s.setClassroomFinishConfirmDialogEnabled(false); }, R"({"enabled":false})"},
        {"setNativeAudioPlayerSupported", [](TavrinSdk& s) { return s.setNativeAudioPlayerSupported(true); },
         R"({"supported":true})"},
        {"setAppPlatform", [](TavrinSdk& s) { return s.setAppPlatform(); }, R"({"platform":"macos"})"},
        {"setAppVersion", [](TavrinSdk& s) { return s.setAppVersion("1.2.3", "45", "0a1b2c3d"); },
         R"({"version":"1.2.3","buildNumber":"45","gitCommitHash":"0a1b2c3d"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        log.records.clear();
        // The page's acceptance, with the same action name and empty data. It must be queued
        // before the send, which otherwise would not be done when run() returns.
        controller.answers.push_back(value(replyText(c.action, "{}")));
        auto sent = run(c.send(*sdk));
        ASSERT_TRUE(sent->done);
        EXPECT_FALSE(sent->error) << sent->errorMessage();
        // A subset check, because further info lines may be logged between these two. The first
        // line repeats the data with its keys in wire order.
        EXPECT_THAT(log.messagesAt(app::LogLevel::info),
                    testing::IsSupersetOf({std::string("Calling a Tavrin SDK action: ") + c.action + " data: " +
                                               c.data + " timeoutMs: 5000",
                                           std::string("Successfully called a Tavrin SDK action: ") + c.action + "."}));
        // The limit named in the log is also the one handed to the page evaluation.
        EXPECT_EQ(controller.evaluations.back().timeout, 5000ms);
        // The request as the page receives it.
        const std::string wire = std::string(R"({"action":")") + c.action + R"(","data":)" + c.data + "}";
        // The request is embedded as a string literal, so it is dumped a second time here:
        // {"action" is searched for as "{\"action\".
        EXPECT_THAT(controller.evaluations.back().body, HasSubstr(Json(wire).dump()));
    }
}

// Checks the two ways a request to the page can go wrong, silence and an error reply. Each must
// end the caller's task with its own type of exception.
TEST_F(TavrinSdkTest, AnUnansweredOrFailedRequestFailsAfterItsLog) {
    bringUp();
    controller.answers.push_back(Hang{});
    auto sent = run(sdk->gotoCoursePage("c-1"));
    // One millisecond short of the 5000 ms limit the request must still be open; the next advance
    // reaches the limit exactly.
    window.scheduler.advance(4999ms);
    EXPECT_FALSE(sent->done);
    window.scheduler.advance(1ms);
    ASSERT_TRUE(sent->done);
    EXPECT_TRUE(sent->errorAs<async::TimeoutError>());
    EXPECT_TRUE(log.has("Failed to call a Tavrin SDK action."));

    // The page did answer here, so it is the error field in the reply that makes the call fail,
    // and the caller gets its text unchanged.
    controller.answers.push_back(
        value(R"({"action":"gotoCoursePage","data":{},"error":"page says no"})"));
    auto refused = run(sdk->gotoCoursePage("c-1"));
    ASSERT_TRUE(refused->done);
    const auto error = refused->errorAs<app::WebViewRpcException>();
    ASSERT_TRUE(error) << refused->errorMessage();
    EXPECT_EQ(error->message(), "page says no");
}

// ---- life cycle ------------------------------------------------------------------

TEST_F(TavrinSdkTest, BeforeInitializeAndAfterDisposeNothingIsSentOrRegistered) {
    // A send reports the problem through its task, which completes with an error. Registering,
    // just below, throws straight from the call.
    auto early = run(sdk->setAppPlatform());
    ASSERT_TRUE(early->done);
    EXPECT_EQ(early->errorMessage(), "TavrinSdkException: TavrinSdk RPC is not initialized.");
    EXPECT_THROW(sdk->onGotoSettings([] { return done(); }), TavrinSdkException);

    bringUp();
    EXPECT_TRUE(log.has("Initializing the Tavrin SDK."));
    EXPECT_TRUE(log.has("Initialized the Tavrin SDK successfully."));
    auto first = run(sdk->dispose());
    // A second dispose must complete without an error too, so an owner need not remember whether
    // it has already disposed of the object.
    auto second = run(sdk->dispose());
    EXPECT_TRUE(first->done && !first->error);
    EXPECT_TRUE(second->done && !second->error);
    EXPECT_TRUE(sdk->isDisposed());
    EXPECT_FALSE(sdk->isInitialized());
    EXPECT_EQ(controller.handlers.count(kHandler), 0u) << "the bridge let go of the page";

    // The count is kept to prove that the late call fails without evaluating anything in the page.
    const std::size_t evaluations = controller.evaluations.size();
    auto late = run(sdk->setAppPlatform());
    EXPECT_EQ(late->errorMessage(), "TavrinSdkException: TavrinSdk RPC is not initialized.");
    EXPECT_EQ(controller.evaluations.size(), evaluations);
    // Written as try and catch, not EXPECT_THROW, because the text in error() is checked as well.
    // That text has no type prefix, unlike errorMessage() two lines further up.
    try {
        sdk->onGotoSettings([] { return done(); });
        ADD_FAILURE() << "registration after dispose";
    } catch (const TavrinSdkException& e) {
        EXPECT_EQ(e.error(), "TavrinSdk RPC is not initialized.");
    }
    // Disposal is final: the object cannot be brought up again, and a new one has to be made, as
    // the other tests do.
    auto again = run(sdk->initialize());
    EXPECT_EQ(again->errorMessage(), "TavrinSdkException: TavrinSdk is not active.");
}

// The same object first fails to start and then succeeds. A failed start must leave no half-built
// bridge behind, and repeated initialize() calls must not build more than one transport for a
// successful start.
TEST_F(TavrinSdkTest, InitializeIsSingleFlightAndAFailedOneLeavesTheObjectReusable) {
    int transports = 0;
    bool giveNone = true;
    // Counts how often a transport is asked for and gives a null one until `giveNone` is cleared.
    // The captured locals must outlive the calls, and both initialize() rounds happen within this
    // test.
    app::WebViewRpc::TransportFactory factory = [&](app::WebViewController& c)
        -> std::shared_ptr<app::WebViewRpcTransportInterface> {
        ++transports;
        if (giveNone) return nullptr;
        return std::make_shared<app::WebViewRpcTransportJavascript>(c, window.scheduler, log.logger);
    };
    sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller, factory);
    auto failed = run(sdk->initialize());
    ASSERT_TRUE(failed->done);
    EXPECT_THAT(failed->errorMessage(), HasSubstr("gave no transport"));
    EXPECT_TRUE(log.has("Failed to initialize the Tavrin SDK."));
    EXPECT_FALSE(sdk->isInitialized());
    EXPECT_THROW(sdk->onGotoSettings([] { return done(); }), TavrinSdkException) << "the failed bridge is forgotten";

    giveNone = false;
    // One answer serves both calls below. If the second call started a bring-up of its own, it
    // would find no answer and stay pending.
    controller.answers.push_back(value(true));
    auto a = run(sdk->initialize());
    auto b = run(sdk->initialize());
    ASSERT_TRUE(a->done && b->done);
    EXPECT_FALSE(a->error) << a->errorMessage();
    EXPECT_FALSE(b->error) << b->errorMessage();
    // The null transport of the failed start and the working one after it make 2; a transport
    // built for `b` would make it 3.
    EXPECT_EQ(transports, 2) << "one failed run, one shared run";
    EXPECT_TRUE(sdk->isInitialized());
}

// Ends an object in the middle of its bring-up, once by dispose() and once by the destructor. In
// both cases the waiting task must finish, with an error, and must not hang.
TEST_F(TavrinSdkTest, DisposeOrDestructionDuringInitializeEndsItQuietly) {
    // The page never installs its entry: the bridge keeps trying.
    auto init = run(sdk->initialize());
    // Moves the clock past a number of attempts, with no answer queued for the page, so the
    // dispose comes between tries and not before the first one.
    window.scheduler.advance(1200ms);
    EXPECT_FALSE(init->done);
    run(sdk->dispose());
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(init->done);
    // The caller of initialize() still learns that it did not succeed, even though nothing is
    // logged as a failure.
    EXPECT_TRUE(init->error);
    EXPECT_FALSE(log.has("Failed to initialize the Tavrin SDK.")) << "a dispose is no failure to report";

    sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
    auto second = run(sdk->initialize());
    window.scheduler.advance(700ms);
    // Destroyed without a dispose first, so the destructor alone has to release the task that is
    // still waiting.
    sdk.reset();
    window.scheduler.runUntilIdle();
    // Lets timers that were still set for further attempts come due; by now they have no object to
    // work on.
    window.scheduler.advance(5s);
    ASSERT_TRUE(second->done);
    EXPECT_TRUE(second->error);
}

// The page's request is in flight and its callback is waiting when the SDK object ends. Once the
// callback goes on, its result must be discarded: no reply, no error log, and no use of the object
// that is gone.
TEST_F(TavrinSdkTest, ARequestWhoseObjectGoesWhileItsCallbackRunsGetsNoReply) {
    struct Case {
        const char* name;
        const char* action;
        Json data;
        // Registers a callback that waits for `release`, then ends as the case says.
        std::function<void(TavrinSdk&, async::Completer<void>&)> registration;
    };
    const std::vector<Case> cases = {
        {"a callback that succeeds", "gotoSettings", Json::object(),
         [](TavrinSdk& sdk, async::Completer<void>& release) { sdk.onGotoSettings([&release] { return release.future(); }); }},
        {"a callback that fails", "reportUserId", {{"userId", "u"}},
         [](TavrinSdk& sdk, async::Completer<void>& release) {
             // Throws only after the wait, so the failure comes up when the object has already
             // ended and not while the request is being started.
             sdk.onReportUserId([&release](std::string) -> QCoro::Task<void> {
                 co_await release.future();
                 throw TavrinSdkException("Failed to report userId.");
             });
         }},
        {"a self-answering callback that fails", "playAudio", {{"url", "a"}},
         [](TavrinSdk& sdk, async::Completer<void>& release) {
             // The co_await makes this a coroutine, so no co_return is needed for a body that ends
             // by throwing. playAudio catches failures itself, and that path too must give no
             // reply once the object has ended.
             sdk.onPlayAudio([&release](std::string, double, double) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
                 co_await release.future();
                 throw TavrinSdkException("Failed to request audio play from the main window.");
             });
         }},
    };
    for (const auto& c : cases) {
        // Disposing leaves an object that can still be asked about its state, while destroying
        // leaves none, so the code that resumes has to cope with both.
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (destroy ? ", object destroyed" : ", object disposed"));
            controller.handlers.clear();
            sdk = std::make_unique<TavrinSdk>(window.ctx, log.logger, controller);
            bringUp();
            async::Completer<void> release;
            c.registration(*sdk, release);
            auto reply = sendFromPage(request(c.action, c.data));
            EXPECT_FALSE(reply->done);
            // Emptied while the callback is still waiting, so the last check sees only what the
            // ending and the late resumption logged.
            log.records.clear();
            if (destroy)
                sdk.reset();
            else
                run(sdk->dispose());
            // Resumes the callback after the end of the object; the drain that follows lets its
            // success or failure travel back as far as it can.
            release.complete();
            window.scheduler.runUntilIdle();
            ASSERT_TRUE(reply->done);
            // The streamed text is evaluated only if the check fails, that is when there is a
            // value, so the dereference is not made on an empty one.
            EXPECT_FALSE(reply->value) << "answered: " << reply->value->dump();
            // The request does not stay open for good: the page's side ends with the special
            // no-answer error, which differs from an error reply.
            EXPECT_TRUE(reply->errorAs<app::WebViewNoAnswer>()) << reply->errorMessage();
            EXPECT_THAT(log.messagesAt(app::LogLevel::error), IsEmpty()) << "a failure that came of the end";
        }
    }
}

}  // namespace
