// A learner's session holders ended one after another, in every order, while
// the media holder's poor-network heartbeat, the presence reports and the
// engine's events keep coming due and the engine's exit from the room takes
// its full 5 s: no holder reaches one that has ended (the sanitizer build
// turns such a call into a failure), and nothing goes out through or from a
// holder once it has ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "async/broadcast.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "testsupport/im_cubit_client.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppPresence;
using app::TavrinRoomEventType;
using imcubit::Json;
using trtc::TRTCCloudListener;

enum class Holder { media, im, presence, reporter };

const char* nameOf(Holder h) {
    switch (h) {
        case Holder::media: return "Media";
        case Holder::im: return "Im";
        case Holder::presence: return "Presence";
        case Holder::reporter: return "Reporter";
    }
    return "?";
}

void PrintTo(Holder h, std::ostream* os) { *os << nameOf(h); }

std::vector<std::vector<Holder>> everyOrder() {
    std::vector<Holder> order{Holder::media, Holder::im, Holder::presence, Holder::reporter};
    std::vector<std::vector<Holder>> out;
    do out.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return out;
}

// SDK quality numbers.
constexpr int kGood = 2;
constexpr int kBad = 4;

// What went out, by kind, each with the holder that sends it and the holder
// it goes through.
enum class Sent { networkQualityMessage, presenceUpdate, networkQualityEvent, sessionEndEvent, lifecycleEvent };

struct Route {
    Holder sender;
    Holder channel;
};

const std::map<Sent, Route>& routes() {
    static const std::map<Sent, Route> table{
        {Sent::networkQualityMessage, {Holder::media, Holder::im}},
        {Sent::presenceUpdate, {Holder::presence, Holder::im}},
        {Sent::networkQualityEvent, {Holder::media, Holder::reporter}},
        {Sent::sessionEndEvent, {Holder::media, Holder::reporter}},
        {Sent::lifecycleEvent, {Holder::presence, Holder::reporter}},
    };
    return table;
}

const char* nameOf(Sent s) {
    switch (s) {
        case Sent::networkQualityMessage: return "network-quality message";
        case Sent::presenceUpdate: return "presence update";
        case Sent::networkQualityEvent: return "network-quality event";
        case Sent::sessionEndEvent: return "session-end event";
        case Sent::lifecycleEvent: return "app-lifecycle event";
    }
    return "?";
}

Sent kindOf(TavrinRoomEventType type) {
    switch (type) {
        case TavrinRoomEventType::networkDegradedTillEnd: return Sent::sessionEndEvent;
        case TavrinRoomEventType::appBackgrounded:
        case TavrinRoomEventType::appResumed: return Sent::lifecycleEvent;
        default: return Sent::networkQualityEvent;
    }
}

class HolderTeardownTest : public testing::TestWithParam<std::vector<Holder>> {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        learner = std::make_unique<imcubit::Client>(backend, imcubit::kLearner);
        learner->connect(true);
        ASSERT_TRUE(learner->waitForGroup());
        trtc::test::reset();
        trtc::test::setScheduler(&sdkTime);
        async::Context& ctx = learner->env.ctx;
        async::Context::Scope scope(ctx);
        app::Logger& logger = learner->log.logger;

        app::ClassroomRoomEventReporterServices rs{&ctx, &logger, {}, {}, {}};
        rs.post = [this](std::vector<app::TavrinApiPostEventInfo> batch) -> QCoro::Task<void> {
            for (const auto& event : batch) posted.push_back({kindOf(event.type), phase});
            co_return;
        };
        reporter = std::make_unique<app::ClassroomRoomEventReporter>(true, "t", std::move(rs));

        app::ClassroomTrtcCubitServices ms;
        ms.context = &ctx;
        ms.logger = &logger;
        ms.sdkAppId = 1400000001;
        ms.warningToast = [](const std::string&) {};
        const auto noReset = []() -> QCoro::Task<void> { co_return; };
        media = app::ClassroomTrtcCubit::create(*learner->cubit, imcubit::kLearner.userId,
                                                app::TavrinUserType::student, noReset, noReset,
                                                imcubit::kCoach.userId, *reporter, std::move(ms));
        mediaLife = media;

