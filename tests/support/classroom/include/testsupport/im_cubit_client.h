/*
 * Puts a session member on a test back end and reads back what that member sent and saw. Member
 * data becomes session parameters with a matching link token; Client builds the services around
 * them, hands them to the holder and records its states. Calls that start work on the holder first
 * enter the client's own context, so several clients can live in one test. Connecting comes before
 * fence() or any wait for the group, and joinedClient does both steps. Sent traffic is read from
 * the back end's frame list, not from the client.
 */
#pragma once
// One participant of a session for the IM holder tests: its own window
// context on virtual time, its remote log client and connectivity service,
// and a `ClassroomImCubit` on the local back end. Every state the holder
// emits is kept, and what the window's uncaught-error path receives.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"
#include "core/utils/connectivity.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "im_service.h"
#include "testsupport/captured_log.h"
#include "testsupport/error_text.h"
#include "testsupport/link_token.h"
#include "testsupport/network_waits.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace imcubit {

using Json = nlohmann::ordered_json;

// A link token (unsigned) with these claims.
inline std::string linkToken(const Json& claims) { return testsupport::unsignedLinkToken(claims); }

struct Member {
    std::string userId;
    app::TavrinUserType type;
};

// paramsOf names these two as teacher and student whichever member it is given, so clients made
// from both with the same order belong to one session.
inline const Member kCoach{"coach-7", app::TavrinUserType::teacher};
inline const Member kLearner{"learner-9", app::TavrinUserType::student};

inline app::ClassroomParams paramsOf(const Member& m, const std::string& order = "2077") {
    app::ClassroomParams p;
    p.appId = "app-1";
    p.bizId = order;
    p.duration = 45;
    p.teacherId = kCoach.userId;
    p.studentId = kLearner.userId;
    p.userId = m.userId;
    p.userName = "name of " + m.userId;
    p.userType = m.type;
    // The claims repeat the fields set above, so a field changed here has to change in both places
    // or the token contradicts the parameters.
    p.token = linkToken({{"appId", p.appId},
                         {"trainingOrderId", order},
                         {"teacherId", p.teacherId},
                         {"studentId", p.studentId},
                         {"userId", p.userId},
                         {"userName", p.userName},
                         {"userPhotoUrl", ""},
                         {"userType", std::string(m.type.name())}});
    return p;
}

// The port is read at the time of the call, so the back end has to be listening already.
inline std::string apiBase(const backend::Backend& b) { return "http://127.0.0.1:" + std::to_string(b.port()); }

class Client {
public:
    // The room id is "room-" plus the order: "2077" gives "room-2077", the key fence() uses to
    // look up frames. The handlers set here capture this, so a Client must stay at one address.
    Client(backend::Backend& backend, const Member& member, const std::string& order = "2077")
        : backend_(backend), member_(member), roomId_("room-" + order) {
        env.ctx.setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
        async::Context::Scope scope(env.ctx);
        app::SlsConfig c;
        c.endpoint = apiBase(backend) + "/sls";
        c.project = "velmora";
        c.logstore = "client";
        c.osText = "TestOS 1.2";
        c.appSupportDir = dir.path();
        sls = std::make_unique<app::Sls>(env.ctx, std::move(c));
        testsupport::runTask(sls->initialize());
        connectivity = std::make_shared<app::SystemConnectivity>();
        // The context, logger and sls go in as raw pointers to this object's members, which
        // therefore have to outlive the holder.
        app::ClassroomImCubitServices s;
        s.context = &env.ctx;
        s.logger = &log.logger;
        s.sls = sls.get();
        s.api.scheduler = &env.scheduler;
        s.api.alive = env.ctx.alive();
        s.api.serverClock = std::make_shared<app::ServerClock>(env.scheduler.clock());
        s.api.logger = &log.logger;
        s.api.network = network;
        s.api.baseUrl = apiBase(backend);
        s.imOrigin = "ws://127.0.0.1:" + std::to_string(backend.port());
        s.connectivity = connectivity;
        cubit = std::make_unique<app::ClassroomImCubit>(paramsOf(member, order), std::move(s));
        sub = cubit->listen([this](const app::ClassroomImCubitState& st) { states.push_back(st); });
    }
    ~Client() {
        // The listener goes first, so nothing emitted during teardown reaches states. The holder
        // goes next, while the context it points to is still open.
        sub.cancel();
        cubit.reset();
        env.ctx.close();
    }

