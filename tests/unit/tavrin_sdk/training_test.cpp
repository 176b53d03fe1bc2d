// The training web-app host over a stand-in page on virtual time: the SDK
// object's start-up behind the ready gate, the app's context pushed in
// order with its retries, the flag pushes, the page's requests as the host
// answers them, and the view going away with work in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "feature/packages/webview/training.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::TavrinSdk;
using app::Training;
using app::TrainingParams;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A page that speaks the bridge: its function is there, it records the
// app's requests and answers each, or fails or hangs as told.
class StandInPage final : public app::WebViewController {
public:
    // One request as the host sent it: the action name, and the data object dumped back to text so
    // that tests can compare it as a string.
    struct Request {
        std::string action;
        std::string data;
    };

    // Both script entry points share one implementation, so it makes no difference to a test which
    // of them the host uses.
    QCoro::Task<std::optional<Json>> evaluateJavascript(std::string source, std::chrono::milliseconds t) override {
        return callAsyncJavaScript(std::move(source), t);
    }
    // Plays the page's side of a call. A body without the marker is answered with true; one with
    // it is decoded, recorded, then hung, failed or answered according to the sets and counters
    // below. The timeout is ignored, so a hanging call is ended here only by the page's
    // destruction.
    QCoro::Task<std::optional<Json>> callAsyncJavaScript(std::string body, std::chrono::milliseconds) override {
        const std::string marker = "const requestJson = ";
        const auto at = body.find(marker);
        if (at == std::string::npos) {  // the handshake and the heartbeat
            if (slowHandshake) co_await never.future();
            co_return Json(true);
        }
        // The request sits in the script as a JSON string literal, in which a line break is
        // escaped, so the first semicolon followed by a real newline ends the statement and cannot
        // be part of the data.
        const auto end = body.find(";\n", at);
        const Json literal = Json::parse(body.substr(at + marker.size(), end - at - marker.size()));
        // A second parse is needed because the first only unwraps the string literal; the text
        // inside it is the request object itself.
        const Json request = Json::parse(literal.get<std::string>());
        const std::string action = request["action"].get<std::string>();
        // Recorded before the hang and failure checks, so the list counts attempts and not
        // successes: an action that fails twice and then works appears three times.
        requests.push_back({action, request["data"].dump()});
        if (hanging.count(action)) co_await never.future();
        // The subscript adds a zero entry for an action no test mentioned, which reads as no
        // failures left. A value of 2 makes the first two calls fail and the third succeed.
        if (failing[action] > 0) {
            --failing[action];
            // The failure travels as a normal reply whose text carries an error field; the call
            // itself does not throw.
            co_return Json(Json{{"action", action}, {"data", Json::object()}, {"error", "page refused"}}.dump());
        }
        co_return Json(Json{{"action", action}, {"data", Json::object()}}.dump());
    }
    // Posted messages are kept apart from requests, so a test can tell a configuration post from
    // an action call.
    QCoro::Task<void> postWebMessage(std::string data) override {
        messages.push_back(std::move(data));
        co_return;
    }
    // Registering a name again replaces the earlier handler. The fixture calls the stored handler
    // to act as the page.
    void addJavaScriptHandler(const std::string& name, ScriptHandler handler) override { handlers[name] = handler; }
    void removeJavaScriptHandler(const std::string& name) override { handlers.erase(name); }
    void stopLoading() override {}
    bool canGoBack() const override { return false; }
    void goBack() override {}
    std::string url() const override { return "http://127.0.0.1/"; }

    // Fails whatever still awaits the shared completer, so that a handshake or request left
    // hanging ends with an error when its page goes. The check keeps the completer from being
    // completed twice.
    ~StandInPage() override {
        if (!never.isCompleted()) never.completeError(std::make_exception_ptr(std::runtime_error("page gone")));
    }

    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.action);
        return out;
    }
    // The data of each attempt at one action, oldest first, repeats included; an empty result
    // means the action was never sent.
    std::vector<std::string> dataOf(const std::string& action) const {
        std::vector<std::string> out;
        for (const auto& r : requests)
            if (r.action == action) out.push_back(r.data);
        return out;
    }

    std::vector<Request> requests;
    std::vector<std::string> messages;
    std::map<std::string, ScriptHandler> handlers;
    // Failures still to be given per action, counted down with each failed call.
    std::map<std::string, int> failing;
    std::set<std::string> hanging;
    // Must be set before the page is handed to the host, since it is read when the handshake
    // script arrives.
    bool slowHandshake = false;
    async::Completer<void> never;
};

