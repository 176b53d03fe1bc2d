// Rooms of the media SDK stand-in on the room relay: the SDK instance is one
// user, a raw relay connection of the test is the other. The relay is the
// local back end's, run in this process on loopback; timers of the SDK run
// on virtual time, the websocket I/O on real event-loop turns.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QWebSocket>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "backend.h"
#include "sdk_fixture.h"
#include "testsupport/test_main.h"
#include "testsupport/websocket_server.h"
#include "trtc_sdk/room_relay.h"
#include "trtc_sdk/video_view.h"

using trtc::Json;
namespace test = trtc::test;

namespace {

// One raw relay connection: keeps every message it got, to be taken in order.
class RawClient {
public:
    // Blocks, turning the event loop, until the socket is connected or the wait runs out. The
    // outcome is kept in `connected`, since a constructor cannot return it; connectRaw checks it.
    explicit RawClient(const QUrl& url) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Parsing without exceptions: text that is not JSON is queued as a discarded value
            // instead of throwing through Qt's signal delivery.
            received.push_back(Json::parse(text.toStdString(), nullptr, false));
        });
        socket.open(url);
        connected = testsupport::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    void send(const Json& message) { socket.sendTextMessage(QString::fromStdString(message.dump())); }

    // The next message not taken yet; null when none comes.
    Json next() {
        // The null becomes an object when it is indexed by a key, so next()["type"] after a
        // time-out compares as null and fails the expectation instead of throwing.
        if (!testsupport::waitUntil([&] { return !received.empty(); }, 5000)) return nullptr;
        Json out = std::move(received.front());
        received.pop_front();
        return out;
    }

    // Returns the first message still queued, which is the answer to the join as long as nothing
    // was left untaken before. Taking it here means that a later next() starts with what happened
    // after the join.
    Json join(const std::string& roomId, const std::string& userId) {
        send({{"type", "join"}, {"roomId", roomId}, {"userId", userId}});
        return next();
    }

    // Sends all three flags, not just the changed one, and waits for nothing. A test that depends
    // on the relay having handled it must wait for a visible effect.
    void state(bool audio, bool video, bool subStream) {
        send({{"type", "state"}, {"audio", audio}, {"video", video}, {"subStream", subStream}});
    }

    QWebSocket socket;
    std::deque<Json> received;
    bool connected = false;
};

// What the relay tells the other users of a room about one user's streams: the full set of flags,
// including those that did not change.
Json userState(const std::string& id, bool audio, bool video, bool subStream) {
    return {{"type", "userState"}, {"userId", id}, {"audio", audio}, {"video", video}, {"subStream", subStream}};
}

Json available(const std::string& type, const std::string& id, bool on) {
    return {{"type", type}, {"userId", id}, {"available", on}};
}

// A view that counts the pictures presented to it. It is registered under its id for exactly its
// own lifetime, so it has to outlive the frames a test wants to count.
struct CountingSink : trtc::VideoSink {
    explicit CountingSink(std::int64_t id) : id(id) { trtc::registerVideoView(id, this); }
    ~CountingSink() override { trtc::unregisterVideoView(id, this); }
    void presentFrame(const QImage& frame) override {
        // Null images are passed over, so `frames` counts real pictures and `last` keeps the
        // latest of them even if the view is cleared later.
        if (!frame.isNull()) {
            ++frames;
            last = frame;
        }
    }
    std::int64_t id;
    int frames = 0;
    QImage last;
};

}  // namespace

// Adds an in-process relay to the SDK fixture. The members are public because the entry-failure
// cases, plain functions outside the class, call relayUrl() on the fixture. The inherited TearDown
// resets the SDK while `backend` still exists, as members are destroyed after it.
class RelayRoomTest : public SdkTest {
public:
    void SetUp() override {
        SdkTest::SetUp();
        // Port 0 lets the system pick a free port. relayUrl() reads the port from the backend, so
        // listening has to come first.
        ASSERT_TRUE(backend.listen(0)) << backend.errorString().toStdString();
        trtc::setRoomRelayAddress(relayUrl());
    }

    QUrl relayUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/relay").arg(backend.port())); }

