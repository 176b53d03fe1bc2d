// The media room holder's network notices end to end: the local user's bad
// network reported to the counterpart with a heartbeat, the counterpart's
// reports shown once per episode, the offline notice, the training window
// offered every notice first, the summary line every 120 s, and what IM and
// connectivity faults leave of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network_notices_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::ConnectionKind;
using netnotices::CoachSession;
using netnotices::kCoach;
using netnotices::kCounterpartPoor;
using netnotices::kGuardianPeer;
using netnotices::kLearnerPeer;
using netnotices::kLocalPoor;
using netnotices::kOffline;
using netnotices::kPoorFrame;
using netnotices::kRecoveredFrame;
using netnotices::NetworkNoticesTest;
using netnotices::ScriptedConnectivity;
using testing::ElementsAre;
using testing::IsEmpty;

// SDK quality numbers.
constexpr int kExcellent = 1;
constexpr int kGood = 2;
constexpr int kPoor = 3;
// The lowest number that starts an episode in these tests. 5 and 6 start one too, while 3 starts
// nothing and 2 or 1 ends a running episode.
constexpr int kBad = 4;
constexpr int kVeryBad = 5;
constexpr int kDown = 6;

// The two failure lines differ in isPoor alone, so the fault tests can count failed heartbeats
// apart from failed recovery reports.
const std::string kSendFailedPoor =
    "networkQuality: failed to notify the counterpart of the local network quality, isPoor=true";
const std::string kSendFailedRecovered =
    "networkQuality: failed to notify the counterpart of the local network quality, isPoor=false";
// Compared by count with the line below it to tell whether a reconnect attempt has been settled.
const std::string kRequestingToken = "Requesting a classroom IM token.";
const std::string kConnectFailed = "Failed to connect to the classroom IM service.";

// ---- Local poor network ------------------------------------------------------

TEST_F(NetworkNoticesTest, ABadLocalNetworkIsToastedOnceAndReportedAtOnceAndEveryFifteenSecondsUntilItRecovers) {
    auto c = coach();
    c->enterRoom();
    // `poor` is not bad enough.
    c->quality(kPoor);
    c->advance(20s);
    // Twenty seconds is longer than one heartbeat interval, so a report started by `poor` would
    // show up here even if its first send were late.
    EXPECT_THAT(c->toasts, IsEmpty());
    EXPECT_THAT(c->sentAt(true, 0), IsEmpty());

    // The origin for the offsets checked below: sentAt(true, start) gives milliseconds since this
    // moment.
    const std::int64_t start = c->im.nowMs();
    c->quality(kBad);
    // The next event comes 1 ms before the beat is due. Were a repeated bad quality to restart the
    // interval, the second report would move to 29999 instead of staying at 15000.
    c->advance(14999ms);
    c->quality(kDown);  // still bad: nothing new
    c->advance(1ms);
    c->quality(kVeryBad);
    c->advance(20s);
    // 14999 + 1 + 20000 ms puts the clock at 35000, so the beats at 15000 and 30000 have passed
    // and the one at 45000 has not.
    EXPECT_THAT(c->sentAt(true, start), ElementsAre(0, 15000, 30000));
    ASSERT_TRUE(waitCoachFrames(3));
    EXPECT_THAT(coachFrames(), ElementsAre(kPoorFrame, kPoorFrame, kPoorFrame));
    // Offered to the training window first, which had none, then the main window.
    EXPECT_THAT(c->port->offered, ElementsAre(kLocalPoor));
    EXPECT_THAT(c->toasts, ElementsAre(kLocalPoor));
    EXPECT_EQ(c->logged("networkQuality: local network quality is poor, quality=bad"), 1u);

    // Back to good: one `isPoor` false, and the heartbeat is over.
    c->quality(kGood);
    // A second good quality directly after the first must not send another recovery report; the
    // single entry at 35000 below depends on that.
    c->quality(kExcellent);
    c->advance(60s);
    EXPECT_THAT(c->sentAt(false, start), ElementsAre(35000));
    // A heartbeat still running would have added reports at 45000, 60000, 75000 and 90000 during
    // the minute that has just passed.
    EXPECT_EQ(c->sentAt(true, start).size(), 3u);
    ASSERT_TRUE(waitCoachFrames(4));
    EXPECT_THAT(coachFrames(), ElementsAre(kPoorFrame, kPoorFrame, kPoorFrame, kRecoveredFrame));

    // The two worse qualities start an episode of their own.
    for (const int worse : {kVeryBad, kDown}) {
        // Each round is a whole episode: one report and one toast on the bad value, one recovery
        // on the good one. Two rounds raise the counts from 3 to 5 reports, from 1 to 3 recoveries
        // and from 1 to 3 toasts.
        c->quality(worse);
        c->quality(kGood);
    }
    EXPECT_EQ(c->sentAt(true, start).size(), 5u);
    EXPECT_EQ(c->sentAt(false, start).size(), 3u);
    EXPECT_EQ(c->toastsOf(kLocalPoor), 3u);
}

