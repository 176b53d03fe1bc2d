// The step holder of one session on virtual time: the remote-log events it
// sends (captured by a loopback log intake, one request per flush), the
// remote log's user id and the feature-flag attributes it keeps for the
// session's life.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "core/sls/sls.h"
#include "core/utils/device_profile.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "testsupport/captured_log.h"
#include "testsupport/flag_service.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomCubit;
using app::ClassroomStep;
using Json = nlohmann::ordered_json;

app::ClassroomParams learnerParams(std::string userId = "learner-7") {
    app::ClassroomParams p;
    p.token = "t";
    p.appId = "app-1";
    p.bizId = "order-42";
    p.duration = 45;
    p.teacherId = "coach-3";
    p.studentId = "learner-7";
    p.userId = std::move(userId);
    p.userType = app::TavrinUserType::student;
    return p;
}

class ClassroomCubitTest : public ::testing::Test {
protected:
    ClassroomCubitTest() : log(window.scheduler.clock()) {}

    void SetUp() override {
        ASSERT_TRUE(intake.listen());
        intake.routePrefix("POST", "/sls/", [](const testsupport::Request&) { return testsupport::Response::text(""); });
        app::SlsConfig c;
        c.endpoint = (intake.baseUrl() + "/sls").toStdString();
        c.project = "velmora";
        c.logstore = "client";
        c.osText = "TestOS 1.2";
        c.appSupportDir = dir.path();
        sls = std::make_unique<app::Sls>(window.ctx, std::move(c));
        testsupport::runTask(sls->initialize());
        sls->setUserId("learner-7");
        profiles = std::make_unique<app::DeviceProfileLoader>(log.logger, [this]() -> QCoro::Task<app::DeviceProfile> {
            ++collections;
            if (collectionFails) throw std::runtime_error("no firmware tables");
            co_return app::DeviceProfile::collected("Apple", "Mac14,2", "MacBook Air", "macOS 14.5");
        });
    }

    app::ClassroomCubitServices services() {
        app::ClassroomCubitServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.sls = sls.get();
        s.deviceProfiles = profiles.get();
        return s;
    }
    std::unique_ptr<ClassroomCubit> open(app::ClassroomCubitServices s) {
        return std::make_unique<ClassroomCubit>(learnerParams(), std::move(s));
    }

    // The records of every request the intake received, one list a flush.
    std::vector<std::vector<Json>> batches() const {
        std::vector<std::vector<Json>> out;
        for (const auto& request : intake.requests()) {
            std::vector<Json> records;
            const Json body = Json::parse(request.body.toStdString());
            for (const auto& record : body["__logs__"]) records.push_back(record);
            out.push_back(records);
        }
        return out;
    }
    // Lets the flushes started so far reach the intake (the remote log
    // client sends on Qt's network thread) and their answers come back, so
    // that the next flush is not skipped as one in flight.
    bool sent(int requests) {
        return intake.waitForRequests(requests) && testsupport::waitUntil([&] { return !sls->isUploading(); });
    }