// Accepts any URL and reports success, keeping only the URL; the launch mode is dropped and so
// cannot be checked through it.
class RecordingLauncher final : public app::UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(std::string) override { co_return true; }
    QCoro::Task<bool> launch(std::string url, app::UrlLaunchMode) override {
        launched.push_back(url);
        co_return true;
    }
    std::vector<std::string> launched;
};

// Holds the host and all it points at. The log takes its clock from the window's scheduler, so the
// window is declared first; the host is declared after the page, launcher and services, so it is
// destroyed before them.
class TrainingTest : public testing::Test {
protected:
    // A baseline that each test alters before use. No native audio hook and no course order id are
    // set, which is why the audio flag starts out as unsupported.
    TrainingParams params() {
        TrainingParams p;
        p.locale = app::AppLocale::en;
        p.url = "http://127.0.0.1/";
        p.onReportUserId = [](std::string) -> QCoro::Task<void> { co_return; };
        p.onRequestUploadLog = [](std::string) -> QCoro::Task<bool> { co_return true; };
        p.onWebViewCreated = [this](app::WebViewController&) { notes.push_back("created"); };
        p.onReady = [this](TavrinSdk&) { notes.push_back("ready"); };
        p.onSdkDisposed = [this](TavrinSdk&) { notes.push_back("disposed"); };
        p.classroomFinishConfirmDialogEnabled = true;
        return p;
    }
    // The services are plain pointers to fixture members, which therefore have to outlive the
    // host.
    Training::Services services() {
        Training::Services s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.minimizeManager = &minimize;
        s.urlLauncher = &launcher;
        return s;
    }
    void make(TrainingParams p) { training = std::make_unique<Training>(services(), std::move(p)); }
    void create(StandInPage& on) {
        {
            // The window's context is current only for the call itself; the work it starts is run
            // after the scope has closed.
            async::Context::Scope scope(window.ctx);
            training->webViewCreated(on);
        }
        // Runs the work that is due without moving the clock to later timers, so a retry pause
        // stays pending until a test advances time.
        window.scheduler.runUntilIdle();
    }
    // The page sends a request; the reply text it gets.
    std::string fromPage(StandInPage& on, const Json& request) {
        // Throws if the host has not registered its handler on this page, so the page has to go
        // through create first.
        auto handler = on.handlers.at(app::WebViewRpcTransportJavascript::kHandlerName);
        async::Context::Scope scope(window.ctx);
        // The handler takes an argument list, here one element holding the request as text.
        auto reply = testsupport::watch(handler(Json::array({request.dump()})));
        window.scheduler.runUntilIdle();
        // A reply that is still pending or came without a value turns into a marker text, so a
        // comparison fails readably.
        return reply->done && reply->value ? reply->value->get<std::string>() : "<none>";
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    app::DesktopWebViewMinimizeManager minimize;
    RecordingLauncher launcher;
    StandInPage page;
    std::unique_ptr<Training> training;
    std::vector<std::string> notes;
};

TEST_F(TrainingTest, ACreatedWebViewGetsItsSdkThenTheFlagsAndTheContextInOrder) {
    auto p = params();
    // What the page had been sent when the owner heard of a load.
    p.onLoadStop = [this](app::WebViewController&, const std::string& url) {
        notes.push_back("load stop " + url + " after " + std::to_string(page.messages.size()) + " messages");
    };
    make(std::move(p));
    std::vector<bool> gate;
    // Set before the view is created, so the list shows every change the listener is told of
    // during start-up: a single true.
    training->setReadyListener([&](bool ready) { gate.push_back(ready); });
    create(page);
    EXPECT_THAT(notes, ElementsAre("created", "ready"));
    EXPECT_TRUE(training->isReady());
    EXPECT_THAT(gate, ElementsAre(true));
    // The first readiness pushes both flags, then the context follows.
    EXPECT_THAT(page.actions(), ElementsAre("setNativeAudioPlayerSupported", "setClassroomFinishConfirmDialogEnabled",
                                            "updateLocale", "setAppVersion", "setAppPlatform",
                                            "setNativeAudioPlayerSupported", "setClassroomFinishConfirmDialogEnabled"));
    EXPECT_THAT(page.dataOf("updateLocale"), ElementsAre(R"({"locale":"en"})"));
    EXPECT_THAT(page.dataOf("setAppPlatform"), ElementsAre(R"({"platform":"macos"})"));
    // Sent twice because the context push ends with the same two flags that readiness has already
    // pushed.
    EXPECT_THAT(page.dataOf("setNativeAudioPlayerSupported"), ElementsAre(R"({"supported":false})", R"({"supported":false})"));
    // Only the shape is checked here: three fields, one of them a hash of eight characters.
    const Json version = Json::parse(page.dataOf("setAppVersion").at(0));
    EXPECT_EQ(version.size(), 3u);
    EXPECT_TRUE(version["gitCommitHash"].is_string());
    EXPECT_EQ(version["gitCommitHash"].get<std::string>().size(), 8u);
    EXPECT_TRUE(log.has("Initializing the TavrinSdk after the training app web view was created."));
    EXPECT_TRUE(log.has("Initialized the TavrinSdk after the training app web view was created."));

    // The load stop of the page the SDK object connected to pushes the
    // context; a later one (the page loaded again) posts the configuration
    // again first, so that the owner, told after it, and the context reach
    // the new page. The flags are not pushed again.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "a later load" : "the first load");
        // Cleared on each pass, so the expectations see the traffic of one load stop and not that
        // of the start-up.
        page.requests.clear();
        page.messages.clear();
        notes.clear();
        {
            async::Context::Scope scope(window.ctx);
            // Both passes use the same URL, so the host tells a first load from a later one by
            // something other than the address.
            training->loadStop(page, "http://127.0.0.1/#/a");
        }
        window.scheduler.runUntilIdle();
        if (again) {
            EXPECT_THAT(page.messages, ElementsAre(R"({"type":"__webview_rpc_config__","transportType":"javascript"})"));
            // The count is taken inside the owner's hook, so 1 shows that the configuration was
            // posted before the owner was told.
            EXPECT_THAT(notes, ElementsAre("load stop http://127.0.0.1/#/a after 1 messages"));
        } else {
            EXPECT_THAT(page.messages, IsEmpty());
            EXPECT_THAT(notes, ElementsAre("load stop http://127.0.0.1/#/a after 0 messages"));
        }
        EXPECT_THAT(page.actions(), ElementsAre("updateLocale", "setAppVersion", "setAppPlatform",
                                                "setNativeAudioPlayerSupported", "setClassroomFinishConfirmDialogEnabled"));
    }
    training->dispose();
}

