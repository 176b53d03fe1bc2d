// The session's room-event reporter against the local back end on loopback,
// on virtual time: what the back end receives (one request per batch), what
// stays queued when the API fails, and the switch and device-name helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend.h"
#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/locale_settings.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "testsupport/captured_log.h"
#include "testsupport/flag_service.h"
#include "testsupport/network_waits.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomRoomEventReporter;
using app::TavrinRoomEventConfigKey;
using app::TrtcEngineNetworkQuality;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Q = TrtcEngineNetworkQuality;

constexpr const char* kEventPath = "/customer/training-room/event";
// The virtual wall clock at the start of every test.
constexpr std::int64_t kStartMs = 1'714'528'800'000;

// Virtual timers meet real loopback HTTP here: replies arrive while the virtual clock stands
// still, so occurrence times change just when a test advances the window. Operations go through
// begin() or run(), and the checks read what the back end recorded.
class RoomEventReporterTest : public testing::Test {
protected:
    RoomEventReporterTest() : window(kStartMs * 1000), log(window.scheduler.clock()) {}

    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system choose a free port. services() reads the chosen one, so the back
        // end must be listening before a reporter is opened.
        ASSERT_TRUE(backend.listen(0));
    }

    // The reporter and its API client share the window's scheduler and log, so their time limits
    // follow the virtual clock. The context and logger are borrowed pointers into the fixture, so
    // a reporter must be destroyed before it.
    app::ClassroomRoomEventReporterServices services() {
        app::ClassroomRoomEventReporterServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.api.scheduler = &window.scheduler;
        s.api.alive = window.ctx.alive();
        s.api.network = network;
        s.api.serverClock = serverClock;
        s.api.logger = &log.logger;
        s.api.baseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
        s.api.appVersion = []() -> QCoro::Task<std::string> { co_return "1.4.2"; };
        return s;
    }
    std::unique_ptr<ClassroomRoomEventReporter> open(bool enabled = true) {
        auto reporter = std::make_unique<ClassroomRoomEventReporter>(enabled, "link-token", services());
        reporter->start();
        return reporter;
    }

    // Calls one operation inside the window, as the session does.
    std::shared_ptr<testsupport::Outcome<void>> begin(const std::function<QCoro::Task<void>()>& call) {
        // The context is current just while the call starts; the returned outcome tells later
        // whether it ended or failed. Tests use this instead of run() when the operation cannot
        // finish until the clock moves.
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(call());
    }
    // Calls one operation and waits until its sending is over.
    void run(const std::function<QCoro::Task<void>()>& call) {
        // The clock does not move here, so an operation that waits for virtual time would not
        // settle. A failed ASSERT leaves this helper, not the test that called it.
        auto outcome = begin(call);
        ASSERT_TRUE(testsupport::settle(outcome));
        ASSERT_FALSE(outcome->error) << outcome->errorMessage();
    }
    // The event lists the back end received, one per request.
    std::vector<Json> batches() {
        std::vector<Json> out;
        // Reads the whole request log each time, so counts run from the last clearRequests().
        for (const auto& request : backend.server().requests()) {
            if (request.path != QString::fromLatin1(kEventPath)) continue;
            const Json body = Json::parse(request.body.constBegin(), request.body.constEnd());
            out.push_back(body.at("eventInfoList"));
        }
        return out;
    }
    // Every event received from the request firstBatch on, in order, without the ids.
    std::vector<Json> events(std::size_t firstBatch = 0) {
        std::vector<Json> out;
        const std::vector<Json> all = batches();
        // firstBatch counts requests, not events: events(2) skips the first two requests however
        // many events they carried.
        for (std::size_t i = firstBatch; i < all.size(); ++i) {
            const Json& batch = all[i];
            // Taken by value because the id is removed. Just the length of the id is checked, and
            // the rest can then be compared exactly.
            for (Json event : batch) {
                EXPECT_EQ(event.at("eventId").get<std::string>().size(), 36u);
                event.erase("eventId");
                out.push_back(std::move(event));
            }
        }
        return out;
    }
    // atMs counts from the start of the test: event("APP_RESUMED", 3000) expects the occurrence
    // time 1714528803000. ordered_json compares entries in sequence, so the key order here is part
    // of the expectation, and so is an empty extra object.
    static Json event(const char* type, std::int64_t atMs, Json extra = Json::object()) {
        return Json{{"type", type}, {"occurrenceTime", kStartMs + atMs}, {"extra", std::move(extra)}};
    }
    std::int64_t elapsedMs() const { return window.scheduler.clock().nowMicros() / 1000 - kStartMs; }
    std::vector<std::string> errors() const { return log.messagesAt(app::LogLevel::error); }
    std::vector<std::string> warnings() const { return log.messagesAt(app::LogLevel::warning); }

    // Declared first because log and serverClock are built from its clock; members are destroyed
    // in reverse, so the window also outlives them.
    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
    backend::Backend backend;
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<app::ServerClock> serverClock = std::make_shared<app::ServerClock>(window.scheduler.clock());
};

