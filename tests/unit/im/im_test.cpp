// `Im` against the local back end's IM service, in-process on loopback: the
// frame reader over real sockets, connection races, faults of the handshake
// and the socket, and the room's member list. (A coach and a learner meeting,
// each in a window of its own: im_window_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "http/http_client.h"
#include "im_service.h"
#include "im_session.h"

namespace {

using app::ImConnectionStatus;
using app::ImIncomingMessage;
using imtest::Member;
using imtest::Session;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The two ids equal the teacherId and studentId that claimsOf writes into each link. Later tests
// also spell them out as literals ("coach-7", "learner-9"), so a change here has to be made there
// too.
const Member kCoach{"coach-7", "TEACHER", "Lin", "https://img.example.invalid/lin.png"};
const Member kLearner{"learner-9", "student", "Mia", ""};

// Each test runs against its own back end, reached over HTTP for tokens and room lists and over ws
// for the socket. The back end is a member of the fixture, so the sessions a test holds as locals
// are destroyed first and can still close their sockets against a running service.
class ImTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system pick a free port, so apiBase and imOrigin hold a usable address
        // only after this line. If listening fails, the test body does not run.
        ASSERT_TRUE(backend.listen(0));
    }

    std::string apiBase() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }
    std::string imOrigin() const { return "ws://127.0.0.1:" + std::to_string(backend.port()); }

    // Makes the participant without connecting it. The order in the link decides the room: "2077"
    // leads to room-2077, "1001" to room-1001.
    std::unique_ptr<Session> session(const Member& m, const std::string& order = "2077") {
        return std::make_unique<Session>(apiBase(), imOrigin(), imtest::linkToken(imtest::claimsOf(m, order)));
    }
    // A session connected to its room, its group-initialisation frame in.
    std::unique_ptr<Session> joined(const Member& m) {
        auto s = session(m);
        s->connect(s->imToken());
        // The ASSERT macros return void and cannot stand in a function with a result, so a missing
        // frame is recorded as a failure and the session is still returned. The -100 taken in here
        // stays in the inbox; a test that connects again has to wait for a count of 2.
        EXPECT_TRUE(s->waitForType(-100));
        return s;
    }
    // Gives 0 for a room the service has no list for as well as for an empty one, so a wait for 0
    // covers both.
    std::size_t membersOnServer(const std::string& roomId = "room-2077") {
        const auto members = backend.im().listedMembers(roomId);
        return members ? members->size() : 0;
    }
    // Counts over the whole request log, so callers take the number before an action and wait for
    // that number plus one. A stalled handshake is counted as well, which is how a test knows that
    // the service holds the request while the client still hears nothing.
    std::size_t imUpgradeRequests() {
        std::size_t n = 0;
        for (const auto& r : backend.server().requests())
            if (r.path == QStringLiteral("/im")) ++n;
        return n;
    }

    backend::Backend backend;
};

// ---- Reading frames ---------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* text;
    const char* error;  // a part of the error's text; null: the frame is readable
    // Called only when error is null. The unreadable cases leave it empty, and calling an empty
    // std::function throws.
    std::function<void(const ImIncomingMessage&)> check;
};

