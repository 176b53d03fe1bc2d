/*
 * Runs the relay against real WebSocket clients on the loopback address and checks what each
 * client in a room is told about the others. Most tests start the back end in the test process on
 * a free port, connect several clients and compare their messages one by one in order of arrival;
 * the last starts the back end as a separate program. A client's messages wait in its queue until
 * a test takes them, so an unexpected message shows up as a mismatch at the next comparison. The
 * control routes, reached over HTTP, show the relay's own view of its rooms and reset it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "testsupport/backend_process.h"
#include "testsupport/test_main.h"

using nlohmann::json;
using testing::HasSubstr;

namespace {

// One relay connection: keeps every message it got, to be taken in order.
class RelayClient {
public:
    // The handlers are connected before the socket is opened, so no early message or failure is
    // missed, and the constructor returns once the socket is connected or the wait has given up.
    // The handlers hold this object's address, so it must stay in place; the tests keep clients
    // behind a unique_ptr or as locals.
    explicit RelayClient(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // With exceptions turned off, text that is not JSON is queued as a discarded value and
            // then fails the comparison in the test, instead of throwing inside a signal handler.
            received.push_back(json::parse(text.toStdString(), nullptr, false));
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { ended = true; });
        // An error counts as an end too, so a wait for the end also returns when the connection
        // breaks without an orderly close.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { ended = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/relay").arg(port)));
        connected = testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    void send(const json& message) { sendText(QString::fromStdString(message.dump())); }
    void sendText(const QString& text) { socket.sendTextMessage(text); }

    // The next message not taken yet; null when none comes.
    json next() {
        // The wait is bounded at 5 seconds, so a message that does not come turns into a failed
        // comparison with null and not into a hanging test.
        if (!testsupport::waitUntil([&] { return !received.empty(); }, 5000)) return nullptr;
        json out = std::move(received.front());
        received.pop_front();
        return out;
    }

    // Joins and returns the relay's answer.
    json join(const std::string& roomId, const std::string& userId) {
        // The answer is simply the next message in the queue, so messages that came earlier have
        // to be taken first, or one of them is returned in its place.
        send({{"type", "join"}, {"roomId", roomId}, {"userId", userId}});
        return next();
    }

    bool waitEnded() { return testsupport::waitUntil([&] { return ended; }); }
    int closeCode() const { return static_cast<int>(socket.closeCode()); }

    QWebSocket socket;
    std::deque<json> received;
    bool connected = false;
    bool ended = false;
};

// The defaults describe a user who has just joined: audio, video and sub stream are off until a
// state frame says otherwise.
json user(const std::string& id, bool audio = false, bool video = false, bool subStream = false) {
    return {{"userId", id}, {"audio", audio}, {"video", video}, {"subStream", subStream}};
}

// A user as the control listing shows it.
json listed(json user, int volume) {
    // The volume is added here because the control listing carries it for each user, while the
    // user entries in a joined answer do not.
    user["volume"] = volume;
    return user;
}

// The users as a list (a braced single value would be read as that value by
// some compilers).
json joined(const std::string& roomId, const std::vector<json>& users = {}) {
    json list = json::array();
    for (const json& u : users) list.push_back(u);
    return {{"type", "joined"}, {"roomId", roomId}, {"users", std::move(list)}};
}

json entered(const std::string& id) { return {{"type", "userEntered"}, {"userId", id}}; }

// The tests below pin down three reasons: 0 for a leave frame, 1 for a connection that ended
// without one, and 2, with an empty user id, for the connection that a newer one of the same user
// has replaced.
json left(const std::string& id, int reason) { return {{"type", "userLeft"}, {"userId", id}, {"reason", reason}}; }

// Carries all three flags, also when the frame that caused it changed just one of them.
json userState(const std::string& id, bool audio, bool video, bool subStream) {
    json out = user(id, audio, video, subStream);
    out["type"] = "userState";
    return out;
}

json stateFrame(bool audio, bool video, bool subStream) {
    return {{"type", "state"}, {"audio", audio}, {"video", video}, {"subStream", subStream}};
}

// The local back end in this process, with a plain HTTP client for its
// control routes.
class RelayTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // clients ask backend.port() for the number.
    void SetUp() override { ASSERT_TRUE(backend.listen(0)) << backend.errorString().toStdString(); }

    std::unique_ptr<RelayClient> connectClient() {
        auto client = std::make_unique<RelayClient>(backend.port());
        EXPECT_TRUE(client->connected);
        return client;
    }

    // Sends one request and waits for its end. A request that gets no HTTP answer yields status 0
    // and a discarded JSON value, so both parts of the pair fail a comparison rather than throw.
    std::pair<int, json> control(const QByteArray& method, const QString& path) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(path)));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method));
        testsupport::waitUntil([&] { return reply->isFinished(); });
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                json::parse(reply->readAll().toStdString(), nullptr, false)};
    }

    json listing() { return control("GET", "/__control/relay").second; }

    backend::Backend backend;
    QNetworkAccessManager nam;
};

TEST_F(RelayTest, TwoClientsSeeEachOtherEnterChangeStateAndLeave) {
    auto alice = connectClient();
    auto bob = connectClient();
    // The first one in a room gets an empty list. The second gets the first in its answer, and the
    // first learns of it through an entry message.
    EXPECT_EQ(alice->join("r1", "alice"), joined("r1"));
    EXPECT_EQ(bob->join("r1", "bob"), joined("r1", {user("alice")}));
    EXPECT_EQ(alice->next(), entered("bob"));

    alice->send(stateFrame(true, true, false));
    EXPECT_EQ(bob->next(), userState("alice", true, true, false));
    // The same state again tells nobody anything; a field left out keeps its value.
    alice->send(stateFrame(true, true, false));
    // Bob's next message must be this change. Had the repeated frame above been passed on, it
    // would be first in his queue with video still on. Audio is not named here and stays true from
    // before.
    alice->send({{"type", "state"}, {"video", false}, {"subStream", true}});
    EXPECT_EQ(bob->next(), userState("alice", true, false, true));

    bob->send({{"type", "volume"}, {"volume", 42}});
    // The volumes come as a list of user and number, even for a single speaker.
    EXPECT_EQ(alice->next(), json({{"type", "volumes"}, {"volumes", {{{"userId", "bob"}, {"volume", 42}}}}}));

    // A newcomer gets everyone with their state, in the order they came.
    auto carol = connectClient();
    EXPECT_EQ(carol->join("r1", "carol"), joined("r1", {user("alice", true, false, true), user("bob")}));
    EXPECT_EQ(alice->next(), entered("carol"));
    EXPECT_EQ(bob->next(), entered("carol"));

    // The leaver gets no answer to a leave frame: Bob's next message is the reply to his new join
    // below.
    bob->send({{"type", "leave"}});
    EXPECT_EQ(alice->next(), left("bob", 0));
    EXPECT_EQ(carol->next(), left("bob", 0));
    // The connection stays open and may come back, last in order now.
    EXPECT_EQ(bob->join("r1", "bob"), joined("r1", {user("alice", true, false, true), user("carol")}));
    EXPECT_EQ(alice->next(), entered("bob"));
    EXPECT_EQ(carol->next(), entered("bob"));

    // What one sends never comes back to itself.
    EXPECT_TRUE(alice->received.empty() && bob->received.empty() && carol->received.empty());
}

struct EndCase {
    const char* name;
    // Ends the connection from the client's side, by whatever means the case is about.
    std::function<void(RelayClient&)> end;
    // For the cases with 0, only what the others in the room see is compared.
    int closeCode;  // what the ending client sees; 0: not checked
};

// gtest finds this by the argument's type and prints the case's name in place of its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RelayEndTest : public RelayTest, public testing::WithParamInterface<EndCase> {};

TEST_P(RelayEndTest, ConnectionEndingWithoutLeaveCountsAsADrop) {
    auto alice = connectClient();
    auto bob = connectClient();
    alice->join("r1", "alice");
    bob->join("r1", "bob");
    // Bob's entry is taken out of the queue here, so the next message Alice gets is the one about
    // his end.
    ASSERT_EQ(alice->next(), entered("bob"));

    GetParam().end(*bob);
    EXPECT_EQ(alice->next(), left("bob", 1));
    if (GetParam().closeCode) {
        ASSERT_TRUE(bob->waitEnded());
        EXPECT_EQ(bob->closeCode(), GetParam().closeCode);
    }
    // The dropped user must also be gone from the relay's own listing, not merely announced as
    // gone, while Alice stays with a volume of 0.
    EXPECT_EQ(listing(), json({{"rooms", {{{"roomId", "r1"}, {"users", {listed(user("alice"), 0)}}}}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RelayEndTest,
    testing::Values(EndCase{"Abort", [](RelayClient& c) { c.socket.abort(); }, 0},
                    EndCase{"CloseWithoutLeave", [](RelayClient& c) { c.socket.close(); }, 0},
                    // Frames are bounded: one over 64 KiB ends the connection.
                    EndCase{"FrameTooLarge",
                            [](RelayClient& c) {
                                // The padding alone is 65 * 1024 = 66,560 bytes, above the 65,536
                                // allowed. The case expects close code 1009, which the WebSocket
                                // standard gives to messages that are too big.
                                c.send({{"type", "state"}, {"pad", std::string(65 * 1024, 'x')}});
                            },
                            1009}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, RoomsAreSeparateAndUserIdsBelongToTheirRoom) {
    auto alice = connectClient();
    auto bob = connectClient();
    auto otherAlice = connectClient();
    auto dave = connectClient();
    alice->join("r1", "alice");
    bob->join("r1", "bob");
    ASSERT_EQ(alice->next(), entered("bob"));
    // The same user id in another room is another user.
    EXPECT_EQ(otherAlice->join("r2", "alice"), joined("r2"));
    EXPECT_EQ(dave->join("r2", "dave"), joined("r2", {user("alice")}));
    // Dave's entry is taken from the queue before the traffic in r1 starts, so that what follows
    // in r2 can be checked as the very next message.
    EXPECT_EQ(otherAlice->next(), entered("dave"));

    alice->send(stateFrame(true, false, false));
    alice->send({{"type", "volume"}, {"volume", 10}});
    EXPECT_EQ(bob->next(), userState("alice", true, false, false));
    EXPECT_EQ(bob->next(), json({{"type", "volumes"}, {"volumes", {{{"userId", "alice"}, {"volume", 10}}}}}));
    bob->send({{"type", "leave"}});
    // One connection can move between rooms by leaving and joining again. Bob comes last in r2,
    // after the two who were there before him.
    ASSERT_EQ(bob->join("r2", "bob"), joined("r2", {user("alice"), user("dave")}));

    // r2 saw none of r1's traffic: its next messages are bob's arrival.
    EXPECT_EQ(otherAlice->next(), entered("bob"));
    EXPECT_EQ(dave->next(), entered("bob"));
    EXPECT_EQ(alice->next(), left("bob", 0));
    EXPECT_FALSE(otherAlice->ended);
}

TEST_F(RelayTest, SecondConnectionOfAUserReplacesTheFirstQuietly) {
    auto first = connectClient();
    auto bob = connectClient();
    first->join("r1", "alice");
    bob->join("r1", "bob");
    ASSERT_EQ(first->next(), entered("bob"));
    // Alice's state is changed from the defaults first; without that, the later check that it
    // starts over could not tell a reset from an untouched state.
    first->send(stateFrame(true, true, false));
    ASSERT_EQ(bob->next(), userState("alice", true, true, false));

    auto second = connectClient();
    // The answer lists Bob alone: the user's own earlier connection is not shown to it as somebody
    // else.
    EXPECT_EQ(second->join("r1", "alice"), joined("r1", {user("bob")}));
    EXPECT_EQ(first->next(), left("", 2));
    ASSERT_TRUE(first->waitEnded());
    // The replaced client is told first and then closed with 4000, a code from the range that
    // WebSocket leaves to applications.
    EXPECT_EQ(first->closeCode(), 4000);
    // The others see the state start over, never a leave or an entry...
    EXPECT_EQ(bob->next(), userState("alice", false, false, false));
    // ...not even once the old connection is gone: bob's next message is the new one's.
    second->send(stateFrame(false, true, false));
    EXPECT_EQ(bob->next(), userState("alice", false, true, false));
    bob->send({{"type", "volume"}, {"volume", 7}});
    EXPECT_EQ(second->next(), json({{"type", "volumes"}, {"volumes", {{{"userId", "bob"}, {"volume", 7}}}}}));

    // The new connection holds the old one's place in the order.
    EXPECT_EQ(listing()["rooms"][0]["users"],
              json({listed(user("alice", false, true, false), 0), listed(user("bob"), 7)}));
}

struct BadFrameCase {
    const char* name;
    // When true, the bad frame is sent by a member whose later frames the watcher can see; when
    // false, it comes from a connection that has not joined.
    bool inRoom;  // sent after joining, with a watcher in the room
    QByteArray frame;
    // Looked for as a part of the answer's message, so a case may give just its beginning; the
    // request is compared as a whole.
    const char* message;
    const char* request;  // "" when the answer names none
};

void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

class RelayBadFrameTest : public RelayTest, public testing::WithParamInterface<BadFrameCase> {};

TEST_P(RelayBadFrameTest, AnsweredWithAnErrorAndChangeNothing) {
    const BadFrameCase& c = GetParam();
    auto client = connectClient();
    auto watcher = connectClient();
    watcher->join("r1", "watcher");
    if (c.inRoom) {
        ASSERT_EQ(client->join("r1", "alice"), joined("r1", {user("watcher")}));
        ASSERT_EQ(watcher->next(), entered("alice"));
    }

    client->sendText(QString::fromUtf8(c.frame));
    const json answer = client->next();
    // Stops here if nothing came, since the null that next() returns has no members for the
    // value() calls below to read.
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["type"], "error");
    EXPECT_THAT(answer.value("message", ""), HasSubstr(c.message));
    // An answer without the field gives "" through the default, which is what the cases that
    // expect no request name.
    EXPECT_EQ(answer.value("request", ""), c.request);

    // The connection goes on where it was: the watcher's next message is what
    // follows, and nothing of the bad frame was taken.
    if (c.inRoom) {
        // Just video is sent, so the watcher sees the flags as they were before the bad frame plus
        // this one. If the valid "audio" of a half-wrong state frame had been kept, audio would be
        // true here.
        client->send({{"type", "state"}, {"video", true}});
        EXPECT_EQ(watcher->next(), userState("alice", false, true, false));
    } else {
        // Outside a room the proof is that a proper join on the same connection still works and is
        // the first thing the watcher hears of.
        EXPECT_EQ(client->join("r1", "alice"), joined("r1", {user("watcher")}));
        EXPECT_EQ(watcher->next(), entered("alice"));
    }
    EXPECT_FALSE(client->ended);
}

// The sizes are chosen around limits. The nested case is 30,000 + 30,000 = 60,000 bytes, below the
// 65,536 of a frame, so it has to be answered as bad JSON and not cut off for its size. The long
// user id has 129 bytes, one more than allowed, and the volumes 101 and -1 lie one outside each
// end of 0 to 100.
INSTANTIATE_TEST_SUITE_P(
    Frames, RelayBadFrameTest,
    testing::Values(
        BadFrameCase{"NotJson", false, "hello", "a frame must be one JSON object", ""},
        BadFrameCase{"NotAnObject", false, "[1,2]", "a frame must be one JSON object", ""},
        BadFrameCase{"DeeplyNested", false, QByteArray(30000, '[') + QByteArray(30000, ']'),
                     "a frame must be one JSON object", ""},
        BadFrameCase{"NoType", false, R"({"roomId":"r1"})", "\"type\" must be a string", ""},
        BadFrameCase{"TypeNotText", false, R"({"type":5})", "\"type\" must be a string", ""},
        BadFrameCase{"UnknownType", false, R"({"type":"dance"})", "unknown type \"dance\"", ""},
        BadFrameCase{"JoinWithoutRoom", false, R"({"type":"join","userId":"alice"})", "\"roomId\" must be a string",
                     "join"},
        BadFrameCase{"JoinWithNumericRoom", false, R"({"type":"join","roomId":7,"userId":"alice"})",
                     "\"roomId\" must be a string", "join"},
        BadFrameCase{"JoinWithEmptyUser", false, R"({"type":"join","roomId":"r1","userId":""})",
                     "\"userId\" must be a string of 1 to 128 bytes", "join"},
        BadFrameCase{"JoinWithTooLongUser", false,
                     QByteArray(R"({"type":"join","roomId":"r1","userId":")") + QByteArray(129, 'u') + "\"}",
                     "\"userId\" must be a string of 1 to 128 bytes", "join"},
        BadFrameCase{"StateOutsideARoom", false, R"({"type":"state","audio":true})", "join a room first", "state"},
        BadFrameCase{"VolumeOutsideARoom", false, R"({"type":"volume","volume":3})", "join a room first", "volume"},
        BadFrameCase{"SecondJoin", true, R"({"type":"join","roomId":"r2","userId":"alice"})",
                     "already in room \"r1\"", "join"},
        // The valid field before the bad one is not taken either.
        BadFrameCase{"StateFieldNotBoolean", true, R"({"type":"state","audio":true,"video":"yes"})",
                     "\"video\" must be true or false", "state"},
        BadFrameCase{"VolumeAboveRange", true, R"({"type":"volume","volume":101})",
                     "\"volume\" must be an integer from 0 to 100", "volume"},
        BadFrameCase{"VolumeNegative", true, R"({"type":"volume","volume":-1})", "\"volume\" must be an integer",
                     "volume"},
        BadFrameCase{"VolumeFractional", true, R"({"type":"volume","volume":5.5})", "\"volume\" must be an integer",
                     "volume"},
        BadFrameCase{"VolumeMissing", true, R"({"type":"volume"})", "\"volume\" must be an integer", "volume"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, BinaryFrameIsAnsweredWithAnError) {
    auto client = connectClient();
    // As text this would be a valid join, so the error is due to the frame's kind alone. The join
    // that follows finds the room empty, which shows that the binary one had no effect.
    client->socket.sendBinaryMessage(R"({"type":"join","roomId":"r1","userId":"alice"})");
    const json answer = client->next();
    EXPECT_EQ(answer, json({{"type", "error"}, {"message", "binary frames are not understood"}}));
    EXPECT_EQ(client->join("r1", "alice"), joined("r1"));
}

TEST_F(RelayTest, FullRoomRefusesNewUsersButLetsAUserReplaceItself) {
    std::vector<std::unique_ptr<RelayClient>> members;
    // Fills the room to its limit of 50. Each new client's queue is empty before its join, so the
    // first message it takes is its own answer, whatever the earlier members are sent.
    for (int i = 0; i < 50; ++i) {
        members.push_back(connectClient());
        ASSERT_EQ(members.back()->join("big", "u" + std::to_string(i))["type"], "joined");
    }
    auto late = connectClient();
    EXPECT_EQ(late->join("big", "late"),
              json({{"type", "error"}, {"message", "room \"big\" is full"}, {"request", "join"}}));
    // Another room has space.
    EXPECT_EQ(late->join("small", "late"), joined("small"));

    auto again = connectClient();
    // The replacement is let in although the room is full, as it adds nobody: the answer lists the
    // 50 users less itself, 49.
    EXPECT_EQ(again->join("big", "u0")["users"].size(), 49u);
    json last;
    // The first member has 49 entries queued, from u1 to u49, before the message about its
    // replacement. The loop also ends on the null of a timeout, so it cannot run on without end.
    do last = members[0]->next();  // past the others' entries
    while (last.is_object() && last["type"] == "userEntered");
    EXPECT_EQ(last, left("", 2));
}

TEST_F(RelayTest, ControlListsRoomsAndResetClosesEveryConnection) {
    auto alice = connectClient();
    auto bob = connectClient();
    auto carol = connectClient();
    // This client does not join a room; the reset has to close it as well.
    auto idle = connectClient();
    // r2 comes into being before r1, yet the expected listing starts with r1, so the rooms are not
    // listed in the order they were made.
    bob->join("r2", "bob");
    alice->join("r1", "alice");
    carol->join("r1", "carol");
    ASSERT_EQ(alice->next(), entered("carol"));
    alice->send(stateFrame(true, false, true));
    alice->send({{"type", "volume"}, {"volume", 55}});
    ASSERT_EQ(carol->next(), userState("alice", true, false, true));
    // Waiting for the volume message here makes sure that the relay has taken in both of Alice's
    // frames before the listing is asked for over a separate HTTP connection.
    ASSERT_EQ(carol->next()["type"], "volumes");

    const json expected = {
        {"rooms",
         {{{"roomId", "r1"},
           {"users",
            {{{"userId", "alice"}, {"audio", true}, {"video", false}, {"subStream", true}, {"volume", 55}},
             {{"userId", "carol"}, {"audio", false}, {"video", false}, {"subStream", false}, {"volume", 0}}}}},
          {{"roomId", "r2"},
           {"users", {{{"userId", "bob"}, {"audio", false}, {"video", false}, {"subStream", false}, {"volume", 0}}}}}}}};
    const auto [status, body] = control("GET", "/__control/relay");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, expected);

    EXPECT_EQ(control("POST", "/__control/reset").first, 200);
    for (RelayClient* c : {alice.get(), bob.get(), carol.get(), idle.get()}) {
        ASSERT_TRUE(c->waitEnded());
        // 1001 is the standard WebSocket code for an endpoint that is going away.
        EXPECT_EQ(c->closeCode(), 1001);
    }
    // Nobody is told of the others going: everyone goes.
    EXPECT_TRUE(alice->received.empty() && carol->received.empty());
    EXPECT_EQ(listing(), json({{"rooms", json::array()}}));

    // After a reset the back end still accepts connections, and the room starts empty: Carol finds
    // neither Alice nor her own old entry.
    auto fresh = connectClient();
    EXPECT_EQ(fresh->join("r1", "carol"), joined("r1"));
}

// The program scripts/run starts: the relay on its own HTTP port.
TEST(RelayProgramTest, BackendProgramServesTheRelayBesideItsHttpRoutes) {
    testsupport::BackendProcess program;
    // An empty text means that the program started; otherwise the text is shown in the failure.
    ASSERT_EQ(program.start(), "");

    RelayClient alice(program.port());
    RelayClient bob(program.port());
    ASSERT_TRUE(alice.connected && bob.connected);
    EXPECT_EQ(alice.join("lesson", "alice"), joined("lesson"));
    EXPECT_EQ(bob.join("lesson", "bob"), joined("lesson", {user("alice")}));
    EXPECT_EQ(alice.next(), entered("bob"));
    bob.socket.abort();
    // Waiting for this message also orders the test: the relay has dealt with Bob's end before the
    // listing below is fetched.
    EXPECT_EQ(alice.next(), left("bob", 1));

    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/relay").arg(program.port())));
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
    // The listing comes from the same port that the WebSocket clients used, and Alice is still in
    // her room, so both kinds of traffic share one state.
    EXPECT_EQ(json::parse(reply->readAll().toStdString(), nullptr, false)["rooms"][0]["users"][0]["userId"], "alice");
    EXPECT_THAT(program.output().toStdString(), HasSubstr("GET /relay -> websocket"));
}

}  // namespace
