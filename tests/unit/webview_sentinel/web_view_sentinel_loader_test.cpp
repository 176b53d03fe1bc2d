// The guarded web view event by event on virtual time: when a load completes
// (load stop and the owner's gate, whichever comes last), the five failure
// kinds and what raises each, the 30 s watchdog, the renderer's end, the
// restart when the network returns, and which failures the owner hears of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_view_sentinel.h"
#include "feature/packages/webview/web_view_sentinel_loader.h"
#include "sentinel_fakes.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ConnectionKind;
using app::LogLevel;
using app::WebViewEvents;
using app::WebViewResourceError;
using app::WebViewResourceErrorType;
using app::WebViewSentinelLoadFailureKind;
using app::WebViewSentinelLoadFailurePtr;
using app::WebViewSentinelState;
using Kind = app::WebViewSentinelLoadFailureKind;
using sentinel_test::ScriptedConnectivity;
using sentinel_test::StubWebView;
using testing::ElementsAre;
using testing::IsEmpty;

// Plays the engine's part for a guarded web view: each test fires the wrapped events by hand,
// moves virtual time, and scripts the network and the owner's gate. The fixture wires one state
// object to these fakes and records the failures it reports, the owner callbacks that get through
// and the number of change notifications. Tests call start first, then attach a stub view and send
// created before its load events. A load ends well only when both the load stop and the gate have
// come, and a failure stays until another replaces it or a restart brings a new loader. Waiting
// costs no real time, since the watchdog runs on the virtual scheduler.
const std::string kUrl = "http://127.0.0.1:9/index.html";

// The leading true marks the error as one of the main document; sub-frame and image errors in
// these tests pass false. The defaults describe a refused connection, and the cancelled case
// overrides both type and code.
WebViewResourceError mainFrameError(WebViewResourceErrorType type = WebViewResourceErrorType::connection,
                                    int code = -102) {
    return {true, type, "net::ERR_CONNECTION_REFUSED", kUrl, code};
}

// Counts only ready answers, so a check that is still pending or ends otherwise leaves the counter
// unchanged.
QCoro::Task<void> askPrecheck(app::WebViewSentinelPrechecker* prechecker, int* answers) {
    auto check = prechecker->check();
    if (co_await std::move(check) == app::WebViewSentinelCheckStatus::ready) ++*answers;
}

// One guarded web view's logic on virtual time, with its owner's callbacks.
struct Sentinel {
    // The callbacks capture this, so the fixture must stay at one address for as long as the state
    // lives.
    Sentinel() {
        WebViewSentinelState::Deps deps;
        deps.context = &vw.ctx;
        deps.logger = &log.logger;
        deps.connectivity = net;
        // The gate is shared with the state, which lets a test raise it later in the owner's
        // place.
        deps.readyGate = gate;
        deps.onFailure = [this](const WebViewSentinelLoadFailurePtr& f) { reported.push_back(f); };
        deps.onChanged = [this] { ++rebuilds; };
        state = std::make_unique<WebViewSentinelState>(std::move(deps));
    }

    // Settling runs the connectivity query started here, so the loader already knows whether it is
    // offline when the test goes on. Anything that scripts the query or the subscription must
    // therefore be set before this call.
    void start() {
        state->start();
        settle();
    }
    // A zero advance runs the work that is already due without bringing the watchdog any closer.
    void settle() { vw.scheduler.advance(0us); }
    void advance(async::Micros d) { vw.scheduler.advance(d); }