    std::unique_ptr<RawClient> connectRaw() {
        auto client = std::make_unique<RawClient>(relayUrl());
        // A non-fatal check, since ASSERT_TRUE cannot be used in a function that returns a value.
        // The client is returned even when it failed to connect.
        EXPECT_TRUE(client->connected);
        return client;
    }

    // Turns the event loop and delivers the SDK's due events until pred holds.
    bool waitFor(const std::function<bool()>& pred) {
        // Two clocks have to move: waitUntil turns the real event loop, which brings in websocket
        // messages, and runUntilIdle then delivers what the SDK queued on the virtual scheduler.
        // Either one alone could leave an event stuck halfway.
        return testsupport::waitUntil([&] {
            w.scheduler.runUntilIdle();
            return pred();
        });
    }
    // Also true at once for an event recorded earlier. Clear `events` first when a new occurrence
    // is meant, or wait for a higher count as some tests do.
    bool waitForEvent(const std::string& type) {
        return waitFor([&] { return !eventsNamed(type).empty(); });
    }

    // The events after the enter-room result, as {type, params...} objects,
    // without the periodic ones.
    Json roomEvents() const {
        Json out = Json::array();
        for (const auto& e : events) {
            // How often these come depends on how much virtual time a test lets pass, so they
            // would make an exact comparison of the list fragile.
            if (e.type == "onNetworkQuality" || e.type == "onStatistics" || e.type == "onUserVoiceVolume") continue;
            Json item{{"type", e.type}};
            // The parameters sit beside the type in one flat object, so that a whole sequence can
            // be compared with a JSON literal.
            for (const auto& [k, v] : e.params.items()) item[k] = v;
            out.push_back(item);
        }
        return out;
    }

    // Waits for the result event instead of advancing a fixed time as enter() does, because the
    // join needs real network turns. It checks the first onEnterRoom on record, so a second entry
    // in one test would need `events` cleared before it.
    void enterRelayRoom(const std::string& userId = "me", const std::string& roomId = "r1") {
        trtc::TRTCParams p;
        p.userId = userId;
        p.strRoomId = roomId;
        cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
        ASSERT_TRUE(waitForEvent("onEnterRoom"));
        ASSERT_GE(eventsNamed("onEnterRoom")[0].params["result"].get<int>(), 0);
        ASSERT_TRUE(test::inRoom());
    }

    // Sends an HTTP request to the back end's own control paths, on the same port as the relay.
    // The server runs in this thread's process too, so the wait turns the event loop rather than
    // blocking. A body that is not JSON comes back as a discarded value.
    Json control(const QByteArray& method, const QString& path) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(path)));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method));
        testsupport::waitUntil([&] { return reply->isFinished(); });
        return Json::parse(reply->readAll().toStdString(), nullptr, false);
    }

    backend::Backend backend;
    QNetworkAccessManager nam;
};

TEST_F(RelayRoomTest, EnteringJoinsTheRelayRoomAndReportsTheUsersAlreadyThereWithTheirStreams) {
    // Bob's state must have reached the relay before the SDK user joins, so the test polls the
    // relay's own list until it shows his sub stream. He is alone there at that time, hence the
    // zero indexes.
    auto bob = connectRaw();
    bob->join("r1", "bob");
    bob->state(true, false, true);
    ASSERT_TRUE(waitFor([&] { return control("GET", "/__control/relay")["rooms"][0]["users"][0]["subStream"] == true; }));
    auto carol = connectRaw();
    carol->join("r1", "carol");
    // Takes the message about carol off bob's queue; otherwise it would be mistaken for the one
    // about "me" below.
    ASSERT_EQ(bob->next()["type"], "userEntered");

    enterRelayRoom();
    ASSERT_TRUE(waitFor([&] { return eventsNamed("onUserSubStreamAvailable").size() == 1; }));
    // Streams that are off are not reported: there is no video event for bob, and carol, who sent
    // no state, has just her entry.
    EXPECT_EQ(roomEvents(), Json::parse(R"([
        {"type":"onEnterRoom","result":0},
        {"type":"onRemoteUserEnterRoom","userId":"bob"},
        {"type":"onUserAudioAvailable","userId":"bob","available":true},
        {"type":"onUserSubStreamAvailable","userId":"bob","available":true},
        {"type":"onRemoteUserEnterRoom","userId":"carol"}])"));
    EXPECT_EQ(bob->next(), Json({{"type", "userEntered"}, {"userId", "me"}}));
    EXPECT_EQ(carol->next(), Json({{"type", "userEntered"}, {"userId", "me"}}));
    // The relay setting is the stand-in's environment, not an SDK call.
    for (const auto& call : test::callLog()) EXPECT_EQ(call.name.find("elay"), std::string::npos) << call.name;
}

