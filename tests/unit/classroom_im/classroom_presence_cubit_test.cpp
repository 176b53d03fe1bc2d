// Presence reports of a learner through the IM holder to the local back end
// and on to the coach, on virtual time: the baseline and periodic reports,
// the period flag, spaced change reports, reconnects, the end of a training,
// the notice flag, and a coach who never reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "core/growthbook/growthbook_flags.h"
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"
#include "flags/client.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/flag_service.h"

namespace {

using namespace std::chrono_literals;
using app::AppPresence;
using app::ImConnectionStatus;
using imcubit::Client;
using imcubit::Json;
using imcubit::kCoach;
using imcubit::kLearner;
using testing::ElementsAre;
using testing::IsEmpty;

// The application's presence as a test sets it.
struct FakePresence {
    // Kept apart from changes, so a test can put the value back between cases without telling any
    // listener.
    AppPresence now = AppPresence::foreground;
    async::Broadcast<AppPresence> changes;
    int listens = 0;
    // Stores the value before publishing it, so a listener that reads the current presence during
    // the callback already gets the new one.
    void set(AppPresence p) {
        now = p;
        changes.publish(p);
    }
};

// Builds the whole log line, as the tests compare complete messages: "periodic" and "foreground"
// give "ClassroomPresenceCubit: reported the app presence (periodic): foreground." A change of
// wording in the holder has to be made here too.
std::string reported(const char* reason, const char* presence) {
    return std::string("ClassroomPresenceCubit: reported the app presence (") + reason + "): " + presence + ".";
}

class ClassroomPresenceCubitTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed join
    // is recorded and the test carries on with the client.
    std::unique_ptr<Client> joined(const imcubit::Member& m) {
        auto c = std::make_unique<Client>(backend, m);
        c->connect(true);
        EXPECT_TRUE(c->waitForGroup());
        return c;
    }

    // The callbacks read the fixture's fields when they are called, not now, so a test sets
    // noticeEnabled or period before it makes the reporter. The context and logger are pointers
    // into c, so the client must outlive the reporter.
    app::ClassroomPresenceCubitServices services(Client& c) {
        app::ClassroomPresenceCubitServices s;
        s.context = &c.env.ctx;
        s.logger = &c.log.logger;
        s.currentPresence = [this] { return presence.now; };
        s.listenPresence = [this](std::function<void(AppPresence)> fn) {
            // Counts subscriptions, which lets a test show that a coach does not even listen.
            ++presence.listens;
            return presence.changes.listen([fn](const AppPresence& p) { fn(p); });
        };
        s.readNoticeEnabled = [this] {
            // Counts the reads, to show that the flag is asked for once and not on each state
            // change.
            ++noticeReads;
            return noticeEnabled;
        };
        s.readSyncInterval = [this] { return period; };
        s.reportAppLifecycle = [this](bool background) { lifecycle.push_back(background); };
        return s;
    }
    // The reporter is built in the client's context and on its cubit. Declare it after the client
    // in a test, so that it is destroyed first.
    std::unique_ptr<app::ClassroomPresenceCubit> presenceOf(Client& c) {
        async::Context::Scope scope(c.env.ctx);
        return std::make_unique<app::ClassroomPresenceCubit>(*c.cubit, services(c));
    }
    void markStarted(Client& c) {
        async::Context::Scope scope(c.env.ctx);
        c.cubit->markTrainingStarted();
    }
    // The presence texts of the learner's state frames the service took in.
    std::vector<std::string> presenceFramesSent() {
        std::vector<std::string> out;
        for (const auto& f : backend.im().framesOf("room-2077")) {
            if (f["direction"] != "in" || f["userId"] != kLearner.userId) continue;
            const Json frame = Json::parse(f["text"].get<std::string>());
            // Picks frames by the field and not by type, so the learner's other state frames, such
            // as the start of the training, are left out.
            if (frame.contains("studentPresence")) out.push_back(frame["studentPresence"]);
        }
        return out;
    }
    // Offsets (ms) from `from` of the learner's report lines of one reason.
    static std::vector<std::int64_t> offsets(const Client& c, const std::string& line, std::int64_t from) {
        // With a start at 2000 and lines at 7000 and 12000 the result is {5000, 10000}.
        std::vector<std::int64_t> out;
        for (std::int64_t t : c.timesOf(line)) out.push_back(t - from);
        return out;
    }

