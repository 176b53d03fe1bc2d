// The window's connectivity service (distinct reports, per-window test
// reports) and the sentinel's online source over a service: what counts as
// online, equal reports dropped, a failing query or feed logged and survived.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/connectivity.h"
#include "feature/packages/webview/web_view_sentinel_loader.h"
#include "sentinel_fakes.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::ConnectionKind;
using app::ConnectionKinds;
using app::LogLevel;
using sentinel_test::ScriptedConnectivity;
using testing::ElementsAre;
using testing::IsEmpty;

// Puts questions and scripted reports to the sentinel's online source and to the system service,
// with the window's scheduler on virtual time. A question is a small coroutine spawned on the
// window's context; advancing the scheduler by zero runs it, and the answer comes back through an
// optional that stays empty if the coroutine did not finish. Change reports need no such step: the
// tests read the recorded events straight after publishing. The fake service is shared between the
// test and the source, so a test can script it while the source is using it.
QCoro::Task<void> askOnline(app::WebViewSentinelConnectivity* source, std::optional<bool>* answer) {
    auto query = source->isOnline();
    *answer = co_await std::move(query);
}

// Writes through the pointer only once the query has completed, so both pointees must outlive the
// coroutine. An answer left empty means that the query is still pending or threw.
QCoro::Task<void> askCurrent(app::Connectivity* service, std::optional<ConnectionKinds>* answer) {
    auto query = service->current();
    *answer = co_await std::move(query);
}

// Member order matters here: the log needs the window's clock, and the source needs both the
// service and the log's logger, so each must be declared before its user.
struct Source {
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    std::shared_ptr<ScriptedConnectivity> service = std::make_shared<ScriptedConnectivity>();
    app::PlatformWebViewSentinelConnectivity source{service, log.logger};

    std::optional<bool> isOnline() {
        std::optional<bool> answer;
        // The coroutine holds a pointer to the local answer, so it has to finish during the zero
        // advance below, before this function returns.
        async::spawn(vw.ctx, [&] { return askOnline(&source, &answer); });
        vw.scheduler.advance(std::chrono::microseconds(0));
        return answer;
    }
};

TEST(WebViewSentinelConnectivityTest, OnlineMeansALinkOfAnyKindButNone) {
    // A single real link is enough, even beside a none entry: none with wifi is online, while none
    // alone and the empty list are offline.
    const std::vector<std::pair<ConnectionKinds, bool>> cases = {
        {{}, false},
        {{ConnectionKind::none}, false},
        {{ConnectionKind::none, ConnectionKind::wifi}, true},
        {{ConnectionKind::other}, true},
        {{ConnectionKind::mobile}, true},
        {{ConnectionKind::vpn}, true},
    };
    for (const auto& [kinds, online] : cases) {
        Source s;
        // Sets the state without publishing a report, so only the query path can supply the
        // answer.
        s.service->now = kinds;
        // Comparing the optional with a bool also fails for an empty optional, so an unanswered
        // query cannot pass as offline.
        EXPECT_EQ(s.isOnline(), online) << kinds.size();
    }
}

TEST(WebViewSentinelConnectivityTest, AFailingQueryIsLoggedAndAnswersOnline) {
    Source s;
    s.service->queryFails = true;
    EXPECT_EQ(s.isOnline(), true);
    EXPECT_THAT(s.log.messagesAt(LogLevel::warning),
                ElementsAre("Failed to query the connectivity state; assuming online."));
    // The exception's own text is logged as the error, apart from the fixed message.
    EXPECT_THAT(s.log.errors(), ElementsAre(testing::HasSubstr("no network service")));
}

TEST(WebViewSentinelConnectivityTest, AReportEqualToThePreviousOneGivesNoEvent) {
    Source s;
    std::vector<bool> events;
    async::Subscription sub = s.source.onlineChanges([&](bool online) { events.push_back(online); });
    const std::vector<ConnectionKinds> reports = {
        {ConnectionKind::wifi},
        {ConnectionKind::wifi},
        {ConnectionKind::wifi, ConnectionKind::ethernet},
        {ConnectionKind::wifi, ConnectionKind::ethernet},
        {ConnectionKind::ethernet, ConnectionKind::wifi},  // another order is another list
        {},
        {},
        {ConnectionKind::none},
    };
    // The fake publishes repeats as they are, so any dropping seen below happens in the source.
    for (const auto& r : reports) s.service->report(r);
    // Eight reports give five events. Reports 2, 4 and 7 repeat their predecessor and are dropped;
    // the other five pass. The three trues in a row show that whole reports are compared, not the
    // online value derived from them.
    EXPECT_THAT(events, ElementsAre(true, true, true, false, false));
}

TEST(WebViewSentinelConnectivityTest, FeedErrorsAreLoggedAndDropped) {
    Source s;
    std::vector<bool> events;
    async::Subscription sub = s.source.onlineChanges([&](bool online) { events.push_back(online); });
    // Calls the error listener that the source handed over when it subscribed.
    s.service->fail("the feed broke");
    s.service->report({});
    EXPECT_THAT(events, ElementsAre(false)) << "the feed goes on after an error";
    EXPECT_THAT(s.log.messagesAt(LogLevel::warning),
                ElementsAre("The connectivity change stream reported an error; ignoring it."));
    sub.cancel();
    // This would add a true event if the cancelled subscription were still delivering.
    s.service->report({ConnectionKind::wifi});
    EXPECT_THAT(events, ElementsAre(false));
}

TEST(SystemConnectivityTest, EachWindowHearsItsOwnInjectedReportsOnlyWhenTheyChange) {
    testsupport::VirtualWindow vw;
    app::SystemConnectivity first;
    app::SystemConnectivity second;
    std::vector<ConnectionKinds> heardFirst;
    std::vector<ConnectionKinds> heardSecond;
    async::Subscription a = first.changes([&](const ConnectionKinds& k) { heardFirst.push_back(k); });
    async::Subscription b = second.changes([&](const ConnectionKinds& k) { heardSecond.push_back(k); });

    first.inject({ConnectionKind::wifi});
    first.inject({ConnectionKind::wifi});
    first.inject({});
    first.inject({});
    first.inject({ConnectionKind::ethernet});
    // Five injections give three reports, because the second wifi and the second empty list equal
    // the one before. An empty list after wifi is a change and is heard.
    EXPECT_THAT(heardFirst, ElementsAre(ConnectionKinds{ConnectionKind::wifi}, ConnectionKinds{},
                                        ConnectionKinds{ConnectionKind::ethernet}));
    EXPECT_THAT(heardSecond, IsEmpty()) << "reports are per window";

    // Asking leaves the report in place for the next question.
    for (int i = 0; i < 2; ++i) {
        // A fresh optional for each round keeps the first answer from satisfying the second check.
        std::optional<ConnectionKinds> now;
        async::spawn(vw.ctx, [&] { return askCurrent(&first, &now); });
        vw.scheduler.advance(std::chrono::microseconds(0));
        EXPECT_EQ(now, ConnectionKinds{ConnectionKind::ethernet}) << i;
    }
}

}  // namespace