TEST_F(NetworkNoticesTest, GoingOfflineWhileReportingEndsTheHeartbeatWithoutTellingTheCounterpart) {
    auto c = coach();
    c->enterRoom();
    const std::int64_t start = c->im.nowMs();
    c->quality(kBad);
    c->advance(5s);
    // Five seconds into the episode, so the next heartbeat would be due ten seconds later, well
    // inside the minute that follows.
    injectConnectivity(*c, {ConnectionKind::none});
    c->advance(1s);
    // An empty list of connections counts as offline just as `none` does. Being a repeat, it must
    // not raise a second offline toast.
    injectConnectivity(*c, {});  // still offline
    c->quality(kBad);            // while offline nothing starts
    c->advance(60s);

    // Neither the beat at 15000 nor a recovery report is sent: going offline ends the episode, but
    // it does not mean that the quality is good again.
    EXPECT_THAT(c->sentAt(true, start), ElementsAre(0));
    EXPECT_THAT(c->sentAt(false, start), IsEmpty());
    EXPECT_EQ(c->toastsOf(kOffline), 1u);
    EXPECT_EQ(c->logged("connectivity: local network is offline, notifying user"), 1u);
    ASSERT_TRUE(waitCoachFrames(1));
    EXPECT_THAT(coachFrames(), ElementsAre(kPoorFrame));

    // Online again, the next bad event starts a new episode.
    injectConnectivity(*c, {ConnectionKind::ethernet});
    // No good quality came in between. The same value starts an episode here because going offline
    // had already ended the first one.
    c->quality(kBad);
    EXPECT_EQ(c->sentAt(true, start).size(), 2u);
    EXPECT_EQ(c->toastsOf(kLocalPoor), 2u);
}

// ---- Counterpart notice -------------------------------------------------------

struct BlockedReportCase {
    const char* name;
    // Chooses who sends the report made while the block is in force. The reports before and after
    // it come from the learner in all cases.
    bool fromGuardian;
    // Runs after the first notice is on show and before the second report, so it may have to end a
    // live notice as well as keep a new one away.
    std::function<void(CoachSession&)> block;
    std::function<void(CoachSession&)> unblock;
    // Tells how the third report ends. If the block ended the notice, that report shows it again,
    // for 2 toasts in all; if the notice lived on, the report merely keeps it alive and the count
    // stays at 1.
    bool clearsTheNotice;
};