TEST_F(RelayRoomTest, ANumericRoomIdIsTheRoomsNameAsText) {
    trtc::TRTCParams p;
    p.userId = "me";
    p.roomId = 4021;
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    ASSERT_TRUE(waitForEvent("onEnterRoom"));
    // Asks the relay, not the SDK, under which name the room exists: the number 4021 has to arrive
    // as the text "4021".
    EXPECT_EQ(control("GET", "/__control/relay")["rooms"][0]["roomId"], "4021");
}

TEST_F(RelayRoomTest, RemoteUsersChangesOnlyReportWhatChangedAndALeaveEndsTheirStreamsFirst) {
    enterRelayRoom();
    events.clear();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    // The second state repeats audio as true, so it must cause no audio event; it switches video
    // off and the sub stream on, which are the two changes expected below.
    bob->state(true, true, false);
    bob->state(true, false, true);
    auto carol = connectRaw();
    carol->join("r1", "carol");
    carol->state(false, true, false);
    // Connections are independent: one step at a time keeps the order of the events.
    ASSERT_TRUE(waitFor([&] { return eventsNamed("onUserVideoAvailable").size() == 3; }));
    // The three video events awaited above are bob on, bob off and carol on. Bob now leaves with a
    // message, which gives reason 0.
    bob->send({{"type", "leave"}});
    ASSERT_TRUE(waitForEvent("onRemoteUserLeaveRoom"));
    // Carol's socket is cut without a leave message, which the SDK reports as reason 1.
    carol->socket.abort();
    ASSERT_TRUE(waitFor([&] { return eventsNamed("onRemoteUserLeaveRoom").size() == 2; }));
    // Before each leave event the user's streams that are still on are reported as off. For bob
    // that is audio and sub stream; his video had ended earlier, so it is not reported again.
    EXPECT_EQ(roomEvents(), Json::parse(R"([
        {"type":"onRemoteUserEnterRoom","userId":"bob"},
        {"type":"onUserAudioAvailable","userId":"bob","available":true},
        {"type":"onUserVideoAvailable","userId":"bob","available":true},
        {"type":"onUserVideoAvailable","userId":"bob","available":false},
        {"type":"onUserSubStreamAvailable","userId":"bob","available":true},
        {"type":"onRemoteUserEnterRoom","userId":"carol"},
        {"type":"onUserVideoAvailable","userId":"carol","available":true},
        {"type":"onUserAudioAvailable","userId":"bob","available":false},
        {"type":"onUserSubStreamAvailable","userId":"bob","available":false},
        {"type":"onRemoteUserLeaveRoom","userId":"bob","reason":0},
        {"type":"onUserVideoAvailable","userId":"carol","available":false},
        {"type":"onRemoteUserLeaveRoom","userId":"carol","reason":1}])"));
}

TEST_F(RelayRoomTest, TheOtherUserSeesWhatTheSdkUserPublishes) {
    trtc::TRTCScreenCaptureSourceInfo screen;
    screen.type = trtc::TRTCScreenCaptureSourceType::screen;
    screen.sourceId = 1;
    screen.sourceName = "screen";
    screen.isMainScreen = true;
    // Gives the screen capture step below a source to capture, without looking at the real screens
    // of the machine.
    test::setCaptureScreens(std::vector{screen});
    auto bob = connectRaw();
    bob->join("r1", "bob");
    // What is on before entering is published on entering.
    cloud->startLocalAudio(trtc::TRTCAudioQuality::speech);
    enterRelayRoom();
    // Bob gets the entry first and the state second: others must know the user before hearing
    // about the streams.
    ASSERT_EQ(bob->next()["type"], "userEntered");
    EXPECT_EQ(bob->next(), userState("me", true, false, false));

    struct Step {
        const char* name;
        std::function<void(trtc::TRTCCloud&)> act;
        Json seen;
    };
    // The steps build on each other. Each changes one flag and expects the other two as the
    // previous step left them: after preview and screen are on, "audio off" gives false, true,
    // true. Reordering the rows means working out the expected states again.
    const Step steps[] = {
        {"preview", [](auto& c) { c.startLocalPreview(true, 0); }, userState("me", true, true, false)},
        {"screen", [](auto& c) { c.startScreenCapture(0, trtc::TRTCVideoStreamType::sub, std::nullopt); },
         userState("me", true, true, true)},
        {"audio off", [](auto& c) { c.stopLocalAudio(); }, userState("me", false, true, true)},
        {"preview off", [](auto& c) { c.stopLocalPreview(); }, userState("me", false, false, true)},
        {"screen off", [](auto& c) { c.stopScreenCapture(); }, userState("me", false, false, false)},
        {"audio on", [](auto& c) { c.startLocalAudio(trtc::TRTCAudioQuality::speech); },
         userState("me", true, false, false)},
    };
    for (const auto& step : steps) {
        step.act(*cloud);
        // The message is awaited without touching the virtual scheduler, so a change has to be
        // sent as it is made. A surplus message from one step would be taken as the answer to the
        // next and fail there.
        EXPECT_EQ(bob->next(), step.seen) << step.name;
    }
}

TEST_F(RelayRoomTest, VolumesGoBothWaysAtTheEvaluationInterval) {
    // The empty user id stands for the local user, as the report below shows: its entry with
    // volume 40 has an empty userId.
    test::setVoiceVolume("", 40);
    cloud->enableAudioVolumeEvaluation(true, trtc::TRTCAudioVolumeEvaluateParams{300});
    enterRelayRoom();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    // The relay passes bob's messages on in order: once bob's audio is seen, so is his volume.
    bob->send({{"type", "volume"}, {"volume", 42}});
    bob->state(true, false, false);
    ASSERT_TRUE(waitForEvent("onUserAudioAvailable"));

    // Without local audio the SDK sends no volume and reports only bob's.
    events.clear();
    // Exactly one interval of 300 ms, hence exactly one report.
    advanceMs(300);
    ASSERT_EQ(eventsNamed("onUserVoiceVolume").size(), 1u);
    EXPECT_EQ(eventsNamed("onUserVoiceVolume")[0].params,
              Json::parse(R"({"userVolumes":[{"userId":"bob","volume":42}],"totalVolume":42})"));

    cloud->startLocalAudio(trtc::TRTCAudioQuality::speech);
    // Takes the state message off the queue, so that the next one can be checked to be the volume.
    EXPECT_EQ(bob->next(), userState("me", true, false, false));
    events.clear();
    advanceMs(300);
    // The total is the larger of the two volumes, 42, not their sum of 82. The local user is
    // listed under an empty id here, while bob receives the same volume under "me".
    EXPECT_EQ(eventsNamed("onUserVoiceVolume")[0].params,
              Json::parse(R"({"userVolumes":[{"userId":"","volume":40},{"userId":"bob","volume":42}],
                              "totalVolume":42})"));
    EXPECT_EQ(bob->next(), Json::parse(R"({"type":"volumes","volumes":[{"userId":"me","volume":40}]})"));

    // One volume per interval: the next message after stopping is the state, not a volume.
    cloud->stopLocalAudio();
    // Three intervals pass with the microphone off. A volume sent in any of them would stand in
    // bob's queue between the two states checked below.
    advanceMs(900);
    cloud->startLocalPreview(true, 0);
    EXPECT_EQ(bob->next(), userState("me", false, false, false));
    EXPECT_EQ(bob->next(), userState("me", false, true, false));
}

TEST_F(RelayRoomTest, RelayUsersAreListedInNetworkQuality) {
    enterRelayRoom();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    ASSERT_TRUE(waitForEvent("onRemoteUserEnterRoom"));
    // Network quality is reported periodically, so virtual time has to run before there is a
    // report. The check after it protects the index [0].
    advanceMs(2000);
    ASSERT_FALSE(eventsNamed("onNetworkQuality").empty());
    EXPECT_EQ(eventsNamed("onNetworkQuality")[0].params["remoteQuality"],
              Json::parse(R"([{"userId":"bob","quality":1}])"));
}

TEST_F(RelayRoomTest, ARemoteUsersFramesReachItsViewOnlyWhileItPublishes) {
    CountingSink camera(trtc::newVideoViewId());
    enterRelayRoom();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    ASSERT_TRUE(waitForEvent("onRemoteUserEnterRoom"));
    // The view is started before there is any video to show. It has to stay attached and begin
    // receiving frames once bob publishes, without a second call.
    cloud->startRemoteView("bob", trtc::TRTCVideoStreamType::big, camera.id);
    advanceMs(1000);
    EXPECT_EQ(camera.frames, 0) << "bob publishes no video yet";

    bob->state(false, true, false);
    ASSERT_TRUE(waitForEvent("onUserVideoAvailable"));
    advanceMs(1000);
    // One second of virtual time at 15 frames a second. The count is exact because no real time is
    // involved in drawing.
    EXPECT_EQ(camera.frames, 15);
    EXPECT_EQ(camera.last.size(), QSize(480, 300));
    ASSERT_EQ(eventsNamed("onFirstVideoFrame").size(), 1u);
    EXPECT_EQ(eventsNamed("onFirstVideoFrame")[0].params["userId"], "bob");

    bob->state(false, false, false);
    ASSERT_TRUE(waitFor([&] { return eventsNamed("onUserVideoAvailable").size() == 2; }));
    // The count is taken after the SDK has reported the video as off; from then on a further
    // second must add nothing.
    const int stopped = camera.frames;
    advanceMs(1000);
    EXPECT_EQ(camera.frames, stopped);
}

TEST_F(RelayRoomTest, TheSameUserInTheSameRoomAsAnInProcessUserDrawsTheSameFrames) {
    // A relay user's frames are those of an in-process remote user of that id.
    CountingSink relayView(trtc::newVideoViewId());
    enterRelayRoom();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    bob->state(false, true, false);
    ASSERT_TRUE(waitForEvent("onUserVideoAvailable"));
    cloud->startRemoteView("bob", trtc::TRTCVideoStreamType::big, relayView.id);
    advanceMs(200);
    // Kept for the comparison with the in-process room, which is entered further down.
    const QImage relayFrame = relayView.last;

    cloud->exitRoom();
    // An empty address selects the in-process room for the next entry. The relay room is left
    // first, so the change applies between two sessions.
    trtc::setRoomRelayAddress(QUrl());
    CountingSink localView(trtc::newVideoViewId());
    test::setRemoteVideo("bob", true);
    enter();
    cloud->startRemoteView("bob", trtc::TRTCVideoStreamType::big, localView.id);
    // The same 200 ms after startRemoteView as for the relay view. The picture moves with time, so
    // different spans could give different frames.
    advanceMs(200);
    // Without this check two null images would compare as equal and the test would pass with
    // nothing drawn.
    ASSERT_FALSE(relayFrame.isNull());
    EXPECT_EQ(localView.last, relayFrame);
}

// One way for an entry to fail. `relay` is a function and not a finished address because the
// servers it sets up are members of the fixture, which exists only once the test runs. A non-zero
// `advanceMs` also makes the test wait for a connection to the `silent` server, so it fits that
// case alone.
struct EntryFailure {
    const char* name;
    // Prepares a relay that will not let the user in; returns its address.
    std::function<QUrl(RelayRoomTest&)> relay;
    int advanceMs;  // virtual time to let pass after entering
};

class RelayEntryFailureTest : public RelayRoomTest, public testing::WithParamInterface<EntryFailure> {
public:
    QTcpServer closedPort;
    // Accepts the websocket connection, but no test code makes it answer the join.
    testsupport::WebSocketServer silent{QStringLiteral("/relay")};
};

