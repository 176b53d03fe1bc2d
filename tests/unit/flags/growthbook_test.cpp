// The window's feature flags: initialisation, the refresh broadcast, the
// attributes, the log lines, the bounded first wait, and every flag reader
// with its default and its type rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "testsupport/flag_service.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using Json = testsupport::FlagService::Json;
using testing::ElementsAre;
using testing::IsEmpty;

// Fixture with one loopback service and one lazily made client per test. The order of the members
// matters: log is built from window's clock, so window stands first, and gb stands last, so it is
// destroyed before the window context and the logger it was given.
class GrowthbookTest : public ::testing::Test {
protected:
    GrowthbookTest() : log(window.scheduler.clock()) {}

    app::GrowthbookSettings settings() const {
        app::GrowthbookSettings s;
        s.apiHost = service.apiHost();
        s.clientKey = testsupport::FlagService::kClientKey;
        return s;
    }
    // Takes the settings as an argument so a test can pass incomplete ones. It leaves starting to
    // the caller, who runs the initialisation or subscribes.
    std::unique_ptr<app::Growthbook> makeGrowthbook(app::GrowthbookSettings s) {
        return std::make_unique<app::Growthbook>(window.ctx, log.logger, std::move(s));
    }
    // A ready client with the flags the service serves now.
    flags::Client& ready() {
        // A client made earlier in the test is kept, so the loops over case tables reuse one
        // client and just change what is served.
        if (!gb) gb = makeGrowthbook(settings());
        testsupport::runTask(gb->initializeGrowthbook());
        // Needs settings with both host and key, since growthbookSdk() stays null without them. A
        // failed fetch is no obstacle: the client is then set too, but holds no values.
        return *gb->growthbookSdk();
    }
    // Serves key = value and lets the client fetch it.
    flags::Client& serving(const std::string& key, Json value) {
        // The payload is set before ready(), so a client made here already fetches it at its
        // start. The explicit refresh is for the later calls, where the client still holds the
        // values of the previous case.
        service.serve(key, std::move(value));
        flags::Client& client = ready();
        testsupport::runTask(gb->refreshGrowthbookFromServer());
        // Drops the lines of the fetches, so the caller can compare the log with exactly what its
        // own reads write.
        log.records.clear();
        return client;
    }
    // Leaves out the info lines, such as the usage line of a lookup, so a test can state the
    // complete list of errors.
    std::vector<std::string> errorMessages() const { return log.messagesAt(app::LogLevel::error); }

    testsupport::VirtualWindow window;
    testsupport::FlagService service;
    testsupport::CapturedLog log;
    std::unique_ptr<app::Growthbook> gb;
};

// Every reader over a given client (or none) against the table of defaults.
void expectDefaults(flags::Client* client, app::Logger& logger) {
    // A test below expects as many usage lines from this function as there are entries in
    // kGrowthbookFlagKeys. A new flag key therefore needs its reader here too, called once.
    EXPECT_TRUE(app::readSlsEnabledFlag(client));
    EXPECT_EQ(app::readSettingsDefaultFlag(client), std::nullopt);
    EXPECT_EQ(app::readSettingsForceFlag(client), std::nullopt);
    // This reader takes a logger because it reports a value it cannot read. With a client that has
    // no such flag it logs one error; with a null client it logs nothing.
    EXPECT_EQ(app::readMainStreamResolutionFlag(client, logger), (app::GrowthbookStreamResolution{480, 300}));
    EXPECT_EQ(app::readSubStreamMaximumPixelsFlag(client), 921600);
    EXPECT_EQ(app::readMainStreamFpsFlag(client), 15);
    EXPECT_EQ(app::readSubStreamFpsFlag(client), 10);
    EXPECT_EQ(app::readNetworkQosFlag(client), std::nullopt);
    EXPECT_EQ(app::resolveAutoLogUploadInterval(client), 600s);
    EXPECT_TRUE(app::readPresenceNoticeEnabledFlag(client));
    EXPECT_EQ(app::readPresenceSyncIntervalFlag(client), 5s);
    EXPECT_TRUE(app::readRoomEventEnabledFlag(client));
    EXPECT_TRUE(app::readFinishConfirmDialogEnabledFlag(client));
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(client));
}

TEST_F(GrowthbookTest, WithoutAConfiguredServiceEveryReaderGivesItsDefault) {
    // Either half missing is enough to leave the client out: first an empty host with a key, then
    // a host with an empty key.
    for (auto s : {app::GrowthbookSettings{"", "key"}, app::GrowthbookSettings{"http://127.0.0.1:9", ""}}) {
        auto flags = makeGrowthbook(s);
        // Initialisation without configuration completes normally and leaves the client null. The
        // calls further down, which need a client, are the ones that throw.
        testsupport::runTask(flags->initializeGrowthbook());
        EXPECT_EQ(flags->growthbookSdk(), nullptr);
        expectDefaults(flags->growthbookSdk(), log.logger);
        // Written as try and catch because the text of the error is checked as well as its type.
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            testsupport::runTask(flags->getGrowthbook());
            ADD_FAILURE() << "getGrowthbook without a client";
        } catch (const app::GrowthbookStateError& e) {
            EXPECT_STREQ(e.what(),
                         "GrowthBook SDK is unavailable. Please make sure GROWTHBOOK_HOST_URL and GROWTHBOOK_API_KEY "
                         "are configured.");
        }
        const Json teacher = {{"userType", "teacher"}};
        EXPECT_THROW(testsupport::runTask(flags->addGrowthbookAttributes(teacher)), app::GrowthbookStateError);
        EXPECT_THROW(testsupport::runTask(flags->refreshGrowthbookFromServer()), app::GrowthbookStateError);
    }
    // Checked after the loop, as both rounds write to the same log. Reading through a null client
    // writes neither a usage line nor an error.
    EXPECT_THAT(log.records, IsEmpty()) << "nothing was looked up, nothing failed";
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(GrowthbookTest, AServiceWithoutTheFlagsGivesEveryDefaultAndLogsEachLookup) {
    service.features = Json::object();
    flags::Client& client = ready();
    // Removes what the first fetch logged, so the lines counted below come from the readers.
    log.records.clear();
    expectDefaults(&client, log.logger);
    std::vector<std::string> usage;
    // The log also holds the error of the resolution reader, so the usage lines are picked by
    // their prefix; rfind with position 0 matches at the start of the message and nowhere else.
    for (const auto& m : log.messages())
        if (m.rfind("GrowthBook feature usage: ", 0) == 0) usage.push_back(m);
    EXPECT_EQ(usage.size(), app::kGrowthbookFlagKeys.size()) << "one line per reader";
    // An absent flag reaches the resolution reader as null, which it reports as unreadable. The
    // other readers fall back to their defaults without an error.
    EXPECT_THAT(errorMessages(),
                ElementsAre("Failed to parse GrowthBook feature tavrin-trtc-main-stream-resolution value: null"));
}

TEST_F(GrowthbookTest, BooleanFlagsAcceptOnlyBooleans) {
    using Reader = bool (*)(flags::Client*);
    // These four readers share a signature and the default true, so one value table serves them
    // all. The native audio flag is tested elsewhere because its value is an object.
    const std::pair<const char*, Reader> readers[] = {
        {app::kGrowthbookFlagSls, app::readSlsEnabledFlag},
        {app::kGrowthbookFlagPresenceNoticeEnabled, app::readPresenceNoticeEnabledFlag},
        {app::kGrowthbookFlagRoomEventEnabled, app::readRoomEventEnabledFlag},
        {app::kGrowthbookFlagFinishConfirmDialogEnabled, app::readFinishConfirmDialogEnabledFlag},
    };
    // A value of another type gives the default, with no conversion: 0 and the text "false" both
    // read as true. The boolean false is the one value here that turns a flag off.
    const std::pair<Json, bool> values[] = {
        {false, false}, {true, true}, {"false", true}, {0, true}, {Json::object(), true}, {nullptr, true},
    };
    for (const auto& [key, read] : readers) {
        for (const auto& [value, expected] : values) {
            flags::Client& client = serving(key, value);
            EXPECT_EQ(read(&client), expected) << key << " = " << value.dump();
        }
    }
}

