// The start sequence on the in-process local back end: the log of one whole
// coach run and one whole learner run (the real API and IM) against the
// sequence's catalogue of lines, the real decoding of rejected and malformed
// answers and of a stalled call, and what a connected coach sees of the
// "Start Training" button when the window has timed out or the trial has
// closed; the IM connection dropping in the middle of a sequence.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "im_service.h"
#include "start_fixture.h"

namespace {

using namespace starttest;
using app::ClassroomStep;

// Used both to replace the lookup's answer on the local server and to count the requests that
// reached it, so the two refer to the same call.
const QString kRoomPath = QStringLiteral("/customer/training-room");
using starttest::StartBackendTest;
const std::string kCompleted = "Completed classroom training with automatic retries successfully.";

// The beginnings of every line the start sequence logs.
const std::vector<std::string> kCatalogue = {
    "doPresenterEnter: ",
    "doPresenterStartTrainingOnly: ",
    "doAudienceStart: ",
    "confirmPresenterManualStart: ",
    "retryStart: ",
    "Failed to retry classroom start: ",
    "initial fetchRoomInfo: ",
    "useEffect[",
    "runStartWithRetry: ",
    "Starting classroom training with automatic retries.",
    "Completed classroom training with automatic retries successfully.",
    "Failed to retry starting classroom training. ",
    "Stopping classroom training retries after reaching the retry limit.",
    "attemptPresenterStart: ",
    "Starting classroom training for the presenter. ",
    "Failed to load the classroom RTC room.",
    "Starting the training session from the API.",
    "Started the training session from the API successfully.",
    "Failed to start the classroom training session.",
    "Failed to generate the TRTC user signature.",
    "Stopping the classroom start because the scheduled training window has ended.",
    "attemptAudienceStart: ",
    "Starting classroom training for the audience role. ",
    "checkIsTrainingExceedScheduledEndTime: ",
    "connectTrtc: ",
    "Failed to enter the TRTC room.",
    "Timeout occurred while refreshing GrowthBook before entering the classroom.",
    "Failed to refresh GrowthBook before entering the classroom ongoing step.",
};

// The log's lines of the start sequence, in order.
std::vector<std::string> catalogueLines(const testsupport::CapturedLog& log) {
    // A message belongs to the sequence when it begins with a catalogue entry; rfind with position
    // 0 tests just the beginning. Lines from other parts of the program are left out, so they
    // cannot disturb the comparisons below.
    std::vector<std::string> out;
    for (const auto& r : log.records)
        for (const auto& start : kCatalogue)
            if (r.message.rfind(start, 0) == 0) {
                out.push_back(r.message);
                // One match is enough. Without the break, a message fitting two entries would be
                // listed twice.
                break;
            }
    return out;
}

// The run is set off by the learner joining: that allows the coach to enter, and the entry starts
// the sequence. The whole list is compared, so an added, missing or moved log line in the sequence
// fails this test, and a change to the wording has to be made here too.
TEST_F(StartBackendTest, ACoachRunLogsTheSequenceCatalogueInOrder) {
    open(imcubit::paramsOf(imcubit::kCoach), true);
    // The initial lookup has to be finished before the IM connects. Its line stands between the
    // two useEffect lines in the expected log, and an answer arriving later would change that
    // order.
    ASSERT_TRUE(logged("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."));
    connectIm();
    // The expected log contains now= with this value, so it has to be read before the peer joins
    // and triggers the run. That the values agree also shows that no virtual time passes during
    // the lookup and the signature request.
    const std::int64_t t0 = nowMs();
    peerJoins(imcubit::kLearner);
    finishRun("attemptPresenterStart");

    // The completion line comes before the one for the entered TRTC room: the sequence does not
    // wait for the room entry to finish. With elapsed=0ms the whole two-second transition is still
    // to be waited for at that point.
    EXPECT_EQ(catalogueLines(log),
              (std::vector<std::string>{
                  "useEffect[presenter]: not allowed to enter yet, isAllowedToEnterRoom=false",
                  "initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start.",
                  "useEffect[presenter]: allowed to enter, triggering entry. isAllowedToEnterRoom=true",
                  "doPresenterEnter: triggered (presenter), userType=teacher",
                  "Starting classroom training with automatic retries.",
                  "Starting classroom training for the presenter. appId=app-1, bizId=2077, userId=coach-7",
                  "attemptPresenterStart: fetching RTC room, appId=app-1, bizId=2077",
                  "attemptPresenterStart: RTC room found, roomId=room-2077, trainingStartTime=null, "
                  "trainingEndTime=null",
                  "attemptPresenterStart: generating TRTC userSig, roomId=room-2077, userId=coach-7",
                  "attemptPresenterStart: userSig, privateMapKey generated",
                  "attemptPresenterStart: set roomInfo, going to check exceed end time",
                  "checkIsTrainingExceedScheduledEndTime: now=" + std::to_string(t0) +
                      ", trainingStartTime=null, trainingDuration=45min, extraDuration=0s, isTrial=false, "
                      "latestEndTime=null, isExceeded=false",
                  "attemptPresenterStart: waiting for minimum transition delay, elapsed=0ms",
                  "attemptPresenterStart: connecting to TRTC and going to ongoing step",
                  "connectTrtc: entering TRTC room, roomId=room-2077, userId=coach-7",
                  "connectTrtc: updating preferred device IDs, mic=null, camera=null, speaker=null",
                  "connectTrtc: initializing TRTC SDK",
                  "connectTrtc: entering room with virtualBackgroundEnabled=false",
                  kCompleted,
                  "connectTrtc: successfully entered TRTC room",
              }));
    const auto& info = scope->classroom().state().roomInfo;
    // Stops here when no room was stored, as the lines below read through the optional.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->userSig, "sig-fixture");
    EXPECT_EQ(info->privateMapKey, "pmk-fixture");
    EXPECT_EQ(scope->im().state().state.didEnterRoom, true);
    EXPECT_EQ(scope->im().state().state.isTrainingStarted, true);
    EXPECT_TRUE(uncaught.empty());
}

// The learner needs two events, and the log shows both stages: after the coach joins, entry is
// allowed but the training is not started, so a second "not ready" line appears. The peer's start
// mark then triggers the run.
TEST_F(StartBackendTest, ALearnerRunLogsTheSequenceCatalogueInOrder) {
    open(imcubit::paramsOf(imcubit::kLearner), true);
    ASSERT_TRUE(logged("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."));
    connectIm();
    peerJoins(imcubit::kCoach);
    const std::int64_t t0 = nowMs();
    {
        // The cubit belongs to the peer's environment, so the call is made under the peer's
        // context and not under the window's.
        async::Context::Scope s(peer->env.ctx);
        peer->cubit->markTrainingStarted();
    }
    finishRun("attemptAudienceStart");

    EXPECT_EQ(catalogueLines(log),
              (std::vector<std::string>{
                  "useEffect[audience]: not ready to enter, isAllowedToEnterRoom=false, isTrainingStarted=false",
                  "initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start.",
                  "useEffect[audience]: not ready to enter, isAllowedToEnterRoom=true, isTrainingStarted=false",
                  "useEffect[audience]: isAllowedToEnterRoom=true && isTrainingStarted=true, triggering start",
                  "doAudienceStart: triggered (audience), userType=student",
                  "Starting classroom training with automatic retries.",
                  "Starting classroom training for the audience role. appId=app-1, bizId=2077, userId=learner-9, "
                  "userType=student",
                  "attemptAudienceStart: fetching RTC room, appId=app-1, bizId=2077",
                  "attemptAudienceStart: RTC room found, roomId=room-2077, trainingStartTime=null, "
                  "trainingEndTime=null",
                  "attemptAudienceStart: generating TRTC userSig, roomId=room-2077, userId=learner-9",
                  "attemptAudienceStart: userSig, privateMapKey generated",
                  "attemptAudienceStart: set roomInfo, going to check exceed end time",
                  "checkIsTrainingExceedScheduledEndTime: now=" + std::to_string(t0) +
                      ", trainingStartTime=null, trainingDuration=45min, extraDuration=0s, isTrial=false, "
                      "latestEndTime=null, isExceeded=false",
                  "attemptAudienceStart: waiting for minimum transition delay, elapsed=0ms",
                  "attemptAudienceStart: connecting to TRTC and going to ongoing step",
                  "connectTrtc: entering TRTC room, roomId=room-2077, userId=learner-9",
                  "connectTrtc: updating preferred device IDs, mic=null, camera=null, speaker=null",
                  "connectTrtc: initializing TRTC SDK",
                  "connectTrtc: entering room with virtualBackgroundEnabled=false",
                  kCompleted,
                  "connectTrtc: successfully entered TRTC room",
              }));
    EXPECT_NE(scope->im().state().state.didEnterRoom, true) << "the audience does not mark the room entered";
    EXPECT_TRUE(uncaught.empty());
}

// One answer of the server and the message the coach should see for it.
struct DecodeCase {
    const char* name;
    // Takes the base fixture because StartDecodeTest is declared further down and itself needs
    // this type as its parameter. The lambdas in the table cast back to StartDecodeTest, which is
    // valid as they are called with that test's own object.
    std::function<void(StartBackendTest&)> arrange;
    std::string shown;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// answer() and fault() are public because the table's lambdas call them from outside the class.
class StartDecodeTest : public StartBackendTest, public ::testing::WithParamInterface<DecodeCase> {
public:
    // Has the server answer the lookup with a well-formed JSON body under any status, set through
    // its control path. The body is moved into the request and is not usable by the caller's
    // temporary afterwards.
    void answer(int status, Json body) {
        control("/__control/api-answer",
                Json{{"path", kRoomPath.toStdString()}, {"status", status}, {"body", std::move(body)}});
    }
    // Acts on the server directly, which also allows a response that is not valid JSON or has
    // nothing but a status.
    void fault(const testsupport::Fault& f) { backend.server().setFault(kRoomPath, f); }
};

TEST_P(StartDecodeTest, TheCoachSeesWhatTheRealClientDecodedFromTheLookup) {
    open(imcubit::paramsOf(imcubit::kCoach), true);
    ASSERT_TRUE(logged("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."));
    // Arranged after the initial lookup has ended and before the trigger, so the altered answer
    // meets the three attempts and leaves the first lookup as it was.
    GetParam().arrange(*this);
    markDidEnterRoom();
    // The answers come over a real connection while the delay between attempts runs on virtual
    // time. The n-th failure therefore has to be logged before the second is advanced; otherwise
    // the time could pass before the retry delay has begun. After the third failure there is no
    // further attempt to advance to.
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(logged("Failed to load the classroom RTC room.", n));
        if (n < 3) advance(1s);
    }
    window.scheduler.runUntilIdle();
    EXPECT_EQ(startError(), GetParam().shown);
    EXPECT_EQ(requestsTo(kRoomPath), 4u) << "the initial lookup and three attempts";
    // A rejected or unreadable answer does not tell the coach's run that the room is missing, so
    // it must not go on to start a training.
    EXPECT_EQ(requestsTo(QStringLiteral("/customer/training-room/training/start")), 0u);
    EXPECT_TRUE(uncaught.empty());
}

// The rows fail at different depths: a rejection with a usable text, one whose "msg" is a number,
// a bare status 502, a body that breaks off in the middle of a key, and a successful answer whose
// record cannot be decoded. Just the first has a text to show; the others end in the coach
// default.
INSTANTIATE_TEST_SUITE_P(
    Answers, StartDecodeTest,
    ::testing::Values(
        DecodeCase{"forbiddenWithText",
                   [](StartBackendTest& t) {
                       static_cast<StartDecodeTest&>(t).answer(
                           403, Json{{"code", "E403"}, {"msg", "Locked by operations"}, {"data", nullptr}});
                   },
                   "Locked by operations"},
        DecodeCase{"forbiddenWithNumber",
                   [](StartBackendTest& t) {
                       static_cast<StartDecodeTest&>(t).answer(403, Json{{"code", "E403"}, {"msg", 403}});
                   },
                   kCoachDefault},
        DecodeCase{"badGateway",
                   [](StartBackendTest& t) {
                       static_cast<StartDecodeTest&>(t).fault(testsupport::Fault::status(502));
                   },
                   kCoachDefault},
        DecodeCase{"brokenJson",
                   [](StartBackendTest& t) {
                       static_cast<StartDecodeTest&>(t).fault(testsupport::Fault::body("{\"code\": \"0\", \"da"));
                   },
                   kCoachDefault},
        DecodeCase{"recordWithoutId",
                   [](StartBackendTest& t) {
                       // Status and code both report success here. The failure arises while
                       // decoding the record, which has a start time but no id.
                       static_cast<StartDecodeTest&>(t).answer(
                           200, Json{{"code", "0"}, {"msg", "ok"}, {"data", {{"startTime", 5}}}});
                   },
                   kCoachDefault}),
    [](const auto& info) { return std::string(info.param.name); });

// Each attempt takes the client's ten-second limit plus the one-second pause before the next, so
// they begin at 0, 11000 and 22000 ms. The stalled call counts as a failed attempt, and the third
// one ends the run with the default message.
TEST_F(StartBackendTest, AStalledLookupCountsAsAnAttemptAfterTheClientsLimit) {
    open(imcubit::paramsOf(imcubit::kCoach), true);
    ASSERT_TRUE(logged("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."));
    // Set after the initial lookup has been answered, so that lookup is not the one that stalls.
    backend.server().setFault(kRoomPath, testsupport::Fault::stall());
    const std::int64_t t0 = nowMs();
    markDidEnterRoom();
    for (std::size_t n = 1; n <= 3; ++n) {
        // Waits for the request to reach the server before any time is advanced, so that the ten
        // seconds pass while the call is hanging. The initial lookup was request 1, which makes
        // the n-th attempt request n + 1.
        ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kRoomPath) == n + 1; }));
        advance(10s);
        ASSERT_TRUE(logged("Failed to load the classroom RTC room.", n));
        if (n < 3) advance(1s);
    }
    EXPECT_EQ(logTimesOf("attemptPresenterStart: fetching RTC room, appId=app-1, bizId=2077"),
              (std::vector<std::int64_t>{t0, t0 + 11000, t0 + 22000}));
    EXPECT_EQ(startError(), kCoachDefault);
    EXPECT_FALSE(controller->isStarting());
    backend.server().setFault(kRoomPath, testsupport::Fault{});
}

