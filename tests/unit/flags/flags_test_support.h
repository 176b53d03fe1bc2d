#pragma once
// A loopback feature-flag service with a payload the test sets, shared by
// the flag tests.
#include <QString>

#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/http_server.h"

namespace flagstest {

using Json = nlohmann::ordered_json;

// Serves {"status": 200, "features": features} at <base>/api/features/<key>.
class FlagService {
public:
    static constexpr const char* kClientKey = "sdk-unit-test";

    FlagService() {
        server.listen();
        server.route("GET", QStringLiteral("/gb/api/features/") + kClientKey, [this](const testsupport::Request&) {
            return testsupport::Response::json(Json{{"status", 200}, {"features", features}});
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

    testsupport::HttpServer server;
    Json features = Json::object();
};

}  // namespace flagstest