TEST_F(GrowthbookTest, IntervalsAreRoundedAndKeptInRange) {
    struct Case {
        Json value;
        std::chrono::seconds expected;
    };
    // The value is rounded before the range applies: 0.4 becomes 0 and stays 0s, while 120 is
    // raised to the minimum of 300s. Halves go up, so 450.4 gives 450s and 450.5 gives 451s.
    // Negative numbers give 0s, a text or boolean gives the default 600s, and 1e30 ends at
    // kMaximumFlagInterval.
    const Case autoLog[] = {
        {120, 300s}, {0, 0s},      {-5, 0s},     {0.4, 0s},     {299.6, 300s}, {450.4, 450s},
        {300, 300s}, {450.5, 451s}, {"600", 600s}, {true, 600s}, {1e30, app::kMaximumFlagInterval},
    };
    for (const auto& c : autoLog) {
        flags::Client& client = serving(app::kGrowthbookFlagAutoLogUploadInterval, c.value);
        EXPECT_EQ(app::resolveAutoLogUploadInterval(&client), c.expected) << c.value.dump();
    }
    // Same rounding, but with a range of 2s to 30s: 1 is raised to 2s, 45 is lowered to 30s and
    // 2.5 becomes 3s. What rounds to 0 or lies below gives 0s, not the minimum. A wrong type gives
    // the default 5s.
    const Case presence[] = {
        {1, 2s}, {45, 30s}, {30, 30s}, {0.4, 0s}, {-1, 0s}, {0, 0s}, {2.5, 3s}, {true, 5s}, {"10", 5s},
    };
    for (const auto& c : presence) {
        flags::Client& client = serving(app::kGrowthbookFlagPresenceSyncInterval, c.value);
        EXPECT_EQ(app::readPresenceSyncIntervalFlag(&client), c.expected) << c.value.dump();
    }
}

TEST_F(GrowthbookTest, NumberTextAndObjectFlagsKeepToTheirTypes) {
    struct Case {
        const char* key;
        Json value;
        // Holds the whole expectation, since the readers return different types (a boolean, a
        // number, an optional) and could not share one expected field.
        std::function<void(flags::Client*)> check;
    };
    // Numbers are cut towards zero here, unlike the intervals, which are rounded: 24.7 gives 24
    // and -3.7 gives -3. A number too large for the result, 1e300, gives the default 10, as a text
    // does. Native audio needs an object whose macos entry is the boolean true, and the network
    // names are compared with their case.
    const Case cases[] = {
        {app::kGrowthbookFlagTrtcNativeAudio, {{"macos", true}}, [](auto* c) { EXPECT_TRUE(app::readTrtcNativeAudioFlag(c)); }},
        {app::kGrowthbookFlagTrtcNativeAudio, {{"macos", "true"}}, [](auto* c) { EXPECT_FALSE(app::readTrtcNativeAudioFlag(c)); }},
        {app::kGrowthbookFlagTrtcNativeAudio, {{"macos", 1}}, [](auto* c) { EXPECT_FALSE(app::readTrtcNativeAudioFlag(c)); }},
        {app::kGrowthbookFlagTrtcNativeAudio, {{"windows", true}}, [](auto* c) { EXPECT_FALSE(app::readTrtcNativeAudioFlag(c)); }},
        {app::kGrowthbookFlagTrtcNativeAudio, true, [](auto* c) { EXPECT_FALSE(app::readTrtcNativeAudioFlag(c)); }},
        {app::kGrowthbookFlagSubStreamMaximumPixels, 2073600.9, [](auto* c) { EXPECT_EQ(app::readSubStreamMaximumPixelsFlag(c), 2073600); }},
        {app::kGrowthbookFlagMainStreamFps, 24.7, [](auto* c) { EXPECT_EQ(app::readMainStreamFpsFlag(c), 24); }},
        {app::kGrowthbookFlagMainStreamFps, -3.7, [](auto* c) { EXPECT_EQ(app::readMainStreamFpsFlag(c), -3); }},
        {app::kGrowthbookFlagSubStreamFps, "20", [](auto* c) { EXPECT_EQ(app::readSubStreamFpsFlag(c), 10); }},
        {app::kGrowthbookFlagSubStreamFps, 1e300, [](auto* c) { EXPECT_EQ(app::readSubStreamFpsFlag(c), 10); }},
        {app::kGrowthbookFlagNetworkQos, "smooth", [](auto* c) { EXPECT_EQ(app::readNetworkQosFlag(c), app::GrowthbookNetworkQos::smooth); }},
        {app::kGrowthbookFlagNetworkQos, "clear", [](auto* c) { EXPECT_EQ(app::readNetworkQosFlag(c), app::GrowthbookNetworkQos::clear); }},
        {app::kGrowthbookFlagNetworkQos, "Smooth", [](auto* c) { EXPECT_EQ(app::readNetworkQosFlag(c), std::nullopt); }},
        {app::kGrowthbookFlagSettingsDefault, {{"locale", "en"}}, [](auto* c) { EXPECT_EQ(app::readSettingsDefaultFlag(c), (Json{{"locale", "en"}})); }},
        {app::kGrowthbookFlagSettingsForce, Json::array({1}), [](auto* c) { EXPECT_EQ(app::readSettingsForceFlag(c), std::nullopt); }},
    };
    for (const auto& c : cases) {
        // Names the flag and the value in a failure, which the check itself cannot do because it
        // receives nothing but the client.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        c.check(&serving(c.key, c.value));
    }
}

