// The start sequence's attempts with a scripted API: which message each
// failure leaves the user with, per role (three attempts one second apart,
// the server's "msg" only for the coach and only below status 500), that a
// learner never starts the training, and how a success at the second
// attempt still keeps the two-second transition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "start_fixture.h"

namespace {

using namespace starttest;
using app::ClassroomStep;
using app::TavrinUserType;

struct LookupCase {
    // Also serves as the suffix of the generated test name, so it has to be unique in the table
    // and made of characters googletest accepts in a name.
    const char* name;
    TavrinUserType role;
    std::exception_ptr failure;  // null: the lookup finds no record
    std::string shown;
};
// Lets googletest print a failing parameter by its name; it finds this overload by
// argument-dependent lookup, so it has to stay in the namespace of LookupCase.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// The server's text gets through when three things hold together: the role is teacher, the status
// is below 500 and "msg" is a string. The other coach rows each break one of them: 502, the number
// 42, a body that is no envelope, no answer, or an error that is no HTTP failure. For the
// audience, a missing record and a 404 both mean that the training has not started, while other
// failures give the audience default.
std::vector<LookupCase> lookupCases() {
    const auto bad = [] { return std::make_exception_ptr(std::runtime_error("Unexpected value at data.id")); };
    return {
        {"coach403WithTextMsg", TavrinUserType::teacher, httpFailure(403, envelope("Training order is locked")),
         "Training order is locked"},
        {"coach502WithTextMsg", TavrinUserType::teacher, httpFailure(502, envelope("Bad gateway")), kCoachDefault},
        {"coach403WithNumberMsg", TavrinUserType::teacher, httpFailure(403, envelope(42)), kCoachDefault},
        {"coach403WithTextBody", TavrinUserType::teacher, httpFailure(403, Json("<html>Forbidden</html>")),
         kCoachDefault},
        {"coachWithoutAnswer", TavrinUserType::teacher, httpFailure(0), kCoachDefault},
        {"coachMalformedRecord", TavrinUserType::teacher, bad(), kCoachDefault},
        {"learner403WithTextMsg", TavrinUserType::student, httpFailure(403, envelope("Training order is locked")),
         kAudienceDefault},
        {"learner502", TavrinUserType::student, httpFailure(502), kAudienceDefault},
        {"learnerMalformedRecord", TavrinUserType::student, bad(), kAudienceDefault},
        {"learnerNoRecord", TavrinUserType::student, nullptr, kNotStarted},
        {"learner404", TavrinUserType::student, httpFailure(404, envelope("not found")), kNotStarted},
        {"guardianNoRecord", TavrinUserType::guardian, nullptr, kNotStarted},
    };
}

// Joins the start fixture with the table's parameter, so each row runs on a newly built fixture
// with its own script and log.
class StartLookupTest : public StartTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(StartLookupTest, AFailingLookupShowsTheRoleMessageAfterThreeAttemptsOneSecondApart) {
    const LookupCase& c = GetParam();
    if (c.failure) api->rooms.alwaysFail(c.failure);
    open(params(c.role));
    // Taken before the trigger, as the first attempt follows it without delay and the expected
    // times below are counted from here.
    const std::int64_t t0 = nowMs();
    // Entry allowed (and, for the audience, the training started): the trigger runs.
    markDidEnterRoom();
    // The coach's run is triggered by the permission to enter alone; the audience also waits for
    // the training to be marked as started.
    if (c.role != TavrinUserType::teacher) markTrainingStarted();
    EXPECT_TRUE(controller->isStarting());
    // The attempts fall at 0, 1 and 2 s. Running on to 5 s would expose a fourth one at the same
    // spacing.
    advance(5s);

    EXPECT_EQ(api->timesOf("getRtcRoom"), (std::vector<std::int64_t>{t0, t0 + 1000, t0 + 2000}));
    EXPECT_FALSE(controller->isStarting());
    EXPECT_TRUE(controller->showError());
    EXPECT_EQ(startError(), c.shown);
    // The message is carried in the exception's text, so this line also shows that the third
    // attempt failed with the very text the user sees.
    EXPECT_EQ(countOf("runStartWithRetry: attempt 3/3 failed with _ClassroomStartException: " + c.shown), 1u);
    EXPECT_EQ(countOf("Stopping classroom training retries after reaching the retry limit."), 1u);
    // A failing lookup goes to the error handler; none and 404 are only logged.
    const bool handled = c.failure && c.shown != kNotStarted;
    EXPECT_EQ(countAt(app::LogLevel::error, "Failed to load the classroom RTC room."), handled ? 3u : 0u);
    if (!c.failure) {
        const std::string prefix = c.role == TavrinUserType::teacher ? "attemptPresenterStart" : "attemptAudienceStart";
        EXPECT_EQ(countAt(app::LogLevel::info, prefix + ": getRtcRoom returned null (room does not exist)"), 3u);
    }
    // The signature is requested for a known room, so a run that never gets one must not reach
    // that call.
    EXPECT_EQ(api->count("generateTrtcUserSig"), 0u);
    if (c.role != TavrinUserType::teacher) EXPECT_EQ(api->count("startTraining"), 0u) << "the audience never starts";
    EXPECT_EQ(step(), ClassroomStep::prepare);
    EXPECT_FALSE(scope->classroom().state().roomInfo.has_value());
    EXPECT_TRUE(uncaught.empty());
}

INSTANTIATE_TEST_SUITE_P(Roles, StartLookupTest, ::testing::ValuesIn(lookupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A 404 on the lookup is not a failure for the coach: it means the room has yet to be created, and
// the same attempt goes on to startTraining. That is why one start call is enough and no retry
// follows.
TEST_F(StartTest, ACoachWithoutARoomStartsTheTrainingOnANotFoundLookupAndEntersIt) {
    api->rooms.alwaysFail(httpFailure(404, envelope("room not found")));
    api->starts.queued.push_back(answered(Started{"room-77", std::nullopt}));
    open(params(TavrinUserType::teacher));
    const std::int64_t t0 = nowMs();
    markDidEnterRoom();
    // Long enough to pass the two-second minimum transition, after which the step changes to
    // ongoing.
    advance(3s);

    EXPECT_EQ(countOf("attemptPresenterStart: getRtcRoom returned 404 (room not created yet)"), 1u);
    EXPECT_EQ(api->count("startTraining"), 1u);
    const std::vector<std::string> started{
        "attemptPresenterStart: roomId is null, calling startTraining API, bizId=training-1001",
        "Starting the training session from the API.",
        "attemptPresenterStart: startTraining returned roomId=room-77, trainingStartTime=" + std::to_string(t0),
        "Started the training session from the API successfully.",
    };
    // Picks out the expected lines and ignores whatever else was logged between them. Comparing
    // the whole list then catches a missing line, a repeated one and a wrong order.
    std::vector<std::string> logged;
    for (const auto& r : log.records)
        if (std::find(started.begin(), started.end(), r.message) != started.end()) logged.push_back(r.message);
    EXPECT_EQ(logged, started) << "the training start's lines, in order";
    ASSERT_TRUE(scope->classroom().state().roomInfo.has_value());
    const app::ClassroomRoomInfo& info = *scope->classroom().state().roomInfo;
    EXPECT_EQ(info.roomId, "room-77");
    // The API gave no start time, so the server's current time is stored. It equals t0 because the
    // scripted answers take no virtual time.
    EXPECT_EQ(info.startTime, t0) << "no start time from the API: the server's now";
    EXPECT_EQ(info.endTime, std::nullopt);
    EXPECT_EQ(info.userSig, "sig-1");
    EXPECT_EQ(info.privateMapKey, "pmk-1");
    EXPECT_EQ(info.teacherId, "coach-7");
    EXPECT_EQ(info.studentId, "learner-9");
    EXPECT_EQ(scope->im().state().state.isTrainingStarted, true);
    EXPECT_EQ(step(), ClassroomStep::ongoing);
}

struct StartFailureCase {
    const char* name;
    std::exception_ptr failure;
    std::string shown;
};
void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartTrainingFailureTest : public StartTest, public ::testing::WithParamInterface<StartFailureCase> {};

// No room is scripted, so every attempt finds none and reaches startTraining again; three failed
// starts therefore mean that the whole attempt is repeated, not just the lookup.
TEST_P(StartTrainingFailureTest, AFailingTrainingStartShowsTheServerTextOnlyBelowStatus500) {
    api->starts.alwaysFail(GetParam().failure);
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    advance(3s);
    EXPECT_EQ(api->count("startTraining"), 3u);
    EXPECT_EQ(countOf("Failed to start the classroom training session."), 3u);
    EXPECT_EQ(startError(), GetParam().shown);
    EXPECT_EQ(step(), ClassroomStep::prepare);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StartTrainingFailureTest,
    ::testing::Values(StartFailureCase{"forbidden", httpFailure(409, envelope("Already started elsewhere")),
                                       "Already started elsewhere"},
                      StartFailureCase{"serverError", httpFailure(500, envelope("Oops")), kCoachDefault},
                      StartFailureCase{"noAnswer", httpFailure(0), kCoachDefault},
                      StartFailureCase{"notAnHttpError", std::make_exception_ptr(std::runtime_error("bad data")),
                                       kCoachDefault}),
    [](const auto& info) { return std::string(info.param.name); });

// The same 403 with a text would show that text to a coach if the lookup or the training start had
// failed. At the signature step it is not passed on, whatever the role.
TEST_F(StartTest, AFailingSignatureIsTheRoleDefaultEvenWithAServerText) {
    for (TavrinUserType role : {TavrinUserType::teacher, TavrinUserType::student}) {
        SCOPED_TRACE(std::string(role.name()));
        // A new script for each role starts the call counts at zero, so the expected three
        // signature calls belong to this role alone.
        api = std::make_shared<StartApiScript>(window.scheduler.clock());
        // The lambda runs at each lookup, so the room's start time is the moment of the call and
        // the scheduled end stays in the future.
        api->rooms.otherwise = [this] { return answered<Room>(room("room-5", nowMs())); };
        api->signatures.alwaysFail(httpFailure(403, envelope("No signature for you")));
        open(params(role));
        markDidEnterRoom();
        markTrainingStarted();
        advance(3s);
        EXPECT_EQ(api->count("generateTrtcUserSig"), 3u);
        EXPECT_EQ(startError(), role == TavrinUserType::teacher ? kCoachDefault : kAudienceDefault);
        EXPECT_FALSE(scope->classroom().state().roomInfo.has_value()) << "nothing stored without a signature";
        EXPECT_EQ(api->count("initialLookup"), 1u);
        // The controller goes before the scope it works on, and the recorded steps are cleared so
        // that the next role starts from an empty list.
        controller.reset();
        closeScope();
        steps.clear();
    }
    // The log is kept across both roles: two roles with three attempts each give six.
    EXPECT_EQ(countOf("Failed to generate the TRTC user signature."), 6u);
}

TEST_F(StartTest, ASuccessAtTheSecondAttemptChangesTheStepTwoSecondsAfterTheFirstBegan) {
    // The queued failure serves the first attempt; once the queue is empty, `otherwise` answers
    // the second.
    api->rooms.queued.push_back(failed<Room>(httpFailure(502)));
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    open(params(TavrinUserType::teacher));
    const std::int64_t t0 = nowMs();
    markDidEnterRoom();
    // Stops between the second attempt's success at 1000 ms and the end of the transition at 2000
    // ms, so the wait itself can be observed.
    advance(1500ms);
    EXPECT_EQ(api->timesOf("getRtcRoom"), (std::vector<std::int64_t>{t0, t0 + 1000}));
    EXPECT_EQ(step(), ClassroomStep::prepare) << "the minimum transition is counted from the first attempt";
    EXPECT_EQ(countOf("attemptPresenterStart: waiting for minimum transition delay, elapsed=1000ms"), 1u);
    advance(1s);
    EXPECT_EQ(stepTime(ClassroomStep::ongoing), t0 + 2000);
    EXPECT_EQ(countOf("Completed classroom training with automatic retries successfully."), 1u);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_FALSE(controller->showError());
}

TEST_F(StartTest, AnAttemptThatTookLongerThanTheTransitionChangesTheStepAtOnce) {
    // Keeps the lookup open until the test completes it, which makes the attempt last exactly as
    // long as the virtual time advanced in between.
    async::Completer<Room> slow;
    api->rooms.queued.push_back(slow);
    open(params(TavrinUserType::student));
    const std::int64_t t0 = nowMs();
    markDidEnterRoom();
    markTrainingStarted();
    advance(3s);
    slow.complete(room("room-3", t0));
    window.scheduler.runUntilIdle();
    // The line is logged even though 3000 ms already exceed the two seconds and nothing is left to
    // wait; the step changes at t0 + 3000, not two seconds later.
    EXPECT_EQ(countOf("attemptAudienceStart: waiting for minimum transition delay, elapsed=3000ms"), 1u);
    EXPECT_EQ(stepTime(ClassroomStep::ongoing), t0 + 3000);
    advance(1s);  // the room entry ends before the screen closes
}

}  // namespace
