#pragma once
// The IM tests' participants. `Session`: one participant with its own bare
// window context on virtual time, its API client with the link token as
// bearer, and an `Im` on the local back end; what the context's uncaught-error
// path receives, every frame and every status are kept. `Inbox`: the frames
// and statuses a participant's `Im` announced, and the look-ups over them.
#include <QByteArray>
#include <QNetworkAccessManager>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/broadcast.h"
#include "core/libraries/server_clock/server_clock.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/classroom/im/im.h"
#include "testsupport/captured_log.h"
#include "testsupport/error_text.h"
#include "testsupport/link_token.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace imtest {

// A link token (unsigned) with these claims.
inline std::string linkToken(const nlohmann::ordered_json& claims) { return testsupport::unsignedLinkToken(claims); }

struct Member {
    std::string userId;
    std::string userType;  // as the link carries it
    std::string name;
    std::string photo;
};

inline nlohmann::ordered_json claimsOf(const Member& m, const std::string& order = "2077") {
    return {{"appId", "app-1"},       {"trainingOrderId", order}, {"duration", "45"},
            {"isTrial", false},       {"teacherId", "coach-7"},   {"studentId", "learner-9"},
            {"userId", m.userId},     {"userName", m.name},       {"userPhotoUrl", m.photo},
            {"userType", m.userType}};
}

// What one participant's `Im` announced, in order.
struct Inbox {
    // The frames of one type received so far.
    std::vector<app::ImIncomingMessage> framesOfType(std::int64_t type) const {
        std::vector<app::ImIncomingMessage> out;
        for (const auto& f : frames)
            if (f.type == type) out.push_back(f);
        return out;
    }
    // A copy of the record of the index-th frame of the type (its type must match).
    template <typename T>
    T body(std::int64_t type, std::size_t index = 0) const {
        const auto frame = framesOfType(type).at(index);
        const T* record = frame.as<T>();
        if (!record) throw std::logic_error("frame " + std::to_string(type) + " holds another record");
        return *record;
    }
    bool waitForType(std::int64_t type, std::size_t count = 1) const {
        return testsupport::waitUntil([&] { return framesOfType(type).size() >= count; });
    }

    std::vector<app::ImIncomingMessage> frames;
    std::vector<app::ImConnectionStatus> statuses;
};

class Session : public Inbox {
public:
    Session(const std::string& apiBase, const std::string& imOrigin, const std::string& link)
        : link_(link) {
        env.ctx.setUncaughtHandler([this](std::exception_ptr e) { uncaught.push_back(testsupport::messageOf(e)); });
        app::ApiServices s;
        s.scheduler = &env.scheduler;
        s.alive = env.ctx.alive();
        s.serverClock = std::make_shared<app::ServerClock>(env.scheduler.clock());
        s.logger = &log.logger;
        s.network = std::make_shared<QNetworkAccessManager>();
        s.baseUrl = apiBase;
        async::Context::Scope scope(env.ctx);
        api = std::make_unique<app::TavrinApi>(link, s);
        im = std::make_unique<app::Im>(imOrigin, log.logger);
        messageSub = im->listenMessage([this](const app::ImIncomingMessage& m) { frames.push_back(m); });
        statusSub = im->listenStatus([this](app::ImConnectionStatus s) { statuses.push_back(s); });
    }
    ~Session() {
        if (im && !im->isDisposed()) dispose();
        env.ctx.close();
    }

    std::string imToken() {
        async::Context::Scope scope(env.ctx);
        return testsupport::runTask(api->generateImToken()).token;
    }
    // Connects and waits for the outcome; rethrows a failure.
    void connect(const std::string& token) {
        async::Context::Scope scope(env.ctx);
        testsupport::runTask(im->connect(token));
    }
    std::shared_ptr<testsupport::Outcome<void>> startConnect(const std::string& token) {
        async::Context::Scope scope(env.ctx);
        return testsupport::watch(im->connect(token));
    }
    std::shared_ptr<testsupport::Outcome<void>> startDisconnect() {
        async::Context::Scope scope(env.ctx);
        return testsupport::watch(im->disconnect());
    }
    void dispose() {
        async::Context::Scope scope(env.ctx);
        testsupport::runTask(im->dispose());
    }
    void send(const app::ImOutgoingMessage& message) {
        async::Context::Scope scope(env.ctx);
        im->sendMessage(message);
    }
    std::vector<app::TavrinApiUserInImRoom> allUsers(const std::string& roomId) {
        async::Context::Scope scope(env.ctx);
        return testsupport::runTask(api->getAllUsersInImRoom({roomId}));
    }

    testsupport::VirtualWindow env;
    testsupport::CapturedLog log{env.scheduler.clock()};
    std::vector<std::string> uncaught;
    std::unique_ptr<app::TavrinApi> api;
    std::unique_ptr<app::Im> im;

private:
    std::string link_;
    async::Subscription messageSub;
    async::Subscription statusSub;
};

}  // namespace imtest