    backend::Backend backend;
    FakePresence presence;
    bool noticeEnabled = true;
    int noticeReads = 0;
    // Zero turns periodic reports off; a test that looks at change reports alone sets it so.
    std::chrono::seconds period{5};
    // One entry for each callback, true for the background, in the order the callbacks came.
    std::vector<bool> lifecycle;
};

TEST_F(ClassroomPresenceCubitTest, OnceTheCoachStartsTheTrainingTheLearnersReportsReachTheCoach) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    auto reporter = presenceOf(*learner);
    // Joining the group alone starts nothing; the reporter waits for the shared state to say that
    // the training has started.
    EXPECT_FALSE(reporter->state().isReporting);

    markStarted(*coach);
    markStarted(*coach);  // once only
    ASSERT_TRUE(testsupport::waitUntil([&] { return reporter->state().isReporting; }));
    // Taken before anything advances the learner, so it is the virtual time of the baseline. The
    // exact offsets 5000 and 10000 below depend on that.
    const std::int64_t startedAt = learner->nowMs();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return coach->state().state.studentPresence == AppPresence::foreground; }));
    EXPECT_EQ(reporter->state().presence, AppPresence::foreground);

    // Goes second by second, so that each frame reaches the service before the clock moves on. The
    // division is on integers: i = 3 expects 1 + 4/5 = 1 frame, i = 4 expects 2, and i = 9 and 10
    // expect 3.
    for (int i = 0; i < 11; ++i) {
        learner->advance(1s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return presenceFramesSent().size() == 1 + (i + 1) / 5; }));
    }
    EXPECT_THAT(offsets(*learner, reported("periodic", "foreground"), startedAt), ElementsAre(5000, 10000));
    EXPECT_THAT(presenceFramesSent(), ElementsAre("foreground", "foreground", "foreground"));

    // The clock stands at 11 s and the last report went out at 10 s, so the one-second spacing is
    // already over and the change is not held back.
    presence.set(AppPresence::background);
    learner->advance(1s);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return coach->state().state.studentPresence == AppPresence::background; }));
    EXPECT_THAT(lifecycle, ElementsAre(true));

    // The coach's shared state saw one start frame.
    std::size_t starts = 0;
    // Counts the start frames of both users, so an echo of the start by the learner would show up
    // here as well as a second one from the coach.
    for (const auto& f : backend.im().framesOf("room-2077"))
        if (f["direction"] == "in" && f["text"].get<std::string>().find("isTrainingStarted") != std::string::npos)
            ++starts;
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(learner->state().state.isTrainingStarted, true);
}

struct PeriodCase {
    const char* name;
    // JSON and not a number, so that a flag of the wrong type can be served as well.
    Json flag;
    // The first expected reports, not all of them: at 5 s there are more within 61 s than the
    // three listed. An empty list is strict and means none at all.
    std::vector<std::int64_t> periodicAt;  // ms after the baseline, within 61 s
};

