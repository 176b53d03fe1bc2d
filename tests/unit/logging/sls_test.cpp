// The remote log client against a loopback intake on virtual time.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/sls/sls.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;
using testsupport::HttpServer;

// Matches a version 7 UUID in lower case: the third group starts with 7 and the fourth with 8, 9,
// a or b. The anchors reject text around the id, such as a line break at its front.
const QRegularExpression kUuidV7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// The "tavrin-sls" flag under the test's control.
class TestFlags : public app::SlsFlagSource {
public:
    // Tests that leave this null expect the client to start as if switched on. Once the flag has
    // been false, a refresh with null does not switch it on again.
    ordered_json value = nullptr;
    ordered_json current() const override { return value; }
    // Holds one listener at a time, and a second subscription would replace the first, so each
    // client under test needs a TestFlags of its own.
    async::Subscription subscribe(Listener listener) override {
        listener_ = std::move(listener);
        return {};
    }
    // Stores the new value before telling the listener, so a listener that calls current() reads
    // the same value it is handed. The listener runs inside this call.
    void refresh(ordered_json v) {
        value = std::move(v);
        if (listener_) listener_(value);
    }

private:
    Listener listener_;
};

// Two kinds of time meet here. Throttle, batch timer and time-out run on the window's virtual
// clock and move only when a test advances it, while requests really travel over loopback and have
// to be waited for. A test therefore advances the scheduler to make a send due, then calls
// waitForRequests before it reads what arrived.
class SlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.routePrefix("POST", "/sls/", [](const testsupport::Request&) { return testsupport::Response::text(""); });
    }

    app::SlsConfig config() const {
        app::SlsConfig c;
        // The host is an address, so the project goes into the path: requests arrive at
        // /sls/velmora/logstores/client/track, under the prefix routed in SetUp.
        c.endpoint = (server.baseUrl() + "/sls").toStdString();
        c.project = "velmora";
        c.logstore = "client";
        // Finishes without suspending, so records tracked right after initialisation already carry
        // the version.
        c.appVersion = []() -> QCoro::Task<std::string> { co_return "1.0.0+7-0a1b2c3d"; };
        c.osText = "TestOS 1.2";
        // Clients made in one test share this directory and with it the install id file. Each test
        // has a fresh one.
        c.appSupportDir = dir.path();
        return c;
    }
    std::unique_ptr<app::Sls> makeSls(std::shared_ptr<app::SlsFlagSource> flags = nullptr) {
        return makeSls(config(), std::move(flags));
    }
    std::unique_ptr<app::Sls> makeSls(app::SlsConfig c, std::shared_ptr<app::SlsFlagSource> flags = nullptr) {
        return std::make_unique<app::Sls>(window.ctx, std::move(c), std::move(flags));
    }
    // Runs initialisation to its end first, because the client drops records tracked before it.
    std::unique_ptr<app::Sls> initialized() {
        auto s = makeSls();
        testsupport::runTask(s->initialize());
        return s;
    }
    static app::SlsLog event(std::string name) {
        app::SlsLog log;
        log.event = std::move(name);
        return log;
    }
    // The events of each request received, in order.
    std::vector<std::vector<std::string>> batches() const {
        std::vector<std::vector<std::string>> out;
        // One inner list per request keeps the batching visible: {{"a", "b", "a"}} is three
        // records in a single request, not three requests.
        for (const auto& request : server.requests()) {
            std::vector<std::string> events;
            const ordered_json body = ordered_json::parse(request.body.toStdString());
            for (const auto& record : body["__logs__"])
                events.push_back(record["event"].get<std::string>());
            out.push_back(events);
        }
        return out;
    }
    // n counts the requests since the start of the test, so the wait for a second batch asks for
    // 2.
    bool waitForRequests(int n) { return server.waitForRequests(n); }

    QTemporaryDir dir;
    HttpServer server;
    // Start time in microseconds. Records show it in whole milliseconds, 1736212502123, without
    // the last 456 microseconds.
    testsupport::VirtualWindow window{1'736'212'502'123'456};
};

TEST_F(SlsTest, SameEventIsDroppedWithin500ms) {
    auto sls = initialized();
    sls->track(event("a"));
    window.scheduler.advance(100ms);
    sls->track(event("a"));  // dropped
    sls->track(event("b"));  // another event is not throttled
    window.scheduler.advance(400ms);
    // The record dropped at 100 ms must not restart the throttle: counted from there only 400 ms
    // would have passed and this one would be lost too.
    sls->track(event("a"));  // 500 ms after the first
    window.scheduler.advance(499ms);
    sls->track(event("a"));  // 499 ms after the last accepted one
    // Three records after 999 ms reach neither the limit of ten nor the ten-second timer, so it is
    // this flush that sends them.
    testsupport::runTask(sls->flush());
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(batches(), (std::vector<std::vector<std::string>>{{"a", "b", "a"}}));
}

