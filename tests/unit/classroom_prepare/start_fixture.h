#pragma once
// The start sequence's controller over a real session scope on virtual time:
//  - the API of each attempt is scripted (StartApiScript): every call answers
//    the next completer queued for it (answered now, failing with a real
//    http::HttpError carrying a status and a body, or left pending), else
//    the call's default; each call is recorded with its virtual time. The
//    view's first call, its initial lookup, answers `initialRoom` (no record
//    unless set) and is recorded as "initialLookup";
//  - the coach's confirmation is scripted (`confirmAnswer`, `confirms`);
//  - the IM holder is not connected unless a test connects it: marking the
//    room entered or the training started sets the local shared state (the
//    holder then fails to send it, which the sequence only logs).
// StartBackendTest puts the scope on the in-process local back end (API and
// IM) with link tokens, for the cases that prove the real decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "feature/parts/classroom/prepare/start/start_sequence_controller.h"
#include "http/http_client.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"

namespace starttest {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Room = std::optional<app::TavrinApiGetRtcRoomResponseData>;
using Started = app::TavrinApiStartTrainingResponseData;
using Signature = app::TavrinApiGenerateTrtcUserSigResponseData;

inline const std::string kCoachDefault = "Failed to start the training. Please try again.";
inline const std::string kAudienceDefault = "Failed to enter the Focus Practice Pod. Please try again.";
inline const std::string kNotStarted =
    "The session has not started yet. Please wait for the coach to start the training.";
inline const std::string kTrialClosed = "The trial session has ended. You cannot enter the Focus Practice Pod.";

// A rejected call as the HTTP client raises it: the status and the decoded
// body; status 0 is a call without an answer.
inline std::exception_ptr httpFailure(int status, Json body = Json::object()) {
    std::optional<http::Response> response;
    if (status != 0) {
        response.emplace();
        response->status = status;
        response->data = std::move(body);
    }
    const auto kind = status == 0 ? http::HttpError::Kind::connectionError : http::HttpError::Kind::badResponse;
    return std::make_exception_ptr(http::HttpError(kind, "HTTP status " + std::to_string(status), nullptr, response));
}

inline Json envelope(Json msg) { return Json{{"code", "E1"}, {"msg", std::move(msg)}, {"data", nullptr}}; }

template <typename T>
async::Completer<T> answered(T value) {
    async::Completer<T> c;
    c.complete(std::move(value));
    return c;
}
template <typename T>
async::Completer<T> failed(std::exception_ptr error) {
    async::Completer<T> c;
    c.completeError(std::move(error));
    return c;
}

inline app::TavrinApiGetRtcRoomResponseData room(std::string id, std::optional<std::int64_t> start,
                                                 std::optional<std::int64_t> end = std::nullopt) {
    app::TavrinApiGetRtcRoomResponseData r;
    r.id = std::move(id);
    r.startTime = start;
    r.endTime = end;
    return r;
}

// The answers of one kind of call: the queued ones in order, then `otherwise`.
template <typename T>
struct Answers {
    std::deque<async::Completer<T>> queued;
    std::function<async::Completer<T>()> otherwise;

    async::Completer<T> next() {
        if (queued.empty()) return otherwise();
        async::Completer<T> c = queued.front();
        queued.pop_front();
        return c;
    }
    // Every call fails so.
    void alwaysFail(std::exception_ptr error) {
        otherwise = [error] { return failed<T>(error); };
    }
};

struct StartApiScript {
    struct Call {
        std::string name;  // "getRtcRoom", "startTraining", "generateTrtcUserSig"
        std::int64_t atMs = 0;
        std::string token;
    };

    explicit StartApiScript(const async::Clock& clock) : clock(clock) {
        initialRoom.otherwise = [] { return answered<Room>(std::nullopt); };
        rooms.otherwise = [] { return answered<Room>(std::nullopt); };
        starts.otherwise = [this] { return answered(Started{"room-started", nowMs()}); };
        signatures.otherwise = [] { return answered(Signature{"sig-1", "pmk-1"}); };
    }
    std::int64_t nowMs() const { return clock.nowMicros() / 1000; }
    std::vector<std::int64_t> timesOf(const std::string& name) const {
        std::vector<std::int64_t> out;
        for (const auto& c : calls)
            if (c.name == name) out.push_back(c.atMs);
        return out;
    }
    std::size_t count(const std::string& name) const { return timesOf(name).size(); }

