// Health check and the control interface:
//   POST /__control/fault     {"path": "/x", "mode": "stall"|"drop"|"status"|"body"|"delay"|"clear",
//                              "status": 503, "body": "...", "delayMs": 500}
//   GET  /__control/requests?path=<prefix>   recorded requests, oldest first
//   POST /__control/reset     clears faults, recorded requests and raw uploads,
//                             closes the room relay's connections (routes_relay.cpp) and the
//                             IM sockets, forgetting IM rooms and tokens (routes_im.cpp),
//                             empties the fixture's script and events and opens its policy
//                             again (routes_fixture.cpp), forgets the started trainings and the
//                             trainings' rules (routes_api.cpp; the answer overrides stay),
//                             forgets the media knobs (routes_recording.cpp)
//                             and stops overriding the connection kinds (routes_connectivity.cpp)
// Control requests are never faulted and never listed.
#include "backend.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Fault;
using testsupport::Request;
using testsupport::Response;

const QString kControlPrefix = QStringLiteral("/__control/");

Response badRequest(const std::string& message) {
    return Response::json(ordered_json{{"error", message}}, 400);
}

Response ok() { return Response::json(ordered_json{{"ok", true}}); }

std::string text(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

ordered_json requestJson(const Request& request) {
    ordered_json headers = ordered_json::object();
    for (const auto& [name, value] : request.headers.entries()) {
        const std::string key = text(name);
        if (headers.contains(key))
            headers[key] = headers[key].get<std::string>() + ", " + text(value);
        else
            headers[key] = text(value);
    }
    return ordered_json{{"method", text(request.method)},
                        {"path", request.path.toStdString()},
                        {"query", request.query.toString(QUrl::FullyEncoded).toStdString()},
                        {"headers", std::move(headers)},
                        {"body", text(request.body)}};
}

// Reads the fault a control request asks for; an error message when it is malformed.
std::variant<Fault, std::string> parseFault(const ordered_json& in) {
    const std::string mode = in["mode"].get<std::string>();
    if (mode == "clear") return Fault{};
    if (mode == "stall") return Fault::stall();
    if (mode == "drop") return Fault::drop();
    if (mode == "status") {
        const auto it = in.find("status");
        if (it == in.end() || !it->is_number_integer() || *it < 100 || *it > 599)
            return std::string("\"status\" must be an integer from 100 to 599");
        return Fault::status(it->get<int>());
    }
    if (mode == "body") {
        const auto it = in.find("body");
        if (it == in.end() || !it->is_string()) return std::string("\"body\" must be a string");
        return Fault::body(QByteArray::fromStdString(it->get<std::string>()));
    }
    if (mode == "delay") {
        const auto it = in.find("delayMs");
        if (it == in.end() || !it->is_number_integer() || *it < 0 || *it > 600000)
            return std::string("\"delayMs\" must be an integer from 0 to 600000");
        return Fault::delay(it->get<int>());
    }
    return std::string("unknown mode \"" + mode + "\"");
}

}  // namespace

void Backend::installCoreRoutes() {
    server_.route("GET", QStringLiteral("/health"), [](const Request&) { return Response::text("ok"); });

    server_.route("POST", QStringLiteral("/__control/fault"), [this](const Request& request) {
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object()) return badRequest("body must be a JSON object");
        const auto path = in.find("path");
        if (path == in.end() || !path->is_string() || !path->get<std::string>().starts_with("/"))
            return badRequest("\"path\" must be a string starting with \"/\"");
        const QString target = QString::fromStdString(path->get<std::string>());
        if (target.startsWith(kControlPrefix)) return badRequest("control routes cannot be faulted");
        if (!in.contains("mode") || !in["mode"].is_string()) return badRequest("\"mode\" must be a string");
        auto fault = parseFault(in);
        if (auto* error = std::get_if<std::string>(&fault)) return badRequest(*error);
        server_.setFault(target, std::get<Fault>(fault));
        return ok();
    });

    server_.route("GET", QStringLiteral("/__control/requests"), [this](const Request& request) {
        const QString prefix = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        ordered_json out = ordered_json::array();
        for (const Request& recorded : server_.requests()) {
            if (recorded.path.startsWith(kControlPrefix) || !recorded.path.startsWith(prefix)) continue;
            out.push_back(requestJson(recorded));
        }
        return Response::json(out);
    });

    server_.route("POST", QStringLiteral("/__control/reset"), [this](const Request&) {
        server_.clearFaults();
        server_.clearRequests();
        uploads_.clear();
        resetRelay();
        resetIm();
        resetFixture();
        resetApi();
        resetRecording();
        resetConnectivity();
        return ok();
    });
}

}  // namespace backend