TEST_F(SlsTest, NineRecordsWaitTenSecondsTheTenthSendsAtOnce) {
    auto sls = initialized();
    for (int i = 0; i < 9; ++i) {
        // Every name is different, otherwise the 500 ms throttle would drop all but the first.
        sls->track(event("nine_" + std::to_string(i)));
        window.scheduler.advance(1ms);
    }
    // The loop took 9 ms, so this stops at 9,999 ms. The timer counts from the first record, and
    // the eight later ones must not push it back.
    window.scheduler.advance(10s - 10ms);  // 1 ms before the timer of the first record
    EXPECT_FALSE(sls->isUploading());
    EXPECT_EQ(sls->queuedCount(), 9u);
    window.scheduler.advance(1ms);
    EXPECT_TRUE(sls->isUploading());
    ASSERT_TRUE(waitForRequests(1));
    // The first upload has to be over, because records tracked during an upload stay queued even
    // when there are ten of them.
    testsupport::waitUntil([&] { return !sls->isUploading(); });

    for (int i = 0; i < 10; ++i) sls->track(event("ten_" + std::to_string(i)));
    EXPECT_TRUE(sls->isUploading()) << "the tenth record sends all ten at once";
    EXPECT_EQ(sls->queuedCount(), 0u);
    ASSERT_TRUE(waitForRequests(2));
    const auto sent = batches();
    EXPECT_EQ(sent[0].size(), 9u);
    EXPECT_EQ(sent[1].size(), 10u);
}

TEST_F(SlsTest, OneRequestInFlightThenOneCarryingEverythingQueued) {
    auto sls = initialized();
    for (int i = 0; i < 10; ++i) sls->track(event("first_" + std::to_string(i)));
    ASSERT_TRUE(sls->isUploading());
    // Passes the limit of ten twice while the first request is open. All 25 must stay queued
    // rather than start a second request.
    for (int i = 0; i < 25; ++i) sls->track(event("queued_" + std::to_string(i)));
    testsupport::runTask(sls->flush());  // does nothing while a request is in flight
    EXPECT_EQ(sls->queuedCount(), 25u);
    // No virtual time passes in this test, so the batch timer cannot send the rest. The end of the
    // first request has to start the second.
    ASSERT_TRUE(waitForRequests(2));
    testsupport::waitUntil([&] { return !sls->isUploading(); });
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 10u);
    EXPECT_EQ(sent[1].size(), 25u);
    EXPECT_EQ(sent[1].front(), "queued_0");
}

TEST_F(SlsTest, WireRequestAndRecordText) {
    auto sls = initialized();
    sls->setUserId("u-1");
    app::SlsLog log = event("classroom_room_duration");
    log.title = "Room";
    log.message = "left";
    // Covers each kind of value. Numbers, booleans, lists and objects are sent as strings holding
    // their JSON text, a null leaves its key out, and userId here replaces the one from setUserId
    // while keeping that field's place in the record.
    log.extra = ordered_json{{"map", {{"a", 1}}}, {"number", 12}, {"fraction", 12.5}, {"flag", true},
                             {"list", {1, "x"}}, {"absent", nullptr}, {"userId", "u-override"}};
    sls->track(log);
    app::SlsLog plain = event("talker_error");
    // An empty stack is still sent as "", unlike the title and message, which are unset here and
    // do not appear.
    plain.stack = "";
    // Moves the second localTime from ...123 to ...126, which shows that a record is stamped when
    // tracked and not when sent.
    window.scheduler.advance(3ms);
    sls->setUserId(std::nullopt);
    sls->track(plain);
    testsupport::runTask(sls->flush());
    ASSERT_TRUE(waitForRequests(1));

    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/sls/velmora/logstores/client/track");
    EXPECT_EQ(request.query.toString(), "APIVersion=0.6.0");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
    // Both ids are generated anew, so the expected text takes them from the client.
    const std::string ids = "\"installId\":\"" + *sls->installId() + "\",\"sessionId\":\"" + *sls->sessionId() + "\",";
    // Compares the raw body rather than parsed JSON, so the order of the fields and the escaping
    // of nested JSON are checked as well.
    EXPECT_EQ(request.body.toStdString(),
              "{\"__logs__\":["
              "{\"localTime\":\"1736212502123\",\"platform\":\"macos\",\"os\":\"TestOS 1.2\"," + ids +
                  "\"appVersion\":\"1.0.0+7-0a1b2c3d\",\"userId\":\"u-override\",\"event\":\"classroom_room_duration\","
                  "\"title\":\"Room\",\"message\":\"left\",\"map\":\"{\\\"a\\\":1}\",\"number\":\"12\","
                  "\"fraction\":\"12.5\",\"flag\":\"true\",\"list\":\"[1,\\\"x\\\"]\"},"
              "{\"localTime\":\"1736212502126\",\"platform\":\"macos\",\"os\":\"TestOS 1.2\"," + ids +
                  "\"appVersion\":\"1.0.0+7-0a1b2c3d\",\"event\":\"talker_error\",\"stack\":\"\"}"
              "]}");
}