    // The events of a web view as the owner's builder routes them, with the
    // owner's own callbacks recording what reaches them.
    WebViewEvents attach(StubWebView& view, const std::string& name = "view") {
        // Only three callbacks record. Load starts, progress, HTTP errors and the renderer's end
        // reach the loader but leave no trace in owner.
        WebViewEvents inner;
        inner.created = [this, name] { owner.push_back(name + " created"); };
        inner.loadStop = [this, name](const std::string&) { owner.push_back(name + " stopped"); };
        inner.resourceError = [this, name](const WebViewResourceError&) { owner.push_back(name + " error"); };
        // The wrapped events belong to the generation in which they were made. After a restart, a
        // new web view has to be attached to reach the new loader.
        return state->wrap(view, inner);
    }
    // A web view created in the current generation that started and
    // stopped loading its page.
    WebViewEvents loaded(StubWebView& view) {
        // The gate is left alone. Unless the test has raised it, the load is still unfinished on
        // return and its watchdog is running, which the timeout case further down relies on.
        WebViewEvents events = attach(view);
        events.created();
        events.loadStart(kUrl);
        events.loadStop(kUrl);
        return events;
    }

    // Ask again after each restart instead of keeping the reference, because a restart puts a new
    // loader in place of the old one.
    const app::WebViewSentinelLoader& loader() const { return state->loader(); }
    // No failure is a null pointer in the loader, which becomes an empty optional here so that it
    // can be compared directly with a kind.
    std::optional<Kind> failureKind() const {
        return loader().failure() ? std::optional<Kind>(loader().failure()->kind) : std::nullopt;
    }
    std::vector<Kind> reportedKinds() const {
        std::vector<Kind> out;
        for (const auto& f : reported) out.push_back(f->kind);
        return out;
    }

    // Declared before the log, which reads its clock, and ahead of the state, which keeps a
    // pointer to its context.
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    std::shared_ptr<ScriptedConnectivity> net = std::make_shared<ScriptedConnectivity>();
    std::shared_ptr<app::WebViewSentinelReadyGate> gate = std::make_shared<app::WebViewSentinelReadyGate>();
    // Holds the failures in the order the owner was told of them, which is not every failure:
    // offline ones never arrive here.
    std::vector<WebViewSentinelLoadFailurePtr> reported;
    std::vector<std::string> owner;
    // Counts change notifications. Tests should compare it before and after a step rather than
    // expect a fixed total.
    int rebuilds = 0;
    // Declared last so that it is destroyed first, while the context, logger, network and gate it
    // was given still exist.
    std::unique_ptr<WebViewSentinelState> state;
};

TEST(WebViewSentinelLoaderTest, APageWhoseOwnerNeverBecomesReadyTimesOutThirtySecondsAfterItsLastLoadStart) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    // Timeline: creation at 0 s, load start at 10 s, no failure yet at 39 s, timeout at 40 s.
    // Without the re-arming, the failure would come at 30 s.
    s.advance(10s);
    events.loadStart(kUrl);  // the watchdog starts again
    events.loadStop(kUrl);
    s.advance(29s);
    EXPECT_TRUE(s.loader().isLoading());
    EXPECT_EQ(s.failureKind(), std::nullopt) << "30 s after the creation is not enough: the load start re-armed it";
    EXPECT_THAT(s.reported, IsEmpty());

    s.advance(1s);
    EXPECT_EQ(s.failureKind(), Kind::timeout);
    EXPECT_FALSE(s.loader().isLoading());
    // A timeout has no engine error behind it, so there is no message to show.
    EXPECT_EQ(s.loader().failure()->message, std::nullopt);
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::timeout));
    EXPECT_THAT(s.log.messagesAt(LogLevel::warning),
                ElementsAre("The web view did not finish loading within 0:00:30.000000, treating it as stuck."));
    EXPECT_EQ(view.stops, 1) << "a failed load is stopped";
    EXPECT_THAT(s.owner, ElementsAre("view created", "view stopped"));

    // The load stop has already arrived, so this meets the second condition for completion, yet
    // the recorded failure must stand.
    s.gate->set(true);
    EXPECT_EQ(s.failureKind(), Kind::timeout) << "a late gate does not hide the failure";
}