    QTemporaryDir dir;
    testsupport::VirtualWindow window{1'736'212'502'000'000};
    testsupport::CapturedLog log;
    testsupport::HttpServer intake;
    std::unique_ptr<app::Sls> sls;
    std::unique_ptr<app::DeviceProfileLoader> profiles;
    int collections = 0;
    bool collectionFails = false;
};

// A prepare-duration record: its event, outcome and length.
void expectPrepare(const Json& record, const std::string& outcome, const std::string& durationMs) {
    EXPECT_EQ(record["event"], "classroom_prepare_duration");
    EXPECT_EQ(record["bizId"], "order-42");
    EXPECT_EQ(record["userType"], "student");
    EXPECT_EQ(record["outcome"], outcome);
    EXPECT_EQ(record["durationMs"], durationMs);
}

TEST_F(ClassroomCubitTest, EachPrepareStayIsReportedAndFlushedWhenLeftAndTheRoomFromItsFirstEntry) {
    auto cubit = open(services());
    std::vector<ClassroomStep> heard;
    auto sub = cubit->listen([&](const app::ClassroomCubitState& s) { heard.push_back(s.step); });

    cubit->gotoStep(ClassroomStep::prepare);
    window.scheduler.advance(30s);
    cubit->gotoStep(ClassroomStep::permission);
    ASSERT_TRUE(sent(1)) << "leaving prepare flushes at once";
    window.scheduler.advance(10s);
    cubit->gotoStep(ClassroomStep::prepare);
    window.scheduler.advance(45'250ms);
    cubit->gotoStep(ClassroomStep::ongoing);
    ASSERT_TRUE(sent(2));
    // The loader had no profile yet: it is tracked once the load completes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sls->queuedCount() == 1; }));
    cubit->gotoStep(ClassroomStep::ongoing);  // no second device profile, still a new state

    // The remote log client sends what is queued after 10 s of its own; a
    // send must reach the intake before virtual time moves on past its
    // time-outs.
    window.scheduler.advance(10s);
    ASSERT_TRUE(sent(3));
    cubit->markRoomEntered();
    window.scheduler.advance(2min);
    cubit->markRoomEntered();  // a re-entry after a reconnect: the duration still counts from the first
    window.scheduler.advance(3min);
    cubit->close();
    ASSERT_TRUE(sent(4));

    const auto b = batches();
    ASSERT_EQ(b.size(), 4u);
    ASSERT_EQ(b[0].size(), 1u);
    expectPrepare(b[0][0], "to_permission", "30000");
    ASSERT_EQ(b[1].size(), 1u);
    expectPrepare(b[1][0], "to_ongoing", "45250");
    ASSERT_EQ(b[2].size(), 1u);
    ASSERT_EQ(b[3].size(), 1u) << "no prepare report at close outside prepare";
    const Json& profile = b[2][0];
    EXPECT_EQ(profile["event"], "classroom_device_profile");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"bizId", "order-42"}, {"userType", "student"}, {"userId", "learner-7"}, {"deviceBrand", "Apple"},
             {"deviceModel", "Mac14,2"}, {"deviceModelName", "MacBook Air"}, {"deviceOsRelease", "macOS 14.5"}})
        EXPECT_EQ(profile[key], value) << key;
    EXPECT_EQ(collections, 1);
    const Json& room = b[3][0];
    EXPECT_EQ(room["event"], "classroom_room_duration");
    EXPECT_EQ(room["bizId"], "order-42");
    EXPECT_EQ(room["durationMs"], "300000");

    EXPECT_EQ(heard, (std::vector<ClassroomStep>{ClassroomStep::prepare, ClassroomStep::permission,
                                                 ClassroomStep::prepare, ClassroomStep::ongoing,
                                                 ClassroomStep::ongoing}));
    EXPECT_EQ(sls->userId(), std::nullopt) << "the session's user leaves the remote log at close";
    EXPECT_TRUE(log.has("Changing the classroom step to permission."));
}

// What close sends, by the step the session is in and whether the room was
// entered.
TEST_F(ClassroomCubitTest, CloseReportsWhatTheSessionReached) {
    struct Case {
        const char* name;
        std::vector<ClassroomStep> steps;
        int flushesBefore;  // by the steps
        bool entered;
        std::vector<std::string> events;  // of the flush at close
    };
    const std::vector<Case> cases = {
        {"closed in prepare", {ClassroomStep::permission, ClassroomStep::prepare}, 0, false,
         {"classroom_prepare_duration"}},
        {"entered the room", {ClassroomStep::prepare, ClassroomStep::ongoing}, 1, true,
         {"classroom_device_profile", "classroom_room_duration"}},
        {"ongoing, never entered", {ClassroomStep::ongoing}, 0, false, {"classroom_device_profile"}},
    };
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cubit = open(services());
        for (ClassroomStep step : c.steps) cubit->gotoStep(step);
        requests += c.flushesBefore;
        ASSERT_TRUE(sent(requests));
        if (c.entered) cubit->markRoomEntered();
        window.scheduler.advance(8s);  // within the client's own 10 s send timer: only the close flushes
        cubit->close();
        ASSERT_TRUE(sent(++requests));
        const auto closing = batches().at(requests - 1);
        std::vector<std::string> events;
        for (const auto& record : closing) events.push_back(record["event"].get<std::string>());
        EXPECT_EQ(events, c.events);
        if (c.events.front() == "classroom_prepare_duration") expectPrepare(closing[0], "close", "8000");
        if (c.entered) EXPECT_EQ(closing.back()["durationMs"], "8000");
        window.scheduler.advance(1s);  // past the remote log's thinning of equal events
    }
}

TEST_F(ClassroomCubitTest, AFailedDeviceCollectionIsReportedAsItsError) {
    collectionFails = true;
    auto cubit = open(services());
    cubit->gotoStep(ClassroomStep::ongoing);
    cubit->close();
    ASSERT_TRUE(sent(1));
    const Json record = batches()[0][0];
    EXPECT_EQ(record["event"], "classroom_device_profile");
    EXPECT_EQ(record["userId"], "learner-7");
    EXPECT_TRUE(record.contains("deviceProfileError"));
    EXPECT_FALSE(record.contains("deviceBrand"));
}

TEST(ClassroomRecordsTest, CopyWithKeepsSetsOrClearsAField) {
    app::ClassroomRoomInfo room{"room-1", 1000, 2000, "sig", "key", "coach-3", "learner-7"};
    const app::ClassroomCubitState s{ClassroomStep::prepare, room};

    const auto kept = state::copyWith(s, [](app::ClassroomCubitState&) {});
    EXPECT_EQ(kept.step, ClassroomStep::prepare);
    ASSERT_TRUE(kept.roomInfo);
    EXPECT_EQ(kept.roomInfo->roomId, "room-1");

    const auto cleared = state::copyWith(s, [](app::ClassroomCubitState& c) { c.roomInfo.reset(); });
    EXPECT_EQ(cleared.step, ClassroomStep::prepare);
    EXPECT_FALSE(cleared.roomInfo);

    const auto moved = state::copyWith(s, [](app::ClassroomCubitState& c) { c.step = ClassroomStep::ongoing; });
    EXPECT_EQ(moved.step, ClassroomStep::ongoing);
    EXPECT_EQ(moved.roomInfo->userSig, "sig");

    const auto resigned = state::copyWith(room, [](app::ClassroomRoomInfo& r) {
        r.userSig = "sig-2";
        r.privateMapKey.reset();
    });
    EXPECT_EQ(resigned.userSig, "sig-2");
    EXPECT_EQ(resigned.privateMapKey, std::nullopt);
    EXPECT_EQ(resigned.startTime, 1000);
    EXPECT_EQ(resigned.teacherId, "coach-3");

    EXPECT_EQ(app::toString(ClassroomStep::permission), "ClassroomStep.permission");
}

// The flag client is missing (no service configured) or fails on attributes:
// both changes are logged and the session runs on.
TEST_F(ClassroomCubitTest, AMissingOrFailingFlagClientIsLoggedAndTheSessionRunsOn) {
    app::Growthbook missing(window.ctx, log.logger, app::GrowthbookSettings{});
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(Json)> add;
        std::function<QCoro::Task<void>()> remove;
    };
    const std::vector<Case> cases = {
        {"missing", [&](Json a) { return missing.addGrowthbookAttributes(std::move(a)); },
         [&] { return missing.removeGrowthbookAttributes(); }},
        {"failing", [](Json) -> QCoro::Task<void> { throw std::runtime_error("attributes refused"); co_return; },
         []() -> QCoro::Task<void> { throw std::runtime_error("attributes refused"); co_return; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.records.clear();
        auto s = services();
        s.addFlagAttributes = c.add;
        s.removeFlagAttributes = c.remove;
        auto cubit = open(s);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return log.has("Failed to add userId/userType to GrowthBook attributes."); }));
        cubit->gotoStep(ClassroomStep::ongoing);
        EXPECT_EQ(cubit->state().step, ClassroomStep::ongoing);
        cubit->close();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return log.has("Failed to remove userId/userType from GrowthBook attributes."); }));
        window.scheduler.advance(1s);
    }
}

// Closing one session and opening the next at once never strips the new
// session's identity, whether the flag client is still starting or ready.
TEST_F(ClassroomCubitTest, TheNextSessionKeepsItsIdentityInTheFlagAttributes) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "client ready" : "client starting");
        testsupport::FlagService service;
        app::GrowthbookSettings settings;
        settings.apiHost = service.apiHost();
        settings.clientKey = testsupport::FlagService::kClientKey;
        app::Growthbook gb(window.ctx, log.logger, settings);
        if (ready) testsupport::runTask(gb.initializeGrowthbook());
        auto s = services();
        s.addFlagAttributes = [&gb](Json a) { return gb.addGrowthbookAttributes(std::move(a)); };
        s.removeFlagAttributes = [&gb] { return gb.removeGrowthbookAttributes(); };

        auto first = std::make_unique<ClassroomCubit>(learnerParams("learner-7"), s);
        first->close();
        app::ClassroomParams coach = learnerParams("coach-3");
        coach.userType = app::TavrinUserType::teacher;
        auto second = std::make_unique<ClassroomCubit>(coach, s);
        {
            // Taken in turn after the three changes above.
            async::Context::Scope scope(window.ctx);
            testsupport::runTask(gb.addGrowthbookAttributes(Json::object()));
        }
        ASSERT_NE(gb.growthbookSdk(), nullptr);
        EXPECT_EQ(gb.growthbookSdk()->attributes(), (Json{{"userId", "coach-3"}, {"userType", "teacher"}}));
        second->close();
        {
            async::Context::Scope scope(window.ctx);
            testsupport::runTask(gb.addGrowthbookAttributes(Json::object()));
        }
        EXPECT_EQ(gb.growthbookSdk()->attributes(), Json::object());
    }
}

// The flag client finishes starting, and the first one to hear it closes
// the session and opens the next before the first session's own addition
// has had its turn.
TEST_F(ClassroomCubitTest, ASessionClosedAsTheFlagClientBecomesReadyLeavesNoStaleIdentity) {
    testsupport::FlagService service;
    app::GrowthbookSettings settings;
    settings.apiHost = service.apiHost();
    settings.clientKey = testsupport::FlagService::kClientKey;
    app::Growthbook gb(window.ctx, log.logger, settings);
    auto s = services();
    s.addFlagAttributes = [&gb](Json a) { return gb.addGrowthbookAttributes(std::move(a)); };
    s.removeFlagAttributes = [&gb] { return gb.removeGrowthbookAttributes(); };

    std::unique_ptr<ClassroomCubit> first;
    std::unique_ptr<ClassroomCubit> second;
    bool switched = false;
    // Named: the coroutine keeps referring to the lambda object.
    auto switchSessions = [&]() -> QCoro::Task<void> {
        co_await gb.initializeGrowthbook();
        first->close();
        app::ClassroomParams coach = learnerParams("coach-3");
        coach.userType = app::TavrinUserType::teacher;
        second = std::make_unique<ClassroomCubit>(coach, s);
        switched = true;
    };
    async::spawn(window.ctx, [&switchSessions] { return switchSessions(); });
    first = std::make_unique<ClassroomCubit>(learnerParams("learner-7"), s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return switched; }));
    {
        async::Context::Scope scope(window.ctx);
        testsupport::runTask(gb.addGrowthbookAttributes(Json::object()));
    }
    EXPECT_EQ(gb.growthbookSdk()->attributes(), (Json{{"userId", "coach-3"}, {"userType", "teacher"}}));
    second->close();
}

}  // namespace