TEST_F(GrowthbookTest, ResolutionNeedsAnObjectWithNumbersAndLogsWhatItCannotRead) {
    struct Case {
        Json value;
        app::GrowthbookStreamResolution expected;
        // The exact error messages the read must leave, empty where it must stay silent.
        std::vector<std::string> errors;
    };
    const std::string prefix = "Failed to parse GrowthBook feature tavrin-trtc-main-stream-resolution value: ";
    // Two kinds of fallback are kept apart. An object with a missing or non-numeric side gives 480
    // by 300 silently; a value that is no object gives the same size and logs an error. A fraction
    // such as 360.5 is kept.
    const Case cases[] = {
        {{{"width", 640}, {"height", 360.5}}, {640, 360.5}, {}},
        {{{"width", "640"}, {"height", 360}}, {480, 300}, {}},
        {{{"width", 640}}, {480, 300}, {}},
        {Json::array({640, 360}), {480, 300}, {prefix + "[640, 360]"}},
        {"640x360", {480, 300}, {prefix + "640x360"}},
        {nullptr, {480, 300}, {prefix + "null"}},
    };
    for (const auto& c : cases) {
        flags::Client& client = serving(app::kGrowthbookFlagMainStreamResolution, c.value);
        EXPECT_EQ(app::readMainStreamResolutionFlag(&client, log.logger), c.expected) << c.value.dump();
        // Compares this case alone, because serving() empties the log before the read.
        EXPECT_EQ(errorMessages(), c.errors) << c.value.dump();
    }
}

TEST_F(GrowthbookTest, EveryLookupWritesTheUsageLine) {
    // The value is written without quotes around names and texts, and with a space after each
    // colon and comma, so it differs from dump(). An integer 600 and a floating 600.0 stay
    // distinguishable.
    const std::pair<Json, std::string> cases[] = {
        {{{"macos", true}}, "{tavrin-trtc-native-audio: {macos: true}}"},
        {600, "{tavrin-trtc-native-audio: 600}"},
        {600.0, "{tavrin-trtc-native-audio: 600.0}"},
        {"on", "{tavrin-trtc-native-audio: on}"},
        {Json::array({1, "a"}), "{tavrin-trtc-native-audio: [1, a]}"},
    };
    for (const auto& [value, text] : cases) {
        flags::Client& client = serving(app::kGrowthbookFlagTrtcNativeAudio, value);
        app::readTrtcNativeAudioFlag(&client);
        // ElementsAre allows exactly one line, so a value of the wrong type for this flag is still
        // logged as used and adds no error.
        EXPECT_THAT(log.messages(), ElementsAre("GrowthBook feature usage: " + text));
        EXPECT_EQ(log.records.at(0).level, app::LogLevel::info);
    }
    log.records.clear();
    // A key the service does not know is looked up and logged as well, with null as its value.
    app::lookupGrowthbookFlag(gb->growthbookSdk(), "tavrin-unknown");
    EXPECT_THAT(log.messages(), ElementsAre("GrowthBook feature usage: {tavrin-unknown: null}"));
}

