// The local back end's training start: a link token's start opens that
// training's own room, which the room lookup then answers with its start
// time; a training marked "room only once started" has no room while only
// IM members are there; /__control/reset forgets both.
#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "http/http_client.h"
#include "testsupport/im_cubit_client.h"
#include "im_service.h"
#include "testsupport/link_token.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using nlohmann::ordered_json;

// Each test gets a back end and a client of its own, so started trainings and rules do not carry
// over between tests. Trainings are started with the coach's token while joinIm connects the
// learner, which lets a test set the start and the membership independently.
class BackendTrainingStartTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system choose a free port, so test processes running side by side do not
        // collide; send() takes the address from the back end itself.
        ASSERT_TRUE(backend.listen(0));
    }

    // Runs one request to its end and returns the response whatever its status, so refusals can be
    // checked like successes.
    http::Response send(const std::string& method, const std::string& pathAndQuery, const std::string& bearer = {},
                        http::Body body = {}) {
        http::RequestOptions r;
        r.method = method;
        r.path = imcubit::apiBase(backend) + pathAndQuery;
        r.body = std::move(body);
        // An empty bearer sends no Authorization header at all, which the 401 check relies on.
        if (!bearer.empty()) r.headers = {{"Authorization", "Bearer " + bearer}};
        r.responseType = http::ResponseType::bytes;
        // Every status is accepted, so a 400 or 401 comes back as a response and not as a failed
        // request.
        r.validateStatus = [](int) { return true; };
        return testsupport::runTask(client.fetch(std::move(r)));
    }
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing a
    // parse error.
    static ordered_json json(const http::Response& response) {
        return ordered_json::parse(response.body.toStdString(), nullptr, false);
    }
    // The "data" of training/start for this bearer.
    ordered_json start(const std::string& bearer) {
        // A status other than 200 is recorded as a failure but does not stop the test: a function
        // that returns a value cannot use ASSERT.
        const http::Response response = send("POST", "/customer/training-room/training/start", bearer);
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        return json(response)["data"];
    }
    // The "data" of the room lookup of (app-1, order).
    ordered_json lookup(const std::string& order) {
        // The order goes into the query unescaped, so it must hold only characters that are valid
        // there, as the digits and dashes used here are.
        const http::Response response =
            send("GET", "/customer/training-room?bizId=" + order + "&appId=app-1", "any-bearer");
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        return json(response)["data"];
    }
    int control(const std::string& path, const std::string& body) {
        return send("POST", path, {}, QByteArray::fromStdString(body)).status;
    }
    void onlyOnceStarted(const std::string& order) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(control("/__control/trainings",
                          ordered_json{{"trainingOrderId", order}, {"roomOnlyOnceStarted", true}}.dump()),
                  200);
    }
    // The learner of the training connected to its IM room.
    std::unique_ptr<imcubit::Client> joinIm(const std::string& order) {
        auto member = std::make_unique<imcubit::Client>(backend, imcubit::kLearner, order);
        member->connect();
        // Waits for the back end's own view of the IM room, since that is what a following lookup
        // depends on. The caller holds the returned client while the training should have its
        // member.
        EXPECT_TRUE(testsupport::waitUntil([&] { return backend.im().roomOf("app-1", order).has_value(); }));
        return member;
    }
    static std::string coachToken(const std::string& order) {
        return imcubit::paramsOf(imcubit::kCoach, order).token;
    }

    testsupport::VirtualWindow env;
    http::HttpClient client{env.scheduler};
    backend::Backend backend;
};

TEST_F(BackendTrainingStartTest, ALinkTokensStartOpensItsOwnRoomWhichTheLookupAnswersWithItsStartTime) {
    EXPECT_TRUE(lookup("3101").is_null()) << "nothing started, nobody there";

    // The two clock readings enclose the request, so the start time must lie between them, both
    // ends included, since all three are whole milliseconds.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const ordered_json started = start(coachToken("3101"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(started["roomId"], "room-3101");
    ASSERT_TRUE(started["startTime"].is_number_integer()) << started.dump();
    const qint64 startTime = started["startTime"].get<qint64>();
    EXPECT_GE(startTime, before) << "the back end's now";
    EXPECT_LE(startTime, after);

    const ordered_json room = lookup("3101");
    EXPECT_EQ(room["id"], "room-3101");
    EXPECT_EQ(room["bizId"], "3101");
    EXPECT_EQ(room["startTime"], startTime);
    EXPECT_TRUE(room["endTime"].is_null());
    EXPECT_EQ(room["userList"], ordered_json::array()) << "nobody in its IM room yet";
    // A repeated start answers the first start's time, not a new one.
    EXPECT_EQ(start(coachToken("3101"))["startTime"], startTime) << "a training starts once";
    EXPECT_TRUE(lookup("3102").is_null()) << "only that training started";

    // Another bearer gets the fixture's answer and starts nothing.
    const ordered_json fixture = start("t");
    // "t" is not a link token, so the answer names the fixture's room and fixed time, whatever was
    // started before.
    EXPECT_EQ(fixture["roomId"], "room-1001");
    EXPECT_EQ(fixture["startTime"], 1714528800000);
    EXPECT_TRUE(lookup("3102").is_null());
    EXPECT_EQ(lookup("training-1001")["startTime"], 1714528800000) << "the fixture room is unchanged";
    EXPECT_EQ(send("POST", "/customer/training-room/training/start").status, 401) << "a bearer is still required";
}

