// A learner's classroom screen closed in the middle of a troubled session:
// the media holder's poor-network heartbeat falls due during its slow exit
// from the room and the engine's events keep coming. The IM holder (on the
// local back end's service) stays open until the media holder's close has
// run; nothing goes out through the IM once the screen closed, the reporter
// hears only the session's end, and nothing at all once the holders are
// gone. The sanitizer build turns any use of an ended holder into a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/classroom_scope_fixture.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomStep;
using imcubit::Json;
using trtc::TRTCCloudListener;

// SDK quality numbers.
constexpr int kGood = 2;
constexpr int kBad = 4;

class ScreenCloseTest : public classroomscreen::ScopeFixture {
protected:
    ScreenCloseTest() {
        backend.server().setRequestLog({});
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        // The stand-in on a clock of its own: its periodic reports never mix
        // with the scripted ones.
        trtc::test::setScheduler(&sdkTime);
    }
    ~ScreenCloseTest() override {
        // The stand-in lets go of this clock before it goes.
        window.ctx.close();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    // Moves the window's time; the stand-in delivers what is due.
    void advance(std::chrono::milliseconds d) {
        window.scheduler.advance(d);
        sdkTime.runUntilIdle();
        window.scheduler.runUntilIdle();
    }
    // Moves both clocks together (the room entry).
    void pump(std::chrono::milliseconds d) {
        for (auto step = 0ms; step < d; step += 10ms) {
            sdkTime.advance(10ms);
            window.scheduler.advance(10ms);
        }
        sdkTime.runUntilIdle();
        window.scheduler.runUntilIdle();
    }
    void inject(TRTCCloudListener type, const Json& params) {
        trtc::test::injectEvent(type, params);
        sdkTime.runUntilIdle();
        window.scheduler.runUntilIdle();
    }
    void quality(int local) {
        inject(TRTCCloudListener::onNetworkQuality,
               Json{{"localQuality", Json{{"userId", ""}, {"quality", local}}}, {"remoteQuality", Json::array()}});
    }
    // One second of a troubled session: the local network flips between bad
    // and good, with statistics, every 250 ms.
    void troubledSecond() {
        for (int i = 0; i < 4; ++i) {
            flip = !flip;
            quality(flip ? kGood : kBad);
            inject(TRTCCloudListener::onStatistics, Json{{"rtt", 400}, {"upLoss", 20}, {"downLoss", 10}});
            advance(250ms);
        }
    }
    // IM sends the log recorded from this record on.
    std::size_t imSendsFrom(std::size_t from) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < log.records.size(); ++i) {
            const std::string& m = log.records[i].message;
            if (m.rfind("Sending a classroom IM normal message.", 0) == 0 || m == "Sending a classroom IM state update.")
                ++n;
        }
        return n;
    }
    std::vector<app::TavrinRoomEventType> postedFrom(std::size_t batch) const {
        std::vector<app::TavrinRoomEventType> out;
        for (std::size_t i = batch; i < reportedBatches.size(); ++i)
            for (const auto& event : reportedBatches[i]) out.push_back(event.type);
        return out;
    }

    backend::Backend backend;
    async::VirtualScheduler sdkTime;
    bool flip = false;
};

TEST_F(ScreenCloseTest, NothingGoesOutAfterTheScreenClosedDuringASlowExitWithTheHeartbeatDue) {
    auto view = makeView(imcubit::paramsOf(imcubit::kLearner));
    {
        auto connected = start(view->im().connect(true));
        ASSERT_TRUE(testsupport::settle(connected));
        ASSERT_FALSE(connected->error) << connected->errorMessage();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->im().state().isGroupInitialized; }));
        async::Context::Scope scope(window.ctx);
        view->im().markTrainingStarted();
        view->classroom().gotoStep(ClassroomStep::prepare);
    }
    app::ClassroomTrtcCubit& media = view->trtc();
    auto init = start(media.initialize());
    pump(0ms);
    ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
    auto entered = start(media.enterRoom({.roomId = "room-1", .userId = imcubit::kLearner.userId, .userSig = "sig"}));
    pump(1300ms);
    ASSERT_TRUE(entered->done && !entered->error) << entered->errorMessage();
    quality(kGood);
    quality(kBad);
    // The next heartbeat falls due 3 s from here, inside the engine's exit,
    // which never answers (the shutdown runs out its bound).
    advance(12s);
    trtc::test::scriptExitRoom(0, false);
    ASSERT_GT(imSendsFrom(0), 0u) << "no heartbeat in the running session";
    ASSERT_FALSE(reportedBatches.empty()) << "no room event in the running session";
    auto imHandle = view->im().handle();

    const std::size_t logAtClose = log.records.size();
    const std::size_t postsAtClose = reportedBatches.size();
    view.reset();
    troubledSecond();
    troubledSecond();
    ASSERT_NE(imHandle.get(), nullptr) << "the IM holder went before the media holder's close ended";
    for (int i = 0; i < 20; ++i) troubledSecond();

    EXPECT_EQ(imHandle.get(), nullptr);
    EXPECT_EQ(imSendsFrom(logAtClose), 0u);
    EXPECT_THAT(postedFrom(postsAtClose),
                testing::Each(testing::Eq(app::TavrinRoomEventType::networkDegradedTillEnd)));
    EXPECT_LE(postedFrom(postsAtClose).size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("exitRoom").size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace
