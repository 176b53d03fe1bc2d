#pragma once
// Loopback servers standing in for every service a window talks to at
// start-up (API, feature flags, remote log intake), and the start options
// that point a whole window at them.
#include <QTcpServer>
#include <QTcpSocket>

#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "main.h"
#include "testsupport/http_server.h"

namespace windowstest {

// The launch argument of a training window; without a locale unless given.
inline std::string trainingArgument(const std::string& locale = {}) {
    app::TrainingWindowLaunchArguments a;
    a.parentWindowId = "0";
    a.bizId = "order-1";
    a.initialBounds = QRectF(40, 40, 640, 400);
    auto j = a.toJson();
    if (locale.empty()) j.erase("locale");
    else j["locale"] = locale;
    return j.dump();
}

inline constexpr const char* kFlagsKey = "sdk-window-tests";

class LoopbackServices {
public:
    LoopbackServices() {
        if (!server.listen()) throw std::runtime_error("loopback server: " + server.errorString().toStdString());
        server.routePrefix("*", "/", [](const testsupport::Request&) {
            return testsupport::Response::json({{"code", 0}, {"msg", "ok"}, {"data", nullptr}});
        });
        server.route("GET", QStringLiteral("/flags/api/features/") + kFlagsKey, [](const testsupport::Request&) {
            return testsupport::Response::json({{"features", nlohmann::ordered_json::object()}});
        });
        server.routePrefix("POST", "/sls/", [](const testsupport::Request&) { return testsupport::Response::json({}); });
    }

    app::ServiceSettings settings() const {
        const std::string base = server.baseUrl().toStdString();
        app::ServiceSettings s = app::ServiceSettings::fromBuild();
        s.apiBaseUrl = base;
        s.webAppOrigin = base;
        s.imEndpoint = "ws://127.0.0.1:" + std::to_string(server.port());
        s.slsEndpoint = base + "/sls";
        s.flagsApiHost = base + "/flags";
        s.flagsClientKey = kFlagsKey;
        s.roomRelay = s.imEndpoint + "/relay";
        s.connectivityControl = base + "/__control/connectivity";
        return s;
    }

    // Requests whose path starts with prefix.
    int count(const QString& prefix) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.path.startsWith(prefix)) ++n;
        return n;
    }

    testsupport::HttpServer server;
};

// Holds the build's local service address (127.0.0.1:18080) while it lives,
// as another program would, and counts who connects to it.
class PortTrap : public QObject {
public:
    explicit PortTrap(quint16 port = 18080) {
        held_ = tcp_.listen(QHostAddress::LocalHost, port);
        connect(&tcp_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = tcp_.nextPendingConnection()) {
                ++connections_;
                s->setParent(this);  // never answered
            }
        });
    }
    // False when something else holds the port already: it is held either way.
    bool heldByUs() const { return held_; }
    int connections() const { return connections_; }

private:
    QTcpServer tcp_;
    bool held_ = false;
    int connections_ = 0;
};

}  // namespace windowstest