TEST(WebViewSentinelLoaderTest, ALoadCompletesAtWhicheverOfLoadStopAndTheGateComesLast) {
    // Each order gets a fixture of its own, so no gate or load state carries over.
    for (const bool gateFirst : {true, false}) {
        SCOPED_TRACE(gateFirst ? "gate before load stop" : "gate after load stop");
        Sentinel s;
        s.start();
        StubWebView view;
        WebViewEvents events = s.attach(view);
        events.created();
        events.loadStart(kUrl);
        events.progress(40);
        EXPECT_EQ(s.loader().progress(), 40);
        if (gateFirst) s.gate->set(true);
        // Holds in both orders: a raised gate alone does not complete a load that has not stopped.
        EXPECT_TRUE(s.loader().isLoading());
        events.loadStop(kUrl);
        if (gateFirst) {
            EXPECT_FALSE(s.loader().isLoading()) << "completed at load stop";
        } else {
            EXPECT_TRUE(s.loader().isLoading()) << "the owner is not ready yet";
            s.gate->set(true);
            EXPECT_FALSE(s.loader().isLoading()) << "completed when the gate rose";
        }
        // Progress belongs to a running load. The 40 reported earlier is cleared on completion,
        // not kept as the last value.
        EXPECT_EQ(s.loader().progress(), std::nullopt);
        // Twice the watchdog's 30 s, so a timer left running after completion would show up as a
        // timeout.
        s.advance(60s);
        EXPECT_EQ(s.failureKind(), std::nullopt) << "a completed load has no watchdog";
        EXPECT_THAT(s.reported, IsEmpty());

        // A new load start (the page reloads itself) loads again, and the
        // gate, still up, completes it at its load stop.
        events.loadStart(kUrl);
        // Completion is not final: the same web view goes back to loading without a restart.
        EXPECT_TRUE(s.loader().isLoading());
        events.loadStop(kUrl);
        EXPECT_FALSE(s.loader().isLoading());
    }
}

TEST(WebViewSentinelLoaderTest, OnlyErrorAnswersAndRealErrorsOfTheMainDocumentFailTheLoad) {
    struct Case {
        const char* name;
        std::function<void(WebViewEvents&)> event;
        std::optional<Kind> kind;
        // Set only for HTTP failures. The code of a network error, such as -102, is not passed on
        // as a status code.
        std::optional<int> statusCode;
    };
    // The first two rows pin the boundary: 399 is not a failure and 400 is. The sub-frame row
    // carries a 404 as its error code and still does not count, because the error is not the main
    // document's.
    const std::vector<Case> cases = {
        {"status 399", [](WebViewEvents& e) { e.httpError({399, kUrl}); }, std::nullopt, std::nullopt},
        {"status 400", [](WebViewEvents& e) { e.httpError({400, kUrl}); }, Kind::http, 400},
        {"status 404", [](WebViewEvents& e) { e.httpError({404, kUrl}); }, Kind::http, 404},
        {"status 502", [](WebViewEvents& e) { e.httpError({502, kUrl}); }, Kind::http, 502},
        {"a sub-frame's 404",
         [](WebViewEvents& e) {
             e.resourceError({false, WebViewResourceErrorType::other, "HTTP 404", kUrl + "/frame.html", 404});
         },
         std::nullopt, std::nullopt},
        {"a cancelled navigation (-3)",
         [](WebViewEvents& e) { e.resourceError(mainFrameError(WebViewResourceErrorType::cancelled, -3)); },
         std::nullopt, std::nullopt},
        {"a refused connection", [](WebViewEvents& e) { e.resourceError(mainFrameError()); }, Kind::network,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sentinel s;
        s.start();
        StubWebView view;
        WebViewEvents events = s.attach(view);
        events.created();
        events.loadStart(kUrl);
        c.event(events);
        // Every case then gets its load stop and a raised gate. A harmless event must end in a
        // completed load, and a real failure must survive the same two signals.
        events.loadStop(kUrl);
        s.gate->set(true);
        EXPECT_EQ(s.failureKind(), c.kind);
        if (c.kind) {
            EXPECT_EQ(s.loader().failure()->statusCode, c.statusCode);
            EXPECT_EQ(s.loader().failure()->message,
                      c.kind == Kind::network ? std::optional<std::string>("net::ERR_CONNECTION_REFUSED")
                                              : std::nullopt)
                << "an HTTP failure carries no message: the engine gives no reason phrase";
            // Exactly one report, even though the load stop and the gate follow the failure.
            EXPECT_THAT(s.reportedKinds(), ElementsAre(*c.kind));
            EXPECT_EQ(view.stops, 1);
            EXPECT_TRUE(s.loader().loadStopped()) << "the load stop still arrives";
        } else {
            EXPECT_FALSE(s.loader().isLoading()) << "the page loaded normally";
            // The stop request belongs to failures only; a page that loads normally is not
            // interrupted.
            EXPECT_EQ(view.stops, 0);
        }
    }
}

TEST(WebViewSentinelLoaderTest, ResourceErrorsReachTheOwnerBeforeTheLoaderAndAreLoggedAtDebugLevel) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    // An error that is not the main document's, so it is passed to the owner and logged but does
    // not become a failure.
    events.resourceError({false, WebViewResourceErrorType::other, "image missing", kUrl + "/a.png", -6});
    EXPECT_THAT(s.owner, ElementsAre("view created", "view error")) << "every error of the owned web view";
    EXPECT_TRUE(s.log.has("The resilient web view reported an error: WebViewResourceError(type: other, code: -6, "
                          "description: image missing, url: http://127.0.0.1:9/index.html/a.png)"));
    EXPECT_EQ(s.failureKind(), std::nullopt);
}