TEST_F(SlsTest, AppVersionJoinsWhenLoadedAndAFailedLoadLeavesItOut) {
    async::Completer<std::string> version;
    app::SlsConfig late = config();
    late.appVersion = [version] { return version.future(); };
    auto sls = makeSls(late);
    testsupport::runTask(sls->initialize());  // does not wait for the version
    // Goes out in the same flush as after_version but without a version: the version is added when
    // a record is tracked, not when it is sent.
    sls->track(event("before_version"));
    version.complete("1.4.2+57-0a1b2c3d");
    sls->track(event("after_version"));

    app::SlsConfig failing = config();
    failing.appVersion = []() -> QCoro::Task<std::string> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The error is
        // then held in the task and reaches the client when it awaits the version, not when it
        // calls the loader.
        throw std::runtime_error("no package information");
        co_return std::string();
    };
    auto broken = makeSls(failing);
    testsupport::runTask(broken->initialize());
    broken->track(event("without_version"));

    testsupport::runTask(sls->flush());
    testsupport::runTask(broken->flush());
    ASSERT_TRUE(waitForRequests(2));
    // Keyed by event name, so the order in which the two clients' requests arrive does not matter.
    // An empty optional means the record had no appVersion field at all.
    std::map<std::string, std::optional<std::string>> versions;
    for (const auto& request : server.requests()) {
        const ordered_json body = ordered_json::parse(request.body.toStdString());
        for (const auto& record : body["__logs__"])
            versions[record["event"].get<std::string>()] =
                record.contains("appVersion") ? std::optional(record["appVersion"].get<std::string>()) : std::nullopt;
    }
    EXPECT_EQ(versions, (std::map<std::string, std::optional<std::string>>{
                            {"before_version", std::nullopt},
                            {"after_version", "1.4.2+57-0a1b2c3d"},
                            {"without_version", std::nullopt}}));
}

TEST(SlsBuildConfig, SendsTheFullApplicationVersion) {
    const app::SlsConfig c = app::SlsConfig::fromBuild(QString());
    ASSERT_TRUE(c.appVersion);
    // Both 1.4.2+57-0a1b2c3d and 1.4.2-0a1b2c3d would match below. 1.4.2+57 would not, as it lacks
    // the revision.
    const QString version = QString::fromStdString(testsupport::runTask(c.appVersion()));
    // Version name, "+" and the build number when there is one, "-" and the
    // eight-digit source revision.
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+(\\+[^-]+)?-[0-9a-f]{8}$").match(version).hasMatch())
        << version.toStdString();
}

TEST_F(SlsTest, RecordsBeforeInitialisationAreDropped) {
    auto sls = makeSls();
    sls->track(event("early"));
    EXPECT_EQ(sls->queuedCount(), 0u);
    testsupport::runTask(sls->initialize());
    // No time has passed since the dropped record, so this one is accepted only if a drop leaves
    // no trace in the throttle.
    sls->track(event("early"));  // not throttled by the dropped one
    EXPECT_EQ(sls->queuedCount(), 1u);
}

TEST_F(SlsTest, AFailedRequestLosesItsBatch) {
    server.setFault(testsupport::Fault::status(503));
    auto sls = initialized();
    sls->track(event("lost"));
    testsupport::runTask(sls->flush());
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_FALSE(sls->isUploading());
    // Goes well past the ten-second batch timer, so a batch put back in the queue would have been
    // sent again by now.
    window.scheduler.advance(60s);
    EXPECT_EQ(sls->queuedCount(), 0u);
    EXPECT_EQ(server.requests().size(), 1u) << "nothing is retried";
}

TEST_F(SlsTest, AStalledRequestEndsAfterItsTimeOut) {
    server.setFault(testsupport::Fault::stall());
    auto sls = initialized();
    sls->track(event("stalled"));
    // Spawned instead of run to its end: the server never answers and the time-out is on virtual
    // time, so waiting here would keep the test from reaching the advance that ends the request.
    async::spawn(window.ctx, sls->flush());
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_TRUE(sls->isUploading());
    window.scheduler.advance(5s);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sls->isUploading(); }));
}

TEST_F(SlsTest, FlagOffEmptiesTheQueueAndOnAgainKeepsTheSession) {
    auto flags = std::make_shared<TestFlags>();
    auto sls = makeSls(flags);
    testsupport::runTask(sls->initialize());
    const auto session = sls->sessionId();
    sls->track(event("a"));
    sls->track(event("b"));
    flags->refresh(false);
    EXPECT_FALSE(sls->enabled());
    EXPECT_EQ(sls->queuedCount(), 0u);
    sls->track(event("c"));  // dropped while off
    // Only the JSON boolean true switches the client on again. The string "true", the number 1 and
    // null all leave it off.
    for (ordered_json notBoolean : {ordered_json("true"), ordered_json(1), ordered_json(nullptr)}) {
        flags->refresh(notBoolean);
        EXPECT_FALSE(sls->enabled()) << notBoolean.dump();
    }
    flags->refresh(true);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(sls->enabled());
    EXPECT_EQ(sls->sessionId(), session);
    // Virtual time has not moved since the first "a", so the throttle would drop this one had
    // switching off not cleared it.
    sls->track(event("a"));  // the throttle was forgotten
    EXPECT_EQ(sls->queuedCount(), 1u);
    window.scheduler.advance(10s);
    ASSERT_TRUE(waitForRequests(1));
    // The first "a" and "b" were discarded with the queue, so the one request holds only the
    // record tracked after switching on.
    EXPECT_EQ(batches(), (std::vector<std::vector<std::string>>{{"a"}}));
}

TEST_F(SlsTest, FlagOffAtCreationLeavesTheClientUnpreparedUntilSwitchedOn) {
    auto flags = std::make_shared<TestFlags>();
    // Set directly, before the client exists, so that the client already finds the flag off when
    // it is created.
    flags->value = false;
    auto sls = makeSls(flags);
    testsupport::runTask(sls->initialize());
    EXPECT_FALSE(sls->isInitialized());
    // Switching on also does the preparation that initialize() skipped. No second call to it is
    // needed.
    flags->refresh(true);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(sls->isInitialized());
    EXPECT_TRUE(kUuidV7.match(QString::fromStdString(sls->sessionId().value_or(""))).hasMatch());
}

TEST_F(SlsTest, InstallIdIsSharedAndEachClientHasItsOwnSession) {
    auto first = initialized();
    auto second = initialized();
    ASSERT_TRUE(first->installId());
    EXPECT_TRUE(kUuidV7.match(QString::fromStdString(*first->installId())).hasMatch());
    EXPECT_EQ(first->installId(), second->installId());
    EXPECT_NE(first->sessionId(), second->sessionId());

    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "sls_install_id";
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, *first->installId()) << "no line break";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so the file must have
    // exactly read and write for its owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The temporary stream closes at the end of this statement, so the blank content is on disk
    // before the third client reads it. A file with only white space counts as having no id, and a
    // new one is written over it.
    std::ofstream(file, std::ios::trunc) << " \n\t";
    auto third = initialized();
    ASSERT_TRUE(third->installId());
    EXPECT_NE(third->installId(), first->installId());
    std::ifstream again(file);
    std::string rewritten((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rewritten, *third->installId());
}

TEST(SlsRequestUrl, ProjectIsASubdomainOfANamedHostAndAPathSegmentOfAnAddress) {
    // A bare host name gets https and the project in front of it as a subdomain.
    EXPECT_EQ(app::buildSlsRequestUrl("cn-shanghai.log.aliyuncs.com", "velmo-app-log", "tavrin-app-log").toString(),
              "https://velmo-app-log.cn-shanghai.log.aliyuncs.com/logstores/tavrin-app-log/track?APIVersion=0.6.0");
    // An address cannot have a subdomain, so the project follows the base path. The given scheme,
    // port and path are kept.
    EXPECT_EQ(app::buildSlsRequestUrl("http://127.0.0.1:18080/sls", "p", "s").toString(),
              "http://127.0.0.1:18080/sls/p/logstores/s/track?APIVersion=0.6.0");
}

}  // namespace