// The room started three hours ago, while the training lasts 45 minutes with the same coach
// parameters in the logged run above, so the scheduled window is long over when the attempt checks
// it.
TEST_F(StartBackendTest, AConnectedCoachLosesTheStartButtonWhenTheWindowHasTimedOut) {
    const std::int64_t started = nowMs() - 3 * 3600 * 1000;
    // Captures the start by value, so the lookup made by the retry finds the same old start and
    // times out again.
    api->rooms.otherwise = [started] { return answered<Room>(room("room-2077", started)); };
    open(imcubit::paramsOf(imcubit::kCoach));
    connectIm();
    // The button is there before the learner joins, which makes its absence below a result of the
    // timeout and not of the set-up.
    ASSERT_TRUE(controller->showStartButton()) << "connected, alone, not started";
    peerJoins(imcubit::kLearner);
    advance(3s);
    EXPECT_TRUE(controller->isTimedOut());
    EXPECT_FALSE(controller->showStartButton());
    EXPECT_EQ(tracked.size(), 1u);
    // A retry runs into the same end of the window. It must neither bring the button back nor add
    // a second tracked entry.
    controller->retry();
    advance(3s);
    EXPECT_EQ(tracked.size(), 1u);
    EXPECT_FALSE(controller->showStartButton());
    EXPECT_EQ(step(), ClassroomStep::prepare);
}