// A stretch runs from the first degraded quality to the next good one, and going from POOR to BAD
// does not restart it. Offsets count from its start: the sample at 1500 gets 1500 - 1000 = 500,
// and the one at 2500 gets 1500.
TEST_F(RoomEventReporterTest, QualityChangesCarryTheStatisticsOfTheDegradedStretchOnlyWhenItEnds) {
    auto reporter = open();
    auto quality = [&](Q q) { run([&] { return reporter->reportNetworkQuality(q); }); };
    auto sample = [&](std::optional<std::int64_t> rtt, std::optional<std::int64_t> up,
                      std::optional<std::int64_t> down) { reporter->recordNetworkStatistics({rtt, up, down}); };

    sample(100, 1, 1);  // no stretch yet
    quality(Q::good);   // the baseline
    window.scheduler.advance(1s);
    quality(Q::poor);  // at 1000: the stretch begins
    window.scheduler.advance(500ms);
    sample(320, 5, 7);
    sample(std::nullopt, std::nullopt, std::nullopt);  // nothing known: dropped
    window.scheduler.advance(1s);
    quality(Q::bad);  // at 2500
    sample(std::nullopt, std::nullopt, 12);
    window.scheduler.advance(1s);
    quality(Q::good);  // at 3500: the stretch ends
    sample(80, 0, 0);  // not degraded: not collected
    window.scheduler.advance(1s);
    quality(Q::down);  // at 4500: a new stretch
    window.scheduler.advance(250ms);
    sample(900, 50, std::nullopt);
    window.scheduler.advance(250ms);
    quality(Q::good);  // at 5000

    // An unknown measurement is left out instead of sent as null, so the second sample has just
    // its downlink loss. The type depends on both ends: to DOWN is a disconnection, from DOWN a
    // recovery. The new stretch has just its own sample, at 4750 - 4500 = 250.
    EXPECT_THAT(
        events(),
        ElementsAre(event("NETWORK_QUALITY_DEGRADED", 1000, {{"from", "GOOD"}, {"to", "POOR"}}),
                    event("NETWORK_QUALITY_DEGRADED", 2500, {{"from", "POOR"}, {"to", "BAD"}}),
                    event("NETWORK_QUALITY_IMPROVED", 3500,
                          {{"from", "BAD"},
                           {"to", "GOOD"},
                           {"statistics",
                            Json::array({Json{{"offsetMs", 500},
                                              {"rttMs", 320},
                                              {"uplinkLossPercent", 5},
                                              {"downlinkLossPercent", 7}},
                                         Json{{"offsetMs", 1500}, {"downlinkLossPercent", 12}}})}}),
                    event("NETWORK_DISCONNECTED", 4500, {{"from", "GOOD"}, {"to", "DOWN"}}),
                    event("NETWORK_RECOVERED", 5000,
                          {{"from", "DOWN"},
                           {"to", "GOOD"},
                           {"statistics",
                            Json::array({Json{{"offsetMs", 250}, {"rttMs", 900}, {"uplinkLossPercent", 50}}})}})));
    EXPECT_EQ(batches().size(), 5u) << "one request per event sent on its own";
}

TEST_F(RoomEventReporterTest, UnknownAndTheFirstKnownQualityAfterEachEntrySendNothing) {
    auto reporter = open();
    // Unknown sets no baseline and does not erase EXCELLENT, so the second EXCELLENT is no change
    // either.
    for (Q q : {Q::unknown, Q::excellent, Q::unknown, Q::excellent})
        run([&] { return reporter->reportNetworkQuality(q); });
    EXPECT_THAT(batches(), IsEmpty());

    run([&] { return reporter->reportNetworkQuality(Q::veryBad); });
    run([&] { return reporter->reportNetworkQuality(Q::unknown); });
    reporter->start();  // a new room entry: the next quality is a baseline again
    // Without the reset this would be an improvement from VERY_BAD and send an event.
    run([&] { return reporter->reportNetworkQuality(Q::good); });
    run([&] { return reporter->reportSessionEnded(); });  // the entry forgot the stretch
    EXPECT_THAT(events(),
                ElementsAre(event("NETWORK_QUALITY_DEGRADED", 0, {{"from", "EXCELLENT"}, {"to", "VERY_BAD"}})));
}

TEST_F(RoomEventReporterTest, SessionEndWhileDegradedSendsOneSummaryWithTheStretchSamples) {
    auto reporter = open();
    run([&] { return reporter->reportNetworkQuality(Q::good); });
    run([&] { return reporter->reportSessionEnded(); });  // not degraded: nothing
    run([&] { return reporter->reportNetworkQuality(Q::bad); });
    // The stretch began at 0, so the sample taken now has the offset 2000, and the summary sent
    // right after it has the occurrence time 2000.
    window.scheduler.advance(2s);
    reporter->recordNetworkStatistics({410, 9, std::nullopt});
    run([&] { return reporter->reportSessionEnded(); });
    run([&] { return reporter->reportSessionEnded(); });  // the stretch is gone

    EXPECT_THAT(events(),
                ElementsAre(event("NETWORK_QUALITY_DEGRADED", 0, {{"from", "GOOD"}, {"to", "BAD"}}),
                            event("NETWORK_DEGRADED_TILL_END", 2000,
                                  {{"quality", "BAD"},
                                   {"statistics",
                                    Json::array({Json{
                                        {"offsetMs", 2000}, {"rttMs", 410}, {"uplinkLossPercent", 9}}})}})));
}

TEST_F(RoomEventReporterTest, AppLifecycleSendsOnlyChangesAndTheFirstForegroundIsNoChange) {
    auto reporter = open();
    // The calls fall at 0, 1000, 2000, 3000 and 4000 ms. The first matches the assumed foreground
    // state, and the third and fifth repeat the value before them, which leaves the events at 1000
    // and 3000.
    for (bool background : {false, true, true, false, false}) {
        run([&] { return reporter->reportAppLifecycle(background); });
        window.scheduler.advance(1s);
    }
    EXPECT_THAT(events(), ElementsAre(event("APP_BACKGROUNDED", 1000), event("APP_RESUMED", 3000)));
}

// Each key has its own baseline, so the first speaker value sends nothing although echo
// cancellation has already changed. Booleans are encoded as ON and OFF, and a device without a
// value as DEFAULT.
TEST_F(RoomEventReporterTest, ConfigChangesAfterTheBaselineWithEncodedValuesAndTheGivenTime) {
    auto reporter = open();
    const auto echo = TavrinRoomEventConfigKey::echoCancellation;
    const auto speaker = TavrinRoomEventConfigKey::speakerDevice;
    run([&] { return reporter->reportConfigChanged(echo, true); });  // baseline
    run([&] { return reporter->reportConfigChanged(echo, true); });  // same value
    window.scheduler.advance(1s);
    run([&] { return reporter->reportConfigChanged(echo, false); });
    run([&] { return reporter->reportConfigChanged(speaker, std::string("USB Speaker")); });  // baseline of another key
    // Earlier than the clock, which stands at 1000: the given time replaces the call time in the
    // event, but the event keeps its place after the one sent before it.
    const app::EventTime stamped{std::chrono::milliseconds(kStartMs + 400)};
    run([&] { return reporter->reportConfigChanged(speaker, std::optional<std::string>(), stamped); });
    run([&] { return reporter->reportConfigChanged(echo, false); });

    EXPECT_THAT(events(),
                ElementsAre(event("CONFIG_CHANGED", 1000,
                                  {{"key", "ECHO_CANCELLATION"}, {"from", "ON"}, {"to", "OFF"}}),
                            event("CONFIG_CHANGED", 400,
                                  {{"key", "SPEAKER_DEVICE"}, {"from", "USB Speaker"}, {"to", "DEFAULT"}})));
}