TEST_F(ClassroomPresenceCubitTest, ThePeriodFlagSetsTheSpacingOfPeriodicReports) {
    // The cases show the limits of the flag: 1 is raised to 2 s and 120 lowered to 30 s, zero and
    // negative values switch the periodic reports off, and a value that is not a number falls back
    // to 5 s.
    const std::vector<PeriodCase> cases = {
        {"one second becomes two", 1, {2000, 4000, 6000}},
        {"two minutes become thirty seconds", 120, {30000, 60000}},
        {"zero is off", 0, {}},
        {"below zero is off", -3, {}},
        {"a text is the default", "ten", {5000, 10000, 15000}},
    };
    auto learner = joined(kLearner);
    // Started once before the loop, so each reporter made below begins with its baseline as soon
    // as it is built.
    markStarted(*learner);
    std::size_t baselines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service and flag client for each case, so no case reads the value fetched for
        // the one before.
        testsupport::FlagService flagService;
        flagService.serve(app::kGrowthbookFlagPresenceSyncInterval, c.flag);
        flags::ClientOptions options;
        options.apiHost = flagService.apiHost();
        options.clientKey = testsupport::FlagService::kClientKey;
        std::unique_ptr<flags::Client> flagClient;
        {
            async::Context::Scope scope(learner->env.ctx);
            flagClient = std::make_unique<flags::Client>(learner->env.scheduler, options, flags::ClientCallbacks{},
                                                         nullptr, learner->env.ctx.alive());
            // The fetch has to be finished before the reporter is built, or it could read the
            // interval without the served flag.
            testsupport::runTask(flagClient->refresh());
        }
        auto s = services(*learner);
        // Holds flagClient by reference. The reporter is declared after it and so is destroyed
        // first, even when an ASSERT leaves the loop early.
        s.readSyncInterval = [&] { return app::readPresenceSyncIntervalFlag(flagClient.get()); };
        // All cases share the learner's log, so the search for periodic lines starts at this index
        // and passes over earlier cases.
        const std::size_t linesBefore = learner->log.records.size();
        std::unique_ptr<app::ClassroomPresenceCubit> reporter;
        {
            async::Context::Scope scope(learner->env.ctx);
            reporter = std::make_unique<app::ClassroomPresenceCubit>(*learner->cubit, std::move(s));
        }
        const std::int64_t startedAt = learner->nowMs();
        // 61 s leaves room for two reports at the longest spacing, at 30 s and 60 s.
        learner->advance(61s);
        std::vector<std::int64_t> periodic;
        for (std::size_t i = linesBefore; i < learner->log.records.size(); ++i)
            if (learner->log.records[i].message == reported("periodic", "foreground"))
                periodic.push_back(learner->log.records[i].timeMicros / 1000 - startedAt);
        const std::vector<std::int64_t> expected(c.periodicAt.begin(), c.periodicAt.end());
        // Must be an ASSERT: with fewer entries than expected, the range built on the next line
        // would run past the end of periodic.
        ASSERT_GE(periodic.size(), expected.size());
        EXPECT_EQ(std::vector<std::int64_t>(periodic.begin(), periodic.begin() + expected.size()), expected);
        // Comparing a prefix of length zero holds for any list, so the cases that are off need
        // their own check that nothing was reported.
        if (expected.empty()) {
            EXPECT_THAT(periodic, IsEmpty());
            EXPECT_TRUE(learner->log.has(
                "ClassroomPresenceCubit: the periodic presence report is disabled by the remote config."));
        }
        // count() covers the whole log, so the total grows by one per case, from 1 in the first to
        // 5 in the last.
        EXPECT_EQ(learner->count(reported("baseline", "foreground")), ++baselines);
        // Ends this reporter before the next is built; two at once on the same cubit would mix
        // their lines.
        reporter.reset();
    }
}

struct ChangeCase {
    const char* name;
    // Each delay counts from the entry before it, and the first from the baseline: 300 ms and then
    // 200 ms put the second change at 500 ms.
    std::vector<std::pair<std::chrono::milliseconds, AppPresence>> changes;  // after the baseline
    std::vector<std::string> sentAfterBaseline;
    std::int64_t changedAt;  // ms after the baseline; 0: none
};

TEST_F(ClassroomPresenceCubitTest, ChangeReportsAreSpacedOneSecondFromTheLastReportAndCarryTheLatestValue) {
    // The baseline at 0 blocks further reports until 1000 ms. A change at 300 ms is therefore sent
    // at 1000; one undone at 500 ms leaves nothing new to send; inactive at 300 and background at
    // 400 send background alone; a change at 1500 ms goes out at 1500.
    const std::vector<ChangeCase> cases = {
        {"background 300 ms after a report", {{300ms, AppPresence::background}}, {"background"}, 1000},
        {"back to the foreground within the spacing",
         {{300ms, AppPresence::background}, {200ms, AppPresence::foreground}},
         {},
         0},
        {"inactive, then background",
         {{300ms, AppPresence::inactive}, {100ms, AppPresence::background}},
         {"background"},
         1000},
        {"a change long after the last report goes at once", {{1500ms, AppPresence::background}}, {"background"}, 1500},
    };
    // Switches periodic reports off, so that each frame after a baseline comes from a change.
    period = std::chrono::seconds(0);
    auto learner = joined(kLearner);
    markStarted(*learner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back without publishing, so the next baseline is foreground and no listener hears of
        // a change.
        presence.now = AppPresence::foreground;
        lifecycle.clear();
        // The service keeps the frames of earlier cases, so this case's own frames start at this
        // index.
        const std::size_t framesBefore = presenceFramesSent().size();
        auto reporter = presenceOf(*learner);
        const std::int64_t baselineAt = learner->nowMs();
        for (const auto& [after, p] : c.changes) {
            learner->advance(after);
            presence.set(p);
        }
        // Longer than the one-second spacing, so a report that was held back has gone out by now.
        learner->advance(3s);
        std::vector<std::string> expectedSent = {"foreground"};  // the baseline
        expectedSent.insert(expectedSent.end(), c.sentAfterBaseline.begin(), c.sentAfterBaseline.end());
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return presenceFramesSent().size() == framesBefore + expectedSent.size(); }));
        ASSERT_TRUE(learner->fence());  // a stray frame would come before it on the same socket
        const auto sent = presenceFramesSent();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + framesBefore, sent.end()), expectedSent);
        // Only the background lines are looked up, which is enough because the cases that expect a
        // report all end in the background.
        const auto changed = offsets(*learner, reported("changed", "background"), baselineAt);
        if (c.changedAt) {
            ASSERT_FALSE(changed.empty());
            EXPECT_EQ(changed.back(), c.changedAt);
        }
        // The reporter hears each transition.
        std::vector<bool> expectedLifecycle;
        // Lifecycle callbacks are neither spaced nor merged: background then foreground gives
        // {true, false} although no frame is sent, and inactive counts as not in the background.
        for (const auto& [after, p] : c.changes) expectedLifecycle.push_back(p == AppPresence::background);
        EXPECT_EQ(lifecycle, expectedLifecycle);
        reporter.reset();
        // Cleared so that changed.back() in the next case cannot come from this one.
        learner->log.records.clear();
    }
}

TEST_F(ClassroomPresenceCubitTest, NoReportsWhileTheSocketIsDownThenOneReconnectReport) {
    auto learner = joined(kLearner);
    auto reporter = presenceOf(*learner);
    markStarted(*learner);
    ASSERT_TRUE(reporter->state().isReporting);
    // Set before the drop, so that the refusals are in place when the first retry comes.
    backend.im().refuseNext(2, 401);
    ASSERT_TRUE(backend.im().drop(kLearner.userId, false));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connecting));
    // Waits after each second for the answer to a retry before moving the clock. Through second 6
    // each retry begun has also failed, so requests exceed failures by the first connect alone. At
    // second 7 the third retry is let through: 4 requests against 2 failures, which is 2 + 1 + 1.
    for (int second = 1; second <= 7; ++second) {
        learner->advance(1s);
        testsupport::waitUntil([&] {
            return learner->count("Requesting a classroom IM token.") ==
                   learner->count("Failed to connect to the classroom IM service.") + 1 + (second >= 7 ? 1 : 0);
        });
    }
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::connected));
    // The report due at 5 s fell into the outage and was dropped, not made up for later; the
    // single reconnect report takes its place.
    EXPECT_EQ(learner->count(reported("periodic", "foreground")), 0u);
    EXPECT_EQ(learner->count(reported("reconnect", "foreground")), 1u);
    EXPECT_TRUE(learner->log.has(
        "ClassroomPresenceCubit: the classroom IM is disconnected, pause reporting the app presence until it is "
        "reconnected."));
    // 7 s plus 3 s is 10 s after the baseline, the second beat of the 5 s period. The reconnect at
    // 7 s did not restart the period, or the next report would come at 12 s.
    learner->advance(3s);
    EXPECT_EQ(learner->count(reported("periodic", "foreground")), 1u);
    EXPECT_EQ(learner->count(reported("reconnect", "foreground")), 1u);
}