// GoogleTest finds this through the parameter's type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const EntryFailure& c, std::ostream* os) { *os << c.name; }

TEST_P(RelayEntryFailureTest, EnteringFailsWithAnErrorAndANegativeResult) {
    // Replaces the working address that SetUp has set, before the entry reads it.
    trtc::setRoomRelayAddress(GetParam().relay(*this));
    trtc::TRTCParams p;
    p.userId = "me";
    p.strRoomId = "r1";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    if (GetParam().advanceMs) {
        // The connection must be open before virtual time moves; otherwise the 5,000 ms would pass
        // while the SDK is still connecting, and the case would not test a missing answer.
        ASSERT_TRUE(silent.waitForConnections(1));
        w.scheduler.runUntilIdle();
        EXPECT_TRUE(eventsNamed("onEnterRoom").empty()) << "no answer before the time is up";
        advanceMs(GetParam().advanceMs);
    }
    ASSERT_TRUE(waitForEvent("onEnterRoom"));
    // The complete list in order: the error comes before the failed result, both carry -3301, and
    // nothing else is reported.
    EXPECT_EQ(types(), (std::vector<std::string>{"onError", "onEnterRoom"}));
    EXPECT_EQ(eventsNamed("onError")[0].params["errCode"], -3301);
    EXPECT_EQ(eventsNamed("onEnterRoom")[0].params["result"], -3301);
    EXPECT_FALSE(test::inRoom());
}

namespace {
struct Cases {
    static QUrl unreachable(RelayRoomTest& t) {
        // The cast holds because the test body of RelayEntryFailureTest passes itself in; calling
        // this with a plain RelayRoomTest would be undefined behaviour.
        auto& self = static_cast<RelayEntryFailureTest&>(t);
        self.closedPort.listen(QHostAddress::LocalHost, 0);
        const quint16 port = self.closedPort.serverPort();
        // Listening for a moment yields a port number that was free; after the close nobody
        // answers there and the connection is refused.
        self.closedPort.close();
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/relay").arg(port));
    }
    static QUrl silent(RelayRoomTest& t) {
        auto& self = static_cast<RelayEntryFailureTest&>(t);
        self.silent.listen();
        return QUrl(self.silent.url());
    }
};
}  // namespace

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters, digits and underscores. "WrongPath" uses the running back end but asks for
// /relay-none, so the server is reachable and the address still wrong.
INSTANTIATE_TEST_SUITE_P(
    Ways, RelayEntryFailureTest,
    testing::Values(EntryFailure{"Unreachable", Cases::unreachable, 0},
                    EntryFailure{"NoAnswerWithinFiveSeconds", Cases::silent, 5000},
                    EntryFailure{"WrongPath", [](RelayRoomTest& t) {
                                     return QUrl(t.relayUrl().toString() + QStringLiteral("-none"));
                                 }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayRoomTest, ARelayRefusingTheJoinFailsTheEntry) {
    trtc::TRTCParams p;
    // At 200 bytes the id is over the relay's limit, so the connection succeeds and it is the join
    // itself that is turned down. The SDK reports this like an unreachable relay.
    p.userId = std::string(200, 'x');  // the relay takes ids of at most 128 bytes
    p.strRoomId = "r1";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    ASSERT_TRUE(waitForEvent("onEnterRoom"));
    EXPECT_EQ(types(), (std::vector<std::string>{"onError", "onEnterRoom"}));
    EXPECT_EQ(eventsNamed("onEnterRoom")[0].params["result"], -3301);
}

TEST_F(RelayRoomTest, ExitingLeavesTheRelayRoomAndTheOthersSeeALeave) {
    auto bob = connectRaw();
    bob->join("r1", "bob");
    enterRelayRoom();
    ASSERT_EQ(bob->next()["type"], "userEntered");
    events.clear();
    cloud->exitRoom();
    // An exit on purpose arrives as reason 0, unlike the 1 of a connection that is cut.
    EXPECT_EQ(bob->next(), Json({{"type", "userLeft"}, {"userId", "me"}, {"reason", 0}}));
    ASSERT_TRUE(waitForEvent("onExitRoom"));
    // Leaving does not report the users who stay: there is no leave event for bob.
    EXPECT_EQ(roomEvents(), Json::parse(R"([{"type":"onExitRoom","reason":0}])"));
    EXPECT_FALSE(test::inRoom());
}

TEST_F(RelayRoomTest, AnotherConnectionWithTheSameUserIdPutsTheSdkUserOut) {
    enterRelayRoom();
    events.clear();
    auto again = connectRaw();
    again->join("r1", "me");
    ASSERT_TRUE(waitForEvent("onExitRoom"));
    // Reason 1 tells this apart from the user's own exit, which gives 0. The event stands alone:
    // no connection loss, and no remote user called "me".
    EXPECT_EQ(roomEvents(), Json::parse(R"([{"type":"onExitRoom","reason":1}])"));
    EXPECT_FALSE(test::inRoom());
}

TEST_F(RelayRoomTest, ADroppedRelayConnectionIsAConnectionLossAndTheRemoteUsersAreGone) {
    CountingSink camera(trtc::newVideoViewId());
    enterRelayRoom();
    auto bob = connectRaw();
    bob->join("r1", "bob");
    bob->state(true, true, false);
    ASSERT_TRUE(waitForEvent("onUserVideoAvailable"));
    cloud->startRemoteView("bob", trtc::TRTCVideoStreamType::big, camera.id);
    events.clear();

    control("POST", "/__control/reset");  // closes every relay connection
    ASSERT_TRUE(waitForEvent("onRemoteUserLeaveRoom"));
    // The loss is reported first, then bob's streams end, then bob leaves with reason 1. There is
    // no onExitRoom, although the SDK is out of the room afterwards.
    EXPECT_EQ(roomEvents(), Json::parse(R"([
        {"type":"onConnectionLost"},
        {"type":"onUserAudioAvailable","userId":"bob","available":false},
        {"type":"onUserVideoAvailable","userId":"bob","available":false},
        {"type":"onRemoteUserLeaveRoom","userId":"bob","reason":1}])"));
    EXPECT_FALSE(test::inRoom());
    const int frames = camera.frames;
    // Long enough to show that nothing is left running: in a live room 1,000 ms bring 15 frames
    // and 2,000 ms a network quality report.
    advanceMs(4000);
    EXPECT_EQ(camera.frames, frames);
    EXPECT_TRUE(eventsNamed("onNetworkQuality").empty());
}

TEST_F(RelayRoomTest, DestroyingTheInstanceLeavesQuietly) {
    auto bob = connectRaw();
    bob->join("r1", "bob");
    enterRelayRoom();
    ASSERT_EQ(bob->next()["type"], "userEntered");
    events.clear();
    // From here on `cloud` points to a destroyed instance and must not be used. Bob still has to
    // be told of the leave, while the listener must hear nothing, even from timers that were
    // pending.
    trtc::TRTCCloud::destroySharedInstance();
    EXPECT_EQ(bob->next()["type"], "userLeft");
    w.scheduler.runUntilIdle();
    advanceMs(3000);
    EXPECT_TRUE(events.empty());
}

TEST(RoomRelayAddressTest, OnlyWebsocketAddressesSelectTheRelay) {
    testsupport::VirtualWindow w;
    test::reset();
    test::setScheduler(&w.scheduler);
    // An empty address, two with other schemes and one without a scheme. Each must leave the SDK
    // with its in-process room, which needs no server.
    const char* notRelays[] = {"", "http://127.0.0.1:1/relay", "ftp://127.0.0.1/relay", "127.0.0.1:1"};
    for (const char* address : notRelays) {
        trtc::setRoomRelayAddress(QUrl(QString::fromLatin1(address)));
        trtc::TRTCParams p;
        p.userId = "me";
        p.strRoomId = "r1";
        trtc::TRTCCloud::sharedInstance()->enterRoom(p, trtc::TRTCAppScene::videoCall);
        w.scheduler.advance(std::chrono::milliseconds(300));
        EXPECT_TRUE(test::inRoom()) << address << ": the in-process room answers after its scripted delay";
    }
    // The same order as in the fixture's TearDown, and needed before `w` goes out of scope with
    // the scheduler the SDK was given.
    test::reset();
    test::setScheduler(nullptr);
}

// A relay that sends nonsense among the real messages: the SDK takes what is
// well-formed and ignores the rest.
TEST_F(RelayRoomTest, MalformedMessagesFromTheRelayAreIgnored) {
    testsupport::WebSocketServer fake(QStringLiteral("/relay"));
    ASSERT_TRUE(fake.listen());
    trtc::setRoomRelayAddress(QUrl(fake.url()));
    trtc::TRTCParams p;
    p.userId = "me";
    p.strRoomId = "r1";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    // The frames below are answers to a join, so they may go out only after the join has arrived.
    ASSERT_TRUE(fake.waitForTexts(1));
    EXPECT_EQ(Json::parse(fake.receivedTexts()[0].text.toStdString()),
              Json::parse(R"({"type":"join","roomId":"r1","userId":"me"})"));
    // Longer than the 128 bytes the relay allows for an id, so a user with this id has to be
    // dropped.
    const std::string longId(300, 'x');
    // The "early" user comes before the "joined" answer and must not count. In that answer,
    // entries with a numeric or overlong id, a non-boolean flag or no object at all are dropped
    // whole, so carl does not appear even without video. Later frames try missing and empty ids,
    // the SDK's own id, a state for an unknown user and a leave without a reason, which must not
    // remove bob.
    const QString frames[] = {
        "not json", "[1,2]", R"({"type":5})", R"({"type":"userEntered","userId":"early"})",
        QString::fromStdString(Json{{"type", "joined"},
                                    {"users", {{{"userId", "bob"}, {"audio", true}},
                                               {{"userId", 7}},
                                               {{"userId", longId}},
                                               {{"userId", "carl"}, {"video", "yes"}},
                                               "dave",
                                               {{"userId", "bob"}, {"video", true}}}}}
                                   .dump()),
        R"({"type":"userEntered"})", R"({"type":"userEntered","userId":""})",
        QString::fromStdString(Json{{"type", "userEntered"}, {"userId", longId}}.dump()),
        R"({"type":"userEntered","userId":"me"})",
        R"({"type":"userState","userId":"bob","audio":false,"video":1})",
        R"({"type":"userState","userId":"nobody","audio":true})",
        R"({"type":"userLeft","userId":"bob"})", R"({"type":"userLeft","userId":"","reason":0})",
        R"({"type":"volumes","volumes":[{"userId":"bob","volume":"loud"},{"userId":"bob","volume":500},7]})",
        R"({"type":"volumes","volumes":{}})", R"({"type":"error","message":"whatever"})",
        R"({"type":"userState","userId":"bob","video":true})",
    };
    // One connection keeps the frames in order. The closing one is a valid state that has bob's
    // video on, the event awaited next.
    for (const auto& frame : frames) fake.sendText(frame);
    ASSERT_TRUE(waitForEvent("onUserVideoAvailable"));
    EXPECT_EQ(roomEvents(), Json::parse(R"([
        {"type":"onEnterRoom","result":0},
        {"type":"onRemoteUserEnterRoom","userId":"bob"},
        {"type":"onUserAudioAvailable","userId":"bob","available":true},
        {"type":"onUserVideoAvailable","userId":"bob","available":true}])"));
    // A volume out of range is taken at its bound.
    cloud->enableAudioVolumeEvaluation(true, trtc::TRTCAudioVolumeEvaluateParams{300});
    events.clear();
    advanceMs(300);
    ASSERT_EQ(eventsNamed("onUserVoiceVolume").size(), 1u);
    // The 500 from the volumes message appears as 100. The "loud" entry and the bare 7 beside it
    // leave no trace.
    EXPECT_EQ(eventsNamed("onUserVoiceVolume")[0].params["userVolumes"],
              Json::parse(R"([{"userId":"bob","volume":100}])"));
    // The "error" message in the middle of the session must not end it.
    EXPECT_TRUE(test::inRoom());
}
