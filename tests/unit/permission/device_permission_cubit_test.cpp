// The device-permission holder: the order and timing of its checks, every
// state it emits, how refusals add up to permanentlyDenied, the exclusive
// runner, failures, and a holder or window that ends in the middle of a check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "feature/cubits/device_permission_cubit.h"
#include "scripted_permission_channel.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomDeviceType;
using app::DevicePermissionCheckConfig;
using app::DevicePermissionCubit;
using app::DevicePermissionState;
using Status = app::ClassroomPermissionStatus;
using Trigger = app::DevicePermissionCheckTrigger;
using Raw = app::PermissionStatus;
using permissiontest::ChannelAnswer;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

constexpr ClassroomDeviceType kSpeaker = ClassroomDeviceType::speaker;
constexpr ClassroomDeviceType kMicrophone = ClassroomDeviceType::microphone;
constexpr ClassroomDeviceType kCamera = ClassroomDeviceType::camera;
// The expected states are written with these letters in the order speaker, microphone, camera: (G,
// C, W) is a run whose speaker is granted, whose microphone is being checked and whose camera is
// still to come.
constexpr Status W = Status::waiting;
constexpr Status C = Status::checking;
constexpr Status G = Status::granted;
constexpr Status D = Status::denied;
constexpr Status P = Status::permanentlyDenied;
constexpr Trigger kAuto = Trigger::automatic;
constexpr Trigger kManual = Trigger::manual;
// Stands for an empty optional in the expected emissions: no active device, no active trigger or
// no finished check yet.
constexpr std::nullopt_t none = std::nullopt;