TEST_F(TrainingTest, AFailingPushIsRetriedWithGrowingPausesAndLoggedWithItsAttempts) {
    make(params());
    page.failing["setAppVersion"] = 2;
    create(page);
    EXPECT_EQ(page.dataOf("setAppVersion").size(), 1u);
    // Checked on both sides of each pause: attempts fall at 0 ms, 500 ms and 1500 ms, the second
    // pause being twice the first and counted from the failure.
    window.scheduler.advance(499ms);
    EXPECT_EQ(page.dataOf("setAppVersion").size(), 1u);
    window.scheduler.advance(1ms);
    EXPECT_EQ(page.dataOf("setAppVersion").size(), 2u);
    window.scheduler.advance(999ms);
    EXPECT_EQ(page.dataOf("setAppVersion").size(), 2u);
    window.scheduler.advance(1ms);
    EXPECT_EQ(page.dataOf("setAppVersion").size(), 3u);
    EXPECT_TRUE(log.has("Pushed the app context to the TavrinSdk successfully after 3 attempts (trigger: onWebViewCreated)."));

    // Five failures: the warning, and no sixth attempt.
    page.failing["setAppPlatform"] = 100;
    {
        async::Context::Scope scope(window.ctx);
        training->loadStop(page, "http://127.0.0.1/");
    }
    window.scheduler.runUntilIdle();
    // Long enough for the remaining retries: if the pauses go on doubling, five attempts take 0.5
    // + 1 + 2 + 4 = 7.5 seconds.
    window.scheduler.advance(10s);
    EXPECT_TRUE(log.has("Failed to push the app context to the TavrinSdk (trigger: onLoadStop:http://127.0.0.1/)."));
    training->dispose();
}