    const async::Clock& clock;
    bool initialLookupDone = false;
    Answers<Room> initialRoom;
    Answers<Room> rooms;
    Answers<Started> starts;
    Answers<Signature> signatures;
    std::vector<Call> calls;
};

class ScriptedStartApi final : public app::ClassroomStartApi {
public:
    ScriptedStartApi(std::shared_ptr<StartApiScript> script, std::string token)
        : script_(std::move(script)), token_(std::move(token)) {}

    QCoro::Task<Room> getRtcRoom(app::TavrinApiGetRtcRoomRequestParams) override {
        if (!std::exchange(script_->initialLookupDone, true)) {
            record("initialLookup");
            return script_->initialRoom.next().future();
        }
        record("getRtcRoom");
        return script_->rooms.next().future();
    }
    QCoro::Task<Started> startTraining() override {
        record("startTraining");
        return script_->starts.next().future();
    }
    QCoro::Task<Signature> generateTrtcUserSig() override {
        record("generateTrtcUserSig");
        return script_->signatures.next().future();
    }

private:
    void record(std::string name) { script_->calls.push_back({std::move(name), script_->nowMs(), token_}); }
    std::shared_ptr<StartApiScript> script_;
    std::string token_;
};

class StartTest : public classroomscreen::ScopeFixture {
protected:
    StartTest() { locale.setLocaleSync(app::AppLocale::en); }
    ~StartTest() override {
        controller.reset();
        closeScope();
    }

    // Closes the scope and lets its holders' close run to its end (the IM
    // holder, closed last but one, is then gone).
    void closeScope() {
        if (!scope) return;
        async::WeakHandle<app::ClassroomImCubit> im = scope->hasIm() ? scope->im().handle() : async::WeakHandle<app::ClassroomImCubit>();
        scope.reset();
        for (int i = 0; i < 200 && im.get(); ++i) {
            window.scheduler.advance(50ms);
            testsupport::drainEvents();
        }
        window.scheduler.runUntilIdle();
    }

    // The session's scope at the prepare step, and the start view's
    // controller mounted on it (scripted API and confirmation unless the
    // real API is asked for).
    void open(app::ClassroomParams p, bool realApi = false) {
        openScope(std::move(p));
        mountController(realApi);
    }
    void openScope(app::ClassroomParams p) {
        {
            async::Context::Scope s(window.ctx);
            app::ClassroomWindowServices w = windowServices();
            if (adjustWindow) adjustWindow(w);
            scope = std::make_unique<classroomscreen::TestClassroomScope>(std::move(p), std::move(w),
                                                                           holderServices());
            scope->mount();
        }
        {
            async::Context::Scope s(window.ctx);
            scope->classroom().gotoStep(app::ClassroomStep::prepare);
            scope->trtc();
            stepChanges = scope->classroom().listen([this](const app::ClassroomCubitState& st) {
                if (st.step != lastStep) steps.push_back({st.step, nowMs()});
                lastStep = st.step;
            });
        }
    }
    // As open(), with the classroom view's step switch: it listens before the
    // step's view and destroys the controller when the step becomes ongoing.
    void openWithStepSwitch(app::ClassroomParams p) {
        openScope(std::move(p));
        {
            async::Context::Scope s(window.ctx);
            stepSwitch = scope->classroom().listen([this](const app::ClassroomCubitState& st) {
                if (st.step == app::ClassroomStep::ongoing) controller.reset();
            });
        }
        mountController();
    }
    void mountController(bool realApi = false) {
        async::Context::Scope s(window.ctx);
        controller = std::make_unique<app::StartSequenceController>(viewServices());
        if (!realApi)
            controller->setStartApi([script = api](const app::ClassroomParams& p) {
                return std::make_shared<ScriptedStartApi>(script, p.token);
            });
        controller->setConfirmStart([this](app::DialogService&, std::function<QCoro::Task<void>()> onConfirm) {
            return confirm(std::move(onConfirm));
        });
        controller->setScope(scope.get());
        controller->mount();
        window.scheduler.runUntilIdle();
    }

    std::int64_t nowMs() const { return window.scheduler.clock().nowMicros() / 1000; }
    state::Subscription stepSwitch;  // openWithStepSwitch()

    // The shared room state as the IM service would report it (set locally;
    // the holder's failure to send it is only logged).
    void markDidEnterRoom() { unsent([this] { scope->im().markDidEnterRoom(); }); }
    void markTrainingStarted() { unsent([this] { scope->im().markTrainingStarted(); }); }
    void markTrainingClosed() { unsent([this] { scope->im().markTrainingClosed(); }); }

    void advance(std::chrono::milliseconds d) { window.scheduler.advance(d); }

    // Messages of the log at one level, or containing a text.
    std::size_t countOf(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& r : log.records)
            if (r.message == message) ++n;
        return n;
    }
    // How often the message was logged at this level.
    std::size_t countAt(app::LogLevel level, const std::string& message) const {
        std::size_t n = 0;
        for (const auto& r : log.records)
            if (r.message == message && r.level == level) ++n;
        return n;
    }
    std::vector<std::int64_t> logTimesOf(const std::string& message) const {
        std::vector<std::int64_t> out;
        for (const auto& r : log.records)
            if (r.message == message) out.push_back(r.timeMicros / 1000);
        return out;
    }
    std::optional<std::int64_t> stepTime(app::ClassroomStep step) const {
        for (const auto& [s, at] : steps)
            if (s == step) return at;
        return std::nullopt;
    }
    app::ClassroomStep step() const { return scope->classroom().state().step; }
    std::string startError() const { return controller->startErrorText().toStdString(); }

    std::shared_ptr<StartApiScript> api = std::make_shared<StartApiScript>(window.scheduler.clock());
    // Changes the window's services of the scope open() makes.
    std::function<void(app::ClassroomWindowServices&)> adjustWindow;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<app::StartSequenceController> controller;
    // The coach's answer to the confirmation; true runs onConfirm first.
    std::optional<bool> confirmAnswer = true;
    int confirms = 0;
    std::vector<std::pair<app::ClassroomStep, std::int64_t>> steps;

private:
    QCoro::Task<std::optional<bool>> confirm(std::function<QCoro::Task<void>()> onConfirm) {
        ++confirms;
        const std::optional<bool> answer = confirmAnswer;
        if (answer == true) co_await onConfirm();
        co_return answer;
    }
    void unsent(const std::function<void()>& mark) {
        async::Context::Scope s(window.ctx);
        try {
            mark();
        } catch (const std::exception&) {
            // Not connected: the local state is set all the same.
        }
        window.scheduler.runUntilIdle();
    }

    state::Subscription stepChanges;
    app::ClassroomStep lastStep = app::ClassroomStep::tos;
};

// The scope on the in-process local back end (API and IM), with the
// coach-and-learner session of link tokens (imcubit::paramsOf).
class StartBackendTest : public StartTest {
protected:
    StartBackendTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = imcubit::apiBase(backend);
        imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
    }
    ~StartBackendTest() override {
        controller.reset();
        closeScope();
        peer.reset();
    }

    void connectIm() { ScopeFixture::connectIm(*scope); }
    void peerJoins(const imcubit::Member& member) {
        peer = std::make_unique<imcubit::Client>(backend, member);
        peer->connect(true);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& u : scope->im().state().users)
                if (u.id == member.userId) return true;
            return false;
        }));
    }
    // Runs a sequence that reached its transition (`attempt`: the attempt's
    // log name) through the step change and the room entry.
    void finishRun(const std::string& attempt) {
        ASSERT_TRUE(logged(attempt + ": waiting for minimum transition delay, elapsed=0ms"));
        advance(2s);
        ASSERT_EQ(step(), app::ClassroomStep::ongoing);
        advance(2s);
        ASSERT_TRUE(logged("connectTrtc: successfully entered TRTC room"));
    }
    bool logged(const std::string& message, std::size_t times = 1) {
        return testsupport::waitUntil([&] { return countOf(message) >= times; });
    }
    // Posts to the back end's control interface.
    void control(const std::string& path, const Json& body) {
        http::HttpClient client(window.scheduler);
        http::RequestOptions r;
        r.method = "POST";
        r.path = imcubit::apiBase(backend) + path;
        r.body = body;
        testsupport::runTask(client.fetch(std::move(r)));
    }
    std::size_t requestsTo(const QString& path) {
        std::size_t n = 0;
        for (const auto& r : backend.server().requests())
            if (r.path == path) ++n;
        return n;
    }
    backend::Backend backend;
    std::unique_ptr<imcubit::Client> peer;
};

}  // namespace starttest
