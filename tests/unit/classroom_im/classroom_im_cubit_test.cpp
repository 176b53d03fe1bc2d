// The IM holder of one session against the local back end's IM service over
// loopback, each participant in its own window context on virtual time: the
// duplicate check, reconnects with back-off, the service's control frames,
// the exit grace period, network changes and what nothing may do after
// close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/im_cubit_client.h"

namespace {

using namespace std::chrono_literals;
using app::ConnectionKind;
using app::ImConnectionStatus;
using app::TavrinUserType;
using imcubit::Client;
using imcubit::Json;
using imcubit::kCoach;
using imcubit::kLearner;
using imcubit::Member;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// These log texts double as event counters. kRequestingToken marks the start of a connection
// attempt, kConnectFailed its failure and kGroupInit a handled group-initialization frame, so the
// tests count them or read their virtual times. They must match what the cubit logs; a reworded
// log line there leaves the waits below to run out.
const std::string kRequestingToken = "Requesting a classroom IM token.";
const std::string kConnectFailed = "Failed to connect to the classroom IM service.";
const std::string kGroupInit = "Handling the classroom IM group initialization message.";

class ClassroomImCubitTest : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on against a
    // back end that is not listening. Port 0 follows the usual convention of letting the system
    // pick a free port, which keeps parallel runs apart.
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
    }

    // Builds a client without connecting it. The default order matters: order 2077 belongs to
    // room-2077, the room that listedOnServer and the framesOf calls below look at. A test that
    // passes another order gets a room of its own.
    std::unique_ptr<Client> client(const Member& m, const std::string& order = "2077") {
        return std::make_unique<Client>(backend, m, order);
    }
    // A participant connected to its room, its group-initialisation frame in.
    std::unique_ptr<Client> joined(const Member& m) {
        // The forced connect leaves out the duplicate check, so a client made here adds no room
        // lookup and its two duplicate flags stay empty. The wait uses EXPECT because a fatal
        // assertion cannot return from a function with a result; on failure the client is still
        // handed back.
        auto c = client(m);
        c->connect(true);
        EXPECT_TRUE(c->waitForGroup());
        return c;
    }
    // Counts over the whole request log of the test, with an exact match on the path. The number
    // therefore includes what earlier clients did, and tests take a count first and compare the
    // difference.
    std::size_t requestsTo(const QString& path) {
        std::size_t n = 0;
        for (const auto& r : backend.server().requests())
            if (r.path == path) ++n;
        return n;
    }
    // A refused handshake counts too: the retry test below expects 11, one accepted connection
    // plus ten refused ones.
    std::size_t handshakes() { return requestsTo(QStringLiteral("/im")); }
    std::size_t roomLookups() { return requestsTo(QStringLiteral("/customer/training-room")); }
    bool listedOnServer(const std::string& userId, const std::string& roomId = "room-2077") {
        const auto members = backend.im().listedMembers(roomId);
        // No member list for the room counts as not listed, so a wait for somebody to be gone also
        // ends when the room itself has disappeared.
        if (!members) return false;
        for (const auto& m : *members)
            if (m["userId"] == userId) return true;
        return false;
    }

    // Clients are built on this object and live as locals of the test bodies, so they are
    // destroyed before it. A client kept in the fixture would have to be declared after this
    // member to keep that order.
    backend::Backend backend;
};

// ---- Duplicate check ----------------------------------------------------------

struct DuplicateCase {
    const char* name;
    std::optional<Member> present;  // connected before the client checks
    Member me;
    // Three outcomes: true or false when the check compared user ids, empty when it ended without
    // a result for the user. The inspector and guardian cases expect it empty although the role
    // flag is set.
    std::optional<bool> userFlag;
    std::optional<bool> typeFlag;
    bool connects;
};

TEST_F(ClassroomImCubitTest, TheDuplicateCheckSetsBothFlagsAndConnectsOnlyWhenTheRoleMayJoinTwice) {
    // The rule behind the table: the same user id blocks, and so does a second inspector or
    // guardian under any id, while a second learner id sets only the role flag and still connects.
    // Where no room exists there is nothing to compare, so both flags stay empty and the client
    // connects.
    const std::vector<DuplicateCase> cases = {
        {"coach already listed", kCoach, kCoach, true, true, false},
        {"second inspector", Member{"auditor-1", TavrinUserType::auditor}, Member{"auditor-2", TavrinUserType::auditor},
         std::nullopt, true, false},
        {"second guardian", Member{"guardian-1", TavrinUserType::guardian},
         Member{"guardian-2", TavrinUserType::guardian}, std::nullopt, true, false},
        {"second learner id", Member{"learner-other", TavrinUserType::student}, kLearner, false, true, true},
        {"someone of another role", kCoach, kLearner, false, false, true},
        {"no room", std::nullopt, kLearner, std::nullopt, std::nullopt, true},
    };
    // Each case gets its own order, dup-1 to dup-6, so an occupant of one case cannot be found by
    // the check of another.
    int order = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string room = "dup-" + std::to_string(++order);
        std::unique_ptr<Client> occupant;
        if (c.present) {
            occupant = std::make_unique<Client>(backend, *c.present, room);
            occupant->connect(true);
            ASSERT_TRUE(occupant->waitForGroup());
        }
        // Taken after the occupant has joined, so that its handshake is not part of the difference
        // measured below.
        const std::size_t before = handshakes();
        auto me = client(c.me, room);
        me->connect();
        EXPECT_EQ(me->state().isCurrentUserAlreadyInRoom, c.userFlag);
        EXPECT_EQ(me->state().isCurrentUserTypeAlreadyInRoom, c.typeFlag);
        if (c.connects) {
            EXPECT_TRUE(me->waitForGroup());
            EXPECT_EQ(handshakes(), before + 1);
            EXPECT_EQ(me->status(), ImConnectionStatus::connected);
        } else {
            EXPECT_EQ(handshakes(), before);
            // A skipped connect leaves the status at connecting rather than disconnected. The
            // status alone cannot tell a skipped connection from a running one, hence the checks
            // on the handshakes and on isConnected.
            EXPECT_EQ(me->status(), ImConnectionStatus::connecting);
            EXPECT_FALSE(me->cubit->isConnected());
        }
    }
}