// One emitted state and the virtual time it was emitted at.
struct Emission {
    // Counted from the construction of the fixture and not from the start of a check, so a second
    // check in one test begins at a later time.
    std::int64_t atMs = 0;
    // A copy of the statuses at the moment of emission, which later changes of the holder's state
    // leave alone.
    app::DevicePermissionStatuses statuses;
    std::optional<ClassroomDeviceType> activeDevice;
    std::optional<Trigger> activeTrigger;
    std::optional<Trigger> lastTrigger;
    // Compares the time along with the state, so an expected emission also fixes the millisecond
    // at which it must happen.
    bool operator==(const Emission&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the same namespace
// as Emission. It puts the fields back into a DevicePermissionState to print them with that type's
// own stream operator.
void PrintTo(const Emission& e, std::ostream* os) {
    *os << "at " << e.atMs << " ms: "
        << DevicePermissionState{e.statuses, e.activeDevice, e.activeTrigger, e.lastTrigger};
}

// Has an entry for all three devices. A holder with fewer devices has fewer entries and would
// compare unequal, so tests with one device write the map out themselves.
app::DevicePermissionStatuses statuses(Status speaker, Status microphone, Status camera) {
    return {{kSpeaker, speaker}, {kMicrophone, microphone}, {kCamera, camera}};
}

// The scheduler is held by reference and has to outlive the wait; the delay and the answer are
// copied into the coroutine.
QCoro::Task<Raw> answerAfter(async::Scheduler& scheduler, std::chrono::milliseconds delay, Raw raw) {
    // With no delay the answer is given without waiting at all, which lets a test cover an elapsed
    // time of 0 ms.
    if (delay.count() > 0) {
        QCoro::Task<void> wait = async::sleep(scheduler, delay);
        co_await std::move(wait);
    }
    co_return raw;
}

class DevicePermissionCubitTest : public ::testing::Test {
protected:
    // Log and origin both use the window's clock, so `window` has to be declared before them:
    // members are initialized in the order of their declaration.
    DevicePermissionCubitTest() : log(window.scheduler.clock()), origin(window.scheduler.clock().steadyMicros()) {}

    // May be called several times in one test, and each call starts over with a new holder and an
    // empty list of emissions. The log, the scripted answers and the noted requests are left as
    // they are; a test that needs them empty clears them itself.
    void create(std::vector<DevicePermissionCheckConfig> checks) {
        // The old subscription ends before its holder is replaced, so the old holder can add
        // nothing to the list.
        subscription.cancel();
        cubit = std::make_unique<DevicePermissionCubit>(window.scheduler, log.logger, std::move(checks), &observer);
        emitted.clear();
        subscription = cubit->listen([this](const DevicePermissionState& s) {
            emitted.push_back({nowMs(), s.deviceStatuses, s.activeDeviceType, s.activeTrigger, s.lastTrigger});
        });
    }
    // Builds the checks of the given role on top of the scripted channel, where the tests see
    // which permission was read or requested.
    void createDefault(bool cameraAllowed, bool microphoneAllowed) {
        create(DevicePermissionCubit::createDefaultChecks(cameraAllowed, microphoneAllowed, channel));
    }
    // A camera whose answers are scripted raw statuses, each after `delay`.
    DevicePermissionCheckConfig scriptedCamera(std::chrono::milliseconds delay = 200ms) {
        // Each call notes whether it was a request, takes the next answer from the front of the
        // queue and hands it over after the delay. It captures `this`, so the checks must not be
        // used after the fixture has gone.
        return {kCamera, app::ClassroomMediaPermission::camera, [this, delay](bool request) {
                    requests.push_back(request);
                    // A check without a scripted answer fails the run with this text instead of
                    // reading from an empty queue.
                    if (answers.empty()) throw std::logic_error("no answer scripted");
                    const Raw next = answers.front();
                    answers.pop_front();
                    return answerAfter(window.scheduler, delay, next);
                }};
    }

    // The context is current just while the run is started. The returned outcome is filled in
    // later, as the test moves the virtual clock.
    std::shared_ptr<testsupport::Outcome<void>> runInOrder() {
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(cubit->checkPermissionsInOrder());
    }
    // The manual counterpart of runInOrder: one device, with the system allowed to ask the user.
    std::shared_ptr<testsupport::Outcome<void>> check(ClassroomDeviceType type) {
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(cubit->checkPermission(type));
    }

    // Whole milliseconds since the fixture was built; the rest of the division is dropped.
    std::int64_t nowMs() const { return (window.scheduler.clock().steadyMicros() - origin) / 1000; }
    // One entry per emission, repeats included, so an emission that changed some other field shows
    // up as the same status twice.
    std::vector<Status> statusTrail(ClassroomDeviceType type) const {
        std::vector<Status> trail;
        for (const Emission& e : emitted) trail.push_back(e.statuses.at(type));
        return trail;
    }
    // A record that carries an error is given as "message / error", which lets one string check
    // both.
    std::vector<std::string> recordsAt(app::LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& r : log.records)
            if (r.level == level) out.push_back(r.message + (r.error.empty() ? "" : " / " + r.error));
        return out;
    }

    // Members are destroyed from the last to the first: the subscription ends before the holder,
    // and the holder goes before the observer, the channel, the log and the window it was built
    // on.
    testsupport::VirtualWindow window;
    testsupport::CapturedLog log;
    const std::int64_t origin;
    permissiontest::ScriptedPermissionChannel channel{window.scheduler};
    testsupport::RecordingObserver observer;
    // Taken from the front, one for each call of the scripted resolver.
    std::deque<Raw> answers;
    // One entry per call of the scripted resolver: true for a request, false for a mere read.
    std::vector<bool> requests;
    std::unique_ptr<DevicePermissionCubit> cubit;
    std::vector<Emission> emitted;
    async::Subscription subscription;
};

TEST_F(DevicePermissionCubitTest, AnAutomaticRunEmitsEveryStateInOrder) {
    createDefault(true, true);
    channel.queue("microphone", ChannelAnswer{"granted", 300ms});
    channel.queue("camera", ChannelAnswer{"denied", 1500ms});
    EXPECT_EQ(cubit->state().deviceStatuses, statuses(W, W, W));
    EXPECT_THAT(cubit->deviceTypes(), ElementsAre(kSpeaker, kMicrophone, kCamera));

    auto run = runInOrder();
    // The run takes 1000 + 1000 + 1500 = 3500 ms. The time left over would reveal an emission that
    // came after its end.
    window.scheduler.advance(5s);
    ASSERT_TRUE(run->done);
    ASSERT_FALSE(run->error) << run->errorMessage();

    // The speaker holds `checking` for the full second; the microphone
    // answers after 300 ms and waits 700 ms more; the camera answers after
    // 1.5 s and is shown at once. The reset to waiting is announced even
    // though nothing changed.
    EXPECT_THAT(emitted, ElementsAre(Emission{0, statuses(W, W, W), none, kAuto, none},
                                     Emission{0, statuses(W, W, W), none, kAuto, none},
                                     Emission{0, statuses(C, W, W), kSpeaker, kAuto, none},
                                     Emission{1000, statuses(G, W, W), kSpeaker, kAuto, kAuto},
                                     Emission{1000, statuses(G, C, W), kMicrophone, kAuto, kAuto},
                                     Emission{2000, statuses(G, G, W), kMicrophone, kAuto, kAuto},
                                     Emission{2000, statuses(G, G, C), kCamera, kAuto, kAuto},
                                     Emission{3500, statuses(G, G, D), kCamera, kAuto, kAuto},
                                     Emission{3500, statuses(G, G, D), none, none, kAuto}));
    // The speaker has no entry because it is settled without the channel, and both entries are
    // reads: an automatic run does not prompt the user.
    EXPECT_THAT(channel.calls, ElementsAre("status microphone", "status camera"));

    // The remaining wait in these lines is 1000 ms less the elapsed time: 1000 after 0 ms, 700
    // after 300 ms, and no such line for the camera, which took 1500 ms.
    EXPECT_THAT(recordsAt(app::LogLevel::info), ElementsAre(
        "checkPermissionsInOrder: starting, trigger=automatic, deviceTypes=[speaker, microphone, camera]",
        "_runExclusive: started, trigger=automatic",
        "checkPermissionsInOrder: reset all device statuses to waiting",
        "checkPermissionsInOrder: checking device=speaker",
        "_checkPermission: starting, deviceType=speaker, trigger=DevicePermissionCheckTrigger.automatic, "
        "willRequest=false",
        "_checkPermission: resolving permission status, deviceType=speaker",
        "_checkPermission: resolved raw permission status=PermissionStatus.granted, elapsed=0ms, deviceType=speaker",
        "_checkPermission: waiting for minimum duration, remaining=1000ms, deviceType=speaker",
        "_resolveDeviceStatus: deviceType=speaker, trigger=DevicePermissionCheckTrigger.automatic, "
        "rawPermissionStatus=PermissionStatus.granted, mappedDeviceStatus=ClassroomPermissionStatus.granted",
        "_resolveDeviceStatus: not denied (status=ClassroomPermissionStatus.granted), resetting denied streak, "
        "deviceType=speaker",
        "_checkPermission: final device status=ClassroomPermissionStatus.granted, deviceType=speaker",
        "checkPermissionsInOrder: checking device=microphone",
        "_checkPermission: starting, deviceType=microphone, trigger=DevicePermissionCheckTrigger.automatic, "
        "willRequest=false",
        "_checkPermission: resolving permission status, deviceType=microphone",
        "_checkPermission: resolved raw permission status=PermissionStatus.granted, elapsed=300ms, "
        "deviceType=microphone",
        "_checkPermission: waiting for minimum duration, remaining=700ms, deviceType=microphone",
        "_resolveDeviceStatus: deviceType=microphone, trigger=DevicePermissionCheckTrigger.automatic, "
        "rawPermissionStatus=PermissionStatus.granted, mappedDeviceStatus=ClassroomPermissionStatus.granted",
        "_resolveDeviceStatus: not denied (status=ClassroomPermissionStatus.granted), resetting denied streak, "
        "deviceType=microphone",
        "_checkPermission: final device status=ClassroomPermissionStatus.granted, deviceType=microphone",
        "checkPermissionsInOrder: checking device=camera",
        "_checkPermission: starting, deviceType=camera, trigger=DevicePermissionCheckTrigger.automatic, "
        "willRequest=false",
        "_checkPermission: resolving permission status, deviceType=camera",
        "_checkPermission: resolved raw permission status=PermissionStatus.denied, elapsed=1500ms, deviceType=camera",
        "_resolveDeviceStatus: deviceType=camera, trigger=DevicePermissionCheckTrigger.automatic, "
        "rawPermissionStatus=PermissionStatus.denied, mappedDeviceStatus=ClassroomPermissionStatus.denied",
        "_resolveDeviceStatus: denied detected, deviceType=camera, previousStatus=ClassroomPermissionStatus.waiting, "
        "trigger=DevicePermissionCheckTrigger.automatic",
        "_resolveDeviceStatus: non-manual trigger, returning denied without streak tracking, deviceType=camera",
        "_checkPermission: final device status=ClassroomPermissionStatus.denied, deviceType=camera",
        "checkPermissionsInOrder: all device checks completed",
        "_runExclusive: completed successfully, trigger=automatic"));
    EXPECT_EQ(log.records.size(), recordsAt(app::LogLevel::info).size()) << "every line is at info level";
}

// What one device ends up as after each check of a sequence of triggers and
// answers from the system.
TEST_F(DevicePermissionCubitTest, RefusalsAddUpToPermanentlyDenied) {
    // The trigger decides how the step is run, the answer is what the system replies, and the
    // expected status is what the device shows once the check is over.
    struct Step {
        Trigger trigger;
        Raw answer;
        Status expected;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    // Two manual refusals in a row are the threshold. An automatic refusal or a grant in between
    // breaks the row, so the next manual one counts as the first again. Restricted and permanently
    // denied skip the count, whatever the trigger.
    const Row rows[] = {
        {"manual refusal twice",
         {{kManual, Raw::denied, D}, {kManual, Raw::denied, P}}},
        {"a refusal after the threshold keeps it",
         {{kManual, Raw::denied, D}, {kManual, Raw::denied, P}, {kManual, Raw::denied, P}}},
        {"an automatic refusal in between starts the count again",
         {{kManual, Raw::denied, D}, {kAuto, Raw::denied, D}, {kManual, Raw::denied, D}}},
        {"a grant in between starts the count again",
         {{kManual, Raw::denied, D}, {kManual, Raw::granted, G}, {kManual, Raw::denied, D}}},
        {"restricted on an automatic check", {{kAuto, Raw::restricted, P}}},
        {"restricted on a request", {{kManual, Raw::restricted, P}}},
        {"permanently denied by the system", {{kAuto, Raw::permanentlyDenied, P}}},
        {"permanently denied stays until a grant, which clears the history",
         {{kManual, Raw::denied, D},
          {kManual, Raw::denied, P},
          {kAuto, Raw::denied, P},
          {kManual, Raw::denied, P},
          {kAuto, Raw::granted, G},
          {kManual, Raw::denied, D}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new holder for each row, because the history of refusals lives in the holder and would
        // spill over into the next row.
        create({scriptedCamera()});
        requests.clear();
        int index = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(++index));
            answers.push_back(step.answer);
            // With one device configured, an automatic run amounts to a single automatic check, so
            // both kinds of step use up exactly one answer.
            auto out = step.trigger == kManual ? check(kCamera) : runInOrder();
            // Long enough for the answer after 200 ms and the rest of the minimum second; the
            // runner is free again when the next step begins.
            window.scheduler.advance(2s);
            ASSERT_TRUE(out->done);
            ASSERT_FALSE(out->error) << out->errorMessage();
            EXPECT_EQ(cubit->state().deviceStatuses.at(kCamera), step.expected);
            EXPECT_EQ(cubit->state().lastTrigger, step.trigger);
            // Guards the call of back() below, which is undefined on an empty vector.
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back(), step.trigger == kManual) << "only a manual check asks the user";
        }
    }
}

// One manual check emits four states; its log tells how the streak moved.
TEST_F(DevicePermissionCubitTest, ASecondManualRefusalLogsTheThreshold) {
    create({scriptedCamera()});
    // One refusal for each of the three checks in this test.
    answers = {Raw::denied, Raw::denied, Raw::denied};
    auto first = check(kCamera);
    window.scheduler.advance(2s);
    ASSERT_TRUE(first->done);
    // The first check is merely the preparation. Emissions and log are emptied so that the
    // expectations below describe the second check alone.
    emitted.clear();
    log.records.clear();

    auto second = check(kCamera);
    window.scheduler.advance(2s);
    ASSERT_TRUE(second->done);
    // The second check starts at 2000, where the first advance left the clock. Its first emission
    // still shows the old refusal, since a manual check does not reset the device to waiting; then
    // come checking, the result after one second, and the cleared active fields.
    EXPECT_THAT(emitted, ElementsAre(Emission{2000, {{kCamera, D}}, none, kManual, kManual},
                                     Emission{2000, {{kCamera, C}}, kCamera, kManual, kManual},
                                     Emission{3000, {{kCamera, P}}, kCamera, kManual, kManual},
                                     Emission{3000, {{kCamera, P}}, none, none, kManual}));
    EXPECT_THAT(log.messages(), ElementsAre(
        "checkPermission: single check requested, deviceType=camera, trigger=manual",
        "_runExclusive: started, trigger=manual",
        "_checkPermission: starting, deviceType=camera, trigger=DevicePermissionCheckTrigger.manual, willRequest=true",
        "_checkPermission: resolving permission status, deviceType=camera",
        "_checkPermission: resolved raw permission status=PermissionStatus.denied, elapsed=200ms, deviceType=camera",
        "_checkPermission: waiting for minimum duration, remaining=800ms, deviceType=camera",
        "_resolveDeviceStatus: deviceType=camera, trigger=DevicePermissionCheckTrigger.manual, "
        "rawPermissionStatus=PermissionStatus.denied, mappedDeviceStatus=ClassroomPermissionStatus.denied",
        "_resolveDeviceStatus: denied detected, deviceType=camera, previousStatus=ClassroomPermissionStatus.denied, "
        "trigger=DevicePermissionCheckTrigger.manual",
        "_resolveDeviceStatus: manual denied streak incremented, streak=2, deviceType=camera",
        "_resolveDeviceStatus: reached permanentlyDenied threshold (streak=2), resetting streak, deviceType=camera",
        "_resolveDeviceStatus: final resolved status=ClassroomPermissionStatus.permanentlyDenied, deviceType=camera",
        "_checkPermission: final device status=ClassroomPermissionStatus.permanentlyDenied, deviceType=camera",
        "_runExclusive: completed successfully, trigger=manual"));

    log.records.clear();
    // The streak was set back to zero at the threshold, so by counting alone this refusal would be
    // the first of a new row and give `denied`. The status reached before takes precedence and is
    // kept.
    auto third = check(kCamera);
    window.scheduler.advance(2s);
    ASSERT_TRUE(third->done);
    EXPECT_THAT(log.messages(),
                Contains("_resolveDeviceStatus: denied detected, deviceType=camera, "
                         "previousStatus=ClassroomPermissionStatus.permanentlyDenied, "
                         "trigger=DevicePermissionCheckTrigger.manual"));
    EXPECT_THAT(log.messages(),
                Contains("_resolveDeviceStatus: already permanentlyDenied, keeping state, deviceType=camera"));
    EXPECT_EQ(cubit->state().deviceStatuses.at(kCamera), P);
}

// The reset to waiting touches only the shown statuses: the device comes back
// as permanently denied while the system still refuses.
TEST_F(DevicePermissionCubitTest, AnAutomaticRunAfterPermanentDenialShowsTheDeviceAgain) {
    create({scriptedCamera()});
    answers = {Raw::denied, Raw::denied, Raw::denied};
    check(kCamera);
    window.scheduler.advance(2s);
    check(kCamera);
    window.scheduler.advance(2s);
    // The starting point of the test: two manual refusals have reached the threshold.
    ASSERT_EQ(cubit->state().deviceStatuses.at(kCamera), P);
    emitted.clear();

    auto run = runInOrder();
    window.scheduler.advance(2s);
    ASSERT_TRUE(run->done);
    // In order: the run is marked as active, the status is reset to waiting, the check begins, the
    // result is shown, the active fields are cleared. The result is P and not D although this
    // refusal was an automatic one.
    EXPECT_THAT(statusTrail(kCamera), ElementsAre(P, W, C, P, P));
}

TEST_F(DevicePermissionCubitTest, ARoleWithoutCameraAndMicrophoneChecksOnlyTheSpeaker) {
    createDefault(false, false);
    EXPECT_THAT(cubit->deviceTypes(), ElementsAre(kSpeaker));
    EXPECT_EQ(cubit->state().deviceStatuses, (app::DevicePermissionStatuses{{kSpeaker, W}}));

    // A device without a configured check returns before the exclusive runner is entered. No
    // active trigger is set, which is why nothing is emitted and the log has no line from the
    // runner.
    auto camera = check(kCamera);
    EXPECT_TRUE(camera->done) << "nothing to wait for";
    EXPECT_FALSE(camera->error);
    EXPECT_THAT(log.messages(),
                ElementsAre("checkPermission: single check requested, deviceType=camera, trigger=manual",
                            "checkPermission: no config found for deviceType=camera, skipping"));
    EXPECT_THAT(emitted, IsEmpty());

    auto run = runInOrder();
    // One millisecond before the minimum second is over the speaker must still show `checking`,
    // although its answer was there at once.
    window.scheduler.advance(999ms);
    EXPECT_EQ(cubit->state().deviceStatuses.at(kSpeaker), C);
    window.scheduler.advance(1ms);
    EXPECT_EQ(cubit->state().deviceStatuses.at(kSpeaker), G);
    ASSERT_TRUE(run->done);

    // A request for the speaker asks nobody and takes the same second.
    auto speaker = check(kSpeaker);
    // The same boundary for a manual check of the speaker, which now starts from a granted status.
    window.scheduler.advance(999ms);
    EXPECT_EQ(cubit->state().deviceStatuses.at(kSpeaker), C);
    window.scheduler.advance(1ms);
    EXPECT_EQ(cubit->state().deviceStatuses.at(kSpeaker), G);
    ASSERT_TRUE(speaker->done);
    EXPECT_THAT(channel.calls, IsEmpty());
}

TEST_F(DevicePermissionCubitTest, WhatArrivesDuringARunIsDropped) {
    createDefault(true, true);
    channel.queue("microphone", ChannelAnswer{"granted", 300ms});
    channel.queue("camera", ChannelAnswer{"granted", 300ms});
    auto run = runInOrder();
    // At 1300 ms the speaker is done and the microphone, started at 1000, has 700 ms of its
    // minimum time left. The run is therefore in the middle of a check when the two calls below
    // arrive.
    window.scheduler.advance(1300ms);
    const std::size_t before = emitted.size();
    log.records.clear();

    // Both calls are made without moving the clock, so whatever they do has to happen at once.
    auto manual = check(kMicrophone);
    auto automatic = runInOrder();
    EXPECT_TRUE(manual->done && automatic->done) << "dropped at once, the caller is not told";
    EXPECT_FALSE(manual->error || automatic->error);
    EXPECT_THAT(log.messages(),
                ElementsAre("checkPermission: single check requested, deviceType=microphone, trigger=manual",
                            "_runExclusive: already running, skipping trigger=manual",
                            "checkPermissionsInOrder: starting, trigger=automatic, "
                            "deviceTypes=[speaker, microphone, camera]",
                            "_runExclusive: already running, skipping trigger=automatic"));
    // A dropped call must not even touch the active fields, which belong to the run in progress.
    EXPECT_EQ(emitted.size(), before);

    // Takes the clock to 3300, past the end of the run at 3000.
    window.scheduler.advance(2s);
    ASSERT_TRUE(run->done);
    EXPECT_THAT(channel.calls, ElementsAre("status microphone", "status camera")) << "nothing was requested";
    // The same times and states as in a run that nobody disturbed: the dropped calls neither
    // delayed it nor changed its trigger.
    EXPECT_THAT(emitted, ElementsAre(Emission{0, statuses(W, W, W), none, kAuto, none},
                                     Emission{0, statuses(W, W, W), none, kAuto, none},
                                     Emission{0, statuses(C, W, W), kSpeaker, kAuto, none},
                                     Emission{1000, statuses(G, W, W), kSpeaker, kAuto, kAuto},
                                     Emission{1000, statuses(G, C, W), kMicrophone, kAuto, kAuto},
                                     Emission{2000, statuses(G, G, W), kMicrophone, kAuto, kAuto},
                                     Emission{2000, statuses(G, G, C), kCamera, kAuto, kAuto},
                                     Emission{3000, statuses(G, G, G), kCamera, kAuto, kAuto},
                                     Emission{3000, statuses(G, G, G), none, none, kAuto}));

    // Once the run has ended the next check runs.
    channel.queue("microphone", ChannelAnswer{"granted", 300ms});
    auto later = check(kMicrophone);
    // Exactly the minimum second: 300 ms for the answer and 700 ms of waiting.
    window.scheduler.advance(1s);
    ASSERT_TRUE(later->done);
    EXPECT_THAT(channel.calls, Contains("request microphone"));
    EXPECT_EQ(cubit->state().lastTrigger, kManual);
}

// Each check shows `checking` for at least a second, counted from the start
// of its resolution.
TEST_F(DevicePermissionCubitTest, EachCheckLastsAtLeastASecond) {
    struct Case {
        std::chrono::milliseconds answerAfter;
        // Counted from the start of the check, since the clock runs on from one case to the next.
        std::int64_t shownAtMs;
        const char* waitLine;  // null: no wait
    };
    // The wait is 1000 ms less the time the answer took, so 999 ms leaves 1 ms. An answer at
    // exactly 1000 ms leaves nothing, and then neither the wait nor its log line may occur.
    const Case cases[] = {
        {0ms, 1000, "_checkPermission: waiting for minimum duration, remaining=1000ms, deviceType=camera"},
        {300ms, 1000, "_checkPermission: waiting for minimum duration, remaining=700ms, deviceType=camera"},
        {999ms, 1000, "_checkPermission: waiting for minimum duration, remaining=1ms, deviceType=camera"},
        {1000ms, 1000, nullptr},
        {1500ms, 1500, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answerAfter.count()) + " ms");
        create({scriptedCamera(c.answerAfter)});
        answers = {Raw::granted};
        log.records.clear();
        // The emissions carry times since the fixture was built; subtracting this start makes the
        // cases comparable.
        const std::int64_t startedAt = nowMs();
        auto out = check(kCamera);
        window.scheduler.advance(3s);
        ASSERT_TRUE(out->done);
        // Active, checking, result, cleared. The count is asserted because the result is read by
        // its index, 2, below.
        ASSERT_EQ(emitted.size(), 4u);
        EXPECT_EQ(emitted[2].statuses.at(kCamera), G);
        EXPECT_EQ(emitted[2].atMs - startedAt, c.shownAtMs);
        std::vector<std::string> waits;
        for (const std::string& m : log.messages())
            if (m.starts_with("_checkPermission: waiting")) waits.push_back(m);
        // A null line means that there must be no wait at all, which differs from a wait of 0 ms
        // being logged.
        if (c.waitLine) {
            EXPECT_THAT(waits, ElementsAre(c.waitLine));
        } else {
            EXPECT_THAT(waits, IsEmpty());
        }
    }
}