// All cases share one connection, so each also shows that the unreadable frames before it did no
// lasting harm. Behind every case frame goes a known -104: one new frame means the case was
// dropped, two mean it was delivered.
TEST_F(ImTest, EachFrameIsReadOrDroppedToTheUncaughtPathAndTheNextStillArrives) {
    // Several cases are near misses of a readable one: a _timestamp of 5 is read and 5.0 is
    // refused, so a real number does not pass for an integer even when its value is whole. The
    // same holds for a _type of 100.0.
    const std::vector<ReadCase> cases = {
        {"unknown type is a plain record", R"({"_messageId":"a1","_timestamp":5,"_type":7})", nullptr,
         [](const ImIncomingMessage& m) {
             EXPECT_EQ(m.messageId, "a1");
             EXPECT_EQ(m.timestamp, 5);
             EXPECT_EQ(m.type, 7);
             // No record belongs to type 7, so the body stays std::monostate while the three
             // common fields are still filled.
             EXPECT_TRUE(std::holds_alternative<std::monostate>(m.body));
         }},
        {"numeric message id", R"({"_messageId":1,"_timestamp":5,"_type":7})", "_messageId", nullptr},
        {"no time stamp", R"({"_messageId":"a2","_type":7})", "_timestamp", nullptr},
        {"real time stamp", R"({"_messageId":"a2","_timestamp":5.0,"_type":7})", "_timestamp", nullptr},
        {"real type", R"({"_messageId":"a2","_timestamp":5,"_type":100.0})", "_type", nullptr},
        {"array", "[1, 2]", "Invalid message format", nullptr},
        {"not JSON", "{\"_type\":", "invalid JSON", nullptr},
        {"group init without history",
         R"({"_messageId":"g","_timestamp":9,"_type":-100,"userInfo":null,)"
         R"("onlineUsers":[{"id":"u1","name":"N","avatar":"A","type":"TEACHER"}],"state":{"isTrainingStarted":true}})",
         nullptr,
         [](const ImIncomingMessage& m) {
             const auto* init = m.as<app::ImGroupInitIncomingMessage>();
             // A failed ASSERT leaves only this lambda. The loop goes on with the next case.
             ASSERT_NE(init, nullptr);
             EXPECT_EQ(init->userInfo, std::nullopt);
             // An absent history is nullopt, which a reader can tell from a history that is
             // present but empty.
             EXPECT_EQ(init->historyMessages, std::nullopt);
             ASSERT_EQ(init->onlineUsers.size(), 1u);
             EXPECT_EQ(init->onlineUsers[0].id, "u1");
             // The id moves into its own field and the other keys stay behind as userInfo.
             // Comparing the dumped text also checks that their order is the one sent.
             EXPECT_EQ(init->onlineUsers[0].userInfo.dump(), R"({"name":"N","avatar":"A","type":"TEACHER"})");
             EXPECT_EQ(init->state.dump(), R"({"isTrainingStarted":true})");
         }},
        {"group init with history",
         R"({"_messageId":"g","_timestamp":9,"_type":-100,"onlineUsers":[],)"
         R"("historyMessages":[{"_messageId":"h","_timestamp":1,"_type":100,"senderId":"u1","payload":{"k":1}}]})",
         nullptr,
         [](const ImIncomingMessage& m) {
             const auto* init = m.as<app::ImGroupInitIncomingMessage>();
             ASSERT_NE(init, nullptr);
             ASSERT_TRUE(init->historyMessages.has_value());
             ASSERT_EQ(init->historyMessages->size(), 1u);
             EXPECT_EQ((*init->historyMessages)[0].senderId, "u1");
             EXPECT_EQ((*init->historyMessages)[0].payload.dump(), R"({"k":1})");
             // A missing state becomes a JSON null and is no error, whereas a missing onlineUsers
             // makes the whole frame unreadable.
             EXPECT_TRUE(init->state.is_null());
         }},
        {"group init without online users", R"({"_messageId":"g","_timestamp":9,"_type":-100,"historyMessages":[]})",
         "onlineUsers", nullptr},
        {"online user without id", R"({"_messageId":"g","_timestamp":9,"_type":-100,"onlineUsers":[{"name":"N"}]})",
         "onlineUsers[0]", nullptr},
        {"history entry without sender",
         R"({"_messageId":"g","_timestamp":9,"_type":-100,"onlineUsers":[],)"
         R"("historyMessages":[{"_messageId":"h","_timestamp":1,"_type":100}]})",
         "senderId", nullptr},
        {"normal frame", R"({"_messageId":"n","_timestamp":9,"_type":100,"senderId":"u1","payload":[1]})", nullptr,
         [](const ImIncomingMessage& m) {
             const auto* normal = m.as<app::ImNormalIncomingMessage>();
             ASSERT_NE(normal, nullptr);
             EXPECT_EQ(normal->senderId, "u1");
             // The payload is handed on as it came and need not be an object; here it is an array.
             EXPECT_EQ(normal->payload.dump(), "[1]");
         }},
        {"normal frame without sender", R"({"_messageId":"n","_timestamp":9,"_type":100,"payload":{}})", "senderId",
         nullptr},
        {"join with null user info", R"({"_messageId":"j","_timestamp":9,"_type":-101,"userId":"u2","userInfo":null})",
         nullptr,
         [](const ImIncomingMessage& m) {
             const auto* join = m.as<app::ImUserJoinIncomingMessage>();
             ASSERT_NE(join, nullptr);
             EXPECT_EQ(join->userId, "u2");
             // A null userInfo counts as absent. The next case shows that a value of the wrong
             // kind does not.
             EXPECT_EQ(join->userInfo, std::nullopt);
         }},
        {"join with text user info", R"({"_messageId":"j","_timestamp":9,"_type":-101,"userId":"u2","userInfo":"x"})",
         "userInfo", nullptr},
        {"state sync", R"({"_messageId":"s","_timestamp":9,"_type":-105,"state":{"extraDuration":600.0}})", nullptr,
         [](const ImIncomingMessage& m) {
             const auto* sync = m.as<app::ImStateSyncIncomingMessage>();
             ASSERT_NE(sync, nullptr);
             // The number has to stay a real: had it been turned into an integer, the text would
             // read 600.
             EXPECT_EQ(sync->state.dump(), R"({"extraDuration":600.0})");
         }},
        {"displaced", R"({"_messageId":"d","_timestamp":9,"_type":-106})", nullptr,
         [](const ImIncomingMessage& m) { EXPECT_NE(m.as<app::ImDisplacedIncomingMessage>(), nullptr); }},
    };

    auto learner = joined(kLearner);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames and errors pile up over the cases, so each case is judged by what was added after
        // these two counts.
        const std::size_t framesBefore = learner->frames.size();
        const std::size_t uncaughtBefore = learner->uncaught.size();
        ASSERT_TRUE(backend.im().sendText(kLearner.userId, QString::fromUtf8(c.text)));
        // The next frame behind it: a rebalance notice from the service.
        ASSERT_TRUE(backend.im().sendType(kLearner.userId, -104));
        // From the second case on, the last frame is already a -104 left by the case before, so
        // without the size check this wait would end at once. One socket delivers in order, so
        // when the new -104 is in, the case's own frame has been dealt with.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !learner->frames.empty() && learner->frames.back().type == -104 &&
                   learner->frames.size() > framesBefore;
        }));
        const std::size_t delivered = learner->frames.size() - framesBefore;
        if (c.error) {
            EXPECT_EQ(delivered, 1u);
            ASSERT_EQ(learner->uncaught.size(), uncaughtBefore + 1);
            EXPECT_THAT(learner->uncaught.back(), HasSubstr(c.error));
        } else {
            EXPECT_EQ(learner->uncaught.size(), uncaughtBefore);
            ASSERT_EQ(delivered, 2u);
            // The count taken before sending is also the index of the first new frame, which is
            // the case's own; the -104 sits behind it.
            c.check(learner->frames[framesBefore]);
        }
    }

    // A binary frame is unreadable too.
    const std::size_t uncaughtBefore = learner->uncaught.size();
    // The bytes are a JSON object without _messageId. The error expected below speaks of the
    // format and not of that key, so the kind of frame is what gets it refused.
    ASSERT_TRUE(backend.im().sendBinary(kLearner.userId, QByteArray("{\"_type\":7}")));
    // No earlier step of this test sends -103, so the wait below cannot be met by an old frame.
    ASSERT_TRUE(backend.im().sendType(kLearner.userId, -103));
    ASSERT_TRUE(learner->waitForType(-103));
    ASSERT_EQ(learner->uncaught.size(), uncaughtBefore + 1);
    EXPECT_THAT(learner->uncaught.back(), HasSubstr("Invalid message format"));
    EXPECT_EQ(learner->im->status(), ImConnectionStatus::connected);
}