TEST_F(ClassroomImCubitTest, AForcedConnectAfterASkippedOneConnectsWithBothFlagsNone) {
    auto first = joined(kCoach);
    // Both clients carry the same user id. That makes the unforced connect skip, and later makes
    // the service displace the older login once the forced one is in.
    auto second = client(kCoach);
    second->connect();
    ASSERT_EQ(second->state().isCurrentUserAlreadyInRoom, true);
    EXPECT_TRUE(second->log.has("Skipping the classroom IM connection because the user is already in the room."));
    // Read after the unforced connect, whose check has already made its lookup. An unchanged count
    // after the forced connect then proves that no second check ran.
    const std::size_t lookups = roomLookups();

    second->connect(true);
    ASSERT_TRUE(second->waitForGroup());
    EXPECT_EQ(roomLookups(), lookups);
    // The first attempt had set this flag to true, so an empty value shows that a forced connect
    // clears the result of the earlier check instead of keeping it.
    EXPECT_EQ(second->state().isCurrentUserAlreadyInRoom, std::nullopt);
    EXPECT_EQ(second->state().isCurrentUserTypeAlreadyInRoom, std::nullopt);
    EXPECT_EQ(second->status(), ImConnectionStatus::connected);
    // The older login hears that it was displaced.
    EXPECT_TRUE(testsupport::waitUntil([&] { return first->state().isKickedOut == true; }));
}

struct MalformedListCase {
    const char* name;
    Member me;
    Json members;  // the member list the service answers
    // The malformed entry stands first in each case's list; the expected warning takes its userId
    // from members[0] and looks for this field name in the error text.
    const char* badField;  // named by the warning
    std::optional<bool> userFlag;
    bool typeFlag;
    bool connects;
};

TEST_F(ClassroomImCubitTest, AMalformedMemberEntryIsSkippedAndTheRestOfTheListStillCounts) {
    const Member secondAuditor{"auditor-2", TavrinUserType::auditor};
    // Both malformed entries keep a readable userId and type and break only a display field. Those
    // two values are what the duplicate check decides on, which is why such an entry can still
    // count.
    const Json malformedName = {{"userId", "guest-1"}, {"name", 5}, {"avatar", ""}, {"type", "AUDITOR"}};
    const Json malformedAvatar = {{"userId", "guest-1"}, {"name", "Guest"}, {"avatar", nullptr}, {"type", "GUARDIAN"}};
    const auto entry = [](const Member& m, const char* type) {
        return Json{{"userId", m.userId}, {"name", "N"}, {"avatar", ""}, {"type", type}};
    };
    // The malformed entry itself takes part in the decision: a coach finds its own id on an entry
    // with a null name, and an inspector finds its role on guest-1. In the last case guest-1 is an
    // inspector and the client a coach, so neither flag is set and it connects.
    const std::vector<MalformedListCase> cases = {
        {"own login past a name that is no text", kCoach, Json::array({malformedName, entry(kCoach, "TEACHER")}), "name",
         true, true, false},
        {"own role past an avatar that is null", secondAuditor,
         Json::array({malformedAvatar, entry(Member{"auditor-1", TavrinUserType::auditor}, "AUDITOR")}), "avatar",
         std::nullopt, true, false},
        {"own login on the malformed entry itself", kCoach,
         Json::array({Json{{"userId", kCoach.userId}, {"name", nullptr}, {"avatar", ""}, {"type", "TEACHER"}}}), "name",
         true, true, false},
        {"own role on an entry whose name is no text", secondAuditor, Json::array({malformedName}), "name",
         std::nullopt, true, false},
        {"nobody else", kCoach, Json::array({malformedName}), "name", false, false, true},
    };
    auto occupant = joined(kLearner);  // keeps the room there
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From here the check reads c.members instead of the real list, so the learner who
        // occupies the room does not influence the flags. It is still needed, because without a
        // room the check ends before it has a list to judge.
        backend.server().setFault(
            QStringLiteral("/customer/im/all-user"),
            testsupport::Fault::body(QByteArray::fromStdString(Json{{"code", "0"}, {"msg", "ok"}, {"data", c.members}}.dump())));
        const std::size_t before = handshakes();
        auto me = client(c.me);
        me->connect();
        EXPECT_EQ(me->state().isCurrentUserAlreadyInRoom, c.userFlag);
        EXPECT_EQ(me->state().isCurrentUserTypeAlreadyInRoom, c.typeFlag);
        // Giving up on the whole list would log this line and connect regardless of duplicates.
        // Its absence shows that only the bad entry was passed over.
        EXPECT_FALSE(me->log.has(
            "Failed to check if the current user is already in the classroom IM room. Proceeding to connect anyway."));
        EXPECT_THAT(me->log.messagesAt(app::LogLevel::warning),
                    Contains(AllOf(StartsWith("Skipped a malformed member entry in the classroom IM duplicate check. "
                                              "userId=" +
                                              c.members[0]["userId"].get<std::string>() + ", error="),
                                   HasSubstr(c.badField))));
        if (c.connects) {
            EXPECT_TRUE(me->waitForGroup());
            EXPECT_EQ(handshakes(), before + 1);
        } else {
            EXPECT_EQ(handshakes(), before);
            EXPECT_FALSE(me->cubit->isConnected());
        }
        // The client goes before the next case starts, and the wait lets the service notice it.
        // Several cases use the same login, and one left over from the case before would be
        // displaced or counted with the new one.
        me.reset();
        backend.server().clearFaults();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !listedOnServer(c.me.userId); }));
    }
}