        app::ClassroomPresenceCubitServices ps;
        ps.context = &ctx;
        ps.logger = &logger;
        ps.currentPresence = [this] { return presenceNow; };
        ps.listenPresence = [this](std::function<void(AppPresence)> fn) {
            return presenceChanges.listen([fn](const AppPresence& p) { fn(p); });
        };
        ps.readNoticeEnabled = [] { return true; };
        ps.readSyncInterval = [] { return std::chrono::seconds(2); };
        ps.reportAppLifecycle = app::ClassroomPresenceCubitServices::appLifecycleReport(ctx, reporter->handle());
        presence = std::make_unique<app::ClassroomPresenceCubit>(*learner->cubit, std::move(ps));
    }
    void TearDown() override {
        media.reset();
        presence.reset();
        reporter.reset();
        learner.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    // Moves the window's time; the stand-in only delivers what is due. (Its
    // own clock stays put, so that its periodic quality reports never mix
    // with the scripted ones.)
    void advance(std::chrono::milliseconds d) {
        learner->advance(d);
        sdkTime.runUntilIdle();
        learner->env.scheduler.runUntilIdle();
    }
    // Moves the stand-in's clock and the window's together (the room entry).
    void pump(std::chrono::milliseconds d) {
        for (auto step = 0ms; step < d; step += 10ms) {
            sdkTime.advance(10ms);
            learner->advance(10ms);
        }
        sdkTime.runUntilIdle();
        learner->env.scheduler.runUntilIdle();
    }
    void inject(TRTCCloudListener type, const Json& params) {
        trtc::test::injectEvent(type, params);
        sdkTime.runUntilIdle();
        learner->env.scheduler.runUntilIdle();
    }
    void quality(int local) {
        inject(TRTCCloudListener::onNetworkQuality,
               Json{{"localQuality", Json{{"userId", ""}, {"quality", local}}}, {"remoteQuality", Json::array()}});
    }
    void setPresence(AppPresence p) {
        async::Context::Scope scope(learner->env.ctx);
        presenceNow = p;
        presenceChanges.publish(p);
        learner->env.scheduler.runUntilIdle();
    }
    // One second of a troubled session: the local network flips between bad
    // and good with statistics, and the app between background and
    // foreground, every 250 ms.
    void troubledSecond() {
        for (int i = 0; i < 4; ++i) {
            flip = !flip;
            quality(flip ? kGood : kBad);
            inject(TRTCCloudListener::onStatistics, Json{{"rtt", 400}, {"upLoss", 20}, {"downLoss", 10}});
            setPresence(flip ? AppPresence::foreground : AppPresence::background);
            advance(250ms);
        }
    }

    // Ends one holder as its screen does: closes it and lets it go (the media
    // holder keeps itself alive until its shutdown has run).
    void end(Holder h) {
        async::Context::Scope scope(learner->env.ctx);
        switch (h) {
            case Holder::media:
                media->close();
                media.reset();
                break;
            case Holder::im: learner->cubit.reset(); break;
            case Holder::presence: presence.reset(); break;
            case Holder::reporter: reporter.reset(); break;
        }
        ++phase;
        phaseStarts.push_back(learner->log.records.size());
    }

    // The phase (holders ended so far) of each IM send the learner's log
    // recorded, by kind.
    std::vector<std::pair<Sent, int>> imSends() const {
        std::vector<std::pair<Sent, int>> out;
        const auto& records = learner->log.records;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string& m = records[i].message;
            std::optional<Sent> kind;
            if (m.rfind("Sending a classroom IM normal message.", 0) == 0) kind = Sent::networkQualityMessage;
            if (m == "Sending a classroom IM state update.") kind = Sent::presenceUpdate;
            if (!kind) continue;
            const int p = static_cast<int>(std::upper_bound(phaseStarts.begin(), phaseStarts.end(), i) -
                                           phaseStarts.begin());
            out.push_back({*kind, p});
        }
        return out;
    }
    std::vector<std::pair<Sent, int>> everySend() const {
        std::vector<std::pair<Sent, int>> out = imSends();
        out.insert(out.end(), posted.begin(), posted.end());
        return out;
    }

    backend::Backend backend;
    async::VirtualScheduler sdkTime;
    std::unique_ptr<imcubit::Client> learner;  // its window and its IM holder
    std::unique_ptr<app::ClassroomRoomEventReporter> reporter;
    std::shared_ptr<app::ClassroomTrtcCubit> media;
    std::weak_ptr<app::ClassroomTrtcCubit> mediaLife;
    std::unique_ptr<app::ClassroomPresenceCubit> presence;
    AppPresence presenceNow = AppPresence::foreground;
    async::Broadcast<AppPresence> presenceChanges;
    bool flip = false;

    int phase = 0;                         // holders ended so far
    std::vector<std::size_t> phaseStarts;  // log size at each end
    std::vector<std::pair<Sent, int>> posted;
};

