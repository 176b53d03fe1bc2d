#pragma once
// Shared pieces of the flag tests: one window's asynchronous environment on
// virtual time, a loopback feature-flag service with a payload the test sets,
// and a logger whose records are kept.
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/async.h"
#include "core/logger/logger.h"
#include "testsupport/http_server.h"

namespace flagstest {

using Json = nlohmann::ordered_json;

struct VirtualWindow {
    VirtualWindow() { scheduler.attachMicrotasks(&microtasks); }
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context context{scheduler, microtasks};
};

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

// A logger that writes nowhere and keeps its records.
struct CapturedLog {
    explicit CapturedLog(const async::Clock& clock) : logger(clock, options()) {
        logger.addSink([this](const app::LogRecord& r) { records.push_back(r); });
    }
    static app::LoggerOptions options() {
        app::LoggerOptions o;
        o.enabled = true;
        o.console = nullptr;
        return o;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.message);
        return out;
    }
    bool has(const std::string& message) const {
        for (const auto& r : records)
            if (r.message == message) return true;
        return false;
    }

    app::Logger logger;
    std::vector<app::LogRecord> records;
};

}  // namespace flagstest