TEST_F(ClassroomImCubitTest, AStalledRoomLookupIsLoggedAfterTheHttpLimitAndTheClientConnectsAnyway) {
    auto coach = joined(kCoach);
    backend.server().setFault(QStringLiteral("/customer/training-room"), testsupport::Fault::stall());
    auto learner = client(kLearner);
    // Starts the connect without waiting for its end: the stalled lookup is answered only by the
    // time limit, and that passes only when this test moves virtual time.
    auto outcome = learner->startConnect();
    // The request has to be on its way before the clock moves. Otherwise the 9999 ms could pass
    // before its time limit has started, and the limit would end later than the test expects.
    ASSERT_TRUE(testsupport::waitUntilSent(*learner->network));
    learner->advance(9999ms);
    EXPECT_FALSE(learner->log.has(
        "Failed to check if the current user is already in the classroom IM room. Proceeding to connect anyway."));
    // 9999 ms plus this one millisecond make the 10 s HTTP limit, so the pair of steps pins the
    // limit from both sides.
    learner->advance(1ms);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return learner->log.has(
            "Failed to check if the current user is already in the classroom IM room. Proceeding to connect anyway.");
    }));
    backend.server().clearFaults();
    ASSERT_TRUE(testsupport::settle(outcome));
    EXPECT_TRUE(learner->waitForGroup());
    // The coach is in the room, so a check that had finished would have set both flags to false.
    // Empty flags mean that the failed check left no half result behind.
    EXPECT_EQ(learner->state().isCurrentUserAlreadyInRoom, std::nullopt);
    EXPECT_EQ(learner->state().isCurrentUserTypeAlreadyInRoom, std::nullopt);
}

// ---- Reconnects -------------------------------------------------------------

TEST_F(ClassroomImCubitTest, ADroppedSocketIsRetriedAtOneThreeSevenAndEveryFourSecondsUpToTheLimit) {
    auto learner = joined(kLearner);
    // Far more refusals than the retry limit can use up, so the attempts end because of the limit
    // and not because a handshake gets through.
    backend.im().refuseNext(1000, 401);
    const std::int64_t droppedAt = learner->nowMs();
    const std::size_t statesBefore = learner->states.size();
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connecting));
    EXPECT_FALSE(learner->cubit->isConnected());

    // Virtual time moves a second at a time; each attempt's requests and
    // refused handshake run on loopback before time moves on.
    for (int second = 1; second <= 60; ++second) {
        learner->advance(1s);
        // The first connection requested a token and did not fail, so requests exceed failures by
        // exactly one whenever no attempt is running. In a second without an attempt this holds at
        // once; otherwise it waits until the refused attempt is finished, so the next delay starts
        // at the right virtual time.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return learner->count(kRequestingToken) == learner->count(kConnectFailed) + 1; }));
    }
    std::vector<std::int64_t> offsets;
    for (std::int64_t t : learner->timesOf(kRequestingToken)) offsets.push_back(t - droppedAt);
    offsets.erase(offsets.begin());  // the first connection
    // The delays are 1, 2 and 4 s and then 4 s each: 1, 1+2=3, 3+4=7, 7+4=11 and so on up to 35 s,
    // ten attempts in all. The loop runs to 60 s to show that nothing follows the tenth.
    EXPECT_THAT(offsets, ElementsAre(1000, 3000, 7000, 11000, 15000, 19000, 23000, 27000, 31000, 35000));
    EXPECT_EQ(learner->status(), ImConnectionStatus::disconnected);
    EXPECT_EQ(handshakes(), 11u);
    // The last refused attempt stops the retries once: one line, and the
    // status of every state emitted since the drop goes straight from
    // connecting to disconnected.
    EXPECT_EQ(learner->count("Stopping classroom IM reconnect attempts after reaching the retry limit."), 1u);
    std::vector<ImConnectionStatus> statuses;
    // Reads the emitted states from the drop onwards, including those that changed something other
    // than the status. Two entries therefore also mean that the failed attempts in between emitted
    // no state of their own.
    for (std::size_t i = statesBefore; i < learner->states.size(); ++i) statuses.push_back(learner->states[i].status);
    EXPECT_THAT(statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::disconnected));
}

TEST_F(ClassroomImCubitTest, AReconnectAcceptedOnTheSecondTryStaysConnectingUntilTheGroupFrame) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "socket reset" : "socket closed");
        auto learner = joined(kLearner);
        // Pairing each status with the number of group frames handled so far is what proves the
        // order: connected with a count of 2 can only have been emitted after the new connection's
        // own frame, not on the accepted handshake.
        std::vector<std::pair<ImConnectionStatus, std::size_t>> heard;  // status, group frames handled by then
        auto sub = learner->cubit->listen([&](const app::ClassroomImCubitState& s) {
            if (heard.empty() || heard.back().first != s.status)
                heard.emplace_back(s.status, learner->count(kGroupInit));
        });
        backend.im().refuseNext(1, 401);
        ASSERT_TRUE(backend.im().drop(kLearner.userId, reset));
        ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connecting));
        // The first retry comes 1 s after the drop and meets the single refusal. The second is due
        // 2 s after that failure, so the failure must be seen before the clock moves on.
        learner->advance(1s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return learner->count(kConnectFailed) == 1; }));
        learner->advance(2s);
        ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connected));

        EXPECT_THAT(heard, ElementsAre(std::pair{ImConnectionStatus::connecting, std::size_t{1}},
                                       std::pair{ImConnectionStatus::connected, std::size_t{2}}));
        // A successful connection sets the back-off to its start, so a later drop would wait 1 s
        // again and have the full number of attempts.
        EXPECT_EQ(learner->cubit->reconnectAttemptCount(), 0);
        // The listener writes to heard, which is destroyed before the learner at the end of the
        // round. Cancelling here keeps a state emitted while the learner is torn down from
        // reaching a dead vector.
        sub.cancel();
    }
}