// Resolvers that answer later on the window's clock.
ClassroomRoomEventReporter::ConfigResolver answerAfter(async::Scheduler& scheduler, std::chrono::milliseconds delay,
                                                       std::optional<std::string> value) {
    // The lambda is itself a coroutine, so its captures stay in the closure and are read again
    // after the wait. The resolver object must therefore live until its task ends, and the
    // scheduler must outlive that task too.
    return [&scheduler, delay, value]() -> QCoro::Task<std::optional<std::string>> {
        auto waiting = async::sleep(scheduler, delay);
        co_await std::move(waiting);
        co_return value;
    };
}

// The calls are made at 0, 5 and 10 ms, and the last resolver needs far less time than the first.
// They must still apply in call order: each event takes the time of its call, not of its answer,
// and its from value is the last one resolved before it.
TEST_F(RoomEventReporterTest, ResolvedConfigValuesKeepTheCallOrderWhateverTheResolversTake) {
    auto reporter = open();
    const auto mic = TavrinRoomEventConfigKey::microphoneDevice;
    run([&] { return reporter->reportConfigChanged(mic, std::string("Built-in Mic")); });

    auto slow = begin([&] {
        return reporter->reportConfigChangedResolved(mic, answerAfter(window.scheduler, 300ms, "USB Mic"));
    });
    window.scheduler.advance(5ms);
    auto failing = begin([&] {
        return reporter->reportConfigChangedResolved(mic, []() -> QCoro::Task<std::optional<std::string>> {
            // The co_return after the throw makes this lambda a coroutine, so the exception
            // arrives through the task and not out of the call itself.
            throw std::runtime_error("device vanished");
            co_return std::nullopt;
        });
    });
    window.scheduler.advance(5ms);
    auto fast = begin([&] {
        return reporter->reportConfigChangedResolved(mic, answerAfter(window.scheduler, 10ms, std::nullopt));
    });
    // At 410 ms both waits are over, even if they run one after the other: 300 + 10 ms.
    window.scheduler.advance(400ms);
    for (const auto& step : {slow, failing, fast}) {
        ASSERT_TRUE(testsupport::settle(step));
        EXPECT_FALSE(step->error) << step->errorMessage();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return events().size() >= 2; }));

    EXPECT_THAT(events(),
                ElementsAre(event("CONFIG_CHANGED", 0,
                                  {{"key", "MICROPHONE_DEVICE"}, {"from", "Built-in Mic"}, {"to", "USB Mic"}}),
                            event("CONFIG_CHANGED", 10,
                                  {{"key", "MICROPHONE_DEVICE"}, {"from", "USB Mic"}, {"to", "DEFAULT"}})));
    // The failed resolution is logged and changes no value, which is why the last change still
    // starts from USB Mic.
    EXPECT_THAT(errors(), ElementsAre("roomEventReporter: failed to resolve a config value for MICROPHONE_DEVICE"));
}

