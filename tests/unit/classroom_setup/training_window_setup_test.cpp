// The coach's training-window set-up over a real session scope (IM on the
// local back end, the media room on the SDK stand-in) against a fake
// training window and size tracker: what it opens and pushes as the session
// changes, what the window's events do to the session, and what is left
// once it has gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/setup/training_window_setup_controller.h"
#include "flags/client.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/flag_service.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AutoLogUploadResult;
using app::TrainingWindowSetupController;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::IsEmpty;

// Recorded open calls print this as "420,0,1440,1080": left, top, width, height.
const QRectF kBounds{420, 0, 1440, 1080};

// Two kinds of time meet in this fixture. Timers and queued work run on the virtual scheduler,
// while the back end and the learner's client talk over real sockets. Helpers therefore wait with
// waitUntil for anything that crosses the network and then drain the scheduler, so that the set-up
// has reacted before a test looks at the fake window.
class SetupTest : public classroomscreen::ScopeFixture {
protected:
    // Port 0 lets the system pick a free port, so both addresses can be built only after listen.
    // The check is an EXPECT because ASSERT macros return from the function, which a constructor
    // does not allow.
    SetupTest() {
        locale.setLocaleSync(app::AppLocale::en);
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        withTrainingWindow = true;
    }
    // The set-up goes first because it was given a raw pointer to the scope. The scheduler is then
    // drained while the other members still exist, so that work queued by the teardown does not
    // run into destroyed objects.
    ~SetupTest() override {
        setup.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
        peers.clear();
    }

    // The coach's session with the set-up mounted over it at these bounds.
    void open(std::optional<QRectF> bounds = std::nullopt) {
        // The room follows from order at this moment, so a test that wants another room must
        // change order before calling open.
        scope = makeScope(imcubit::paramsOf(imcubit::kCoach, order));
        async::Context::Scope in(window.ctx);
        setup = std::make_unique<TrainingWindowSetupController>(viewServices());
        // Scope and bounds are handed over before mount so that the first build already sees them.
        // Without bounds the set-up stores its flags in the manager and opens nothing.
        setup->setScope(scope.get());
        setup->setPaneRect(bounds);
        setup->mount();
        window.scheduler.runUntilIdle();
    }
    // Runs a step as the window's own code would, inside its async context, and then lets the
    // follow-up work finish. The inner block ends the context scope before the scheduler is
    // drained.
    void inWindow(const std::function<void()>& fn) {
        {
            async::Context::Scope in(window.ctx);
            fn();
        }
        window.scheduler.runUntilIdle();
    }
    // A real second client joins the coach's room and stays in peers, since destroying it would
    // end its session. A failed ASSERT here leaves only this helper; the calling test goes on with
    // the failure recorded.
    void learnerJoins() {
        peers.push_back(imcubit::joinedClient(backend, imcubit::kLearner, order));
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().student().has_value(); }));
        window.scheduler.runUntilIdle();
    }
    // The learner's app shares this state; the coach has it once this returns.
    void learnerShares(const app::ClassroomImState& delta, const std::function<bool()>& arrived) {
        {
            // The state is sent from the learner's own context, not the coach's. learnerJoins must
            // have run before, because back() on an empty vector is undefined.
            async::Context::Scope in(peers.back()->env.ctx);
            peers.back()->cubit->syncState(delta);
        }
        // The caller supplies the sign of arrival, which has to be something this delta changes;
        // otherwise the wait would end at once on the old state.
        ASSERT_TRUE(testsupport::waitUntil(arrived));
        window.scheduler.runUntilIdle();
    }
    // Replaces the whole set of served flags and builds a new client. The refresh runs to its end
    // before flagClient points at the new client, so the flags are loaded by the time a set-up can
    // read them.
    void useFlags(const std::map<std::string, bool>& served) {
        flagService.features = ordered_json::object();
        for (const auto& [key, value] : served) flagService.features[key] = ordered_json{{"defaultValue", value}};
        flags = std::make_unique<flags::Client>(
            window.scheduler, flags::ClientOptions{flagService.apiHost(), testsupport::FlagService::kClientKey});
        testsupport::runTask(flags->refresh());
        flagClient = flags.get();
    }
    // Half a second of virtual time in five steps, so that work started by one timer has later
    // steps in which to finish.
    void settle() {
        for (int i = 0; i < 5; ++i) window.scheduler.advance(100ms);
    }
    // rfind with position 0 looks only at the start of the message, which makes it a prefix test.
    // The whole log since the start of the test is searched, so counts add up across the cases of
    // a loop.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& m : log.messages())
            if (m.rfind(prefix, 0) == 0) out.push_back(m);
        return out;
    }
    // The shared-state frames (type 101) the coach sent to the room.
    std::vector<ordered_json> coachStates() {
        // Both the room and the sender narrow the search, so frames from the learner or from
        // another order's room are not counted.
        return imcubit::sentStates(backend, "room-" + order, imcubit::kCoach.userId);
    }
    // Lets a test speak as the training window by calling the listener the mounted set-up
    // registered. It needs a mounted set-up.
    app::TrainingWindowManagerListener& events() { return trainingWindow->listener(); }

    // Members are destroyed in reverse order, so the servers declared first outlive the flag
    // client, the peers, the scope and the set-up that use them.
    backend::Backend backend;
    // The session's training order; a case of its own gets a room of its own.
    std::string order = "2077";
    testsupport::FlagService flagService;
    std::unique_ptr<flags::Client> flags;
    std::vector<std::unique_ptr<imcubit::Client>> peers;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<TrainingWindowSetupController> setup;
};