TEST(WebViewSentinelLoaderTest, AnErrorWhileOfflineRecoversByItselfWithoutTellingTheOwner) {
    Sentinel s;
    // Must come before start, whose query reads this value.
    s.net->now = {};  // no link: offline
    s.start();
    StubWebView first;
    WebViewEvents events = s.loaded(first);
    EXPECT_TRUE(s.loader().isOffline());
    // The same error that counts as a network failure when online becomes an offline failure here,
    // because the loader already knows there is no link.
    events.resourceError(mainFrameError());
    EXPECT_EQ(s.failureKind(), Kind::offline);
    EXPECT_THAT(s.reported, IsEmpty()) << "offline failures are not reported";
    EXPECT_EQ(s.state->restartGeneration(), 0);

    // This list differs from the empty one, so it is not dropped as a repeat, but it still means
    // offline. The restart needs a change to online, not just another report.
    s.net->report({ConnectionKind::none});  // still offline
    EXPECT_EQ(s.state->restartGeneration(), 0);
    s.net->report({ConnectionKind::wifi});
    EXPECT_EQ(s.state->restartGeneration(), 1) << "back online: a new generation without a click";
    EXPECT_TRUE(s.log.has("The network is restored; restarting the web view load from scratch."));
    EXPECT_EQ(s.failureKind(), std::nullopt) << "the new loader starts clean";
    // The new generation has no web view until one created for it announces itself.
    EXPECT_FALSE(s.loader().hasController());

    // The old web view's late events belong to a disposed loader.
    events.loadStart(kUrl);
    // This would be a fresh failure if the old events still reached the current loader.
    events.resourceError(mainFrameError());
    EXPECT_FALSE(s.loader().isLoading());
    EXPECT_EQ(s.failureKind(), std::nullopt);

    // The new generation's web view loads.
    StubWebView second;
    // Wrapped after the restart, so these events go to the new loader.
    WebViewEvents fresh = s.attach(second, "second");
    s.gate->set(true);
    fresh.created();
    fresh.loadStart(kUrl);
    fresh.loadStop(kUrl);
    EXPECT_FALSE(s.loader().isLoading());
    EXPECT_EQ(s.failureKind(), std::nullopt);
}