TEST_F(GrowthbookTest, UserTypeRuleAppliesBetweenAddingAndRemovingTheAttributes) {
    // The default is off and the rule forces the flag on for one user type, so the flag's value
    // shows which attributes the client currently evaluates with.
    service.features = Json::parse(R"({"tavrin-trtc-native-audio": {"defaultValue": {"macos": false}, "rules": [
        {"condition": {"userType": "teacher"}, "force": {"macos": true}}]}})");
    flags::Client& client = ready();
    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"deviceBrand", "Lenovo"}, {"userType", "student"}}));
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(&client));

    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"userId", "u-1"}, {"userType", "teacher"}}));
    EXPECT_TRUE(app::readTrtcNativeAudioFlag(&client));
    EXPECT_EQ(client.attributes(), (Json{{"deviceBrand", "Lenovo"}, {"userType", "teacher"}, {"userId", "u-1"}}))
        << "a given key replaces the current value, others stay";

    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"userType", "TEACHER"}}));
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(&client)) << "the role's name is compared exactly";

    // Puts the matching type back first. After "TEACHER" the flag is already off, so removing the
    // attributes from there would prove nothing.
    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"userType", "teacher"}}));
    testsupport::runTask(gb->removeGrowthbookAttributes());
    EXPECT_FALSE(app::readTrtcNativeAudioFlag(&client));
    // Removal takes away userType and userId, which describe the user, and leaves deviceBrand,
    // although all three came in through the same call.
    EXPECT_EQ(client.attributes(), (Json{{"deviceBrand", "Lenovo"}})) << "the device profile stays";
    EXPECT_EQ(service.requestCount(), 1) << "attribute changes within the cache's life ask nothing";

    // Attributes have to be an object; an array is refused with an exception.
    EXPECT_THROW(testsupport::runTask(gb->addGrowthbookAttributes(Json::array())), std::invalid_argument);
}

TEST_F(GrowthbookTest, SubscribersHearTheClientAtOnceOrWhenReadyAndAfterEveryAnswer) {
    gb = makeGrowthbook(settings());
    std::vector<std::string> heard;
    // The returned handle is what ends the subscription, by cancel() further down. The callback
    // reads gb when it is called, which lets the test see whether the getter is already set at
    // that moment.
    auto early = gb->getAndListenGrowthbookRefresh([&](flags::Client& c) {
        heard.push_back("early sdk=" + std::string(gb->growthbookSdk() ? "set" : "unset"));
        EXPECT_NE(&c, nullptr);
    });
    EXPECT_THAT(heard, IsEmpty()) << "no client yet";
    ASSERT_TRUE(testsupport::waitUntil([&] { return gb->growthbookSdk() != nullptr; }))
        << "subscribing started the initialisation";
    // The first publication comes before growthbookSdk() returns the client. A subscriber must
    // therefore use the reference it is handed and not ask the getter.
    EXPECT_THAT(heard, ElementsAre("early sdk=unset")) << "published before growthbookSdk is set";

    heard.clear();
    auto late = gb->getAndListenGrowthbookRefresh([&](flags::Client&) { heard.push_back("late"); });
    EXPECT_THAT(heard, ElementsAre("late")) << "a late subscriber is called at once";

    heard.clear();
    testsupport::runTask(gb->refreshGrowthbookFromServer());
    // Both hear the answer, in the order they subscribed, and by now the getter is set.
    EXPECT_THAT(heard, ElementsAre("early sdk=set", "late"));

    heard.clear();
    testsupport::runTask(gb->addGrowthbookAttributes(Json{{"userId", "u-1"}}));
    EXPECT_THAT(heard, IsEmpty()) << "a refresh that asks nothing publishes nothing";

    early.cancel();
    testsupport::runTask(gb->refreshGrowthbookFromServer());
    EXPECT_THAT(heard, ElementsAre("late"));
    // One request from the initialisation and one from each of the two explicit refreshes, which
    // go to the server even though the cache is fresh. Adding attributes made none.
    EXPECT_EQ(service.requestCount(), 3);
}

TEST_F(GrowthbookTest, ConcurrentFirstCallsShareOneInitialisation) {
    gb = makeGrowthbook(settings());
    // A QCoro task starts running when it is called, so all three calls are under way before the
    // first of them is waited for.
    auto a = gb->initializeGrowthbook();
    auto b = gb->getGrowthbook();
    auto c = gb->initializeGrowthbook();
    testsupport::runTask(std::move(a));
    flags::Client* client = testsupport::runTask(std::move(b));
    testsupport::runTask(std::move(c));
    EXPECT_EQ(client, gb->growthbookSdk());
    EXPECT_EQ(service.requestCount(), 1);
    // A single success line shows that the later calls joined the running initialisation and did
    // not repeat it.
    EXPECT_THAT(log.messages(), ElementsAre("GrowthBook refreshed successfully."));
}