TEST_F(StartBackendTest, AClosedTrialNeverShowsTheStartButton) {
    app::ClassroomParams p = imcubit::paramsOf(imcubit::kCoach);
    p.isTrial = true;
    // The scope is opened and the controller mounted in separate steps, so that the trial is
    // already marked as closed when the controller first looks at the state.
    openScope(p);
    connectIm();
    {
        async::Context::Scope s(window.ctx);
        scope->im().markTrainingClosed();
    }
    mountController();
    // Takes the first value by hand and later ones at every hintsChanged. Checking at the end
    // alone would miss a button that appeared briefly and went away again.
    bool everShown = controller->showStartButton();
    QObject::connect(controller.get(), &app::StartSequenceController::hintsChanged,
                     [&] { everShown = everShown || controller->showStartButton(); });
    EXPECT_EQ(startError(), kTrialClosed) << "at once";
    EXPECT_TRUE(controller->showError());
    peerJoins(imcubit::kLearner);
    // The learner joining and a retry would both start a run in an open training. Here neither may
    // lead to a request, and the sum of the two counts is zero just when both are zero.
    controller->retry();
    advance(3s);
    EXPECT_FALSE(everShown);
    EXPECT_EQ(startError(), kTrialClosed);
    EXPECT_EQ(api->count("getRtcRoom") + api->count("startTraining"), 0u);
}

TEST_F(StartBackendTest, TheImDroppingMidSequenceIsLoggedAndTheStartGoesOn) {
    // Holds the sequence at its lookup, so the connection can be dropped at a known point: after
    // the start was triggered and before anything is synced.
    async::Completer<Room> lookup;
    api->rooms.queued.push_back(lookup);
    open(imcubit::paramsOf(imcubit::kCoach));
    connectIm();
    peerJoins(imcubit::kLearner);
    ASSERT_TRUE(controller->isStarting());
    // Comes before the drop so that the client's first attempt to reconnect is already refused; a
    // connection restored in the meantime would let the sync succeed.
    backend.im().refuseNext(100, 503);
    ASSERT_TRUE(backend.im().drop(imcubit::kCoach.userId, true));
    // The client learns of the drop with a delay, so the lookup is completed once the scope itself
    // reports that it is disconnected.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !scope->im().isConnected(); }));

    lookup.complete(room("room-2077", nowMs()));
    window.scheduler.runUntilIdle();
    // Both syncs fail, but at different levels: the training start is logged as a warning, the
    // entered room below as information. Neither counts as a failed attempt, which is why the
    // completion line is there once and no error is shown.
    EXPECT_EQ(countAt(app::LogLevel::warning, "Failed to sync the training start, continuing with local state."), 1u);
    EXPECT_EQ(scope->im().state().state.isTrainingStarted, true) << "the local state is set";
    advance(3s);
    EXPECT_EQ(countAt(app::LogLevel::info,
                      "attemptPresenterStart: failed to sync didEnterRoom, continuing with local state."),
              1u);
    EXPECT_EQ(step(), ClassroomStep::ongoing);
    EXPECT_EQ(countOf(kCompleted), 1u);
    // The controller may be gone once the step has changed, so it is tested for null before it is
    // asked.
    EXPECT_FALSE(controller && controller->showError());
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace
