#pragma once
// Lets the local back end set a running window's connection kinds, so that a
// tester can take a client offline and back. Once a second the follower asks
// the back end's connectivity control route, {"kinds": [names] | null, ...},
// and applies a changed answer to the window's connectivity service: a list
// is injected, null hands the service back to the platform. A failed or
// unreadable answer changes nothing (one debug line per run of failures).
// Polls run on the window's scheduler and network access, one at a time, and
// end with the window's context or with the follower.
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "async/async.h"
#include "core/utils/connectivity.h"

class QNetworkAccessManager;

namespace app {

class Logger;

class ConnectivityFollower {
public:
    struct Services {
        async::Context* context = nullptr;
        Logger* logger = nullptr;
        std::shared_ptr<QNetworkAccessManager> network;
        std::shared_ptr<SystemConnectivity> connectivity;
    };

    // Time between the end of one poll and the start of the next.
    static constexpr std::chrono::microseconds kPollInterval{1'000'000};
    // A poll that takes longer counts as failed.
    static constexpr std::chrono::microseconds kPollLimit{3'000'000};

    // Starts polling `control` at once.
    ConnectivityFollower(Services services, QUrl control);
    ~ConnectivityFollower();
    ConnectivityFollower(const ConnectivityFollower&) = delete;
    ConnectivityFollower& operator=(const ConnectivityFollower&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The kinds a control answer sets: a list, or none for "the platform's";
// throws std::invalid_argument when the answer is not one of those.
std::optional<ConnectionKinds> parseConnectivityControl(const nlohmann::ordered_json& answer);

}  // namespace app