TEST_F(ImTest, OutgoingRecordsPutTheirKeysAtTheTopLevel) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    learner->send(app::ImNormalOutgoingMessage{{{"kind", "networkQuality"}, {"isPoor", true}}});
    learner->send(app::ImStateOutgoingMessage{{{"extraDuration", 600.0}, {"studentPresence", nullptr}}});
    // The coach's -105 is the service's answer to the learner's second message. Messages of one
    // socket arrive in order, so by then the service has both.
    ASSERT_TRUE(coach->waitForType(-105));
    std::vector<std::string> sent;
    // The service keeps both directions. "in" is what it received, and as the coach sends nothing
    // here, that is the learner's two messages.
    for (const auto& f : backend.im().framesOf("room-2077"))
        if (f["direction"] == "in") sent.push_back(f["text"].get<std::string>());
    // Compared as text, so the order of the keys counts too: _type comes first, then the record's
    // keys as given. The real number and the null have to survive as they are.
    EXPECT_THAT(sent, ElementsAre(R"({"_type":100,"kind":"networkQuality","isPoor":true})",
                                  R"({"_type":101,"extraDuration":600.0,"studentPresence":null})"));
}

// ---- Connecting -------------------------------------------------------------

TEST_F(ImTest, TwoQuickConnectsLeaveOneSocketAndOnlyTheSecondAnnouncesConnected) {
    auto learner = session(kLearner);
    // Both tokens are fetched beforehand because imToken waits for a reply. Fetched between the
    // two connects, the second would give the first time to get on, and they would no longer race.
    const std::string first = learner->imToken();
    const std::string second = learner->imToken();
    auto a = learner->startConnect(first);
    auto b = learner->startConnect(second);
    ASSERT_TRUE(testsupport::settle(a));
    ASSERT_TRUE(testsupport::settle(b));
    // The overtaken connect completes without an error, so its caller has to look at the status to
    // learn which attempt won.
    EXPECT_EQ(a->error, nullptr);
    EXPECT_EQ(b->error, nullptr);
    // Each attempt announces its own connecting, but the overtaken one says nothing after that.
    EXPECT_THAT(learner->statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connecting,
                                               ImConnectionStatus::connected));
    ASSERT_TRUE(learner->waitForType(-100));
    ASSERT_TRUE(testsupport::waitUntil([&] { return membersOnServer() == 1; }));
    // The second socket is the one that works.
    auto coach = joined(kCoach);
    learner->send(app::ImNormalOutgoingMessage{{{"n", 1}}});
    ASSERT_TRUE(coach->waitForType(100));
    EXPECT_EQ(membersOnServer(), 2u);
    // A second -100 would mean that frames of the overtaken socket had been let through.
    EXPECT_EQ(learner->framesOfType(-100).size(), 1u);
}