TEST(WebViewSentinelLoaderTest, OnlyNetworkAndOfflineFailuresRestartWhenTheConnectionReturns) {
    struct Case {
        const char* name;
        std::function<void(Sentinel&, WebViewEvents&)> fail;
        Kind kind;
        // One if the return of the network restarts the load, zero if the failure stays.
        int generationAfter;
    };
    const std::vector<Case> cases = {
        {"network", [](Sentinel&, WebViewEvents& e) { e.resourceError(mainFrameError()); }, Kind::network, 1},
        {"http", [](Sentinel&, WebViewEvents& e) { e.httpError({503, kUrl}); }, Kind::http, 0},
        {"timeout", [](Sentinel& s, WebViewEvents&) { s.advance(30s); }, Kind::timeout, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sentinel s;
        s.start();
        StubWebView view;
        WebViewEvents events = s.loaded(view);
        c.fail(s, events);
        // Asserted rather than expected, because the restart checks below mean nothing without the
        // intended failure.
        ASSERT_EQ(s.failureKind(), c.kind);
        // The fake starts out with wifi. Adding ethernet is a new report, but online stays true,
        // so even a network failure does not restart.
        s.net->report({ConnectionKind::wifi, ConnectionKind::ethernet});
        EXPECT_EQ(s.state->restartGeneration(), 0) << "online before and after: nothing came back";
        // Going offline and then online again is the change that restarts a network failure,
        // giving generation 1. An HTTP error or a timeout goes through the same two reports and
        // stays at 0.
        s.net->report({});
        s.net->report({ConnectionKind::ethernet});
        EXPECT_EQ(s.state->restartGeneration(), c.generationAfter);
        if (c.generationAfter == 0) EXPECT_EQ(s.failureKind(), c.kind) << "the failure stays on screen";
    }
}

TEST(WebViewSentinelLoaderTest, EachNewFailureReplacesTheLastAndIsReportedOnce) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.loaded(view);
    events.resourceError(mainFrameError());
    // Kept to compare identity: the check after the next load start wants this very failure
    // object, not just one of the same kind.
    const WebViewSentinelLoadFailurePtr first = s.loader().failure();
    events.loadStart(kUrl);
    EXPECT_EQ(s.loader().failure(), first) << "a load start keeps the failure on screen";
    EXPECT_TRUE(s.loader().isLoading());
    events.httpError({500, kUrl});
    EXPECT_EQ(s.failureKind(), Kind::http);
    // The owner's list must stay at two entries, so a notification alone is not a reason to
    // report.
    events.progress(80);  // notifies again with the same failure
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::network, Kind::http));
    events.httpError({502, kUrl});  // another failure of the same kind is another failure
    // Statuses 500 and 502 share a kind but are separate failures, so both are reported. Comparing
    // kinds alone would lose the second.
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::network, Kind::http, Kind::http));
    EXPECT_EQ(s.reported.back()->statusCode, 502);
    EXPECT_EQ(s.state->lastReportedFailure(), s.loader().failure());

    s.state->restart();
    // Cleared with the old generation, so the new one starts with nothing marked as reported.
    EXPECT_EQ(s.state->lastReportedFailure(), nullptr);
    EXPECT_EQ(s.state->restartGeneration(), 1);
}

TEST(WebViewSentinelLoaderTest, OnlyTheFirstWebViewOfAGenerationIsTaken) {
    Sentinel s;
    s.start();
    StubWebView first;
    StubWebView second;
    WebViewEvents a = s.attach(first, "first");
    WebViewEvents b = s.attach(second, "second");
    a.created();
    b.created();
    EXPECT_THAT(s.owner, ElementsAre("first created")) << "the second creation is ignored";
    // With the gate up and the first view's load started, a load stop is all that is missing. If
    // the second view's stop were accepted, it would complete the load.
    s.gate->set(true);
    a.loadStart(kUrl);
    b.loadStop(kUrl);
    b.httpError({500, kUrl});
    b.resourceError(mainFrameError());
    EXPECT_TRUE(s.loader().isLoading()) << "the other web view's events change nothing";
    EXPECT_EQ(s.failureKind(), std::nullopt);
    // The owner is shielded as well: the second view's stop and error events do not reach its
    // callbacks.
    EXPECT_THAT(s.owner, ElementsAre("first created"));
    a.loadStop(kUrl);
    EXPECT_FALSE(s.loader().isLoading());
    EXPECT_THAT(s.owner, ElementsAre("first created", "first stopped"));
}

TEST(WebViewSentinelLoaderTest, AfterTheRendererIsGoneTheLoaderIgnoresEverythingButAReload) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    events.loadStart(kUrl);
    events.progress(50);
    // The first value appears in the log as didCrash and the second as priority. The URL in that
    // line comes from the earlier load start.
    events.rendererGone({true, "unknown"});
    EXPECT_EQ(s.failureKind(), Kind::renderProcessGone);
    EXPECT_TRUE(s.loader().rendererGone());
    EXPECT_FALSE(s.loader().hasController()) << "the web view is let go";
    EXPECT_FALSE(s.loader().isLoading());
    EXPECT_EQ(s.loader().progress(), std::nullopt);
    EXPECT_THAT(s.log.messagesAt(LogLevel::warning),
                ElementsAre("WebView renderer exited: didCrash=true, priority=unknown, url=" + kUrl));

    // Kept so that the check at the end can tell this failure from a later one of any kind.
    const WebViewSentinelLoadFailurePtr gone = s.loader().failure();
    // Each step from here to the 60 s advance would normally start, fail, complete, restart or
    // time out a load. After the renderer's end none of them may change the failure, report again
    // or log another warning.
    events.loadStart(kUrl);
    events.progress(10);
    events.httpError({500, kUrl});
    events.loadStop(kUrl);
    s.gate->set(true);
    s.net->report({});
    s.net->report({ConnectionKind::wifi});
    s.advance(60s);
    EXPECT_EQ(s.loader().failure(), gone);
    EXPECT_FALSE(s.loader().isLoading());
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::renderProcessGone));
    EXPECT_EQ(s.state->restartGeneration(), 0);
    EXPECT_EQ(s.log.messagesAt(LogLevel::warning).size(), 1u);

    // An explicit restart is the way out: it brings a new loader, which no longer counts the
    // renderer as gone.
    s.state->restart();
    EXPECT_EQ(s.state->restartGeneration(), 1);
    EXPECT_FALSE(s.loader().rendererGone());
}

TEST(WebViewSentinelLoaderTest, ARendererEndBeforeAnyLoadNamesABlankPage) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    // No load start has supplied a URL, so the log line falls back to about:blank.
    events.rendererGone({false, "unknown"});
    EXPECT_TRUE(s.log.has("WebView renderer exited: didCrash=false, priority=unknown, url=about:blank"));
}

TEST(WebViewSentinelLoaderTest, AFailingConnectivityQueryCountsAsOnline) {
    Sentinel s;
    // Set before start, since the query runs there. The change feed still works in this test; only
    // the single question fails.
    s.net->queryFails = true;
    s.start();
    EXPECT_TRUE(s.log.has("Failed to query the connectivity state; assuming online."));
    StubWebView view;
    WebViewEvents events = s.loaded(view);
    // With the state assumed online, the error is classed as a network failure and reported.
    // Assuming offline would have kept it from the owner.
    events.resourceError(mainFrameError());
    EXPECT_EQ(s.failureKind(), Kind::network) << "not offline";
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::network));
}

TEST(WebViewSentinelLoaderTest, WithoutAChangeFeedTheLoaderLivesOnTheOneAnswer) {
    Sentinel s;
    s.net->subscribeFails = true;
    // Makes the query answer offline, which differs from the online assumption used when a query
    // fails, so the check below proves that the answer was used.
    s.net->now = {};
    s.start();
    EXPECT_TRUE(s.log.has("Failed to subscribe to connectivity changes; offline detection is disabled."));
    // The refused subscription throws, but that must not keep the query from being asked.
    EXPECT_TRUE(s.loader().isOffline()) << "the one answer still arrives";
    StubWebView view;
    WebViewEvents events = s.loaded(view);
    events.resourceError(mainFrameError());
    EXPECT_EQ(s.failureKind(), Kind::offline);
}