TEST_F(NetworkNoticesTest, ReportsThatMustNotBeShownAreIgnoredOrEndTheNotice) {
    // Makes a step that switches the learner's share on or off. `on` is captured by value because
    // the returned step runs long after this call has ended.
    const auto share = [](bool on) {
        return [on](CoachSession& c) {
            c.inject(trtc::TRTCCloudListener::onUserSubStreamAvailable,
                     netnotices::Json{{"userId", kLearnerPeer.userId}, {"available", on}});
        };
    };
    const std::vector<BlockedReportCase> cases = {
        {"a guardian's report", true, [](CoachSession&) {}, [](CoachSession&) {}, false},
        {"the local network reported poor", false, [](CoachSession& c) { c.quality(kBad); },
         [](CoachSession& c) { c.quality(kGood); }, true},
        {"a remote share", false, share(true), share(false), true},
        {"offline", false, [](CoachSession& c) { injectConnectivity(c, {ConnectionKind::none}); },
         [](CoachSession& c) { injectConnectivity(c, {ConnectionKind::wifi}); }, true},
    };
    // Incremented before use, so the four cases run in rooms 4001 to 4004 and do not meet each
    // other's peers.
    int order = 4000;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string room = std::to_string(++order);
        auto c = coach(room);
        c->enterRoom();
        c->remoteEnters(kLearnerPeer.userId);
        auto learner = peer(kLearnerPeer, room);
        auto guardian = peer(kGuardianPeer, room);
        // The baseline for counting reports received. A toast that must not appear can be checked
        // for only once its report is known to have arrived, so each report below is followed by a
        // wait for the next count.
        std::size_t heard = c->heard;

        report(*learner, true);
        ASSERT_TRUE(c->waitHeard(++heard));
        ASSERT_EQ(c->toastsOf(kCounterpartPoor), 1u);

        k.block(*c);
        report(k.fromGuardian ? *guardian : *learner, true);
        ASSERT_TRUE(c->waitHeard(++heard));
        // Still the toast of the first report: the blocked one was heard and added nothing.
        EXPECT_EQ(c->toastsOf(kCounterpartPoor), 1u);

        k.unblock(*c);
        report(*learner, true);
        ASSERT_TRUE(c->waitHeard(++heard));
        EXPECT_EQ(c->toastsOf(kCounterpartPoor), k.clearsTheNotice ? 2u : 1u);
        // The log line goes with a notice being shown and not with a report being heard: three
        // reports arrive in each case, yet there are two lines at most.
        EXPECT_EQ(c->logged("networkQuality: the counterpart reported a poor network quality, userId=learner-9"),
                  k.clearsTheNotice ? 2u : 1u);
    }
}

TEST_F(NetworkNoticesTest, TheCounterpartsHeartbeatKeepsOneNoticeAliveAndEachEndLetsTheNextReportShowIt) {
    auto c = coach();
    c->enterRoom();
    c->remoteEnters(kLearnerPeer.userId);
    auto learner = peer(kLearnerPeer);
    std::size_t heard = c->heard;
    // Sends one report and returns once it has been heard, so that the clock is not moved while
    // the report is still on its way. A failed ASSERT_TRUE leaves this lambda alone; the test body
    // goes on.
    const auto reportPoor = [&](bool isPoor) {
        report(*learner, isPoor);
        ASSERT_TRUE(c->waitHeard(++heard));
    };

    reportPoor(true);
    c->advance(15s);
    reportPoor(true);
    // 60 s after the first report, 45 s after the second less a millisecond.
    c->advance(44999ms);
    reportPoor(true);
    // Measured from the first report alone, the notice would have run out at 45 s and the third
    // report would have shown a second toast. Each repeated report therefore starts the 45 s anew.
    EXPECT_EQ(c->toastsOf(kCounterpartPoor), 1u);

    // Each of these ends a notice that is alive when it runs: the first finds the one from above,
    // the later ones find the notice shown at the end of the round before.
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"45 s of silence", [&] { c->advance(45s); }},
        {"isPoor false", [&] { reportPoor(false); }},
        {"the counterpart leaving", [&] {
             // The learner comes back at once so that the next report is again from somebody in
             // the room.
             c->remoteLeaves(kLearnerPeer.userId);
             c->remoteEnters(kLearnerPeer.userId);
         }},
    };
    // Counts the toast already shown above; the three rounds take it to 2, 3 and 4.
    std::size_t shown = 1;
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        end();
        // Ending a notice shows nothing by itself. The toast has to come from the report after it.
        EXPECT_EQ(c->toastsOf(kCounterpartPoor), shown);
        reportPoor(true);
        EXPECT_EQ(c->toastsOf(kCounterpartPoor), ++shown);
    }
}

TEST_F(NetworkNoticesTest, NoticesTheTrainingWindowShowedNeverReachTheMainWindow) {
    auto c = coach();
    // The training window now takes what it is offered. With the default, as in the first test,
    // the same notice is offered there and then toasted too.
    c->port->delivers = true;
    c->enterRoom();
    c->remoteEnters(kLearnerPeer.userId);
    auto learner = peer(kLearnerPeer);

    c->quality(kBad);
    // The local episode has to end first, because a local network reported as poor keeps the
    // counterpart's notice from being shown.
    c->quality(kGood);
    report(*learner, true);
    ASSERT_TRUE(c->waitHeard(c->heard + 1));
    injectConnectivity(*c, {ConnectionKind::none});

    EXPECT_THAT(c->port->offered, ElementsAre(kLocalPoor, kCounterpartPoor, kOffline));
    EXPECT_THAT(c->toasts, IsEmpty());
}