TEST_F(ClassroomImCubitTest, AStalledTokenRequestIsAFailedAttemptAfterTheHttpLimitAndTheNextOneConnects) {
    auto learner = joined(kLearner);
    backend.server().setFault(QStringLiteral("/customer/im/generate-token"), testsupport::Fault::stall());
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connecting));
    learner->advance(1s);
    // The second request is the retry; the first came from the original connection. Waiting for it
    // makes sure the request has reached the back end before its 10 s limit is measured.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(QStringLiteral("/customer/im/generate-token")) == 2; }));
    learner->advance(9999ms);
    EXPECT_FALSE(learner->log.has("Failed to request a classroom IM token."));
    learner->advance(1ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->count(kConnectFailed) == 1; }));
    EXPECT_TRUE(learner->log.has("Failed to request a classroom IM token."));
    // The attempt number counts from 0: the retry after the drop was attempt 0, and its failure
    // schedules attempt 1, which waits 2 s.
    EXPECT_TRUE(learner->log.has("Scheduling a classroom IM reconnect attempt. Attempt=1"));
    EXPECT_EQ(learner->status(), ImConnectionStatus::connecting);

    backend.server().clearFaults();
    learner->advance(2s);
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connected));
    EXPECT_EQ(learner->cubit->reconnectAttemptCount(), 0);
}

// ---- Control frames ---------------------------------------------------------

TEST_F(ClassroomImCubitTest, ADisplacedLoginIsTrackedClosesItsSocketAndNeverReconnects) {
    auto learner = joined(kLearner);
    std::vector<std::string> heard;
    auto sub = learner->cubit->listen([&](const app::ClassroomImCubitState& s) {
        // Records a change only when it differs from the last entry, so repeated states with the
        // same content do not lengthen the list and the final comparison shows just the order.
        if (s.isKickedOut == true && (heard.empty() || heard.back() != "kicked out")) heard.push_back("kicked out");
        if (s.status == ImConnectionStatus::disconnected && (heard.empty() || heard.back() != "disconnected"))
            heard.push_back("disconnected");
    });
    const std::size_t before = handshakes();
    // Type -106 is the frame that tells a login it was displaced. Sent straight to the learner, it
    // brings about the displacement without a second client.
    ASSERT_TRUE(backend.im().sendType(kLearner.userId, -106));
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->state().isKickedOut == true; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !listedOnServer(kLearner.userId); }));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::disconnected));
    // Every attempt begins with its token request, on the turn its timer fires.
    const std::size_t requested = learner->count(kRequestingToken);
    // The steps end at 1, 2, 4 and 8 s, which takes the clock past the 1, 3 and 7 s at which the
    // first three retries would fall. Draining after each step lets a timer that fired show its
    // token request.
    for (auto step : {1s, 1s, 2s, 4s}) {
        learner->advance(step);
        ASSERT_TRUE(testsupport::drainEvents());
    }
    EXPECT_EQ(learner->count(kRequestingToken), requested);
    EXPECT_EQ(handshakes(), before);
    EXPECT_EQ(learner->status(), ImConnectionStatus::disconnected);
    // The displacement is heard before the status that follows from it.
    EXPECT_THAT(heard, ElementsAre("kicked out", "disconnected"));

    {
        // The tracking client belongs to the learner's window context, so its flush is started
        // with that context current. The braces end the scope before the request log is read.
        async::Context::Scope scope(learner->env.ctx);
        testsupport::runTask(learner->sls->flush());
    }
    std::vector<Json> kicked;
    for (const auto& r : backend.server().requests()) {
        if (!r.path.startsWith(QStringLiteral("/sls/"))) continue;
        // The last argument turns parse exceptions off; an unreadable body becomes a discarded
        // value, which is no object and is passed over by the next line.
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("__logs__")) continue;
        for (const auto& record : body["__logs__"])
            if (record.value("event", "") == "classroom_kicked_out") kicked.push_back(record);
    }
    // Exactly one record, although the displacement also closes the socket and changes the status:
    // those follow-up steps must not be tracked as further displacements.
    ASSERT_EQ(kicked.size(), 1u);
    EXPECT_EQ(kicked[0]["bizId"], "2077");
    EXPECT_EQ(kicked[0]["userType"], "student");
}

struct ControlFrameCase {
    const char* name;
    std::int64_t type;
    // Tells the two reconnect paths apart. True means one more room lookup and a filled user flag;
    // false means a forced reconnect with no lookup and an empty flag.
    bool checksDuplicates;
};

TEST_F(ClassroomImCubitTest, RebalanceReconnectsAtOnceAndAClosedChannelReconnectsThroughTheDuplicateCheck) {
    const std::vector<ControlFrameCase> cases = {
        {"service rebalance", -104, false},
        {"channel closed", -103, true},
    };
    auto coach = joined(kCoach);  // keeps the room there
    auto learner = joined(kLearner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t groups = learner->count(kGroupInit);
        const std::size_t lookups = roomLookups();
        const std::size_t before = handshakes();
        // An unreadable frame first: it changes nothing.
        ASSERT_TRUE(backend.im().sendText(kLearner.userId, QStringLiteral("[1, 2]")));
        ASSERT_TRUE(backend.im().sendType(kLearner.userId, c.type));
        // No virtual time passes in this loop, so a reconnect that waited for a back-off timer
        // would never produce the next group frame. That is how the test shows that both frames
        // reconnect without delay.
        ASSERT_TRUE(testsupport::waitUntil([&] { return learner->count(kGroupInit) == groups + 1; }));
        ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connected));
        EXPECT_EQ(handshakes(), before + 1);
        EXPECT_EQ(roomLookups(), lookups + (c.checksDuplicates ? 1 : 0));
        EXPECT_EQ(learner->state().isCurrentUserAlreadyInRoom,
                  c.checksDuplicates ? std::optional<bool>(false) : std::nullopt);
        // The one error is the unreadable frame of this round. The list is cleared so that the
        // next round can expect exactly one again.
        EXPECT_EQ(learner->uncaught.size(), 1u);
        learner->uncaught.clear();
    }
}

// ---- Members and shared state -----------------------------------------------

TEST_F(ClassroomImCubitTest, MemberEntriesAreAddedOrReplacedInPlaceWithTheSessionsRolesFirst) {
    auto coach = joined(kCoach);
    // Wraps the given fields in the envelope of a service frame. The extra fields are copied last,
    // so a key that is also in the envelope would replace it.
    const auto frame = [](std::int64_t type, const Json& fields) {
        Json f = {{"_messageId", "t"}, {"_timestamp", 1}, {"_type", type}};
        for (const auto& [key, value] : fields.items()) f[key] = value;
        return QString::fromStdString(f.dump());
    };
    // A fatal assertion inside a lambda returns only from the lambda. A failed send is reported,
    // but the test goes on to the next line.
    const auto join = [&](const std::string& id, const Json& info) {
        ASSERT_TRUE(backend.im().sendText(kCoach.userId, frame(-101, {{"userId", id}, {"userInfo", info}})));
    };
    join("robot-1", {{"name", "R"}, {"avatar", ""}, {"type", "ROBOT"}});                  // no such role: dropped
    join("auditor-1", {{"type", "AUDITOR"}});                                             // missing texts: kept empty
    // The frame claims the role GUARDIAN for the session's own learner id. The session's
    // assignment wins over the frame, so the entry ends up as student and guardian() stays empty.
    join(kLearner.userId, {{"name", "Mia"}, {"avatar", "a.png"}, {"type", "GUARDIAN"}});  // the session's learner
    join("auditor-1", {{"name", "Ann"}, {"avatar", "b.png"}, {"type", "AUDITOR"}});       // replaced in place
    ASSERT_TRUE(backend.im().sendText(kCoach.userId, frame(-105, {{"state", "started"}})));
    ASSERT_TRUE(backend.im().sendText(kCoach.userId, frame(-105, {{"state", {{"didEnterRoom", true}}}})));
    // All frames travel over one socket and are handled in order. Once this last one has taken
    // effect, the earlier ones have been handled too, and the member list can be compared without
    // further waits.
    ASSERT_TRUE(testsupport::waitUntil([&] { return coach->state().state.didEnterRoom == true; }));

    // Order of first arrival: the second auditor-1 frame changed the entry's texts but not its
    // place, and robot-1 left no trace.
    EXPECT_THAT(coach->memberIds(), ElementsAre("coach-7", "auditor-1", "learner-9"));
    const auto& users = coach->state().users;
    EXPECT_EQ(users[1].name, "Ann");
    EXPECT_EQ(users[1].avatar, "b.png");
    EXPECT_EQ(users[1].type, TavrinUserType::auditor);
    EXPECT_EQ(users[2].type, TavrinUserType::student);
    EXPECT_EQ(coach->state().student()->name, "Mia");
    EXPECT_EQ(coach->state().auditor()->id, "auditor-1");
    EXPECT_EQ(coach->state().guardian(), std::nullopt);
    EXPECT_TRUE(coach->state().isAllowedToEnterRoom());
    EXPECT_TRUE(coach->log.has(
        "Handling a classroom IM state sync message: ignored, unexpected state payload. state=\"started\""));
}

TEST_F(ClassroomImCubitTest, EnteringTheRoomNeedsACoachAndALearnerOrAnEarlierEntry) {
    struct Case {
        const char* name;
        std::vector<TavrinUserType> roles;
        std::optional<bool> didEnterRoom;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"nobody", {}, std::nullopt, false},
        {"coach alone", {TavrinUserType::teacher}, std::nullopt, false},
        {"learner and inspector", {TavrinUserType::student, TavrinUserType::auditor}, false, false},
        {"coach and learner", {TavrinUserType::teacher, TavrinUserType::student}, std::nullopt, true},
        {"entered before", {TavrinUserType::guardian}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is filled by hand and no client is involved, so only the rule itself is
        // tested: either the room was entered before, or a coach and a learner are both present. A
        // guardian alone passes through the first half.
        app::ClassroomImCubitState state;
        for (std::size_t i = 0; i < c.roles.size(); ++i)
            state.users.push_back({"u" + std::to_string(i), "", "", c.roles[i]});
        state.state.didEnterRoom = c.didEnterRoom;
        EXPECT_EQ(state.isAllowedToEnterRoom(), c.allowed);
    }
}

TEST(ClassroomImUserInfoTest, AMemberEntryNeedsItsThreeFieldsAsTexts) {
    // The empty avatar is accepted and the additional key ignored. The type stays plain text at
    // this level; an unknown role is not an error here.
    const app::ClassroomImUserInfo info =
        app::ClassroomImUserInfo::fromJson(Json{{"name", "Lin"}, {"avatar", ""}, {"type", "TEACHER"}, {"extra", 1}});
    EXPECT_EQ(info.name, "Lin");
    EXPECT_EQ(info.type, "TEACHER");
    // One entry for each way to fail: a missing field, a null, a number in place of text, and a
    // value that is no object at all.
    for (const Json& bad :
         {Json{{"avatar", ""}, {"type", "TEACHER"}}, Json{{"name", "Lin"}, {"avatar", nullptr}, {"type", "TEACHER"}},
          Json{{"name", "Lin"}, {"avatar", ""}, {"type", 3}}, Json::array()}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(app::ClassroomImUserInfo::fromJson(bad), json::ReadError);
    }
}

// ---- Sending ----------------------------------------------------------------

TEST_F(ClassroomImCubitTest, MarkingSendsOnlyWhatChangedExceptClosingWhichAlwaysSends) {
    struct Case {
        const char* name;
        std::function<void(app::ClassroomImCubit&)> mark;
        const char* frame;
        // 1 where the second call finds the value already set and sends nothing, 2 for closing,
        // which is sent again although nothing changed.
        std::size_t framesForTwoCalls;
    };
    const std::vector<Case> cases = {
        {"training started", [](app::ClassroomImCubit& c) { c.markTrainingStarted(); },
         R"({"_type":101,"isTrainingStarted":true})", 1},
        {"room entered", [](app::ClassroomImCubit& c) { c.markDidEnterRoom(); }, R"({"_type":101,"didEnterRoom":true})",
         1},
        {"training closed", [](app::ClassroomImCubit& c) { c.markTrainingClosed(); },
         R"({"_type":101,"isTrainingClosed":true})", 2},
    };
    auto coach = joined(kCoach);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sentBefore = backend.im().framesOf("room-2077").size();
        {
            // The cubit's calls must run with the coach's context current. Both marks are made in
            // the same turn, so the second one is judged by the local state and not by an answer
            // from the service.
            async::Context::Scope scope(coach->env.ctx);
            c.mark(*coach->cubit);
            c.mark(*coach->cubit);
        }
        // A stray frame would come before the fence on the same socket.
        ASSERT_TRUE(coach->fence());
        const Json frames = backend.im().framesOf("room-2077");
        // The added 1 is the fence's own frame. For closing that gives sentBefore + 3, and the
        // loop below stops before the last frame so as not to compare the fence.
        ASSERT_EQ(frames.size(), sentBefore + c.framesForTwoCalls + 1);
        // A comparison of the exact text, so the order of the keys and the absence of unchanged
        // fields are part of what is checked.
        for (std::size_t i = sentBefore; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i]["text"], c.frame);
    }
}

TEST_F(ClassroomImCubitTest, NormalMessagesReachThePeersStreamUntilItCloses) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    std::vector<app::ImIncomingMessage> heard;
    auto sub = learner->cubit->listenNormalMessages([&](const app::ImIncomingMessage& m) { heard.push_back(m); });
    {
        async::Context::Scope scope(coach->env.ctx);
        coach->cubit->sendNormalMessage(Json{{"kind", "networkQuality"}, {"quality", "poor"}});
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() == 1; }));
    // The cast yields null for another kind of message, hence the fatal check before the fields
    // are read.
    const auto* normal = heard[0].as<app::ImNormalIncomingMessage>();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->senderId, "coach-7");
    EXPECT_EQ(normal->payload.dump(), R"({"kind":"networkQuality","quality":"poor"})");
    EXPECT_TRUE(
        coach->log.has(R"(Sending a classroom IM normal message. payload={"kind":"networkQuality","quality":"poor"})"));

    learner->cubit->close();
    // Listening again after close tests a second thing: besides the old subscription falling
    // silent, a new one must not bring the stream back to life. Both write to the same vector, so
    // a single size check covers them.
    auto late = learner->cubit->listenNormalMessages([&](const app::ImIncomingMessage& m) { heard.push_back(m); });
    {
        async::Context::Scope scope(coach->env.ctx);
        coach->cubit->sendNormalMessage(Json{{"kind", "networkQuality"}, {"quality", "good"}});
    }
    // The service took the message in and the learner's socket has ended
    // there: whatever the service passed on to the learner was written
    // before that end, and the next turns read it.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Looks only at frames the service received. The word good occurs only in the second
        // message, so the earlier one with poor cannot satisfy the wait.
        for (const auto& f : backend.im().framesOf("room-2077"))
            if (f["direction"] == "in" && f["text"].get<std::string>().find("good") != std::string::npos) return true;
        return false;
    }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !listedOnServer(kLearner.userId); }));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(heard.size(), 1u);
}

// ---- Exit grace -------------------------------------------------------------

TEST_F(ClassroomImCubitTest, ALearnerWhoRejoinsWithinTheGracePeriodIsNeverRemoved) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    ASSERT_TRUE(testsupport::waitUntil([&] { return coach->memberIds().size() == 2; }));
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return coach->log.has(
            "Scheduled the classroom IM user exit after the grace period. userId=learner-9, delayMs=2000.");
    }));
    // Each client has its own clock. The coach stands at 1500 of its 2000 ms grace period, while
    // the learner's clock moves 1 s to reach its first retry; advancing one does not move the
    // other.
    coach->advance(1500ms);
    learner->advance(1s);  // the learner's own reconnect
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return coach->log.has(
            "Cancelled the pending classroom IM user exit because the user joined again. userId=learner-9");
    }));
    // Takes the coach well past the 2000 ms mark, where a timer that was only logged as cancelled
    // would still fire and start the removal.
    coach->advance(5s);
    EXPECT_THAT(coach->memberIds(), ElementsAre("coach-7", "learner-9"));
    EXPECT_FALSE(coach->log.has("Removing the classroom IM user after the exit grace period. userId=learner-9"));
}

struct ExitCase {
    const char* name;
    std::function<void(backend::Backend&)> arrange;
    // 2000 ms is the grace period alone, as the member list is answered over loopback without
    // virtual time passing. When the list hangs, its own limit of 2000 ms is added, which gives
    // 4000 ms.
    std::chrono::milliseconds decidedAfter;  // after the exit frame
    bool kept;
    const char* warning;  // null: none
};

TEST_F(ClassroomImCubitTest, AnExitIsVerifiedAgainstTheMemberListAfterTheGracePeriod) {
    const std::vector<ExitCase> cases = {
        {"gone", [](backend::Backend&) {}, 2000ms, false, nullptr},
        {"still listed", [](backend::Backend& b) { b.im().keepListed(kLearner.userId, true); }, 2000ms, true,
         "Skipped removing the classroom IM user because the member list still contains the user. userId=learner-9"},
        {"member list hangs",
         [](backend::Backend& b) {
             // Only the member list hangs. The check then has no answer either way, and the
             // learner is removed, so a list that cannot be reached does not keep a departed user
             // in the room.
             b.server().setFault(QStringLiteral("/customer/im/all-user"), testsupport::Fault::stall());
         },
         4000ms, false,
         "Failed to verify the classroom IM user exit against the member list, removing the user anyway. "
         "userId=learner-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.server().clearFaults();
        backend.im().keepListed(kLearner.userId, false);
        auto coach = joined(kCoach);
        auto learner = joined(kLearner);
        ASSERT_TRUE(testsupport::waitUntil([&] { return coach->memberIds().size() == 2; }));
        // Arranged after both have joined and before the learner leaves, so the change affects the
        // verification of the exit and not the way into the room.
        c.arrange(backend);
        const std::string scheduled =
            "Scheduled the classroom IM user exit after the grace period. userId=learner-9, delayMs=2000.";
        learner->cubit->close();
        ASSERT_TRUE(testsupport::waitUntil([&] { return coach->log.has(scheduled); }));

        // Counted after the exit was scheduled but before the clock moves. The coach and the
        // learner joined with forced connects, so the next listing can only be the verification.
        const std::size_t listings = requestsTo(QStringLiteral("/customer/im/all-user"));
        // Stops one millisecond short of the decision, where the learner must still be listed. The
        // single millisecond after that brings the decision, which fixes the moment from both
        // sides.
        coach->advance(c.decidedAfter - 1ms);
        // Past the grace period the check asks for the member list; until its
        // answer or its time limit nothing decides.
        if (c.decidedAfter > 2000ms)
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return requestsTo(QStringLiteral("/customer/im/all-user")) == listings + 1; }));
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_THAT(coach->memberIds(), ElementsAre("coach-7", "learner-9"));
        coach->advance(1ms);
        if (c.kept) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return coach->log.has(c.warning); }));
            EXPECT_THAT(coach->memberIds(), ElementsAre("coach-7", "learner-9"));
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return coach->memberIds().size() == 1; }));
            EXPECT_THAT(coach->memberIds(), ElementsAre("coach-7"));
            if (c.warning) EXPECT_TRUE(coach->log.has(c.warning));
        }
        // Both clients go before the service is reset, so the next case starts with an empty room
        // and neither old client is there to react to it.
        learner.reset();
        coach.reset();
        backend.server().clearFaults();
        backend.im().reset();
    }
}

// ---- Network changes --------------------------------------------------------

TEST_F(ClassroomImCubitTest, TheFirstNetworkChangeForcesAReconnectAfterTheDebounceAndAnotherWithinTheCooldownIsSkipped) {
    auto learner = client(kLearner);
    // Reports while the connection is not wanted change nothing; the network
    // as it is when the connection becomes wanted is the baseline.
    learner->inject({ConnectionKind::ethernet});
    // Wifi is the last report before the connect and so becomes the baseline. The text expected
    // below starts from [wifi]; had ethernet stayed the baseline, the next ethernet report would
    // be no change.
    learner->inject({ConnectionKind::wifi});
    learner->connect(true);
    ASSERT_TRUE(learner->waitForGroup());
    const std::string detected =
        "Detected a classroom IM network change ([wifi] -> [ethernet]). Scheduling a reconnect.";
    const std::string forcing = "Forcing a classroom IM reconnect after a network change.";
    const std::string skipped =
        "Skipping the classroom IM reconnect after a network change because the cooldown has not elapsed. "
        "Cooldown=10000ms.";

    // The first change after connecting counts.
    const std::size_t before = handshakes();
    learner->inject({ConnectionKind::ethernet});
    EXPECT_TRUE(learner->log.has(detected));
    // 499 ms and then 1 ms: the debounce lasts 500 ms from the report, and the reconnect is forced
    // at its end, not at the report.
    learner->advance(499ms);
    EXPECT_EQ(learner->count(forcing), 0u);
    learner->advance(1ms);
    EXPECT_EQ(learner->count(forcing), 1u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return handshakes() == before + 1 && learner->cubit->isConnected(); }));

    // Another change within 10 s of that reconnect is skipped.
    learner->advance(3s);
    learner->inject({ConnectionKind::wifi});
    // The cooldown is judged when the debounce ends: 3 s plus 500 ms after the forced reconnect is
    // still below 10 s, so the change is logged as skipped and not kept for later.
    learner->advance(500ms);
    EXPECT_EQ(learner->count(skipped), 1u);
    EXPECT_EQ(learner->count(forcing), 1u);

    // Losing the link schedules nothing.
    learner->inject({ConnectionKind::none});
    EXPECT_FALSE(
        learner->log.has("Detected a classroom IM network change ([wifi] -> [none]). Scheduling a reconnect."));
    learner->advance(1s);
    EXPECT_EQ(learner->count(forcing), 1u);
    EXPECT_EQ(learner->count(skipped), 1u);

    // After the cooldown the next change forces again.
    learner->advance(6s);
    // By the end of the next debounce 3 + 0.5 + 1 + 6 + 0.5 = 11 s have passed since the first
    // forced reconnect. The skipped change in between did not restart the cooldown, or this one
    // would be skipped as well.
    learner->inject({ConnectionKind::ethernet});
    learner->advance(500ms);
    EXPECT_EQ(learner->count(forcing), 2u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return handshakes() == before + 2 && learner->cubit->isConnected(); }));
    EXPECT_EQ(handshakes(), before + 2);

    // Wanted again after a disconnect: the network of that moment is the new
    // baseline, and the first change from it counts again.
    learner->disconnect();
    learner->inject({ConnectionKind::mobile});
    // Longer than the cooldown, so the forced reconnect expected below cannot be held back by the
    // one before the disconnect.
    learner->advance(10s);
    learner->connect(true);
    ASSERT_TRUE(learner->waitForGroup());
    learner->inject({ConnectionKind::wifi});
    EXPECT_TRUE(
        learner->log.has("Detected a classroom IM network change ([mobile] -> [wifi]). Scheduling a reconnect."));
    learner->advance(500ms);
    EXPECT_EQ(learner->count(forcing), 3u);
    // Four handshakes since the start of the count: two forced reconnects, the explicit connect
    // after the disconnect, and the third forced reconnect.
    ASSERT_TRUE(testsupport::waitUntil([&] { return handshakes() == before + 4 && learner->cubit->isConnected(); }));
    EXPECT_EQ(learner->count("Detected a classroom IM network change ([ethernet] -> [mobile]). Scheduling a reconnect."),
              0u);
}