TEST_F(ClassroomPresenceCubitTest, ADisplacedLearnerStopsReporting) {
    auto learner = joined(kLearner);
    auto reporter = presenceOf(*learner);
    markStarted(*learner);
    // Waits for the baseline to arrive before the learner is displaced; the final count of 1
    // refers to that frame.
    ASSERT_TRUE(testsupport::waitUntil([&] { return presenceFramesSent().size() == 1; }));
    ASSERT_TRUE(backend.im().sendType(kLearner.userId, -106));
    ASSERT_TRUE(testsupport::waitUntil([&] { return learner->state().isKickedOut == true; }));
    ASSERT_TRUE(learner->waitForStatus(ImConnectionStatus::disconnected));
    // Offers both reasons to report, a change and 20 s of time, which is four periods.
    presence.set(AppPresence::background);
    learner->advance(20s);
    // The socket is closed: a report would show in the log on the turn it is
    // made, and no frame can leave.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(presenceFramesSent().size(), 1u);
    EXPECT_EQ(learner->count(reported("periodic", "foreground")), 0u);
    EXPECT_EQ(learner->count(reported("reconnect", "foreground")), 0u);
    // The one request is from the first connect: a displaced learner does not try to connect
    // again.
    EXPECT_EQ(learner->count("Requesting a classroom IM token."), 1u);
}

TEST_F(ClassroomPresenceCubitTest, ClosingTheTrainingStopsReportingAndClearsThePresence) {
    auto coach = joined(kCoach);
    auto learner = joined(kLearner);
    auto reporter = presenceOf(*learner);
    markStarted(*coach);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return coach->state().state.studentPresence == AppPresence::foreground; }));
    // Shows that there was a value to clear, so the nullopt after the closing means something.
    EXPECT_EQ(reporter->state().presence, AppPresence::foreground);
    {
        async::Context::Scope scope(coach->env.ctx);
        coach->cubit->markTrainingClosed();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reporter->state().isReporting; }));
    EXPECT_EQ(reporter->state().presence, std::nullopt);
    // Counted once reporting has stopped, so the comparison below covers just the change and the
    // four periods that follow.
    const std::size_t sent = presenceFramesSent().size();
    presence.set(AppPresence::background);
    learner->advance(20s);
    ASSERT_TRUE(learner->fence());  // a stray frame would come before it on the same socket
    EXPECT_EQ(presenceFramesSent().size(), sent);
    EXPECT_TRUE(learner->log.has("ClassroomPresenceCubit: stop reporting the app presence."));
}

TEST_F(ClassroomPresenceCubitTest, WithTheNoticeFlagOffALearnerReportsNothingAndSaysSoOnce) {
    // Set before the reporter is made, as the flag is read once and the answer is kept.
    noticeEnabled = false;
    auto learner = joined(kLearner);
    auto reporter = presenceOf(*learner);
    markStarted(*learner);
    {
        async::Context::Scope scope(learner->env.ctx);
        // A second change of the shared state gives the reporter another occasion to read the flag
        // or log the line; both counts below must stay at 1.
        learner->cubit->markDidEnterRoom();
    }
    learner->advance(20s);
    EXPECT_FALSE(reporter->state().isReporting);
    EXPECT_EQ(learner->count("ClassroomPresenceCubit: the student presence notice is disabled by the remote config, "
                             "skip reporting the app presence."),
              1u);
    EXPECT_EQ(noticeReads, 1);
    EXPECT_THAT(presenceFramesSent(), IsEmpty());
}

TEST_F(ClassroomPresenceCubitTest, ACoachNeverReports) {
    auto coach = joined(kCoach);
    auto reporter = presenceOf(*coach);
    markStarted(*coach);
    presence.set(AppPresence::background);
    coach->advance(20s);
    EXPECT_FALSE(reporter->state().isReporting);
    // A coach is ruled out before the flag is read or a listener is added, so the change set above
    // reaches nobody.
    EXPECT_EQ(presence.listens, 0);
    EXPECT_EQ(noticeReads, 0);
    EXPECT_THAT(lifecycle, IsEmpty());
    // No filter on direction or user: the field must be absent from each frame of the room.
    for (const auto& f : backend.im().framesOf("room-2077"))
        EXPECT_EQ(f["text"].get<std::string>().find("studentPresence"), std::string::npos);
}

}  // namespace
