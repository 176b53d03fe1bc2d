// The flag client against a loopback flag service, on virtual time: what it
// asks for, how long its cache lives, what a failed fetch reports, that a
// silent service cannot hold it longer than its time limits, and that a late
// answer after its window is gone touches nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <string>
#include <vector>

#include "flags/client.h"
#include "testsupport/flag_service.h"
#include "testsupport/error_text.h"
#include "testsupport/network_waits.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using Json = testsupport::FlagService::Json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class FlagClientTest : public ::testing::Test {
protected:
    // The service holds f="one" from the start; tests that need a change serve "two" later.
    FlagClientTest() { service.serve("f", "one"); }

    // The usual client: it lives on the fixture's window and uses the fixture's network manager,
    // which waitUntilSent watches.
    std::unique_ptr<flags::Client> makeClient(std::chrono::microseconds fetchTimeout = 5s) {
        return makeClient(window, fetchTimeout, network);
    }
    // For a client on a window that the test may destroy. The parameter network hides the member
    // of that name, so a caller that passes none hands over a null pointer and not the fixture's
    // manager.
    std::unique_ptr<flags::Client> makeClient(testsupport::VirtualWindow& on, std::chrono::microseconds fetchTimeout = 5s,
                                              std::shared_ptr<QNetworkAccessManager> network = nullptr) {
        flags::ClientOptions options;
        options.apiHost = service.apiHost();
        options.clientKey = testsupport::FlagService::kClientKey;
        options.fetchTimeout = fetchTimeout;
        flags::ClientCallbacks callbacks;
        // The callbacks write into the fixture through this. Clients are locals of the tests and
        // so end before the fixture's lists do.
        callbacks.onInitializationFailure = [this](std::exception_ptr error) {
            events.push_back("initialization failed: " + testsupport::messageOf(error));
        };
        callbacks.onRefresh = [this](bool success, std::exception_ptr) {
            events.push_back(success ? "refreshed" : "refresh failed");
        };
        // dump() writes JSON, so a string value is recorded with its quotes: f="one", while a
        // missing value gives f=null.
        callbacks.onFeatureUsage = [this](const std::string& key, const flags::FeatureResult& r) {
            usages.push_back(key + "=" + r.value.dump());
        };
        // The window's alive mark goes in beside its scheduler.
        // AnAnswerAfterTheWindowIsGoneTouchesNothingOfIt destroys both while a request is still
        // open.
        return std::make_unique<flags::Client>(on.scheduler, std::move(options), std::move(callbacks), std::move(network),
                                               on.ctx.alive());
    }
    void refresh(flags::Client& client) { testsupport::runTask(client.refresh()); }

    bool waitUntilSent() { return testsupport::waitUntilSent(*network); }

    testsupport::VirtualWindow window;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    testsupport::FlagService service;
    std::vector<std::string> events;
    std::vector<std::string> usages;
};

TEST_F(FlagClientTest, FetchesTheKeysPayloadAndAskNothingWhileTheCacheIsYoung) {
    auto client = makeClient();
    EXPECT_EQ(client->feature("f").value, nullptr) << "nothing before the first answer";
    refresh(*client);
    // One request in total, for the lookup on the empty cache and the refresh together.
    ASSERT_EQ(service.requestCount(), 1);
    EXPECT_EQ(service.server.requests()[0].method, "GET");
    EXPECT_EQ(service.server.requests()[0].path, service.featuresPath());
    EXPECT_THAT(events, ElementsAre("refreshed"));
    EXPECT_EQ(client->feature("f").value, "one");
    EXPECT_TRUE(client->isCacheFresh());

    // One second short of the cache's lifetime. The advance of 1 s below brings the age to exactly
    // 60 s, which already counts as expired.
    window.scheduler.advance(59s);
    refresh(*client);
    client->feature("f");
    EXPECT_EQ(service.requestCount(), 1) << "a cache younger than 60 s answers alone";
    EXPECT_THAT(events, ElementsAre("refreshed")) << "and calls no callback";

    window.scheduler.advance(1s);
    service.serve("f", "two");
    refresh(*client);
    EXPECT_EQ(service.requestCount(), 2);
    EXPECT_EQ(client->feature("f").value, "two");
    // Every lookup is reported, also the one at 59 s whose result was dropped and which repeated
    // the value before it: four lookups, four entries.
    EXPECT_THAT(usages, ElementsAre("f=null", "f=\"one\"", "f=\"one\"", "f=\"two\""));
}

TEST_F(FlagClientTest, LookupOnAnExpiredCacheAnswersAtOnceAndFetchesInTheBackground) {
    auto client = makeClient();
    refresh(*client);
    service.serve("f", "two");
    window.scheduler.advance(61s);

    EXPECT_EQ(client->feature("f").value, "one") << "answers from the flags it has";
    // The second lookup comes while the first one's fetch is under way. It gets the old value too
    // and must not start another fetch.
    EXPECT_EQ(client->feature("f").value, "one");
    // The first event is from the refresh above, the second from the background fetch, which
    // nobody awaits; its callback is the sign that it ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(service.requestCount(), 2) << "one background fetch for both lookups";
    EXPECT_EQ(client->feature("f").value, "two");
}

TEST_F(FlagClientTest, ConcurrentRefreshesShareOneFetch) {
    auto client = makeClient();
    // A QCoro task runs as soon as it is called, so both refreshes are under way before either is
    // awaited. Awaiting the first before calling the second would test the cache instead.
    auto first = client->refresh();
    auto second = client->refresh();
    testsupport::runTask(std::move(first));
    testsupport::runTask(std::move(second));
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_THAT(events, ElementsAre("refreshed"));
}

// Every kind of failed fetch reports both callbacks, keeps the flags in force,
// names neither the address nor the client key, and leaves the client ready
// for the next answer.
TEST_F(FlagClientTest, FailedFetchReportsBothCallbacksAndKeepsTheFlags) {
    struct Case {
        const char* name;
        testsupport::Fault fault;
        const char* reason;
    };
    // The brackets balance, so this text is refused for its depth alone: 30000 levels against a
    // limit of 256.
    const QByteArray deep =
        R"({"features": {"f": {"defaultValue": )" + QByteArray(30000, '[') + QByteArray(30000, ']') + "}}}";
    const Case cases[] = {
        {"error status", testsupport::Fault::status(503), "status 503"},
        {"connection dropped", testsupport::Fault::drop(), "connectionError"},
        {"not JSON", testsupport::Fault::body("<html>"), "features payload refused: invalid JSON"},
        {"nested 30000 deep", testsupport::Fault::body(deep),
         "features payload refused: invalid JSON: nested deeper than 256 levels"},
        {"no features", testsupport::Fault::body(R"({"status": 200})"), "no \"features\" object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        service.server.clearFaults();
        // Each row starts with a new client and one good fetch, so there is a flag value that the
        // failure could lose.
        auto client = makeClient();
        refresh(*client);
        service.server.setFault(service.featuresPath(), c.fault);
        // Without this the cache would still be fresh and the refresh would send nothing. It makes
        // the cache stale but keeps the flags: the lookup after the failure still answers "one".
        client->clearCache();
        refresh(*client);
        // The three events are "refreshed" from the good fetch, then the failure's two callbacks
        // in their fixed order. ASSERT guards the indexes used below.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_THAT(events[1], HasSubstr("initialization failed: "));
        EXPECT_THAT(events[1], HasSubstr(c.reason));
        EXPECT_THAT(events[1], Not(HasSubstr(testsupport::FlagService::kClientKey)));
        EXPECT_THAT(events[1], Not(HasSubstr("127.0.0.1")));
        EXPECT_EQ(events[2], "refresh failed");
        EXPECT_EQ(client->feature("f").value, "one");

        service.server.clearFaults();
        service.serve("f", "two");
        client->clearCache();
        refresh(*client);
        EXPECT_EQ(events.back(), "refreshed");
        EXPECT_EQ(client->feature("f").value, "two");
        // Puts the first value back, because the next row's client expects "one" from its first
        // fetch.
        service.serve("f", "one");
    }
}

TEST_F(FlagClientTest, ASilentServiceEndsTheFetchAtItsTimeLimit) {
    service.server.setFault(testsupport::Fault::stall());
    auto client = makeClient();
    bool done = false;
    // The task is started but not awaited, so the test can move virtual time while it is pending.
    // Its lambda captures nothing, since a capture would be gone before the coroutine resumes.
    auto task = [](flags::Client& c, bool& done) -> QCoro::Task<void> {
        co_await c.refresh();
        done = true;
    }(*client, done);
    ASSERT_TRUE(waitUntilSent());
    // The two steps, 4999 ms and 1 ms, pin the limit from both sides: still waiting just before 5
    // s, ended at 5 s.
    window.scheduler.advance(4999ms);
    EXPECT_FALSE(done);
    window.scheduler.advance(1ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_THAT(events, ElementsAre("initialization failed: features request got no answer within 5000 ms",
                                    "refresh failed"));
}

// Each request has its own limits: with a generous fetch limit, a request
// that stalls after it was sent still ends after 5 s.
TEST_F(FlagClientTest, EveryRequestHasItsOwnPhaseLimits) {
    service.server.setFault(testsupport::Fault::stall());
    // With the fetch limit at 30 s, an end after 5 s can only come from the request's own limit.
    // The message tells them apart: receiveTimeout here, "got no answer within 5000 ms" in the
    // test above.
    auto client = makeClient(30s);
    bool done = false;
    auto task = [](flags::Client& c, bool& done) -> QCoro::Task<void> {
        co_await c.refresh();
        done = true;
    }(*client, done);
    ASSERT_TRUE(waitUntilSent());
    window.scheduler.advance(4999ms);
    EXPECT_FALSE(done);
    // Virtual time alone ends it: no waiting here for the network layer's
    // own real-time backstop.
    window.scheduler.advance(1ms);
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_THAT(events, ElementsAre("initialization failed: features request failed: receiveTimeout", "refresh failed"));
}

// The window closes (client, scheduler and context destroyed) while the
// service is silent; its answer arrives later and must touch none of them.
TEST_F(FlagClientTest, AnAnswerAfterTheWindowIsGoneTouchesNothingOfIt) {
    // The window is the test's own, not the fixture's, so that it can be destroyed before the test
    // ends.
    auto gone = std::make_unique<testsupport::VirtualWindow>();
    // The test keeps a reference to the manager, so the request goes on and its answer still
    // arrives after the client is gone.
    auto network = std::make_shared<QNetworkAccessManager>();
    bool answered = false;
    QObject::connect(network.get(), &QNetworkAccessManager::finished, [&answered] { answered = true; });
    service.server.setFault(service.featuresPath(), testsupport::Fault::delay(300));
    auto client = makeClient(*gone, 5s, network);

    auto ended = std::make_shared<bool>(false);
    // The refresh task is moved into the coroutine's frame and the flag is shared, so neither
    // depends on the client or on a local that may end first.
    auto task = [](QCoro::Task<void> refresh, std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        co_await std::move(refresh);
        *ended = true;
    }(client->refresh(), ended);
    // The service must have the request before anything is destroyed; otherwise no late answer
    // would be on its way.
    ASSERT_TRUE(service.server.waitForRequests(1));
    // The client goes first because it was given the window's scheduler.
    client.reset();
    gone.reset();

    // Both are awaited: the answer has arrived and the refresh has ended. An empty event list
    // before that point would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered && *ended; }));
    EXPECT_THAT(events, IsEmpty()) << "no callback once the client is gone";
}

// A down service is not asked on every lookup: after a failed fetch the next
// lookup that fetches comes one cache lifetime later.
TEST_F(FlagClientTest, AfterAFailureLookupsWaitOneCacheLifetime) {
    service.server.setFault(testsupport::Fault::status(500));
    auto client = makeClient();
    refresh(*client);
    ASSERT_EQ(service.requestCount(), 1);
    client->feature("f");
    EXPECT_FALSE(client->isFetching());
    // The wait is split in two, 30 s and 30 s, to show that a lookup halfway through does not
    // fetch and that the one at 60 s does.
    window.scheduler.advance(30s);
    client->feature("f");
    EXPECT_FALSE(client->isFetching());

    window.scheduler.advance(30s);
    service.server.clearFaults();
    // Still null: no payload has arrived so far, and the lookup answers before the fetch it starts
    // is done.
    EXPECT_EQ(client->feature("f").value, nullptr);
    EXPECT_TRUE(client->isFetching());
    ASSERT_TRUE(testsupport::waitUntil([&] { return client->isCacheFresh(); }));
    EXPECT_EQ(service.requestCount(), 2);
    EXPECT_EQ(client->feature("f").value, "one");
}

TEST_F(FlagClientTest, AttributesAreAnObjectAndSettingsMustBeComplete) {
    auto client = makeClient();
    EXPECT_THROW(client->setAttributes(Json::array()), std::invalid_argument);
    client->setAttributes(Json{{"id", "u1"}});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(client->attributes(), (Json{{"id", "u1"}}));

    flags::ClientOptions noKey;
    noKey.apiHost = service.apiHost();
    // The host and the client key are both required, and the constructor itself refuses settings
    // that lack one, before any request is made.
    EXPECT_THROW(flags::Client(window.scheduler, noKey), std::invalid_argument);
    flags::ClientOptions noHost;
    noHost.clientKey = "k";
    EXPECT_THROW(flags::Client(window.scheduler, noHost), std::invalid_argument);
}

}  // namespace