// Which room the lookup answers for a training, by its rule, its IM members
// and whether it was started.
TEST_F(BackendTrainingStartTest, TheLookupFollowsTheTrainingsRuleItsMembersAndItsStart) {
    // One row of the table: the rule, the membership and the start are set up in that order, then
    // a single lookup is compared with the expectation.
    struct Case {
        const char* name;
        bool onlyOnceStarted;
        bool member;
        bool started;
        std::optional<bool> expectStartTime;  // none: no room; false: a room without a start time
    };
    const std::vector<Case> cases{
        {"members rule, nobody", false, false, false, std::nullopt},
        {"members rule, a member", false, true, false, false},
        {"once started, a member, not started", true, true, false, std::nullopt},
        {"once started, started, nobody", true, false, true, true},
        {"once started, a member, started", true, true, true, true},
        {"members rule, a member, started", false, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a training of its own, "321" to "326", so a rule or start from an earlier
        // row cannot affect a later one.
        const std::string order = "32" + std::to_string(++n);
        if (c.onlyOnceStarted) onlyOnceStarted(order);
        // Declared inside the loop, so the client ends with its case.
        std::unique_ptr<imcubit::Client> member;
        if (c.member) member = joinIm(order);
        std::optional<qint64> startTime;
        if (c.started) startTime = start(coachToken(order))["startTime"].get<qint64>();

        const ordered_json room = lookup(order);
        // No value means no room at all, as in the third row: a member is there, but the rule asks
        // for a start.
        if (!c.expectStartTime) {
            EXPECT_TRUE(room.is_null()) << room.dump();
            continue;
        }
        ASSERT_TRUE(room.is_object()) << room.dump();
        EXPECT_EQ(room["id"], "room-" + order);
        // Each row that expects a start time also has `started` set, so `startTime` holds a value
        // when it is read here.
        if (*c.expectStartTime)
            EXPECT_EQ(room["startTime"], *startTime);
        else
            EXPECT_TRUE(room["startTime"].is_null());
        // The start alone adds no user: the fourth row has a room with an empty list, although the
        // coach's token started it.
        ASSERT_EQ(room["userList"].size(), c.member ? 1u : 0u) << room.dump();
        if (c.member) EXPECT_EQ(room["userList"][0]["userId"], imcubit::kLearner.userId);
    }
}

// Two trainings keep the two kinds of state apart: 3301 carries only the rule, 3302 only a start.
TEST_F(BackendTrainingStartTest, ResetForgetsTheStartedTrainingsAndTheRule) {
    onlyOnceStarted("3301");
    const qint64 startTime = start(coachToken("3302"))["startTime"].get<qint64>();
    // Shows that the start was in effect before the reset; otherwise the null lookup afterwards
    // would prove nothing.
    ASSERT_EQ(lookup("3302")["startTime"], startTime);

    ASSERT_EQ(control("/__control/reset", "{}"), 200);
    EXPECT_TRUE(lookup("3302").is_null()) << "no longer started";
    // A member without a start tells the rules apart: had the rule outlived the reset, this lookup
    // would be null.
    const auto member = joinIm("3301");
    const ordered_json room = lookup("3301");
    ASSERT_TRUE(room.is_object()) << "the members rule again";
    EXPECT_TRUE(room["startTime"].is_null());

    // The rule also applies to a training whose member is already connected: its room disappears
    // from the lookup until a start or until the rule is withdrawn.
    onlyOnceStarted("3301");
    EXPECT_TRUE(lookup("3301").is_null());
    ASSERT_EQ(control("/__control/trainings",
                      ordered_json{{"trainingOrderId", "3301"}, {"roomOnlyOnceStarted", false}}.dump()),
              200);
    EXPECT_TRUE(lookup("3301").is_object()) << "false goes back to the members rule";
}

TEST_F(BackendTrainingStartTest, MalformedTrainingRulesAreRefusedAndChangeNothing) {
    // In order: broken JSON, an array instead of an object, the id missing, empty and given as a
    // number, then the flag missing and given as a string.
    const std::vector<std::string> bodies{
        "{not json",
        "[]",
        R"({"roomOnlyOnceStarted": true})",
        R"({"trainingOrderId": "", "roomOnlyOnceStarted": true})",
        R"({"trainingOrderId": 3401, "roomOnlyOnceStarted": true})",
        R"({"trainingOrderId": "3401"})",
        R"({"trainingOrderId": "3401", "roomOnlyOnceStarted": "yes"})",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const http::Response response = send("POST", "/__control/trainings", {}, QByteArray::fromStdString(body));
        EXPECT_EQ(response.status, 400);
        EXPECT_TRUE(json(response)["error"].is_string()) << response.body.toStdString();
    }
    // Had the number 3401 been taken as an id, or "yes" as true, the rule would now hide the room
    // from the lookup, as the member is there but nothing was started.
    const auto member = joinIm("3401");
    EXPECT_TRUE(lookup("3401").is_object()) << "still the members rule";
}

}  // namespace