TEST_F(GrowthbookTest, EveryFailedFetchLogsBothFailures) {
    // Set before the client exists, so its very first fetch fails.
    service.server.setFault(testsupport::Fault::status(503));
    flags::Client& client = ready();
    EXPECT_EQ(gb->growthbookSdk(), &client) << "ready without values";
    testsupport::runTask(gb->refreshGrowthbookFromServer());

    std::vector<std::string> titled;
    for (const auto& r : log.records) titled.push_back(r.title + ": " + r.message + " / " + r.error);
    const std::string failure = "features request failed with status 503";
    // Each failed fetch writes the same pair in the same order, so the explicit refresh also
    // reports a failed initialisation. Two fetches make four lines.
    EXPECT_THAT(titled, ElementsAre("exception: GrowthBook initialization failed. / " + failure,
                                    "exception: GrowthBook refresh failed. / " + failure,
                                    "exception: GrowthBook initialization failed. / " + failure,
                                    "exception: GrowthBook refresh failed. / " + failure));
    log.records.clear();
    expectDefaults(&client, log.logger);
}

// The main window waits for the first initialisation; a flag service that
// never answers holds it for the fetch time limit and no longer.
TEST_F(GrowthbookTest, TheFirstWaitEndsWhenTheServiceNeverAnswers) {
    service.server.setFault(testsupport::Fault::stall());
    gb = makeGrowthbook(settings());
    bool ready = false;
    // The gb object and the flag are passed as parameters and not captured: the lambda is a
    // temporary that is gone after this statement, while the coroutine is still suspended and
    // would read captures from it.
    auto wait = [](app::Growthbook& g, bool& ready) -> QCoro::Task<void> {
        co_await g.initializeGrowthbook();
        ready = true;
    }(*gb, ready);
    // The fetch must have reached the server before the virtual clock moves, so that the time
    // advanced below counts against its limit.
    ASSERT_TRUE(service.server.waitForRequests(1));
    // The two steps pin the limit to the millisecond: still waiting 1ms before it, released once
    // it is reached.
    window.scheduler.advance(app::kGrowthbookFetchTimeout - 1ms);
    EXPECT_FALSE(ready);
    window.scheduler.advance(1ms);
    // The clock alone does not finish the wait; the resumed coroutines may still need turns of the
    // event loop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready; }));
    ASSERT_NE(gb->growthbookSdk(), nullptr);
    EXPECT_TRUE(log.has("GrowthBook initialization failed."));
    EXPECT_TRUE(log.has("GrowthBook refresh failed."));
    EXPECT_EQ(app::resolveAutoLogUploadInterval(gb->growthbookSdk()), 600s);
}

TEST_F(GrowthbookTest, RemoteLogSwitchFollowsTheFlag) {
    service.serve(app::kGrowthbookFlagSls, false);
    gb = makeGrowthbook(settings());
    // The switch is fed from gb, which belongs to the fixture and so outlives this local object.
    app::Sls sls(window.ctx, app::SlsConfig{}, app::makeGrowthbookSlsFlagSource(*gb));
    EXPECT_TRUE(sls.enabled()) << "on until the flags say otherwise";
    ASSERT_TRUE(testsupport::waitUntil([&] { return gb->growthbookSdk() != nullptr; }))
        << "the remote log client starts the flags";
    EXPECT_FALSE(sls.enabled());

    // Sent while the switch is off, so a text that counted as true would show. readSlsEnabledFlag
    // would give its default true for this value, but the switch stays off.
    service.serve(app::kGrowthbookFlagSls, "true");
    testsupport::runTask(gb->refreshGrowthbookFromServer());
    EXPECT_FALSE(sls.enabled()) << "a text is not a boolean";
    service.serve(app::kGrowthbookFlagSls, true);
    testsupport::runTask(gb->refreshGrowthbookFromServer());
    EXPECT_TRUE(sls.enabled());
}

}  // namespace
