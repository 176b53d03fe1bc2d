#pragma once
// One session's network notices end to end: the local back end's IM service
// on loopback; the coach's window on virtual time with its IM holder and its
// media room holder over the SDK stand-in, English texts, a connectivity
// service the test drives and a training-window toast port that answers as
// told; the learner as a plain IM client in its own window.
// Engine events are scripted through the stand-in's test control. The
// stand-in's own timers run on a virtual clock of their own that moves only
// while the room is entered or left, so its periodic quality reports never
// mix with the scripted ones.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/i18n/locale_settings.h"
#include "core/utils/connectivity.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "testsupport/im_cubit_client.h"
#include "im_session.h"
#include "trtc_sdk/test_control.h"

namespace netnotices {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using trtc::TRTCCloudListener;

inline const imcubit::Member kCoach = imcubit::kCoach;  // the local user
inline const imtest::Member kLearnerPeer{"learner-9", "student", "Mia", ""};
inline const imtest::Member kGuardianPeer{"guardian-5", "guardian", "Ann", ""};

inline const std::string kLocalPoor = "Poor Network Connection";
inline const std::string kCounterpartPoor = "The other participant\u2019s network quality is poor";
inline const std::string kOffline = "The current network is disconnected";
inline const std::string kPoorFrame = R"({"_type":100,"kind":"networkQuality","isPoor":true})";
inline const std::string kRecoveredFrame = R"({"_type":100,"kind":"networkQuality","isPoor":false})";

// The training window: records what it is offered and answers `delivers`.
class RecordingToastPort : public app::ClassroomTrainingToastPort {
public:
    RecordingToastPort() : app::ClassroomTrainingToastPort(nullptr) {}
    QCoro::Task<bool> notifyToast(std::string message) override {
        offered.push_back(std::move(message));
        co_return delivers;
    }
    bool delivers = false;
    std::vector<std::string> offered;
};

// A connectivity feed the test drives, which can also fail.
class ScriptedConnectivity : public app::Connectivity {
public:
    QCoro::Task<app::ConnectionKinds> current() override { co_return app::ConnectionKinds{app::ConnectionKind::wifi}; }
    async::Subscription changes(Listener onReport, ErrorListener onError) override {
        if (refuseSubscribe) throw std::runtime_error("connectivity service unavailable");
        onReport_ = std::move(onReport);
        onError_ = std::move(onError);
        return async::Subscription([this] { onReport_ = nullptr; });
    }
    void report(const app::ConnectionKinds& kinds) {
        if (onReport_) onReport_(kinds);
    }
    void fail() {
        if (onError_) onError_(std::make_exception_ptr(std::runtime_error("connectivity feed broke")));
    }
    bool refuseSubscribe = false;

private:
    Listener onReport_;
    ErrorListener onError_;
};

// The coach's session: its IM holder (connected to room-<order>) and its
// media room holder in one window.
class CoachSession {
public:
    CoachSession(backend::Backend& backend, const std::string& order,
                 std::shared_ptr<app::Connectivity> connectivity)
        : order(order), im(backend, kCoach, order), connectivity(std::move(connectivity)) {
        im.connect(true);
        EXPECT_TRUE(im.waitForGroup());
        trtc::test::reset();
        trtc::test::setScheduler(&sdkTime);
        async::Context::Scope scope(im.env.ctx);
        if (!this->connectivity) this->connectivity = std::make_shared<app::SystemConnectivity>();
        locale.setLocaleSync(app::AppLocale::en);
        reporter = std::make_unique<app::ClassroomRoomEventReporter>(
            false, "t", app::ClassroomRoomEventReporterServices{&im.env.ctx, &im.log.logger, {}, {}, {}});
        app::ClassroomTrtcCubitServices s;
        s.context = &im.env.ctx;
        s.logger = &im.log.logger;
        s.texts = std::make_shared<app::LocaleTextLookup>(locale);
        s.warningToast = [this](const std::string& m) { toasts.push_back(m); };
        s.trainingToast = port;
        s.connectivity = this->connectivity;
        s.sdkAppId = 1400000001;
        holder = app::ClassroomTrtcCubit::create(*im.cubit, kCoach.userId, app::TavrinUserType::teacher, resetDone,
                                                 resetDone, kLearnerPeer.userId, *reporter, std::move(s));
        heardSub = im.cubit->listenNormalMessages([this](const app::ImIncomingMessage&) { ++heard; });
    }
    ~CoachSession() {
        heardSub.cancel();
        holder.reset();
        reporter.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }
    static QCoro::Task<void> resetDone() { co_return; }