TEST_F(TrainingTest, FlagChangesArePushedOnceEach) {
    auto p = params();
    // Passed as a copy, since the same parameters are edited and handed to update below.
    make(p);
    create(page);
    page.requests.clear();
    p.classroomFinishConfirmDialogEnabled = false;
    training->update(p);
    window.scheduler.runUntilIdle();
    // The same values a second time: the host compares with what it last pushed, so the list below
    // holds one entry and not two.
    training->update(p);
    window.scheduler.runUntilIdle();
    EXPECT_THAT(page.dataOf("setClassroomFinishConfirmDialogEnabled"), ElementsAre(R"({"enabled":false})"));
    EXPECT_THAT(page.dataOf("setNativeAudioPlayerSupported"), IsEmpty());
    // Native audio given: supported.
    p.onPlayAudio = [](std::string, double, double) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
        co_return TavrinSdk::PlayAudioResult{2.0, 4};
    };
    training->update(p);
    window.scheduler.runUntilIdle();
    // The start-up pushes were cleared above, so this one entry comes from the audio hook being
    // present.
    EXPECT_THAT(page.dataOf("setNativeAudioPlayerSupported"), ElementsAre(R"({"supported":true})"));
    training->dispose();
}

TEST_F(TrainingTest, ThePagesRequestsAreAnsweredByTheHost) {
    auto p = params();
    p.courseOrderId = "co-1";
    std::vector<std::string> finishes;
    p.onConfirmFinishTraining = [&](std::string id, bool recall) -> QCoro::Task<bool> {
        // Notes the id and the recall flag, so the test can tell which confirmations reached the
        // owner.
        finishes.push_back(id + (recall ? " recall" : ""));
        co_return true;
    };
    make(p);
    create(page);
    struct Case {
        Json request;
        std::string reply;
    };
    // Run in order on one page. Replies are compared as whole text, which works because the
    // ordered JSON type keeps keys in insertion order. A refused request still gets a reply, with
    // success false inside its data.
    const std::vector<Case> cases = {
        {{{"action", "playAudio"}, {"data", {{"url", "a.mp3"}}}},
         R"({"action":"playAudio","data":{"success":false,"error":"Bad state: Native audio playback is not supported."}})"},
        {{{"action", "stopAudio"}, {"data", {{"id", 1}}}},
         R"({"action":"stopAudio","data":{"success":false,"error":"Bad state: Native audio playback is not supported."}})"},
        {{{"action", "openUrl"}, {"data", {{"url", "foo:bar"}}}},
         R"({"action":"openUrl","data":{"success":false,"error":"No handler registered for scheme: foo"}})"},
        {{{"action", "openUrl"}, {"data", {{"url", "https://x.test/"}, {"mode", "inAppWebView"}}}},
         R"({"action":"openUrl","data":{"success":true}})"},
        {{{"action", "confirmFinishTraining"}, {"data", {{"courseOrderId", "co-2"}}}},
         R"({"action":"confirmFinishTraining","data":{"success":true,"confirmed":false}})"},
        {{{"action", "confirmFinishTraining"}, {"data", {{"courseOrderId", "co-1"}, {"createSteadyRecall", true}}}},
         R"({"action":"confirmFinishTraining","data":{"success":true,"confirmed":true}})"},
        {{{"action", "openMarketApp"}, {"data", Json::object()}}, R"({"action":"openMarketApp","data":{"success":false}})"},
        {{{"action", "reloadWebApp"}, {"data", Json::object()}}, R"({"action":"reloadWebApp","data":{"success":true}})"},
        {{{"action", "saveImageToGallery"}, {"data", {{"imageUrl", "https://x.test/a.png"}}}},
         R"({"action":"saveImageToGallery","data":{"success":false}})"},
        {{{"action", "requestUploadLog"}, {"data", {{"userId", "u-1"}}}},
         R"({"action":"requestUploadLog","data":{"success":true}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(fromPage(page, c.request), c.reply) << c.request.dump();
    // The request for co-2 is missing because it does not match the host's co-1: it was answered
    // as not confirmed without asking the owner.
    EXPECT_THAT(finishes, ElementsAre("co-1 recall"));
    // The address with the unknown scheme was refused before it got to the launcher, which would
    // have accepted it.
    EXPECT_THAT(launcher.launched, ElementsAre("https://x.test/"));
    EXPECT_TRUE(log.has("Failed to launch the market app from the training app."));
    // Not given: not registered.
    EXPECT_THAT(fromPage(page, {{"action", "gotoSettings"}, {"data", Json::object()}}),
                HasSubstr("No WebViewRpcTransportJavascript handler handled action"));
    // Disposed while the list that the confirmation hook captures by reference still exists.
    training->dispose();
}

TEST_F(TrainingTest, ANewWebViewGivesUpTheOldSdkFirstAndAFailedLoadCancelsTheStartUp) {
    make(params());
    create(page);
    StandInPage second;
    notes.clear();
    create(second);
    // The owner hears of the new view first, then the old object is given up, and only after that
    // does the new one become ready.
    EXPECT_THAT(notes, ElementsAre("created", "disposed", "ready"));

    // A load that fails while the next object comes up: no ready flow.
    StandInPage third;
    third.slowHandshake = true;
    notes.clear();
    {
        async::Context::Scope scope(window.ctx);
        training->webViewCreated(third);
        // Called in the same scope with no scheduler run in between, so the failure arrives while
        // the handshake is still pending.
        training->loadFailure("timeout");
    }
    window.scheduler.runUntilIdle();
    // Time for any delayed start-up step to show itself, had the cancellation missed one.
    window.scheduler.advance(5s);
    EXPECT_THAT(notes, testing::Not(testing::Contains("ready")));
    EXPECT_FALSE(training->isReady());
    EXPECT_TRUE(log.has("The training web view load failed (timeout); cancelling in-flight initialization."));
    EXPECT_TRUE(log.has("The TavrinSdk was disposed before it became ready; skipping the ready flow."));
    // The two extra pages are locals and go before the fixture's host does, so the host has to let
    // go of them here.
    training->dispose();
}

TEST_F(TrainingTest, AViewDisposedDuringAPushSendsAndLogsNothingMore) {
    make(params());
    page.hanging.insert("setAppPlatform");
    create(page);
    // Makes sure a push really is in flight; otherwise the dispose below would prove nothing.
    ASSERT_EQ(page.actions().back(), "setAppPlatform");
    // Taken just before the dispose, so that only later requests and log records count against the
    // host.
    const std::size_t sent = page.requests.size();
    const std::size_t logged = log.records.size();
    training->dispose();
    window.scheduler.runUntilIdle();
    // Well past the retry pauses seen above, so a retry that outlived the dispose would show up as
    // another request.
    window.scheduler.advance(20s);
    EXPECT_EQ(page.requests.size(), sent);
    std::vector<std::string> after;
    // Looks only at records added since the dispose, and keeps those whose level does not compare
    // above warning.
    for (std::size_t i = logged; i < log.records.size(); ++i)
        if (log.records[i].level <= app::LogLevel::warning) after.push_back(log.records[i].message);
    EXPECT_THAT(after, IsEmpty());
    EXPECT_THAT(notes, testing::Contains("disposed"));
    // Destroying the host afterwards is quiet too.
    training.reset();
    // Lets anything the destructor left queued run while the page, the notes and the window still
    // exist.
    window.scheduler.advance(10s);
}

}  // namespace
