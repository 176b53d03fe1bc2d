#pragma once
// A loopback feature-flag service with a payload the test sets.
#include <QString>

#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/http_server.h"

namespace testsupport {

// Serves {"status": 200, "features": features} at <base>/api/features/<key>.
class FlagService {
public:
    using Json = nlohmann::ordered_json;
    static constexpr const char* kClientKey = "sdk-unit-test";

    FlagService() {
        server.listen();
        server.route("GET", QStringLiteral("/gb/api/features/") + kClientKey, [this](const Request&) {
            return Response::json(Json{{"status", 200}, {"features", features}});
        });
    }
    std::string apiHost() const { return (server.baseUrl() + "/gb").toStdString(); }
    QString featuresPath() const { return QStringLiteral("/gb/api/features/") + kClientKey; }
    int requestCount() const { return static_cast<int>(server.requests().size()); }
    // One feature whose value is its default.
    void serve(const std::string& key, Json defaultValue) {
        features = Json::object();
        features[key] = Json{{"defaultValue", std::move(defaultValue)}};
    }

    HttpServer server;
    Json features = Json::object();
};

}  // namespace testsupport