TEST_F(ImTest, AStaleSocketsLateCloseChangesNothing) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    // The first socket is closed by the second connect; its close and the
    // service's displacement notice reach the client after the new socket is up.
    learner->connect(learner->imToken());
    // The first -100 came in while joining, so the new socket's frame is the second.
    ASSERT_TRUE(learner->waitForType(-100, 2));
    // Both -100 frames out, one socket left on the service.
    ASSERT_TRUE(testsupport::waitUntil([&] { return membersOnServer() == 2; }));
    // Let whatever the old socket still has to say arrive: a round trip over
    // the new one after the service has taken the old one off.
    ASSERT_TRUE(backend.im().sendType(kLearner.userId, -104));
    ASSERT_TRUE(learner->waitForType(-104));
    // No disconnected stands between the two connections: the end of a replaced socket is not
    // announced, since the participant was never meant to be offline.
    EXPECT_THAT(learner->statuses,
                ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connected,
                            ImConnectionStatus::connecting, ImConnectionStatus::connected));
    EXPECT_EQ(learner->im->status(), ImConnectionStatus::connected);
    // The notice of displacement is addressed to the old socket. Announced here, it would make the
    // participant believe that its new connection had been taken over.
    EXPECT_THAT(learner->framesOfType(-106), IsEmpty());
    learner->send(app::ImNormalOutgoingMessage{{{"n", 2}}});
    ASSERT_TRUE(coach->waitForType(100));
    EXPECT_THAT(learner->uncaught, IsEmpty());
}

TEST_F(ImTest, StateErrorsOfSendAndConnect) {
    auto learner = session(kLearner);
    // Catches ImStateError alone, so an error of another type escapes and fails the test. If
    // nothing is thrown, the text returned matches none of the expected messages.
    const auto errorOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const app::ImStateError& e) {
            return std::string(e.what());
        }
        return std::string("no ImStateError");
    };
    const app::ImOutgoingMessage hello = app::ImNormalOutgoingMessage{{{"n", 1}}};
    EXPECT_EQ(errorOf([&] { learner->send(hello); }), "Im is not connected");

    learner->connect(learner->imToken());
    // With false the connection ends without a reset and the status becomes disconnected. A later
    // test passes true and gets error.
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->im->status() == ImConnectionStatus::disconnected; }));
    EXPECT_EQ(errorOf([&] { learner->send(hello); }), "Im is not connected");

    learner->dispose();
    EXPECT_EQ(learner->statuses.back(), ImConnectionStatus::disconnected);
    // The count is kept so that the second dispose and the refused connect can both be shown to
    // announce nothing.
    const std::size_t announced = learner->statuses.size();
    learner->dispose();  // a second call does nothing
    EXPECT_EQ(learner->statuses.size(), announced);
    EXPECT_EQ(errorOf([&] { learner->connect("im-token-1"); }), "Im is already disposed");
    EXPECT_EQ(learner->statuses.size(), announced);
}

// ---- Faults -----------------------------------------------------------------