    // Initialised and inside room-1; the entry and its delayed media enable done.
    void enterRoom() {
        std::shared_ptr<testsupport::Outcome<void>> entered;
        {
            async::Context::Scope scope(im.env.ctx);
            auto init = testsupport::watch(holder->initialize());
            pump(0ms);
            ASSERT_TRUE(init->done && !init->error) << init->errorMessage();
            entered = testsupport::watch(
                holder->enterRoom({.roomId = "room-1", .userId = kCoach.userId, .userSig = "sig"}));
        }
        pump(300ms);
        ASSERT_TRUE(entered->done && !entered->error) << entered->errorMessage();
        im.advance(app::ClassroomTrtcCubit::kLocalMediaEnableDelay);
    }
    // Moves the stand-in's clock and the window's together.
    void pump(std::chrono::milliseconds d) {
        for (auto step = 0ms; step < d; step += 10ms) {
            sdkTime.advance(10ms);
            im.advance(10ms);
        }
        sdkTime.runUntilIdle();
        im.env.scheduler.runUntilIdle();
    }
    void inject(TRTCCloudListener type, const Json& params) {
        trtc::test::injectEvent(type, params);
        sdkTime.runUntilIdle();
        im.env.scheduler.runUntilIdle();
    }
    // One network-quality event: the local quality and the remote ones (SDK numbers).
    void quality(int local, const std::vector<std::pair<std::string, int>>& remote = {}) {
        Json remotes = Json::array();
        for (const auto& [id, q] : remote) remotes.push_back(Json{{"userId", id}, {"quality", q}});
        inject(TRTCCloudListener::onNetworkQuality,
               Json{{"localQuality", Json{{"userId", ""}, {"quality", local}}}, {"remoteQuality", remotes}});
    }
    void remoteEnters(const std::string& id) { inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", id}}); }
    void remoteLeaves(const std::string& id) {
        inject(TRTCCloudListener::onRemoteUserLeaveRoom, Json{{"userId", id}, {"reason", 0}});
    }
    void advance(std::chrono::milliseconds d) { im.advance(d); }
    // Waits for the IM holder to have heard `count` normal messages in all,
    // then lets the window run what they started.
    bool waitHeard(std::size_t count) {
        const bool ok = testsupport::waitUntil([&] { return heard >= count; });
        im.env.scheduler.runUntilIdle();
        return ok;
    }

    // Virtual offsets (ms from `from`) at which the holder sent the frame of isPoor.
    std::vector<std::int64_t> sentAt(bool isPoor, std::int64_t from) const {
        std::vector<std::int64_t> out;
        for (std::int64_t t : im.timesOf(std::string("Sending a classroom IM normal message. payload=") +
                                         R"({"kind":"networkQuality","isPoor":)" + (isPoor ? "true" : "false") +
                                         "}"))
            out.push_back(t - from);
        return out;
    }
    std::size_t logged(const std::string& message) const { return im.count(message); }
    std::size_t toastsOf(const std::string& text) const {
        return static_cast<std::size_t>(std::count(toasts.begin(), toasts.end(), text));
    }
    // The log lines that start with prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& r : im.log.records)
            if (r.message.rfind(prefix, 0) == 0) out.push_back(r.message);
        return out;
    }

    std::string order;
    async::VirtualScheduler sdkTime;
    imcubit::Client im;
    std::shared_ptr<app::Connectivity> connectivity;
    app::LocaleSettings locale;
    std::shared_ptr<RecordingToastPort> port = std::make_shared<RecordingToastPort>();
    std::unique_ptr<app::ClassroomRoomEventReporter> reporter;
    std::shared_ptr<app::ClassroomTrtcCubit> holder;
    std::vector<std::string> toasts;  // the main window's warning toasts
    std::size_t heard = 0;

private:
    async::Subscription heardSub;
};

class NetworkNoticesTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
    }

    // connectivity null: a system service the test injects reports into.
    std::unique_ptr<CoachSession> coach(const std::string& order = "2077",
                                        std::shared_ptr<app::Connectivity> connectivity = nullptr) {
        return std::make_unique<CoachSession>(backend, order, std::move(connectivity));
    }
    // A plain IM client of the room, its group-initialisation frame in.
    std::unique_ptr<imtest::Session> peer(const imtest::Member& m, const std::string& order = "2077") {
        auto s = std::make_unique<imtest::Session>(apiBase(), imOrigin(),
                                                   imtest::linkToken(imtest::claimsOf(m, order)));
        s->connect(s->imToken());
        EXPECT_TRUE(s->waitForType(-100));
        return s;
    }
    static void report(imtest::Session& from, bool isPoor) {
        from.send(app::ImNormalOutgoingMessage{Json{{"kind", "networkQuality"}, {"isPoor", isPoor}}});
    }
    static void injectConnectivity(CoachSession& c, app::ConnectionKinds kinds) {
        async::Context::Scope scope(c.im.env.ctx);
        auto* system = dynamic_cast<app::SystemConnectivity*>(c.connectivity.get());
        ASSERT_NE(system, nullptr);
        system->inject(std::move(kinds));
        c.im.env.scheduler.runUntilIdle();
    }
    // The texts of the normal frames the coach sent into room-<order>.
    std::vector<std::string> coachFrames(const std::string& order = "2077") const {
        std::vector<std::string> out;
        for (const auto& f : backend.im().framesOf("room-" + order)) {
            if (f["direction"] != "in" || f["userId"] != kCoach.userId) continue;
            const Json frame = Json::parse(f["text"].get<std::string>(), nullptr, false);
            if (frame.is_object() && frame.value("_type", 0) == 100) out.push_back(f["text"]);
        }
        return out;
    }
    bool waitCoachFrames(std::size_t count, const std::string& order = "2077") const {
        return testsupport::waitUntil([&] { return coachFrames(order).size() >= count; });
    }
    // The network-quality payloads a peer received.
    static std::vector<std::string> networkPayloads(const imtest::Session& s) {
        std::vector<std::string> out;
        for (const auto& m : s.framesOfType(100))
            if (const auto* n = m.as<app::ImNormalIncomingMessage>()) out.push_back(n->payload.dump());
        return out;
    }

    std::string apiBase() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }
    std::string imOrigin() const { return "ws://127.0.0.1:" + std::to_string(backend.port()); }

    mutable backend::Backend backend;
};

}  // namespace netnotices