// A check that fails ends the run: the error is logged and reaches the
// caller, the active fields are cleared, the failing device keeps
// `checking`, the devices after it are not checked, and the runner is free
// for the next check.
TEST_F(DevicePermissionCubitTest, AFailedCheckEndsTheRunAndReleasesTheRunner) {
    struct Case {
        const char* name;
        // A function and not a ready configuration, because making it can queue an answer on the
        // channel. That has to happen when its own case runs.
        std::function<DevicePermissionCheckConfig()> microphone;
        std::string error;
    };
    auto overChannel = [this] {
        channel.queue("microphone", ChannelAnswer{"Unknown media permission.", 300ms, true});
        // Without a camera the default checks are speaker and microphone, so index 1 is the
        // microphone.
        return DevicePermissionCubit::createDefaultChecks(false, true, channel)[1];
    };
    const Case cases[] = {
        {"the channel fails", overChannel, "Unknown media permission."},
        {"the resolver throws when called",
         [] {
             return DevicePermissionCheckConfig{kMicrophone, app::ClassroomMediaPermission::microphone,
                                                [](bool) -> QCoro::Task<Raw> {
                                                    throw std::runtime_error("resolver broke");
                                                }};
         },
         "resolver broke"},
        {"a permission without a resolver",
         [] { return DevicePermissionCheckConfig{kMicrophone, app::ClassroomMediaPermission::microphone, {}}; },
         "No resolver for the microphone permission: this system has no other permission facility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a microphone the default checks are speaker at 0 and camera at 1. The failing
        // microphone is put between them, which gives one device that is finished and one that is
        // still to come.
        auto speakerAndCamera = DevicePermissionCubit::createDefaultChecks(true, false, channel);
        create({speakerAndCamera[0], c.microphone(), speakerAndCamera[1]});
        // The calls and the log of the case before would otherwise upset the checks for lines and
        // calls that must be absent.
        channel.calls.clear();
        log.records.clear();

        auto run = runInOrder();
        window.scheduler.advance(3s);
        ASSERT_TRUE(run->done);
        EXPECT_EQ(run->errorMessage(), c.error);
        // The same error is seen twice: once in the log and once by the caller. Logging it does
        // not use it up.
        EXPECT_THAT(recordsAt(app::LogLevel::error),
                    ElementsAre("Failed to run a classroom device check. / " + c.error));
        EXPECT_THAT(log.messages(), Not(Contains("checkPermissionsInOrder: checking device=camera")));
        EXPECT_THAT(log.messages(), Not(Contains("_runExclusive: completed successfully, trigger=automatic")));
        ASSERT_FALSE(emitted.empty());
        // The time is copied from the emission itself and so is not checked here: the channel
        // fails 300 ms after the microphone's check began, the other two cases without any delay.
        // The last trigger stays automatic because the speaker had finished before the failure.
        EXPECT_EQ(emitted.back(), (Emission{emitted.back().atMs, statuses(G, C, W), none, none, kAuto}));
        EXPECT_THAT(channel.calls, Not(Contains("status camera")));

        // Shows that the runner was released in spite of the error. Had it stayed taken, this
        // check would be dropped and the camera would still be waiting.
        channel.queue("camera", ChannelAnswer{"granted", 100ms});
        auto next = check(kCamera);
        window.scheduler.advance(1s);
        ASSERT_TRUE(next->done);
        EXPECT_FALSE(next->error) << next->errorMessage();
        EXPECT_EQ(cubit->state().deviceStatuses, statuses(G, C, G)) << "the failed device waits for a later check";
    }
}

// After close the work goes on (the caller still gets its answer and the
// history moves) but nothing more is emitted.
TEST_F(DevicePermissionCubitTest, AHolderClosedMidCheckEmitsNothingMore) {
    createDefault(true, true);
    channel.queue("microphone", ChannelAnswer{"granted", 300ms});
    channel.queue("camera", ChannelAnswer{"denied", 300ms});
    auto run = runInOrder();
    // The speaker was granted at 1000 and the microphone's answer is due at 1300, so the holder is
    // closed while that answer is awaited.
    window.scheduler.advance(1200ms);
    cubit->close();
    const std::size_t emittedBeforeClose = emitted.size();
    const std::size_t observedBeforeClose = observer.changes.size();

    // The rest of the run needs until 3000: the microphone up to 2000, then the camera's minimum
    // second.
    window.scheduler.advance(3s);
    ASSERT_TRUE(run->done);
    EXPECT_FALSE(run->error) << run->errorMessage();
    EXPECT_EQ(emitted.size(), emittedBeforeClose);
    // The observer is checked beside the listener, as it receives changes by a way of its own.
    EXPECT_EQ(observer.changes.size(), observedBeforeClose);
    // The state stays as it was at the moment of closing, even though the microphone was granted
    // and the camera refused afterwards.
    EXPECT_EQ(cubit->state().deviceStatuses, statuses(G, C, W));
    EXPECT_TRUE(log.has("_checkPermission: final device status=ClassroomPermissionStatus.denied, deviceType=camera"));
    EXPECT_TRUE(log.has("_runExclusive: completed successfully, trigger=automatic"));

    // The runner was released: a request still runs, silently.
    channel.queue("camera", ChannelAnswer{"permanentlyDenied", 100ms});
    // Nothing in the state can tell whether this check ran, so the request seen by the channel is
    // the evidence.
    auto later = check(kCamera);
    window.scheduler.advance(1s);
    ASSERT_TRUE(later->done);
    EXPECT_THAT(channel.calls, Contains("request camera"));
    EXPECT_EQ(emitted.size(), emittedBeforeClose);
}

// The window's work ends with its context: the check is never resumed, and
// the holder can still be closed and destroyed.
TEST_F(DevicePermissionCubitTest, AWindowThatEndsMidCheckLeavesTheCheckBehind) {
    createDefault(true, true);
    channel.queue("microphone", ChannelAnswer{"granted", 300ms});
    channel.queue("camera", ChannelAnswer{"granted", 300ms});
    auto run = runInOrder();
    window.scheduler.advance(1200ms);
    const std::size_t before = emitted.size();
    // At 1200 ms the microphone's answer is still 100 ms away. The context closes while the check
    // is suspended on it.
    window.ctx.close();

    window.scheduler.advance(5s);
    // The difference from a closed holder: there the run goes on and its caller is answered, here
    // the outcome stays open for good.
    EXPECT_FALSE(run->done);
    EXPECT_EQ(emitted.size(), before);
    EXPECT_EQ(cubit->state().deviceStatuses, statuses(G, C, W));
    // The camera is not asked, because the run does not get beyond the microphone.
    EXPECT_THAT(channel.calls, ElementsAre("status microphone"));
    // The holder is closed and destroyed with a check still suspended, and the clock is then moved
    // on to let anything left in the scheduler come due without it.
    cubit->close();
    cubit.reset();
    window.scheduler.advance(5s);
}

// A holder destroyed while a check waits: whatever arrives later (the
// system's answer, the end of the minimum time) finds nothing to touch, and
// the caller's wait ends.
TEST_F(DevicePermissionCubitTest, AHolderDestroyedMidCheckIsLeftAlone) {
    struct Case {
        const char* name;
        // Counted from the start of the run. The microphone begins at 1000 and is answered at
        // 1300: 1200 falls before the answer, 1500 after it but before the minimum time ends at
        // 2000.
        std::chrono::milliseconds destroyAt;
        ChannelAnswer microphone;
    };
    const Case cases[] = {
        {"while the answer is awaited", 1200ms, ChannelAnswer{"granted", 300ms}},
        {"while a failure is awaited", 1200ms, ChannelAnswer{"Unknown media permission.", 300ms, true}},
        {"while the minimum time runs", 1500ms, ChannelAnswer{"granted", 300ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDefault(true, true);
        // Calls are gathered across the cases, while the expectation below covers a single run.
        channel.calls.clear();
        channel.queue("microphone", c.microphone);
        auto run = runInOrder();
        window.scheduler.advance(c.destroyAt);
        // If the run were already over, destroying the holder would prove nothing.
        ASSERT_FALSE(run->done);
        cubit.reset();
        // Emptied after the holder has gone, so any record found below would come from work that
        // went on without it.
        log.records.clear();

        window.scheduler.advance(5s);
        // The caller is released without an error in all three cases, also where the channel's
        // answer is a failure: with the holder gone, that failure is not passed on.
        EXPECT_TRUE(run->done);
        EXPECT_FALSE(run->error) << run->errorMessage();
        EXPECT_THAT(log.records, IsEmpty());
        // The camera would have been next, but the run does not go on once its holder is
        // destroyed.
        EXPECT_THAT(channel.calls, ElementsAre("status microphone"));
    }
}

TEST_F(DevicePermissionCubitTest, DefaultChecksFollowTheRolesDevices) {
    struct Case {
        bool camera;
        bool microphone;
        std::vector<ClassroomDeviceType> expected;
    };
    const Case cases[] = {
        {true, true, {kSpeaker, kMicrophone, kCamera}},
        {true, false, {kSpeaker, kCamera}},
        {false, true, {kSpeaker, kMicrophone}},
        {false, false, {kSpeaker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("camera ") + (c.camera ? "yes" : "no") + ", microphone " +
                     (c.microphone ? "yes" : "no"));
        // The order of the result matters as well as its content, because an automatic run checks
        // the devices in the order in which they are configured.
        const auto checks = DevicePermissionCubit::createDefaultChecks(c.camera, c.microphone, channel);
        std::vector<ClassroomDeviceType> types;
        for (const auto& check : checks) {
            types.push_back(check.deviceType);
            if (check.deviceType == kSpeaker) {
                // The speaker has neither a permission nor a resolver and is granted without
                // asking. A device that has a permission but no resolver is a different matter:
                // its check fails with an error.
                EXPECT_FALSE(check.permission.has_value());
                EXPECT_FALSE(static_cast<bool>(check.resolver));
            } else {
                EXPECT_TRUE(static_cast<bool>(check.resolver));
                EXPECT_EQ(check.permission, check.deviceType == kCamera ? app::ClassroomMediaPermission::camera
                                                                        : app::ClassroomMediaPermission::microphone);
            }
        }
        EXPECT_EQ(types, c.expected);
    }
}

}  // namespace