TEST_F(RoomEventReporterTest, ADisabledReporterSaysSoOnceAndNeverCallsTheApi) {
    auto reporter = open(false);
    const auto echo = TavrinRoomEventConfigKey::echoCancellation;
    // Each kind of operation below gets values that an enabled reporter would send, so the silence
    // comes from the switch.
    run([&] { return reporter->reportNetworkQuality(Q::good); });
    run([&] { return reporter->reportNetworkQuality(Q::down); });
    reporter->recordNetworkStatistics({100, 1, 1});
    run([&] { return reporter->reportSessionEnded(); });
    run([&] { return reporter->reportAppLifecycle(true); });
    run([&] { return reporter->reportConfigChanged(echo, true); });
    run([&] { return reporter->reportConfigChanged(echo, false); });
    run([&] { return reporter->reportConfigChangedResolved(echo, answerAfter(window.scheduler, 0ms, "x")); });
    window.scheduler.advance(1s);

    // The whole request log is checked, not just the event path.
    EXPECT_TRUE(backend.server().requests().isEmpty());
    EXPECT_THAT(log.messages(),
                ElementsAre("roomEventReporter: disabled by the remote switch, no room event will be reported"));
}

// A post that fails keeps its events; they go with the next event, never on a timer.
TEST_F(RoomEventReporterTest, FailedPostsKeepTheEventsForTheNextEvent) {
    // stalls marks the case where no answer comes, so the post ends just when virtual time passes
    // the receive limit. The other two fail as soon as the reply is read, the last one because of
    // the code in its body.
    struct Case {
        const char* name;
        testsupport::Fault fault;
        bool stalls;
    };
    const Case cases[] = {
        {"stalled", testsupport::Fault::stall(), true},
        {"503", testsupport::Fault::status(503), false},
        {"code 40001", testsupport::Fault::body(R"({"code":"40001","msg":"event rejected","data":null})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The back end and the log are shared by the cases, while each case opens its own reporter
        // with an empty queue.
        backend.server().clearRequests();
        log.records.clear();
        auto reporter = open();
        backend.server().setFault(QString::fromLatin1(kEventPath), c.fault);
        auto first = begin([&] { return reporter->reportAppLifecycle(true); });
        if (c.stalls) {
            // The request must be out before the next event comes; otherwise both could go in one
            // batch.
            ASSERT_TRUE(testsupport::waitUntilSent(*network));
            // Events that come while the post hangs wait for the same flusher.
            run([&] { return reporter->reportAppLifecycle(false); });
            window.scheduler.advance(11s);  // past the HTTP receive limit
        } else {
            ASSERT_TRUE(testsupport::settle(first));
            run([&] { return reporter->reportAppLifecycle(false); });
        }
        ASSERT_TRUE(testsupport::settle(first));
        EXPECT_FALSE(first->error) << first->errorMessage();
        const std::size_t attempts = batches().size();
        window.scheduler.advance(60s);

        // The next event's post is the fence: the one flusher would have sent
        // a retry made on a timer before it.
        backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault{});
        run([&] { return reporter->reportAppLifecycle(true); });
        ASSERT_EQ(batches().size(), attempts + 1) << "nothing retries on a timer";
        // Skips the failed attempts and reads just the last request, which must hold the two kept
        // events before the new one.
        const auto received = events(attempts);
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0].at("type"), "APP_BACKGROUNDED");
        EXPECT_EQ(received[1].at("type"), "APP_RESUMED");
        EXPECT_EQ(received[2].at("type"), "APP_BACKGROUNDED");
        ASSERT_FALSE(errors().empty());
        EXPECT_THAT(errors().front(), HasSubstr("roomEventReporter: failed to post a batch of "));
    }
}

// Config values "v0", "v1", ... on one key: event i changes v(i-1) to v(i).
class QueueBoundTest : public RoomEventReporterTest {
protected:
    // The base must be listening before open(). v0 is the baseline and sends nothing, so from here
    // on the number in a value is also the number of its event.
    void SetUp() override {
        RoomEventReporterTest::SetUp();
        reporter = open();
        run([&] { return reporter->reportConfigChanged(kKey, std::string("v0")); });
    }
    // Does not wait, since a change whose own post stalls cannot settle until the clock moves.
    // Changes behind it do settle, because they leave the sending to that flusher.
    std::shared_ptr<testsupport::Outcome<void>> change() {
        ++last;
        return begin([&] { return reporter->reportConfigChanged(kKey, "v" + std::to_string(last)); });
    }
    void changeAndWait() { ASSERT_TRUE(testsupport::settle(change())); }
    std::vector<std::string> sentValues() {
        std::vector<std::string> out;
        for (const Json& e : events()) out.push_back(e.at("extra").at("to").get<std::string>());
        return out;
    }
    // Both ends are included: values(10, 41) gives 32 entries.
    static std::vector<std::string> values(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back("v" + std::to_string(i));
        return out;
    }
    std::vector<std::string> overflowWarnings() const {
        std::vector<std::string> out;
        for (const auto& w : warnings())
            if (w == "roomEventReporter: pending queue overflow, dropping CONFIG_CHANGED") out.push_back(w);
        return out;
    }

    static constexpr TavrinRoomEventConfigKey::Value kKey = TavrinRoomEventConfigKey::decoderStrategy;
    std::unique_ptr<ClassroomRoomEventReporter> reporter;
    int last = 0;
};

// The queue holds 32 events. Of v1 to v40 the oldest 8 are dropped, with one warning each; v41
// then pushes out v9, the ninth warning, and v10 to v41 go in one request.
TEST_F(QueueBoundTest, FortyEventsWhileTheApiFailsKeepTheNewestWithAWarningPerDroppedEvent) {
    backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault::status(503));
    for (int i = 0; i < 40; ++i) changeAndWait();
    EXPECT_EQ(overflowWarnings().size(), 8u);

    backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault{});
    backend.server().clearRequests();
    changeAndWait();
    EXPECT_EQ(batches().size(), 1u);
    EXPECT_EQ(sentValues(), values(10, 41));
    EXPECT_EQ(overflowWarnings().size(), 9u);
}

// The failed v1 to v21 must go back in front of v22 to v36, because the cut drops from the front.
// 21 + 15 = 36 events are 4 over the limit of 32, so v1 to v4 go.
TEST_F(QueueBoundTest, AFailedBatchPutBackBeforeTheEventsThatCameMeanwhileIsCutToTheNewest) {
    backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault::status(503));
    for (int i = 0; i < 20; ++i) changeAndWait();
    backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault::stall());
    auto stalled = change();  // v21: the flusher posts v1..v21 and hangs
    ASSERT_TRUE(testsupport::waitUntilSent(*network));
    for (int i = 0; i < 15; ++i) changeAndWait();  // v22..v36 wait for that flusher
    // Events in flight do not count against the limit, and the queue itself holds 15.
    EXPECT_THAT(overflowWarnings(), IsEmpty());

    window.scheduler.advance(11s);  // the post fails: 36 events back in the queue
    ASSERT_TRUE(testsupport::settle(stalled));
    EXPECT_EQ(overflowWarnings().size(), 4u);

    backend.server().setFault(QString::fromLatin1(kEventPath), testsupport::Fault{});
    backend.server().clearRequests();
    // v37 makes 33 and pushes out v5, so the request carries v6 to v37.
    changeAndWait();
    EXPECT_EQ(sentValues(), values(6, 37));
}

// The switch over the feature-flag client.
TEST(RoomEventSwitch, TheFlagDecidesOnlyWithABooleanValue) {
    // Without a client there is no flag to read, and reporting stays on.
    EXPECT_TRUE(app::resolveClassroomRoomEventEnabled(nullptr));

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log(window.scheduler.clock());
    testsupport::FlagService service;
    app::GrowthbookSettings settings;
    settings.apiHost = service.apiHost();
    settings.clientKey = testsupport::FlagService::kClientKey;
    app::Growthbook growthbook(window.ctx, log.logger, settings);
    testsupport::runTask(growthbook.initializeGrowthbook());
    // Just the boolean false turns reporting off. "false" and 0 are not converted, and null or an
    // array counts as no decision, so they leave it on.
    const std::pair<Json, bool> cases[] = {
        {false, false}, {true, true}, {"false", true}, {0, true}, {nullptr, true}, {Json::array(), true},
    };
    for (const auto& [value, expected] : cases) {
        // A new value reaches the client with the refresh, so serving alone would leave the
        // previous case's value in place.
        service.serve(app::kGrowthbookFlagRoomEventEnabled, value);
        testsupport::runTask(growthbook.refreshGrowthbookFromServer());
        EXPECT_EQ(app::resolveClassroomRoomEventEnabled(growthbook.growthbookSdk()), expected) << value.dump();
    }
    service.features = Json::object();
    testsupport::runTask(growthbook.refreshGrowthbookFromServer());
    EXPECT_TRUE(app::resolveClassroomRoomEventEnabled(growthbook.growthbookSdk())) << "no value";
}

// The engine's name wins when something is left after trimming; then comes the translated name of
// a known virtual id, then the id itself. For example, front with a blank engine name becomes
// Front Camera in English, while front with FaceTime HD keeps that name.
TEST(RoomEventDeviceName, EngineNameThenVirtualNameThenTheId) {
    struct Case {
        std::optional<std::string> id;
        app::ClassroomDeviceType type;
        std::optional<std::string> engineName;  // "!" fails the lookup
        app::AppLocale locale;
        std::optional<std::string> expected;
    };
    using T = app::ClassroomDeviceType;
    const auto en = app::AppLocale::en;
    const auto zh = app::AppLocale::zhHans;
    // With no id or an empty one the result is no name, and the text "never asked" would show up
    // if the lookup's answer were used. cam-9 is not a virtual id, so it comes back unchanged.
    const Case cases[] = {
        {std::nullopt, T::microphone, "never asked", en, std::nullopt},
        {"", T::microphone, "never asked", en, std::nullopt},
        {"mic-1", T::microphone, "  USB Mic\t", en, "USB Mic"},
        {"spk-1", T::speaker, "Desk Speaker", zh, "Desk Speaker"},
        {"front", T::camera, std::nullopt, en, "Front Camera"},
        {"front", T::camera, " ", zh, "前置摄像头"},
        {"rear", T::camera, std::nullopt, en, "Rear Camera"},
        {"rear", T::camera, std::nullopt, zh, "后置摄像头"},
        {"speakerPhone", T::speaker, std::nullopt, en, "Speaker"},
        {"speakerPhone", T::speaker, std::nullopt, zh, "扬声器"},
        {"earpiece", T::speaker, "", en, "Earpiece"},
        {"earpiece", T::speaker, std::nullopt, zh, "听筒"},
        {"front", T::camera, "FaceTime HD", en, "FaceTime HD"},
        {"cam-9", T::camera, std::nullopt, en, "cam-9"},
        {"mic-2", T::microphone, "!", en, "mic-2"},
    };
    testsupport::VirtualWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or("(none)"));
        // A new log for each pass, so a failure line from one case cannot satisfy or spoil
        // another.
        testsupport::CapturedLog log(window.scheduler.clock());
        app::LocaleSettings locale;
        locale.setLocaleSync(c.locale);
        app::LocaleTextLookup texts(locale);
        std::vector<std::pair<app::ClassroomDeviceType, std::string>> asked;
        // The closure refers to this pass's variables, and runTask finishes the lookup before they
        // go out of scope. The question is recorded before the throw, so the failing case counts
        // as asked too.
        app::RoomEventDeviceNameLookup lookup = [&](app::ClassroomDeviceType type,
                                                    std::string id) -> QCoro::Task<std::optional<std::string>> {
            asked.emplace_back(type, id);
            if (c.engineName == "!") throw std::runtime_error("device manager gone");
            co_return c.engineName;
        };
        const auto name =
            testsupport::runTask(app::resolveRoomEventDeviceName(c.id, c.type, lookup, texts, log.logger));
        EXPECT_EQ(name, c.expected);
        if (c.id && !c.id->empty()) {
            EXPECT_THAT(asked, ElementsAre(std::make_pair(c.type, *c.id)));
        } else {
            EXPECT_THAT(asked, IsEmpty());
        }
        // A failed lookup is logged and not passed on: the result falls back to the id, here
        // mic-2.
        if (c.engineName == "!") {
            EXPECT_THAT(log.messages(), ElementsAre("resolveRoomEventDeviceName: failed to resolve the name of mic-2"));
        } else {
            EXPECT_THAT(log.messages(), IsEmpty());
        }
    }
}

}  // namespace