// ---- Summary ------------------------------------------------------------------

TEST_F(NetworkNoticesTest, EveryTwoMinutesOneLineSumsUpTheLocalUserAndEveryRemoteUserStillInTheRoom) {
    auto c = coach();
    c->enterRoom();
    const std::string prefix = "networkQualitySummary: roomId=room-1, status=connected, window=120s, ";
    ASSERT_EQ(c->logged("networkQualitySummary: started, interval=120s"), 1u);
    // The two minutes run from the moment this line was logged, which need not be the moment
    // enterRoom returned, so the exact deadline is worked out from its time.
    const std::int64_t started = c->im.timesOf("networkQualitySummary: started, interval=120s").front();
    // Stops 1 ms short of the deadline. With the clock 50 ms past the start, for example, this
    // advances by 120000 - 50 - 1 = 119949 ms.
    c->advance(std::chrono::milliseconds(started + 120000 - c->im.nowMs() - 1));
    EXPECT_THAT(c->linesStartingWith("networkQualitySummary: roomId="), IsEmpty());
    c->advance(1ms);
    EXPECT_THAT(c->linesStartingWith("networkQualitySummary: roomId="),
                ElementsAre(prefix + "local=samples=0, remote=[]"));

    const std::string guardian = kGuardianPeer.userId;
    c->remoteEnters(kLearnerPeer.userId);
    c->remoteEnters(guardian);
    // Three good samples and one bad make 75% and 25%. The spread from 2 to 4 is a fluctuation of
    // 2, and going to bad and back makes 2 switches. The learner's four equal samples give 100%, 0
    // and 0.
    for (const int local : {kGood, kGood, kBad, kGood})
        c->quality(local, {{kLearnerPeer.userId, kExcellent}, {guardian, kPoor}});
    // The guardian leaves before the window ends, so its four samples are missing from the line
    // although they fell within the window.
    c->remoteLeaves(guardian);
    c->advance(120s);
    EXPECT_EQ(c->linesStartingWith("networkQualitySummary: roomId=").back(),
              prefix +
                  "local=samples=4, quality=[Good 75%, Poor 25%], fluctuation=2, switches=2, "
                  "remote=[learner-9: samples=4, quality=[Excellent 100%], fluctuation=0, switches=0]");

    // Leaving the room stops the summary and forgets the samples so far.
    c->quality(kBad, {{kLearnerPeer.userId, kGood}});
    // Declared outside the block because the leave finishes while the loop is pumped, after the
    // context scope has been closed again.
    std::shared_ptr<testsupport::Outcome<void>> left;
    {
        async::Context::Scope scope(c->im.env.ctx);
        left = testsupport::watch(c->holder->leaveRoom());
    }
    c->pump(1s);
    ASSERT_TRUE(left->done);
    EXPECT_EQ(c->logged("networkQualitySummary: stopped"), 1u);
    // Three whole intervals pass without a room, and the number of lines stays at the two written
    // before.
    c->advance(360s);
    EXPECT_EQ(c->linesStartingWith("networkQualitySummary: roomId=").size(), 2u);

    c->enterRoom();
    c->advance(120s);
    // The bad sample taken just before leaving would make this samples=1 if it had survived into
    // the new stay.
    EXPECT_EQ(c->linesStartingWith("networkQualitySummary: roomId=").back(), prefix + "local=samples=0, remote=[]");
}

// ---- Faults ---------------------------------------------------------------------