// Follows one session from a frame without layout to its first open and later moves, and checks
// that each open carries the settings stored earlier.
TEST_F(SetupTest, WithoutBoundsTheFlagsAreStoredAndTheFirstOpenCarriesThem) {
    open();
    EXPECT_THAT(trainingWindow->callsOf("open"), IsEmpty()) << "the frame has not laid out yet";
    EXPECT_THAT(trainingWindow->callsOf("nativeAudio"), ElementsAre("nativeAudio 0")) << "not in the mode bgm";
    EXPECT_THAT(trainingWindow->callsOf("finishConfirm"), ElementsAre("finishConfirm 1"));
    EXPECT_EQ(trainingWindow->player, nullptr);
    ASSERT_EQ(trainingWindow->listeners.size(), 1u);

    inWindow([&] { setup->setPaneRect(kBounds); });
    EXPECT_THAT(trainingWindow->callsOf("open"), ElementsAre("open 2077 420,0,1440,1080 finish=1 audio=0"));
    // The window's settings went to the manager before its first open.
    const auto& calls = trainingWindow->calls;
    // The search range stops at the first open, so find returns firstOpen when the setting was not
    // sent before it; that is why the checks below use NE.
    const auto firstOpen = std::find(calls.begin(), calls.end(), trainingWindow->callsOf("open")[0]);
    EXPECT_NE(std::find(calls.begin(), firstOpen, "nativeAudio 0"), firstOpen);
    EXPECT_NE(std::find(calls.begin(), firstOpen, "finishConfirm 1"), firstOpen);

    // Only a new revision or new bounds move the window again.
    inWindow([&] { setup->setPaneRect(kBounds); });
    // Attaching a capture view changes the media room's state and may rebuild the view, but it
    // touches neither bounds nor revision, so the count stays at one.
    inWindow([&] { scope->trtc().attachLocalScreenShareCaptureView("77"); });
    EXPECT_EQ(trainingWindow->callsOf("open").size(), 1u);
    // A new revision repeats the open with unchanged bounds, which accounts for the second,
    // identical entry in the list below.
    inWindow([&] { setup->setLayoutRevision("1"); });
    inWindow([&] { setup->setPaneRect(QRectF(400, 0, 1400, 1000)); });
    EXPECT_THAT(trainingWindow->callsOf("open"),
                ElementsAre("open 2077 420,0,1440,1080 finish=1 audio=0", "open 2077 420,0,1440,1080 finish=1 audio=0",
                            "open 2077 400,0,1400,1000 finish=1 audio=0"));
    EXPECT_EQ(trackers.size(), 1u) << "one tracker for the session's business id";
    EXPECT_THAT(uncaught, IsEmpty());
}