TEST_F(ImTest, ARefusedHandshakeAnnouncesErrorBeforeRaisingAndKeepsTheTokenOutOfTheLog) {
    struct Case {
        const char* name;
        // A function and not a plain string, because the second case has to arm the refusal and
        // ask the session for a real token when its turn comes.
        std::function<std::string(Session&)> token;
    };
    const std::vector<Case> cases = {
        {"unknown token (401)", [](Session&) { return std::string("secret-token-XYZ"); }},
        {"service refuses (503)",
         [this](Session& s) {
             // Arms a single refusal. The token request that follows is no handshake and does not
             // use it up, so it meets the connect under test and the later connect goes through.
             backend.im().refuseNext(1, 503);
             return s.imToken();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto learner = session(kLearner);
        const std::string token = c.token(*learner);
        auto outcome = learner->startConnect(token);
        ASSERT_TRUE(testsupport::settle(outcome));
        ASSERT_NE(outcome->error, nullptr);
        EXPECT_TRUE(outcome->errorAs<app::ImConnectionError>().has_value()) << outcome->errorMessage();
        EXPECT_THAT(learner->statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::error));
        EXPECT_THAT(outcome->errorMessage(), Not(HasSubstr(token)));
        for (const auto& r : learner->log.records) {
            EXPECT_THAT(r.message, Not(HasSubstr(token)));
            EXPECT_THAT(r.error, Not(HasSubstr(token)));
        }
        // The origin is logged without the token. Finding this record also proves that the loop
        // above had something to look at.
        EXPECT_TRUE(learner->log.has("Im.connect: connecting to " + imOrigin()));
        EXPECT_EQ(membersOnServer(), 0u);
        // And the next connect works.
        learner->connect(learner->imToken());
        EXPECT_EQ(learner->im->status(), ImConnectionStatus::connected);
        // The destructor disposes the Im. Waiting for the service to take the member off keeps
        // this case's socket from showing up in the next one's check for zero members.
        learner.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return membersOnServer() == 0; }));
    }
}

TEST_F(ImTest, AStalledHandshakeEndsCleanlyOnDisposeOrOnTheNextConnect) {
    // Dispose while the handshake hangs: no status after `connecting` but the
    // final `disconnected`, no error, no socket.
    {
        auto learner = session(kLearner);
        const std::string token = learner->imToken();
        backend.im().stallNext(1);
        // Taken before the connect starts, so that the wait below sees exactly this handshake
        // reach the service. Disposing earlier could hit a connect that had not yet sent anything.
        const std::size_t upgrades = imUpgradeRequests();
        auto pending = learner->startConnect(token);
        ASSERT_TRUE(testsupport::waitUntil([&] { return imUpgradeRequests() == upgrades + 1; }));
        EXPECT_EQ(learner->im->status(), ImConnectionStatus::connecting);
        learner->dispose();
        ASSERT_TRUE(testsupport::settle(pending));
        EXPECT_EQ(pending->error, nullptr);
        EXPECT_THAT(learner->statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::disconnected));
    }
    // A second connect while the first hangs: the first ends quietly, the
    // second connects.
    {
        auto learner = session(kLearner);
        backend.im().stallNext(1);
        const std::size_t upgrades = imUpgradeRequests();
        // The stall is armed before the token is fetched, which is fine: only a handshake uses it
        // up, and only requests for /im are counted. The second connect below finds the stall
        // already spent.
        auto first = learner->startConnect(learner->imToken());
        ASSERT_TRUE(testsupport::waitUntil([&] { return imUpgradeRequests() == upgrades + 1; }));
        learner->connect(learner->imToken());
        ASSERT_TRUE(testsupport::settle(first));
        EXPECT_EQ(first->error, nullptr);
        EXPECT_THAT(learner->statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connecting,
                                                   ImConnectionStatus::connected));
        ASSERT_TRUE(testsupport::waitUntil([&] { return membersOnServer() == 1; }));
    }
}

TEST_F(ImTest, ASocketResetInTheMiddleOfAFrameEndsInErrorAndConnectingAgainWorks) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    ASSERT_TRUE(backend.im().drop(kLearner.userId, true));
    // Waits for any change and leaves the exact value to the next line, so a wrong status is
    // reported as such and not as a timeout.
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->im->status() != ImConnectionStatus::connected; }));
    EXPECT_EQ(learner->statuses.back(), ImConnectionStatus::error);
    EXPECT_THAT(learner->uncaught, IsEmpty());
    ASSERT_TRUE(coach->waitForType(-102));

    learner->connect(learner->imToken());
    ASSERT_TRUE(learner->waitForType(-100, 2));
    EXPECT_EQ(learner->im->status(), ImConnectionStatus::connected);
}

// ---- Disconnecting ------------------------------------------------------------

TEST_F(ImTest, DisconnectCompletesOnlyOnceTheServiceHasLetGoOfTheSocket) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    ASSERT_EQ(membersOnServer(), 2u);
    auto done = learner->startDisconnect();
    // The disconnect has only been started. isOpen turns false at once, while the task stays
    // pending until the socket has really ended.
    EXPECT_FALSE(done->done);
    EXPECT_FALSE(learner->im->isOpen());
    ASSERT_TRUE(testsupport::settle(done));
    EXPECT_EQ(done->error, nullptr);
    // Read at once: the service's member list no longer holds the learner.
    EXPECT_EQ(membersOnServer(), 1u);
    EXPECT_THAT(learner->statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connected,
                                               ImConnectionStatus::disconnected));
    // A warning would mean that the disconnect gave up waiting and dropped the socket, as it does
    // with a service that never answers.
    EXPECT_THAT(learner->log.messagesAt(app::LogLevel::warning), IsEmpty());
    ASSERT_TRUE(coach->waitForType(-102));
}

