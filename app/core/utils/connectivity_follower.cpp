/*
 * Polls a control address and forwards each changed answer to the window's connectivity service.
 * The constructor spawns follow, a loop that fetches, parses with parseConnectivityControl, hands
 * the result to State::apply and sleeps before the next round. Loop and follower share State
 * through a shared_ptr, so it outlives the follower while a poll is in flight; the destructor only
 * raises the stopped flag, which the loop checks after each wait.
 */
#include "core/utils/connectivity_follower.h"

#include <QNetworkAccessManager>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/logger/logger.h"
#include "http/http_client.h"

namespace app {

namespace {

// More kinds than any report holds: a longer list is not a report.
constexpr std::size_t kMaxKinds = 16;

// Walks the enumerators by number, so it relies on none being the first and other the last in
// ConnectionKind; a kind added after other would not be found.
std::optional<ConnectionKind> kindNamed(const std::string& name) {
    for (int i = static_cast<int>(ConnectionKind::none); i <= static_cast<int>(ConnectionKind::other); ++i) {
        const auto kind = static_cast<ConnectionKind>(i);
        if (connectionKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ConnectionKinds> parseConnectivityControl(const nlohmann::ordered_json& answer) {
    if (!answer.is_object()) throw std::invalid_argument("the answer is not a JSON object");
    const auto it = answer.find("kinds");
    if (it == answer.end()) throw std::invalid_argument("the answer has no \"kinds\"");
    if (it->is_null()) return std::nullopt;
    if (!it->is_array() || it->empty() || it->size() > kMaxKinds)
        throw std::invalid_argument("\"kinds\" is neither null nor a list of 1 to 16 names");
    ConnectionKinds kinds;
    for (const auto& name : *it) {
        const auto kind = name.is_string() ? kindNamed(name.get<std::string>()) : std::nullopt;
        if (!kind) throw std::invalid_argument("\"kinds\" holds an unknown kind");
        kinds.push_back(*kind);
    }
    return kinds;
}

struct ConnectivityFollower::State {
    Logger* logger = nullptr;
    std::shared_ptr<SystemConnectivity> connectivity;
    std::unique_ptr<http::HttpClient> client;
    QUrl control;
    bool stopped = false;
    bool failing = false;  // the last poll failed (its failure is logged)
    std::optional<ConnectionKinds> applied;  // none: the platform's kinds

    void apply(std::optional<ConnectionKinds> kinds) {
        // Compares with the last applied answer, not with what the service reports, so a list
        // repeated on every poll is injected once. applied starts empty, so a first null answer
        // does nothing.
        if (kinds == applied) return;
        applied = kinds;
        if (kinds)
            connectivity->inject(std::move(*kinds));
        else
            connectivity->clearInjection();
    }
};

namespace {

QCoro::Task<void> follow(std::shared_ptr<ConnectivityFollower::State> s, async::Scheduler& scheduler) {
    while (!s->stopped) {
        http::RequestOptions request;
        request.path = s->control.toString(QUrl::FullyEncoded).toStdString();
        request.totalTimeout = ConnectivityFollower::kPollLimit;
        try {
            auto poll = s->client->fetch(std::move(request));
            const http::Response answer = co_await std::move(poll);
            // The follower may have been destroyed during the wait; a late answer must then not
            // reach the connectivity service.
            if (s->stopped) co_return;
            s->apply(parseConnectivityControl(answer.data));
            s->failing = false;
        } catch (...) {
            if (s->stopped) co_return;
            // The flag limits logging to the first failure of a run: fail, fail, success, fail
            // gives two lines.
            if (!s->failing) s->logger->debug("Connectivity control could not be read.", std::current_exception());
            s->failing = true;
        }
        // Reached after failures too, so an unreachable control address is not polled in a tight
        // loop.
        auto pause = async::sleep(scheduler, ConnectivityFollower::kPollInterval);
        co_await std::move(pause);
    }
}

}  // namespace

ConnectivityFollower::ConnectivityFollower(Services services, QUrl control) : state_(std::make_shared<State>()) {
    state_->logger = services.logger;
    state_->connectivity = std::move(services.connectivity);
    state_->client = std::make_unique<http::HttpClient>(services.context->scheduler(), std::move(services.network),
                                                        services.context->alive());
    state_->control = std::move(control);
    async::spawn(*services.context, [s = state_, &scheduler = services.context->scheduler()] {
        // follow takes the pointer by value, so its coroutine frame owns a reference of its own.
        return follow(s, scheduler);
    });
}

ConnectivityFollower::~ConnectivityFollower() { state_->stopped = true; }

}  // namespace app