// Each case sets up one combination of presence, flag, sharing and ending, then compares the last
// value pushed for each of the four signals.
TEST_F(SetupTest, TheWindowIsToldWhoIsThereWhoSharesAndWhetherTheSessionEnded) {
    using Presence = app::AppPresence;
    struct Case {
        const char* name;
        bool learner;
        std::optional<Presence> presence;
        bool noticeOff = false;
        bool trainingClosed = false;
        bool learnerSharesScreen = false;
        bool roomDismissed = false;
        // The first digit of share is 1 when anyone shares, the second only when the coach does:
        // the learner alone gives "share 1 0", and a later test gets "share 1 1" from the coach.
        std::string memberLeft, away, share, closed;
    };
    // "away 1" needs a learner in the background, the notice switched on and a training still
    // running; being inactive is not enough. "closed 1" comes from either a closed training or a
    // dismissed room.
    const std::vector<Case> cases = {
        {"learner absent", false, std::nullopt, false, false, false, false, "memberLeft 1", "away 0", "share 0 0",
         "closed 0"},
        {"learner inactive", true, Presence::inactive, false, false, false, false, "memberLeft 0", "away 0", "share 0 0",
         "closed 0"},
        {"learner in the background", true, Presence::background, false, false, false, false, "memberLeft 0", "away 1",
         "share 0 0", "closed 0"},
        {"background, notice off", true, Presence::background, true, false, false, false, "memberLeft 0", "away 0",
         "share 0 0", "closed 0"},
        {"background, training closed", true, Presence::background, false, true, false, false, "memberLeft 0", "away 0",
         "share 0 0", "closed 1"},
        {"the learner shares alone", true, std::nullopt, false, false, true, false, "memberLeft 0", "away 0",
         "share 1 0", "closed 0"},
        {"room dismissed", true, std::nullopt, false, false, false, true, "memberLeft 0", "away 0", "share 0 0",
         "closed 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index of the case gives it a room of its own, 3003 for the fourth, so members and
        // states of the previous case cannot leak in.
        order = std::to_string(3000 + (&c - cases.data()));
        setup.reset();
        scope.reset();
        peers.clear();
        window.scheduler.runUntilIdle();
        trainingWindow->calls.clear();
        trtc::test::reset();
        trtc::test::setScheduler(&window.scheduler);
        // The flags have to be in place before open, because the notice flag is read when the view
        // is made.
        if (c.noticeOff) useFlags({{app::kGrowthbookFlagPresenceNoticeEnabled, false}});
        open(kBounds);
        connectIm(*scope);
        if (c.learner) learnerJoins();
        app::ClassroomImState delta;
        delta.studentPresence = c.presence;
        if (c.trainingClosed) delta.isTrainingClosed = true;
        // Presence and closing travel in the same delta, so waiting for the presence also covers
        // the closing. Each case that closes the training sets a presence too.
        if (c.presence || c.trainingClosed)
            learnerShares(delta, [&] { return scope->im().state().state.studentPresence == c.presence; });
        // The media room is entered only where a case needs it. The learner is added first and is
        // therefore already in the room when the coach arrives.
        if (c.learnerSharesScreen || c.roomDismissed) {
            trtc::test::addRemoteUser(imcubit::kLearner.userId);
            enterMediaRoom(*scope, imcubit::kCoach.userId);
        }
        if (c.learnerSharesScreen) trtc::test::setRemoteSubStream(imcubit::kLearner.userId, true);
        if (c.roomDismissed) trtc::test::injectEvent(trtc::TRTCCloudListener::onExitRoom, ordered_json{{"reason", 2}});
        settle();
        // Only the last call counts, since passing values, such as the learner being absent before
        // joining, may have been pushed on the way.
        EXPECT_EQ(trainingWindow->last("memberLeft"), c.memberLeft);
        EXPECT_EQ(trainingWindow->last("away"), c.away);
        EXPECT_EQ(trainingWindow->last("share"), c.share);
        EXPECT_EQ(trainingWindow->last("closed"), c.closed);
        // The next case starts without this case's flags, so a switched-off notice affects only
        // the case that asked for it.
        flagClient = nullptr;
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

// Both flags are flipped while the view is mounted. Only the finish flag may follow the change;
// the presence notice keeps the value it had at mount.
TEST_F(SetupTest, TheFinishFlagIsReadAtEveryBuildThePresenceNoticeOnce) {
    useFlags({{app::kGrowthbookFlagFinishConfirmDialogEnabled, false},
              {app::kGrowthbookFlagPresenceNoticeEnabled, true}});
    open();
    connectIm(*scope);
    learnerJoins();
    app::ClassroomImState background;
    background.studentPresence = app::AppPresence::background;
    learnerShares(background, [&] { return scope->im().state().state.studentPresence.has_value(); });
    EXPECT_EQ(trainingWindow->last("away"), "away 1");

    useFlags({{app::kGrowthbookFlagFinishConfirmDialogEnabled, true},
              {app::kGrowthbookFlagPresenceNoticeEnabled, false}});
    // The new bounds trigger the build that reads the finish flag again. The view was mounted
    // without bounds, so this is also the first open, and it carries finish=1 straight away.
    inWindow([&] { setup->setPaneRect(kBounds); });
    EXPECT_THAT(trainingWindow->callsOf("finishConfirm"), ElementsAre("finishConfirm 0", "finishConfirm 1"));
    EXPECT_THAT(trainingWindow->callsOf("open"), ElementsAre("open 2077 420,0,1440,1080 finish=1 audio=0"));
    EXPECT_EQ(trainingWindow->last("away"), "away 1") << "the notice flag was read when the view was made";
}

// What the web app reports is forwarded to the room as a type 101 frame holding only the reported
// keys. A closed training additionally tells the tracker and marks the session closed; extra time
// does neither.
TEST_F(SetupTest, TheWebAppsStateIsSyncedAndAClosedTrainingIsMarkedClosed) {
    struct Case {
        ordered_json reported;
        std::vector<std::string> trackerCalls;
        std::size_t markings;
        std::string sent;
    };
    // The order of the cases matters: the log is not cleared between them, so the case expecting
    // no marking line has to come before the one expecting one.
    const std::vector<Case> cases = {
        {{{"extraDuration", 600}}, {}, 0, R"({"_type":101,"extraDuration":600})"},
        {{{"isTrainingClosed", true}}, {"beforeEnd"}, 1, R"({"_type":101,"isTrainingClosed":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported.dump());
        setup.reset();
        scope.reset();
        // Each open makes a new tracker, and the check below expects exactly one, so those of the
        // previous case are dropped.
        trackers.clear();
        window.scheduler.runUntilIdle();
        open(kBounds);
        connectIm(*scope);
        // Both cases use the same order and therefore the same room, so the second finds the first
        // one's frame already there. Counting from before makes the wait look for one new frame.
        const std::size_t before = coachStates().size();
        inWindow([&] { events().onSyncState(c.reported); });
        ASSERT_TRUE(testsupport::waitUntil([&] { return coachStates().size() == before + 1; }));
        EXPECT_EQ(coachStates().back().dump(), c.sent);
        ASSERT_EQ(trackers.size(), 1u);
        EXPECT_EQ(*trackers[0].calls, c.trackerCalls);
        EXPECT_EQ(linesStartingWith("Marking the classroom training as closed.").size(), c.markings);
        // An unset field counts as not closed, which is the expected outcome of the extra-time
        // case.
        EXPECT_EQ(scope->im().state().state.isTrainingClosed.value_or(false), c.markings == 1);
        if (c.markings) EXPECT_EQ(trainingWindow->last("closed"), "closed 1");
    }
    EXPECT_THAT(uncaught, IsEmpty());
}

// One size report feeds three places: the logical size sets the local layout ratio, the physical
// size sets the share profile, and the tracker receives both as reported.
TEST_F(SetupTest, SizeReportsReachTheTrackerTheLayoutAndTheShareProfile) {
    open(kBounds);
    connectIm(*scope);
    enterMediaRoom(*scope, imcubit::kCoach.userId);
    ASSERT_EQ(trackers.size(), 1u);
    // Reports a size as the window would and requires the handler to finish without an error. The
    // settling afterwards gives delayed work time to run before the profile lines are counted.
    const auto report = [&](QSizeF logical, QSizeF physical) {
        std::shared_ptr<testsupport::Outcome<void>> done;
        inWindow([&] { done = testsupport::watch(events().onWindowSizeChanged(logical, physical)); });
        ASSERT_TRUE(done->done && !done->error) << done->errorMessage();
        settle();
    };
    const std::string profile = "TrtcEngineNative.setSubStreamProfile: ";

    // Above the sub-stream's pixel limit a size is scaled down to it: sizes of
    // one ratio a few pixels apart give the profile already applied.
    report(QSizeF(3000, 1000), QSizeF(1440, 1080));
    // 3000 / 1000 is 3.0, above the upper limit of 2.5. The physical size of the same report has a
    // ratio of 4:3, so the two sizes are clearly used separately.
    EXPECT_EQ(scope->im().state().localTrainingAppSizeCustomAspectRatio, 2.5) << "clamped";
    EXPECT_EQ(linesStartingWith(profile).size(), 1u);
    // 1440x1080 and 1452x1089 are both exactly 4:3, so scaling them down to the limit gives the
    // same result. 1460x1100 is about 1.327 and does not.
    report(QSizeF(1000, 750), QSizeF(1452, 1089));
    EXPECT_EQ(linesStartingWith(profile).size(), 1u) << "12 px apart: the same profile";
    report(QSizeF(1000, 750), QSizeF(1460, 1100));
    EXPECT_EQ(linesStartingWith(profile).size(), 2u) << "20 px apart: a new one";
    // The tracker hears every report with its raw numbers, including the one that left the profile
    // unchanged and the one whose ratio was clamped.
    EXPECT_EQ(*trackers[0].calls,
              (std::vector<std::string>{"size 3000x1000 1440x1080", "size 1000x750 1452x1089", "size 1000x750 1460x1100"}));
    EXPECT_THAT(coachStates(), IsEmpty()) << "not sharing: the layout stays local";
    EXPECT_THAT(uncaught, IsEmpty());
}

// Toggles sharing once outside the room and once inside, then takes the capture source away again.
TEST_F(SetupTest, TheCaptureSourceAndTheShareToggleActOnTheMediaRoom) {
    trtc::TRTCScreenCaptureSourceInfo training;
    training.type = trtc::TRTCScreenCaptureSourceType::window;
    training.sourceId = 77;
    training.sourceName = "Training";
    trtc::test::setCaptureWindows({training});
    open(kBounds);
    connectIm(*scope);

    // Not in the room yet: the start fails, its toast says so.
    std::shared_ptr<testsupport::Outcome<void>> toggle;
    // The failure is handled inside the listener: the awaited call ends normally, and the error
    // shows only as one log line and one error toast.
    inWindow([&] { toggle = testsupport::watch(events().onToggleScreenShare()); });
    settle();
    ASSERT_TRUE(toggle->done && !toggle->error) << toggle->errorMessage();
    const auto failures = linesStartingWith("Failed to toggle screen share: ");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find('\n'), std::string::npos) << "the error, then the stack";
    ASSERT_EQ(toaster.toasts().size(), 1u);
    EXPECT_EQ(toaster.toasts().back().item.type, app::ToastType::error);

    enterMediaRoom(*scope, imcubit::kCoach.userId);
    // The capture source is chosen before the toggle, so the share that follows has a window to
    // capture.
    inWindow([&] { events().onCaptureSourceChanged(std::string("77")); });
    EXPECT_EQ(scope->trtc().state().localUser.screenShareCaptureViewId, "77");
    inWindow([&] { toggle = testsupport::watch(events().onToggleScreenShare()); });
    settle();
    EXPECT_TRUE(scope->trtc().state().localUser.screenShareEnabled);
    EXPECT_EQ(trainingWindow->last("share"), "share 1 1");
    // Starting to share publishes the layout to the room. No size was reported before, so the
    // defaults go out: tabletPortrait with 0.75.
    ASSERT_TRUE(testsupport::waitUntil([&] { return coachStates().size() == 1; }));
    EXPECT_EQ(coachStates()[0].dump(),
              R"({"_type":101,"trainingAppSize":"tabletPortrait","trainingAppSizeCustomAspectRatio":0.75})");

    inWindow([&] { events().onCaptureSourceChanged(std::nullopt); });
    EXPECT_EQ(scope->trtc().state().localUser.screenShareCaptureViewId, std::nullopt);
    // Still the single toast of the failed start; neither the successful share nor the removed
    // source adds another.
    EXPECT_EQ(toaster.toasts().size(), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

// A reported user id goes to both the remote log and the local one. An upload request also passes
// its id to the remote log before answering the web view with yes or no.
TEST_F(SetupTest, TheWebViewsUserIdAndLogUploadsGoToTheLogs) {
    open(kBounds);
    std::shared_ptr<testsupport::Outcome<void>> reported;
    inWindow([&] { reported = testsupport::watch(events().onReportUserId("user-5")); });
    ASSERT_TRUE(reported->done && !reported->error);
    EXPECT_EQ(linesStartingWith("Recording the userId reported by the training window web view.").size(), 1u);
    EXPECT_THAT(remoteLogUserIds, ElementsAre("user-5"));
    EXPECT_THAT(logUserIds, ElementsAre("user-5"));

    struct Case {
        AutoLogUploadResult result;
        const char* name;
        bool answer;
    };
    // An empty upload is answered with true, just like a completed one: there was nothing to send.
    // The remaining three results give false.
    const std::vector<Case> cases = {
        {AutoLogUploadResult::uploaded, "uploaded", true},
        {AutoLogUploadResult::empty, "empty", true},
        {AutoLogUploadResult::failure, "failure", false},
        {AutoLogUploadResult::skipped, "skipped", false},
        {AutoLogUploadResult::userIdUnavailable, "userIdUnavailable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded calls are cleared so that ElementsAre sees this case alone; otherwise the
        // ids and uploads of earlier rounds would add up.
        uploads.clear();
        remoteLogUserIds.clear();
        uploadResult = c.result;
        std::shared_ptr<testsupport::Outcome<bool>> answer;
        inWindow([&] { answer = testsupport::watch(events().onRequestUploadLog("user-6")); });
        ASSERT_TRUE(answer->done && !answer->error);
        EXPECT_EQ(answer->value, c.answer);
        EXPECT_THAT(uploads, ElementsAre("force user-6"));
        EXPECT_THAT(remoteLogUserIds, ElementsAre("user-6"));
        EXPECT_EQ(log.messages().back(),
                  std::string("The training window web view requested a log upload: AutoLogUploadResult.") + c.name +
                      ".");
    }
}

// The fake records the attempt even when it fails, so the list below holds both opens. One failure
// gives one log line and no toast.
TEST_F(SetupTest, AnOpenThatFailsIsLoggedAndTriedAgainOnNewBounds) {
    trainingWindow->openError = "no window";
    open(kBounds);
    EXPECT_EQ(linesStartingWith(TrainingWindowSetupController::kSyncFailed).size(), 1u);
    EXPECT_THAT(toaster.toasts(), IsEmpty()) << "not shown";
    trainingWindow->openError.reset();
    // The error is lifted first, then new bounds start the second attempt. The log count staying
    // at one shows that this attempt went through.
    inWindow([&] { setup->setPaneRect(QRectF(400, 0, 1400, 1000)); });
    EXPECT_THAT(trainingWindow->callsOf("open"), ElementsAre("open 2077 420,0,1440,1080 finish=1 audio=0",
                                                             "open 2077 400,0,1400,1000 finish=1 audio=0"));
    EXPECT_EQ(linesStartingWith(TrainingWindowSetupController::kSyncFailed).size(), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

// Only the set-up is removed; the scope stays alive, so any effect of a late call on the room or
// the media state would be visible.
TEST_F(SetupTest, UnmountLeavesNoListenerNoPlayerAndADisposedTracker) {
    open(kBounds);
    connectIm(*scope);
    // A shared copy keeps the listener alive after the manager has dropped it, just as a call in
    // progress would.
    const std::shared_ptr<app::TrainingWindowManagerListener> late = trainingWindow->listeners.at(0);
    inWindow([&] { setup.reset(); });
    EXPECT_THAT(trainingWindow->listeners, IsEmpty());
    EXPECT_EQ(trainingWindow->player, nullptr);
    ASSERT_EQ(trackers.size(), 1u);
    EXPECT_THAT(*trackers[0].calls, ElementsAre("dispose"));

    // A call already on its way finds the view gone and touches nothing.
    const std::size_t sent = coachStates().size();
    std::shared_ptr<testsupport::Outcome<void>> size;
    // Each of these calls had a visible effect while mounted: a state frame, an attached capture
    // view, a size entry at the tracker.
    inWindow([&] {
        late->onSyncState(ordered_json{{"isTrainingClosed", true}});
        late->onCaptureSourceChanged(std::string("77"));
        size = testsupport::watch(late->onWindowSizeChanged(QSizeF(800, 600), QSizeF(800, 600)));
    });
    settle();
    // The late size report must still complete without an error, so that a caller awaiting it is
    // not left hanging.
    EXPECT_TRUE(size->done && !size->error);
    EXPECT_EQ(coachStates().size(), sent);
    // No size, no beforeEnd and no second dispose has been added since the unmount.
    EXPECT_THAT(*trackers[0].calls, ElementsAre("dispose"));
    EXPECT_EQ(scope->trtc().state().localUser.screenShareCaptureViewId, std::nullopt);
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