// ---- disconnect and close ---------------------------------------------------

TEST_F(ClassroomImCubitTest, DisconnectEndsTheReconnectsAndIsIdempotentAlsoAfterADisplacement) {
    auto learner = joined(kLearner);
    backend.im().refuseNext(1000, 401);
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connecting));
    // Two different networks in a row, so at least one report is a change whatever the baseline
    // was. The disconnect then meets a waiting retry as well as a network change, and has to end
    // both.
    learner->inject({ConnectionKind::wifi});
    learner->inject({ConnectionKind::ethernet});
    learner->disconnect();
    EXPECT_EQ(learner->status(), ImConnectionStatus::disconnected);
    const std::size_t before = handshakes();
    // Beyond the 35 s at which the last retry would fall, so none of the ten attempts can still be
    // waiting behind this check.
    learner->advance(60s);
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(handshakes(), before);
    EXPECT_EQ(learner->count(kRequestingToken), 1u);
    learner->disconnect();
    EXPECT_EQ(learner->status(), ImConnectionStatus::disconnected);

    // Lifts the refusals left over from the 1000 above; without this the connect that follows
    // would be refused.
    backend.im().refuseNext(0, 401);
    learner->connect(true);
    ASSERT_TRUE(learner->waitForGroup());
    ASSERT_TRUE(backend.im().sendType(kLearner.userId, -106));
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->state().isKickedOut == true; }));
    // The displacement ends the connection by itself, so the first of these calls may already meet
    // a connection on its way down and the second repeats it. The status must come out the same.
    learner->disconnect();
    learner->disconnect();
    EXPECT_EQ(learner->status(), ImConnectionStatus::disconnected);
}

TEST_F(ClassroomImCubitTest, NothingActsAfterCloseDuringAConnectAPendingExitOrTheDebounce) {
    // A connect whose token request hangs.
    {
        backend.server().setFault(QStringLiteral("/customer/im/generate-token"), testsupport::Fault::stall());
        auto learner = client(kLearner);
        auto outcome = learner->startConnect(true);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return requestsTo(QStringLiteral("/customer/im/generate-token")) == 1; }));
        learner->cubit->close();
        // Passes the 10 s HTTP limit of the hanging token request. Without the close the attempt
        // would now be logged as failed and attempt 0 scheduled, which the counts below rule out.
        learner->advance(30s);
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_EQ(handshakes(), 0u);
        EXPECT_EQ(learner->count("Failed to connect to the classroom IM service."), 0u);
        EXPECT_EQ(learner->count("Scheduling a classroom IM reconnect attempt. Attempt=0"), 0u);
        backend.server().clearFaults();
    }
    // A pending exit and a pending network change.
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    ASSERT_TRUE(testsupport::waitUntil([&] { return coach->memberIds().size() == 2; }));
    coach->inject({ConnectionKind::wifi});
    learner->cubit->close();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return coach->log.has(
            "Scheduled the classroom IM user exit after the grace period. userId=learner-9, delayMs=2000.");
    }));
    // A change from wifi starts the coach's 500 ms debounce while the learner's 2000 ms exit timer
    // is already running. Both are open when the coach closes, and the 10 s afterwards go past
    // both.
    coach->inject({ConnectionKind::ethernet});
    const std::size_t before = handshakes();
    // Remembers where the log stood before the close, since the earlier lines do mention the
    // classroom IM. Only what is written during or after the close is searched.
    const std::size_t logged = coach->log.records.size();
    coach->cubit->close();
    coach->advance(10s);
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(handshakes(), before);
    for (std::size_t i = logged; i < coach->log.records.size(); ++i)
        EXPECT_EQ(coach->log.records[i].message.find("classroom IM"), std::string::npos)
            << coach->log.records[i].message;
}

}  // namespace