TEST(WebViewSentinelLoaderTest, AFailedStopRequestIsLoggedAndTheFailureStands) {
    Sentinel s;
    s.start();
    StubWebView view;
    view.stopThrows = true;
    WebViewEvents events = s.loaded(view);
    // The stub throws from the stop request made while this event is handled. The exception must
    // not escape the event or undo the failure, and its text is appended to the log line.
    events.httpError({404, kUrl});
    EXPECT_EQ(s.failureKind(), Kind::http);
    EXPECT_TRUE(s.log.has("Failed to stop the web view loading after a load failure: the web view is gone"));
}

TEST(WebViewSentinelLoaderTest, AWebViewThatGoesAwayIsNeverAskedAgain) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    events.loadStart(kUrl);
    // The view is identified by its address. The loader lets go of it, but the load itself goes
    // on, so the watchdog armed at the load start still fires after 30 s.
    s.state->forgetWebView(&view);
    EXPECT_FALSE(s.loader().hasController());
    s.advance(30s);
    EXPECT_EQ(s.failureKind(), Kind::timeout) << "the load never finished";
    EXPECT_EQ(view.stops, 0) << "no stop request to a web view that is gone";
}

TEST(WebViewSentinelLoaderTest, ADisposedSentinelIgnoresItsWebViewAndTheNetwork) {
    Sentinel s;
    s.start();
    StubWebView view;
    WebViewEvents events = s.attach(view);
    events.created();
    // No load start came first: an error right after the creation already counts as a failure.
    events.resourceError(mainFrameError());
    // Taken after the failure, so any later difference can only come from notifications sent after
    // the disposal.
    const int rebuilds = s.rebuilds;
    s.state->dispose();
    events.loadStart(kUrl);
    // Going offline and back online would restart this network failure if the state were still
    // listening.
    s.net->report({});
    s.net->report({ConnectionKind::wifi});
    s.advance(60s);
    // After disposal even an explicit restart does nothing, so the generation stays at 0.
    s.state->restart();
    EXPECT_EQ(s.state->restartGeneration(), 0);
    EXPECT_EQ(s.rebuilds, rebuilds);
    EXPECT_THAT(s.reportedKinds(), ElementsAre(Kind::network));
}

TEST(WebViewSentinelLoaderTest, ThePrecheckAnswersOnceAndTheFailureKindsHaveTheirTextForms) {
    Sentinel s;
    // There is no check result until start has run and its work has settled.
    EXPECT_EQ(s.state->checkStatus(), std::nullopt);
    s.start();
    EXPECT_EQ(s.state->checkStatus(), app::WebViewSentinelCheckStatus::ready);

    app::WebViewSentinelPrechecker prechecker;
    int answers = 0;
    // Both questions are spawned before anything settles, so the second does not wait for the
    // first to be answered. Each of them must still get ready.
    for (int i = 0; i < 2; ++i) async::spawn(s.vw.ctx, [&] { return askPrecheck(&prechecker, &answers); });
    s.settle();
    EXPECT_EQ(answers, 2);

    const std::vector<std::pair<Kind, std::string>> texts = {
        {Kind::network, "WebViewSentinelLoadFailureKind.network"},
        {Kind::http, "WebViewSentinelLoadFailureKind.http"},
        {Kind::offline, "WebViewSentinelLoadFailureKind.offline"},
        {Kind::timeout, "WebViewSentinelLoadFailureKind.timeout"},
        {Kind::renderProcessGone, "WebViewSentinelLoadFailureKind.renderProcessGone"},
    };
    for (const auto& [kind, text] : texts) EXPECT_EQ(app::webViewSentinelLoadFailureKindText(kind), text);
}

}  // namespace