TEST_P(HolderTeardownTest, NoHolderReachesAnEndedOneAndNothingGoesOutAfterItsEnd) {
    const std::vector<Holder> order = GetParam();
    // A learner in a running training, in the room on a bad network: the
    // heartbeat runs, the reporter is inside a degraded stretch, the app went
    // to the background.
    {
        async::Context::Scope scope(learner->env.ctx);
        learner->cubit->markTrainingStarted();
        auto init = testsupport::watch(media->initialize());
        pump(0ms);
        ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
    }
    std::shared_ptr<testsupport::Outcome<void>> entered;
    {
        async::Context::Scope scope(learner->env.ctx);
        entered = testsupport::watch(
            media->enterRoom({.roomId = "room-1", .userId = imcubit::kLearner.userId, .userSig = "sig"}));
    }
    pump(1300ms);
    ASSERT_TRUE(entered->done && !entered->error) << entered->errorMessage();
    ASSERT_TRUE(presence->state().isReporting);
    quality(kGood);
    quality(kBad);
    setPresence(AppPresence::background);
    // The next heartbeat falls due 3 s from here, inside the engine's exit.
    advance(12s);
    trtc::test::scriptExitRoom(0, false);
    for (Sent kind : {Sent::networkQualityMessage, Sent::presenceUpdate, Sent::networkQualityEvent,
                      Sent::lifecycleEvent}) {
        const auto sends = everySend();
        EXPECT_TRUE(std::any_of(sends.begin(), sends.end(), [&](const auto& s) { return s.first == kind; }))
            << "nothing of the running session: " << nameOf(kind);
    }

    // The screen ends its holders one a second while the session goes on.
    for (Holder h : order) {
        end(h);
        troubledSecond();
    }
    for (int i = 0; i < 20; ++i) troubledSecond();

    std::map<Holder, int> endedIn;  // the first phase without the holder
    for (std::size_t i = 0; i < order.size(); ++i) endedIn[order[i]] = static_cast<int>(i) + 1;
    for (const auto& [kind, at] : everySend()) {
        const Route route = routes().at(kind);
        EXPECT_LT(at, endedIn[route.sender]) << nameOf(kind) << " after the " << nameOf(route.sender) << " holder";
        EXPECT_LT(at, endedIn[route.channel]) << nameOf(kind) << " after the " << nameOf(route.channel) << " holder";
    }
    // The media holder left the room (the exit ran out its 5 s), went down
    // and let itself go.
    EXPECT_EQ(trtc::test::callsNamed("exitRoom").size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_TRUE(mediaLife.expired());
    EXPECT_THAT(learner->uncaught, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, HolderTeardownTest, testing::ValuesIn(everyOrder()),
                         [](const testing::TestParamInfo<std::vector<Holder>>& info) {
                             std::string name;
                             for (Holder h : info.param) name += nameOf(h);
                             return name;
                         });

}  // namespace