TEST_F(NetworkNoticesTest, WhileTheIMSocketIsDownTheHeartbeatFailsQuietlyAndTheNextAfterTheReconnectArrives) {
    auto c = coach();
    c->enterRoom();
    auto learner = peer(kLearnerPeer);
    const std::int64_t start = c->im.nowMs();
    c->quality(kBad);
    // The first report has to arrive before the socket is dropped; otherwise it could be lost with
    // the connection and the count of two below would mean something else.
    ASSERT_TRUE(testsupport::waitUntil([&] { return networkPayloads(*learner).size() == 1; }));
    c->advance(2s);

    // Reconnects are refused until after the heartbeat at 15 s.
    backend.im().refuseNext(5, 401);
    ASSERT_TRUE(backend.im().drop(kCoach.userId, false));
    ASSERT_TRUE(c->im.waitForStatus(app::ImConnectionStatus::connecting));
    // Goes from 2 s to 30 s one second at a time. Reconnecting depends on the virtual clock and on
    // real replies, so each step waits for the replies before the clock moves on.
    for (int second = 3; second <= 30; ++second) {
        c->advance(1s);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // The login that was dropped logged a request and no failure, hence the one extra. The
            // counts differ by two while an attempt is under way and by one again once it has
            // failed.
            return c->im.count(kRequestingToken) == c->im.count(kConnectFailed) + 1 || c->im.cubit->isConnected();
        }));
    }

    // Attempts are listed whether or not they got through: the one at 15000 failed, and the rhythm
    // is not disturbed by it.
    EXPECT_THAT(c->sentAt(true, start), ElementsAre(0, 15000, 30000));
    EXPECT_EQ(c->logged(kSendFailedPoor), 1u);
    // The reports of 0 and 30000 arrived. The failed one is not sent again after the reconnect, or
    // there would be three.
    ASSERT_TRUE(testsupport::waitUntil([&] { return networkPayloads(*learner).size() == 2; }));
    const std::string poor = R"({"kind":"networkQuality","isPoor":true})";
    EXPECT_THAT(networkPayloads(*learner), ElementsAre(poor, poor));
    EXPECT_THAT(c->im.uncaught, IsEmpty());
}

TEST_F(NetworkNoticesTest, AfterTheLoginIsDisplacedTheReportsFailQuietly) {
    auto c = coach();
    c->enterRoom();
    auto learner = peer(kLearnerPeer);
    ASSERT_TRUE(backend.im().sendType(kCoach.userId, -106));
    // The displacement must have reached the coach before the quality turns bad, or the first
    // report could still go out.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c->im.state().isKickedOut == true; }));

    c->quality(kBad);
    c->advance(15s);
    c->quality(kGood);
    // One failure for the report made at once and one for the beat at 15 s. The heartbeat goes on
    // after a failed send, and the recovery report is still tried.
    EXPECT_EQ(c->logged(kSendFailedPoor), 2u);
    EXPECT_EQ(c->logged(kSendFailedRecovered), 1u);
    // The local toast does not depend on the counterpart being told.
    EXPECT_THAT(c->toasts, ElementsAre(kLocalPoor));
    EXPECT_THAT(c->im.uncaught, IsEmpty());
    // A fence behind any stray frame: once the loop is quiet the server has
    // relayed what the coach wrote, and a frame it sends the learner after
    // that arrives after the relayed ones (a type no part reads).
    constexpr std::int64_t kFence = 7;
    ASSERT_TRUE(testsupport::drainEvents());
    ASSERT_TRUE(backend.im().sendType(kLearnerPeer.userId, kFence));
    ASSERT_TRUE(learner->waitForType(kFence));
    EXPECT_THAT(networkPayloads(*learner), IsEmpty());
}

TEST_F(NetworkNoticesTest, AFailingConnectivityFeedTurnsOnlyTheOfflineNoticeOff) {
    struct Case {
        const char* name;
        bool refuseSubscribe;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"the feed fails", false,
         "connectivity: failed to watch the connectivity state, disabling offline prompt"},
        {"subscribing fails", true,
         "connectivity: failed to subscribe to connectivity changes, disabling offline prompt"},
    };
    int order = 5000;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto feed = std::make_shared<ScriptedConnectivity>();
        // Has to be set before the coach is created with this feed, since the subscription is what
        // it refuses.
        feed->refuseSubscribe = k.refuseSubscribe;
        auto c = coach(std::to_string(++order), feed);
        feed->fail();
        // An offline report that comes after the failure must neither be toasted nor remembered.
        feed->report({ConnectionKind::none});
        EXPECT_THAT(c->im.log.messagesAt(app::LogLevel::warning), testing::Contains(k.warning));
        EXPECT_THAT(c->toasts, IsEmpty());

        c->enterRoom();
        // Had the offline report been taken in, this bad quality would start nothing. The toast
        // and the one report show that the rest of the notices still work.
        c->quality(kBad);
        EXPECT_THAT(c->toasts, ElementsAre(kLocalPoor));
        EXPECT_EQ(c->sentAt(true, 0).size(), 1u);
    }
}

}  // namespace
