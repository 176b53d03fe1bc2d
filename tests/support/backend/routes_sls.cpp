// The remote log service's web-tracking intake:
//   POST /sls/<project>/logstores/<logstore>/track?APIVersion=0.6.0
//        body {"__logs__": [{"key": "text", ...}, ...]}: 200 with an empty body;
//        a body of another shape: 400 {"errorCode": "PostBodyInvalid", ...},
//        as the real intake answers.
//
// Control (never faulted, never listed with the requests):
//   GET /__control/sls/logs?event=<name>
//        every record of the accepted intake requests, oldest first, each
//        with "project" and "logstore" added (after its own keys); only
//        records of that event when one is given. /__control/reset forgets them.
// Stalls, drops and error statuses of the intake: /__control/fault.
#include "backend.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

const QString kIntakePrefix = QStringLiteral("/sls/");

struct Intake {
    std::string project;
    std::string logstore;
};

// "/sls/<project>/logstores/<logstore>/track", or none.
std::optional<Intake> parseIntakePath(const QString& path) {
    const QStringList parts = path.mid(kIntakePrefix.size()).split(QLatin1Char('/'));
    if (parts.size() != 4 || parts[0].isEmpty() || parts[1] != QStringLiteral("logstores") || parts[2].isEmpty() ||
        parts[3] != QStringLiteral("track"))
        return std::nullopt;
    return Intake{parts[0].toStdString(), parts[2].toStdString()};
}

// The records of a valid intake body, or an error message.
std::optional<std::string> validateBody(const ordered_json& body) {
    if (!body.is_object()) return "body must be a JSON object";
    const auto logs = body.find("__logs__");
    if (logs == body.end() || !logs->is_array()) return "\"__logs__\" must be an array";
    for (const auto& record : *logs) {
        if (!record.is_object()) return "every log must be an object";
        for (const auto& [key, value] : record.items())
            if (!value.is_string()) return "the value of \"" + key + "\" must be a string";
    }
    return std::nullopt;
}

Response invalid(const std::string& message) {
    return Response::json(ordered_json{{"errorCode", "PostBodyInvalid"}, {"errorMessage", message}}, 400);
}

}  // namespace

void Backend::installSlsRoutes() {
    server_.routePrefix("POST", kIntakePrefix, [](const Request& request) {
        if (!parseIntakePath(request.path)) return Response::text("no such log store\n", 404);
        if (request.query.queryItemValue(QStringLiteral("APIVersion")) != QStringLiteral("0.6.0"))
            return invalid("APIVersion must be 0.6.0");
        const ordered_json body = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (auto error = validateBody(body)) return invalid(*error);
        return Response::text("", 200);
    });

    server_.route("GET", QStringLiteral("/__control/sls/logs"), [this](const Request& request) {
        const std::string event = request.query.queryItemValue(QStringLiteral("event"), QUrl::FullyDecoded).toStdString();
        ordered_json out = ordered_json::array();
        for (const Request& recorded : server_.requests()) {
            if (recorded.method != "POST" || !recorded.path.startsWith(kIntakePrefix)) continue;
            const auto intake = parseIntakePath(recorded.path);
            const ordered_json body =
                ordered_json::parse(recorded.body.constBegin(), recorded.body.constEnd(), nullptr, false);
            if (!intake || validateBody(body)) continue;
            for (ordered_json record : body.at("__logs__")) {
                if (!event.empty() && record.value("event", "") != event) continue;
                record["project"] = intake->project;
                record["logstore"] = intake->logstore;
                out.push_back(std::move(record));
            }
        }
        return Response::json(out);
    });
}

}  // namespace backend