// A websocket service that completes the handshake and then reads nothing: a
// close is never answered.
class UnansweringService {
public:
    UnansweringService() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++open;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The state of the handshake lives on the socket as properties, so several
                    // connections at once do not mix.
                    if (socket->property("upgraded").toBool())
                        ++heardAfterUpgrade;
                    else
                        upgrade(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    --open;
                    // The socket is still emitting its signal here, so it must not be deleted on
                    // the spot.
                    socket->deleteLater();
                });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    std::string origin() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }

    int open = 0;  // connections not ended
    int heardAfterUpgrade = 0;  // arrivals of bytes (frames) after an upgrade, left unread

private:
    // Answers the upgrade request once it is in; later bytes stay unread.
    static void upgrade(QTcpSocket* socket) {
        // The request may arrive in pieces. They are gathered in a property until the blank line
        // that ends the head is in.
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        if (!head.contains("\r\n\r\n")) return;
        QByteArray key;
        // The name of the header is matched in lower case, but the value is cut from the line as
        // it came, because the key is case-sensitive. The name with its colon is 18 characters
        // long, and trimmed also takes off the \r that splitting at \n leaves behind.
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        // The answer the WebSocket protocol demands: SHA-1 over the key's text followed by this
        // fixed GUID, in base64. A client refuses the upgrade if it does not match.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
        socket->setProperty("upgraded", true);
    }

    // Declared last and so destroyed first, while the counters that its handlers change still
    // exist.
    QTcpServer server_;
};

TEST_F(ImTest, AnUnansweredCloseIsDroppedAfterTheLimitAndALaterConnectKeepsItsStatus) {
    UnansweringService service;
    ASSERT_TRUE(service.listen());
    const std::string link = imtest::linkToken(imtest::claimsOf(kLearner));
    // The limit is written out as text here, whereas the steps below take it from kCloseTimeout.
    const std::string dropped =
        "Im.disconnect: the service did not answer the close within 1000 ms, dropping the socket.";

    // Disconnect waits for the answer up to the limit, then drops the socket.
    {
        Session learner(apiBase(), service.origin(), link);
        learner.connect("t");
        auto done = learner.startDisconnect();
        // The session's clock is virtual and the limit is reached in two steps: 999 ms, where
        // nothing may happen yet, and then the last one.
        learner.env.scheduler.advance(app::Im::kCloseTimeout - std::chrono::milliseconds(1));
        // The close frame reached the service, which says nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.heardAfterUpgrade > 0; }));
        // Lets events already queued run first, so that a disconnect ending too early would show
        // in the next check.
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_FALSE(done->done);
        EXPECT_EQ(service.open, 1);
        learner.env.scheduler.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(testsupport::settle(done));
        EXPECT_EQ(done->error, nullptr);
        EXPECT_THAT(learner.statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connected,
                                                  ImConnectionStatus::disconnected));
        EXPECT_THAT(learner.log.messagesAt(app::LogLevel::warning), ElementsAre(dropped));
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.open == 0; }));
    }
    // A connect while the disconnect waits: the late end of the wait leaves
    // the new channel's status alone.
    {
        Session learner(apiBase(), service.origin(), link);
        learner.connect("t");
        auto done = learner.startDisconnect();
        // The earlier disconnect is still waiting for its answer. This connect completes all the
        // same, with a socket of its own.
        learner.connect("t");
        learner.env.scheduler.advance(app::Im::kCloseTimeout);
        ASSERT_TRUE(testsupport::settle(done));
        EXPECT_THAT(learner.statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connected,
                                                  ImConnectionStatus::connecting, ImConnectionStatus::connected));
        EXPECT_EQ(learner.im->status(), ImConnectionStatus::connected);
        EXPECT_TRUE(learner.im->isOpen());
        // The old socket has been dropped at its limit and the new one is left.
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.open == 1; }));
        std::shared_ptr<testsupport::Outcome<void>> disposed;
        {
            // Session::dispose waits for the end of the task, which leaves no room to advance the
            // clock in between, and this service never answers the close. So the dispose is only
            // started here, inside the scope that Session's own methods would otherwise set up.
            async::Context::Scope scope(learner.env.ctx);
            disposed = testsupport::watch(learner.im->dispose());
        }
        learner.env.scheduler.advance(app::Im::kCloseTimeout);
        ASSERT_TRUE(testsupport::settle(disposed));
        EXPECT_EQ(learner.statuses.back(), ImConnectionStatus::disconnected);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.open == 0; }));
    // The client going away while it waits ends the wait without touching it.
    {
        Session learner(apiBase(), service.origin(), link);
        learner.connect("t");
        auto done = learner.startDisconnect();
        // The Im goes while its disconnect is pending. With the pointer empty, the session's
        // destructor skips its own dispose.
        learner.im.reset();
        learner.env.scheduler.advance(app::Im::kCloseTimeout);
        ASSERT_TRUE(testsupport::settle(done));
        EXPECT_EQ(done->error, nullptr);
        // The missing disconnected is intended: once the Im is gone, nothing may be announced in
        // its name.
        EXPECT_THAT(learner.statuses, ElementsAre(ImConnectionStatus::connecting, ImConnectionStatus::connected));
        ASSERT_TRUE(testsupport::waitUntil([&] { return service.open == 0; }));
    }
}

// ---- The address --------------------------------------------------------------

TEST_F(ImTest, TheTokenTravelsQueryEncodedAndOnlyLoopbackHostsMayUsePlainWs) {
    auto learner = session(kLearner);
    // Holds characters that would change the address if left as they are: & would end the value, #
    // would start the fragment, and % would begin an escape. The last two bytes are one non-ASCII
    // letter in UTF-8.
    const std::string token = "a+b/c=d&e?f#g %h\xC3\xA9";
    auto outcome = learner->startConnect(token);
    ASSERT_TRUE(testsupport::settle(outcome));  // unknown: refused
    const auto requests = backend.server().requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.back().path, QStringLiteral("/im"));
    // QUrlQuery does not read + as a space, so the plus sign has to come back as itself as well.
    EXPECT_EQ(requests.back().query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString(), token);

    struct OriginCase {
        const char* origin;
        bool accepted;
    };
    for (const OriginCase& c : {OriginCase{"wss://im.example.invalid", true}, OriginCase{"ws://127.0.0.1:18080", true},
                                OriginCase{"ws://localhost:18080", true}, OriginCase{"ws://[::1]:18080", true},
                                OriginCase{"ws://im.example.invalid", false}, OriginCase{"ws://10.0.0.1", false},
                                OriginCase{"http://127.0.0.1:18080", false}, OriginCase{"wss://", false}}) {
        SCOPED_TRACE(c.origin);
        bool accepted = true;
        try {
            app::Im::checkOrigin(c.origin);
        } catch (const app::ImConnectionError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
    }
    // A slash at the end of the origin does not lead to a double one before the path.
    EXPECT_EQ(app::Im::address("wss://im.example.invalid/", "t").toString().toStdString(),
              "wss://im.example.invalid/im?token=t");

    // A plain origin of another host is refused before any socket, with a status.
    Session remote(apiBase(), "ws://im.example.invalid", imtest::linkToken(imtest::claimsOf(kLearner)));
    auto refused = remote.startConnect("t");
    ASSERT_TRUE(testsupport::settle(refused));
    EXPECT_TRUE(refused->errorAs<app::ImConnectionError>().has_value());
    // A refused handshake gives connecting and then error. Here connecting is missing, because the
    // origin is turned down before an attempt begins.
    EXPECT_THAT(remote.statuses, ElementsAre(ImConnectionStatus::error));
}

// ---- The room on the back end -------------------------------------------------

TEST_F(ImTest, TheFixtureRoomKeepsItsAnswersWhileNobodyIsConnectedToIt) {
    auto viewer = session(kCoach, "1001");
    auto fixture = viewer->allUsers("room-1001");
    // With nobody connected the back end answers with a fixed list of two. As soon as someone is
    // in the room, the answer is the members really there, so the same call gives one below.
    ASSERT_EQ(fixture.size(), 2u);
    EXPECT_EQ(fixture[1].userId, "4242");

    viewer->connect(viewer->imToken());
    ASSERT_TRUE(viewer->waitForType(-100));
    auto live = viewer->allUsers("room-1001");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].userId, "coach-7");

    viewer->dispose();
    // The fixed list returns only when the service has taken the viewer off, so asking straight
    // after the dispose could still find the room in use.
    ASSERT_TRUE(testsupport::waitUntil([&] { return membersOnServer("room-1001") == 0; }));
    EXPECT_EQ(viewer->allUsers("room-1001").size(), 2u);
}

TEST_F(ImTest, AnyOtherBearerGetsATokenTheServiceDoesNotKnow) {
    // The text serves both as link and as bearer. The API still hands out a token for it, and the
    // refusal comes only at the handshake.
    Session stranger(apiBase(), imOrigin(), "not-a-link-token");
    const std::string token = stranger.imToken();
    EXPECT_THAT(token, testing::StartsWith("im-token-"));
    auto outcome = stranger.startConnect(token);
    ASSERT_TRUE(testsupport::settle(outcome));
    EXPECT_NE(outcome->error, nullptr);
    EXPECT_EQ(stranger.im->status(), ImConnectionStatus::error);
}

}  // namespace

namespace {

TEST_F(ImTest, AMemberKeptListedStaysInAllUserAfterItsSocketEnds) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    // Has to be set before the socket ends, because that is when the service would take the member
    // off.
    backend.im().keepListed(kLearner.userId, true);
    learner->dispose();
    ASSERT_TRUE(coach->waitForType(-102));
    const auto kept = coach->allUsers("room-2077");
    ASSERT_EQ(kept.size(), 2u);
    // The coach joined first, so the learner is the second entry. The coach has been sent the -102
    // for leaving, yet the list still holds the learner.
    EXPECT_EQ(kept[1].userId, "learner-9");

    backend.im().keepListed(kLearner.userId, false);
    EXPECT_EQ(coach->allUsers("room-2077").size(), 1u);
}

}  // namespace

namespace {

// What scripts use: the same control over HTTP.
TEST_F(ImTest, TheControlRoutesStallSendDropAndReadFrames) {
    // The control client has a window and a scheduler of its own, apart from those of the two
    // sessions.
    testsupport::VirtualWindow env;
    http::HttpClient client(env.scheduler);
    const auto control = [&](const char* method, const std::string& path, ordered_json body = nullptr,
                             std::vector<std::pair<std::string, std::string>> query = {}) {
        http::RequestOptions r;
        r.method = method;
        r.baseUrl = apiBase();
        r.path = path;
        r.query = std::move(query);
        // A null body, which is the default, means that the request is sent without one.
        if (!body.is_null()) r.body = std::move(body);
        // Accepts every status, so that the 404 below comes back as a value to compare and is not
        // raised as an error.
        r.validateStatus = [](int) { return true; };
        return testsupport::runTask(client.fetch(r));
    };

    auto coach = joined(kCoach);
    auto learner = session(kLearner);
    EXPECT_EQ(control("POST", "/__control/im/handshakes", {{"stall", 1}}).status, 200);
    const std::size_t upgrades = imUpgradeRequests();
    auto stalled = learner->startConnect(learner->imToken());
    ASSERT_TRUE(testsupport::waitUntil([&] { return imUpgradeRequests() == upgrades + 1; }));
    EXPECT_EQ(learner->im->status(), ImConnectionStatus::connecting);
    learner->connect(learner->imToken());
    ASSERT_TRUE(testsupport::settle(stalled));

    EXPECT_EQ(control("POST", "/__control/im/send", {{"userId", "learner-9"}, {"type", -106}}).status, 200);
    EXPECT_EQ(control("POST", "/__control/im/send", {{"userId", "learner-9"}, {"text", "[1, 2]"}}).status, 200);
    // Nobody of this id is connected, and the route says so instead of dropping the frame
    // silently.
    EXPECT_EQ(control("POST", "/__control/im/send", {{"userId", "nobody"}, {"type", -103}}).status, 404);
    ASSERT_TRUE(learner->waitForType(-106));
    // The one error comes from "[1, 2]", which is valid JSON but no message. The -106 before it
    // was sent to the live socket and so is delivered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->uncaught.size() == 1; }));

    EXPECT_EQ(control("POST", "/__control/im/drop", {{"userId", "learner-9"}, {"reset", false}}).status, 200);
    ASSERT_TRUE(coach->waitForType(-102));
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->im->status() == ImConnectionStatus::disconnected; }));

    const ordered_json frames = ordered_json::parse(control("GET", "/__control/im/frames", nullptr, {{"roomId", "room-2077"}}).body.toStdString());
    ASSERT_TRUE(frames.is_array());
    // What went to the learner: a frame's type, or the raw text.
    std::vector<std::string> toLearner;
    for (const auto& f : frames) {
        if (f["direction"] != "out" || f["userId"] != "learner-9") continue;
        const std::string text = f["text"].get<std::string>();
        // Parsing without exceptions yields a discarded value for text that is not JSON, which is
        // no object either. Anything but an object is kept as its raw text, so "[1, 2]" keeps the
        // space that a dump would lose.
        const ordered_json frame = ordered_json::parse(text, nullptr, false);
        toLearner.push_back(frame.is_object() ? frame["_type"].dump() : text);
    }
    // A single -100 although the learner started two connects: the stalled handshake never got as
    // far as a frame.
    EXPECT_THAT(toLearner, ElementsAre("-100", "-106", "[1, 2]"));
}

}  // namespace