    // Starts a connect and lets its requests and handshake run on loopback
    // until it ended.
    void connect(bool force = false) {
        auto outcome = startConnect(force);
        // A failed assertion only leaves connect(), not the calling test, which runs on unless it
        // checks for itself.
        ASSERT_TRUE(testsupport::settle(outcome));
        ASSERT_EQ(outcome->error, nullptr) << outcome->errorMessage();
    }
    // Returns without waiting, so a test can act while the connect is still under way; the outcome
    // is filled in later.
    std::shared_ptr<testsupport::Outcome<void>> startConnect(bool force = false) {
        async::Context::Scope scope(env.ctx);
        return testsupport::watch(cubit->connect(force));
    }
    void disconnect() {
        async::Context::Scope scope(env.ctx);
        testsupport::runTask(cubit->disconnect());
    }
    void advance(std::chrono::milliseconds d) { env.scheduler.advance(d); }
    void inject(app::ConnectionKinds kinds) {
        async::Context::Scope scope(env.ctx);
        connectivity->inject(std::move(kinds));
    }

    const app::ClassroomImCubitState& state() const { return cubit->state(); }
    app::ImConnectionStatus status() const { return cubit->state().status; }
    bool waitForStatus(app::ImConnectionStatus s) const {
        return testsupport::waitUntil([&] { return cubit->state().status == s; });
    }
    bool waitForGroup() const {
        // Needs both conditions at once: an initialised group does not count while the connection
        // is down.
        return testsupport::waitUntil([&] { return cubit->state().isGroupInitialized && cubit->isConnected(); });
    }
    std::vector<std::string> memberIds() const {
        std::vector<std::string> out;
        for (const auto& u : cubit->state().users) out.push_back(u.id);
        return out;
    }
    std::size_t count(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& r : log.records)
            if (r.message == message) ++n;
        return n;
    }
    // Virtual wall times (ms) of the records with this message.
    std::vector<std::int64_t> timesOf(const std::string& message) const {
        // Microseconds are cut to whole milliseconds, so a record at 1999 gives 1. nowMs() divides
        // the same way, which keeps the two comparable.
        std::vector<std::int64_t> out;
        for (const auto& r : log.records)
            if (r.message == message) out.push_back(r.timeMicros / 1000);
        return out;
    }
    std::int64_t nowMs() const { return env.scheduler.clock().nowMicros() / 1000; }

    // Sends a normal message of its own on the connection and waits until
    // the service took it in: every frame sent before it is in by then.
    bool fence() {
        // The counter makes each mark new, such as "fence-coach-7-1" and then "fence-coach-7-2",
        // so an earlier fence cannot satisfy a later wait.
        const std::string mark = "fence-" + member_.userId + "-" + std::to_string(++fences_);
        {
            async::Context::Scope scope(env.ctx);
            cubit->sendNormalMessage(Json{{"fence", mark}});
        }
        return testsupport::waitUntil([&] {
            // Direction "in" means received by the back end. The mark is searched for inside the
            // text because the payload is wrapped in a larger frame.
            for (const auto& f : backend_.im().framesOf(roomId_))
                if (f["direction"] == "in" && f["userId"] == member_.userId &&
                    f["text"].get<std::string>().find(mark) != std::string::npos)
                    return true;
            return false;
        });
    }

    // Declaration order matters: log takes its clock from env, and members are destroyed in
    // reverse, so dir, env and log outlast the services built on them.
    QTemporaryDir dir;
    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    std::unique_ptr<app::Sls> sls;
    std::shared_ptr<app::SystemConnectivity> connectivity;
    std::unique_ptr<app::ClassroomImCubit> cubit;
    std::vector<app::ClassroomImCubitState> states;
    std::vector<std::string> uncaught;

private:
    // Not owned; the back end has to outlive the client.
    backend::Backend& backend_;
    Member member_;
    std::string roomId_;
    int fences_ = 0;
    async::Subscription sub;
};

// The shared-state frames (type 101) a member sent to the room, in order.
inline std::vector<Json> sentStates(backend::Backend& backend, const std::string& roomId, const std::string& userId) {
    std::vector<Json> out;
    for (const auto& f : backend.im().framesOf(roomId)) {
        if (f["direction"] != "in" || f["userId"] != userId) continue;
        // A text that is not valid JSON throws here. A frame object without "_type" counts as 0
        // and is left out.
        Json frame = Json::parse(f["text"].get<std::string>());
        if (frame.value("_type", 0) == 101) out.push_back(std::move(frame));
    }
    return out;
}

// A member whose forced connection is in and whose group is initialised.
inline std::unique_ptr<Client> joinedClient(backend::Backend& backend, const Member& who,
                                            const std::string& order = "2077") {
    auto client = std::make_unique<Client>(backend, who, order);
    client->connect(true);
    // This does not stop on failure, so the caller gets a non-null client even if joining failed.
    EXPECT_TRUE(client->waitForGroup());
    return client;
}

}  // namespace imcubit
