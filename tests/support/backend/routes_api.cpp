// The product's application API, public endpoints included. Every answer is
// the envelope {"code", "msg", "data"} and carries a `Date` header (the
// server adds one). The authenticated routes want "Authorization: Bearer <x>"
// and answer 401 with an envelope without it.
//
// Fixture world: training "training-1001" of app "app-1" has room "room-1001"
// with a coach and a learner, three room events and two recorded tracks;
// every other training has no room yet (data null). The recorded training
// "rec-2001" (routes_recording.cpp) comes before all of this.
//
// Instant messaging (routes_im.cpp): generate-token with a link token as the
// bearer (its claims read, not verified) binds the token it issues to that
// user and the room "room-" + trainingOrderId of its (appId, trainingOrderId);
// any other bearer gets an unbound token. training-room answers that room for
// a training whose room has members now, and all-user lists them
// ({userId, name, avatar, type}); room-1001 keeps its fixture answers while
// nobody is connected to it.
//
// Training start: training/start with a link token as the bearer starts its
// training: room "room-" + trainingOrderId, started now (the back end's clock,
// ms); a second start answers the first one's room and time. training-room
// then answers that room with that start time (endTime null, the users its IM
// room has now). Any other bearer gets the fixture answer (room-1001, started
// 1714528800000) and starts nothing.
//
// Control (never faulted, never listed with the requests):
//   POST /__control/trainings {"trainingOrderId": "2077", "roomOnlyOnceStarted": true}
//        that training (of any app) has a room only once started: members alone
//        make none (data null); false goes back to the members rule. Cleared,
//        with the started trainings, by /__control/reset.
//   POST /__control/api-answer {"path": "/customer/...", "body": <any JSON>, "status": 200,
//                               "headers": {"Date": "Sun, 06 Nov 1994 08:49:37 GMT"}}
//        answers that path with this body until told otherwise; "body" may be
//        anything (an envelope without "msg", a wrong "code", not an object);
//        {"path": ..., "clear": true} goes back to the fixture, path "*" clears all.
//   GET  /__control/uploads
//        the raw uploads taken in under /upload/, oldest first (the last 100):
//        [{"method", "path", "query", "headers": {name: value}, "size": <bytes>,
//          "bodyBase64": "..."}]; cleared by /__control/reset.
// Stalls, drops, error statuses and malformed bodies: /__control/fault.
//
// The log upload: POST /customer/app-log-files/upload-url answers with a
// pre-signed target on this server, /upload/logs/app-log.zip?signature=fixture.
// PUT or POST of any path under /upload/ takes the body raw and answers 200
// with an empty body; an upload is listed once its route answers, also when
// /__control/api-answer (by its exact path) or a status or body fault shapes
// the answer, not when a fault stalls or drops it.
#include "backend.h"
#include "im_service.h"

#include <QDateTime>
#include <QHash>

#include <cstddef>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

// How many raw uploads the back end keeps.
constexpr std::size_t kKeptUploads = 100;

struct Override {
    ordered_json body;
    int status = 200;
    testsupport::Headers headers;
};
using Overrides = QHash<QString, Override>;

ordered_json envelope(ordered_json data, const std::string& code = "0", const std::string& msg = "ok") {
    return ordered_json{{"code", code}, {"msg", msg}, {"data", std::move(data)}};
}

bool hasBearer(const Request& request) {
    const QByteArray value = request.headers.value("Authorization");
    return value.startsWith("Bearer ") && value.size() > 7;
}

std::string queryValue(const Request& request, const char* key) {
    return request.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
}

ordered_json roomRecord() {
    return ordered_json{
        {"id", "room-1001"},
        {"bizId", "training-1001"},
        {"startTime", 1714528800000},
        {"endTime", nullptr},
        {"appId", "app-1"},
        {"userList",
         ordered_json::array({
             {{"userId", "coach-7"}, {"userType", "TEACHER"}, {"userName", "Lin"}, {"userPhotoUrl", nullptr}},
             {{"userId", 4242}, {"userType", "STUDENT"}, {"userName", "Mia"}},
         })},
        {"eventList",
         ordered_json::array({
             {{"id", "ev-1"},
              {"type", "NETWORK_QUALITY_DEGRADED"},
              {"occurrenceTime", 1714528860000},
              {"userId", 4242},
              {"extra", {{"from", "GOOD"}, {"to", "BAD"}}}},
             {{"id", "ev-2"},
              {"type", "NETWORK_QUALITY_IMPROVED"},
              {"occurrenceTime", 1714528920000},
              {"userId", 4242},
              {"extra",
               {{"from", "BAD"},
                {"to", "GOOD"},
                {"statistics", ordered_json::array({{{"offsetMs", 0}, {"rttMs", 420}, {"uplinkLossPercent", 12}},
                                                    {{"offsetMs", 30000}, {"rttMs", 380}}})}}}},
             {{"id", "ev-3"},
              {"type", "CONFIG_CHANGED"},
              {"occurrenceTime", 1714528980000},
              {"userId", "coach-7"},
              {"extra", {{"key", "VIRTUAL_BACKGROUND"}, {"from", "ON"}, {"to", "OFF"}}}},
         })},
        {"appData", nullptr},
    };
}

ordered_json videoResources() {
    return ordered_json::array({
        {{"id", 501},
         {"videoResource", "https://media.example.invalid/room-1001/coach.mp4"},
         {"roomId", "room-1001"},
         {"trainingOrderId", "training-1001"},
         {"extra",
          {{"userId", "coach-7"},
           {"trackType", "camera"},
           {"mediaId", 9001},
           {"fileId", "f-1"},
           {"cacheFile", nullptr},
           {"startTimeStamp", 1714528800000},
           {"endTimeStamp", 1714532400000}}}},
        {{"id", 502},
         {"videoResource", "https://media.example.invalid/room-1001/learner.mp4"},
         {"roomId", "room-1001"},
         {"trainingOrderId", "training-1001"},
         {"extra", {{"userId", "4242"}, {"trackType", "camera"}, {"startTimeStamp", 1714528801500.0}}}},
    });
}

ordered_json imMembers() {
    return ordered_json::array({
        {{"userId", "coach-7"}, {"name", "Lin"}, {"avatar", ""}, {"type", "TEACHER"}},
        {{"userId", "4242"}, {"name", "Mia"}, {"avatar", ""}, {"type", "STUDENT"}},
    });
}

// The user and training of a link token: its payload's claims, not verified.
// None for a bearer that is no such token.
std::optional<ImMember> linkTokenMember(const Request& request) {
    const QByteArray value = request.headers.value("Authorization");
    if (!value.startsWith("Bearer ")) return std::nullopt;
    const QList<QByteArray> parts = value.mid(7).trimmed().split('.');
    if (parts.size() != 3) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const ordered_json claims = ordered_json::parse(decoded.decoded.constBegin(), decoded.decoded.constEnd(), nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = claims.find(key);
        if (it == claims.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto userId = text("userId");
    const auto appId = text("appId");
    const auto order = text("trainingOrderId");
    if (!userId || userId->empty() || !appId || !order || order->empty()) return std::nullopt;
    ImMember m;
    m.userId = *userId;
    m.type = QString::fromStdString(text("userType").value_or("")).toUpper().toStdString();
    m.name = text("userName").value_or("");
    m.avatar = text("userPhotoUrl").value_or("");
    m.appId = *appId;
    m.trainingOrderId = *order;
    m.roomId = "room-" + *order;
    return m;
}

ordered_json imRoomRecord(const std::string& roomId, const std::string& appId, const std::string& trainingOrderId,
                          const ordered_json& members) {
    ordered_json users = ordered_json::array();
    for (const auto& m : members)
        users.push_back({{"userId", m["userId"]}, {"userType", m["type"]}, {"userName", m["name"]},
                         {"userPhotoUrl", m["avatar"]}});
    return ordered_json{{"id", roomId},     {"bizId", trainingOrderId},    {"startTime", nullptr},
                        {"endTime", nullptr}, {"appId", appId},            {"userList", std::move(users)},
                        {"eventList", ordered_json::array()}, {"appData", nullptr}};
}

ordered_json globalConfiguration() {
    return ordered_json{
        {"clientVersionCode", 10402},
        {"clientVersionName", "1.4.2"},
        {"clientVersionDescription", "Steadier video in weak networks."},
        {"clientForceUpdate", false},
        {"agreements",
         ordered_json::array({{{"type", "CLASSROOM_AUTHORIZATION"},
                               {"url", "https://app.example.invalid/terms/classroom"},
                               {"version", "3"},
                               {"content", "<p>Recording of the session is used for quality review only.</p>"}}})},
    };
}

}  // namespace

void Backend::resetApi() {
    startedTrainings_.clear();
    roomOnlyOnceStarted_.clear();
}

void Backend::installApiRoutes() {
    auto overrides = std::make_shared<Overrides>();

    // Answers with the override for the path when there is one, else runs the
    // fixture (authenticated routes check the bearer first).
    const auto serve = [this, overrides](const QByteArray& method, const QString& path, bool authenticated,
                                         std::function<Response(const Request&)> fixture) {
        server_.route(method, path, [overrides, path, authenticated, fixture](const Request& request) {
            if (const auto it = overrides->constFind(path); it != overrides->constEnd()) {
                Response response = Response::json(it->body, it->status);
                for (const auto& [name, value] : it->headers.entries()) response.headers.set(name, value);
                return response;
            }
            if (authenticated && !hasBearer(request)) {
                return Response::json(envelope(nullptr, "401", "unauthorized"), 401);
            }
            return fixture(request);
        });
    };

    serve("GET", QStringLiteral("/customer/training-room"), true, [this](const Request& request) {
        const std::string bizId = queryValue(request, "bizId");
        const std::string appId = queryValue(request, "appId");
        if (auto recorded = recordingRoom(appId, bizId)) return Response::json(envelope(std::move(*recorded)));
        if (const auto it = startedTrainings_.find({appId, bizId}); it != startedTrainings_.end()) {
            const StartedTraining& started = it->second;
            ordered_json record = imRoomRecord(started.roomId, appId, bizId,
                                               im_->listedMembers(started.roomId).value_or(ordered_json::array()));
            record["startTime"] = started.startTime;
            return Response::json(envelope(std::move(record)));
        }
        if (roomOnlyOnceStarted_.contains(bizId)) return Response::json(envelope(nullptr));
        // A training whose IM room has members has that room.
        if (const auto roomId = im_->roomOf(appId, bizId))
            return Response::json(envelope(imRoomRecord(*roomId, appId, bizId, *im_->listedMembers(*roomId))));
        const bool known = bizId == "training-1001" && appId == "app-1";
        return Response::json(envelope(known ? roomRecord() : ordered_json(nullptr)));
    });
    serve("GET", QStringLiteral("/customer/training-room/vedio-resource"), true, [this](const Request& request) {
        const std::string order = queryValue(request, "trainingOrderId");
        if (auto recorded = recordingResources(order, request.headers.value("Host").toStdString()))
            return Response::json(envelope(std::move(*recorded)));
        const bool known = order == "training-1001";
        return Response::json(envelope(known ? videoResources() : ordered_json::array()));
    });
    serve("GET", QStringLiteral("/customer/im/all-user"), true, [this](const Request& request) {
        const std::string roomId = queryValue(request, "roomId");
        // The members connected now; room-1001 has its fixture members while nobody is.
        if (auto members = im_->listedMembers(roomId)) return Response::json(envelope(std::move(*members)));
        const bool known = roomId == "room-1001";
        return Response::json(envelope(known ? imMembers() : ordered_json::array()));
    });
    serve("POST", QStringLiteral("/customer/im/generate-token"), true, [this](const Request& request) {
        return Response::json(envelope(im_->issueToken(linkTokenMember(request))));
    });
    serve("POST", QStringLiteral("/customer/rtc-rooms/usersig"), true, [](const Request&) {
        return Response::json(envelope({{"userSig", "sig-fixture"}, {"privateMapKey", "pmk-fixture"}}));
    });
    serve("POST", QStringLiteral("/customer/training-room/training/start"), true, [this](const Request& request) {
        if (const auto member = linkTokenMember(request)) {
            const auto key = std::make_pair(member->appId, member->trainingOrderId);
            auto it = startedTrainings_.find(key);
            if (it == startedTrainings_.end())
                it = startedTrainings_.emplace(key, StartedTraining{member->roomId, QDateTime::currentMSecsSinceEpoch()})
                         .first;
            return Response::json(envelope({{"roomId", it->second.roomId},
                                            {"startTime", it->second.startTime},
                                            {"userSig", "sig-fixture"},
                                            {"privateMapKey", "pmk-fixture"},
                                            {"bizId", member->trainingOrderId}}));
        }
        return Response::json(envelope({{"roomId", "room-1001"},
                                        {"startTime", 1714528800000},
                                        {"userSig", "sig-fixture"},
                                        {"privateMapKey", "pmk-fixture"},
                                        {"bizId", "training-1001"}}));
    });
    serve("POST", QStringLiteral("/customer/training-room/event"), true, [](const Request& request) {
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object() || !in.contains("eventInfoList") || !in["eventInfoList"].is_array()) {
            return Response::json(envelope(nullptr, "40000", "eventInfoList must be an array"));
        }
        return Response::json(envelope(nullptr));
    });
    serve("POST", QStringLiteral("/customer/app-log-files/upload-url"), false, [](const Request& request) {
        const std::string host = request.headers.value("Host").toStdString();
        return Response::json(envelope({{"file", "logs/app-log.zip"},
                                        {"uploadUrl", "http://" + host + "/upload/logs/app-log.zip?signature=fixture"},
                                        {"expireTime", "2030-01-01T00:00:00Z"},
                                        {"method", "PUT"},
                                        {"contentType", "application/zip"}}));
    });
    serve("GET", QStringLiteral("/customer/global/configuration"), false,
          [](const Request&) { return Response::json(envelope(globalConfiguration())); });
    serve("OPTIONS", QStringLiteral("/"), false, [](const Request&) { return Response::json(envelope(nullptr)); });

    // Raw uploads to the pre-signed targets.
    const auto takeUpload = [this, overrides](const Request& request) {
        if (uploads_.size() >= kKeptUploads) uploads_.erase(uploads_.begin());
        uploads_.push_back({request.method, request.path, request.query.toString(QUrl::FullyEncoded), request.headers,
                            request.body});
        if (const auto it = overrides->constFind(request.path); it != overrides->constEnd()) {
            Response response = Response::json(it->body, it->status);
            for (const auto& [name, value] : it->headers.entries()) response.headers.set(name, value);
            return response;
        }
        return Response::text({}, 200);
    };
    server_.routePrefix("PUT", QStringLiteral("/upload/"), takeUpload);
    server_.routePrefix("POST", QStringLiteral("/upload/"), takeUpload);

    server_.route("GET", QStringLiteral("/__control/uploads"), [this](const Request&) {
        ordered_json out = ordered_json::array();
        for (const ReceivedUpload& upload : uploads_) {
            ordered_json headers = ordered_json::object();
            // Read as UTF-8 (with replacement characters), so that any bytes list.
            for (const auto& [name, value] : upload.headers.entries()) {
                const std::string key = QString::fromUtf8(name).toStdString();
                const std::string text = QString::fromUtf8(value).toStdString();
                if (headers.contains(key))
                    headers[key] = headers[key].get<std::string>() + ", " + text;
                else
                    headers[key] = text;
            }
            out.push_back({{"method", QString::fromUtf8(upload.method).toStdString()},
                           {"path", upload.path.toStdString()},
                           {"query", upload.query.toStdString()},
                           {"headers", std::move(headers)},
                           {"size", upload.body.size()},
                           {"bodyBase64", upload.body.toBase64().toStdString()}});
        }
        return Response::json(out);
    });

    server_.route("POST", QStringLiteral("/__control/trainings"), [this](const Request& request) {
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object()) return Response::json(ordered_json{{"error", "body must be a JSON object"}}, 400);
        const auto order = in.find("trainingOrderId");
        if (order == in.end() || !order->is_string() || order->get<std::string>().empty())
            return Response::json(ordered_json{{"error", "\"trainingOrderId\" must be a non-empty string"}}, 400);
        const auto onlyOnceStarted = in.find("roomOnlyOnceStarted");
        if (onlyOnceStarted == in.end() || !onlyOnceStarted->is_boolean())
            return Response::json(ordered_json{{"error", "\"roomOnlyOnceStarted\" must be true or false"}}, 400);
        if (onlyOnceStarted->get<bool>())
            roomOnlyOnceStarted_.insert(order->get<std::string>());
        else
            roomOnlyOnceStarted_.erase(order->get<std::string>());
        return Response::json(ordered_json{{"ok", true}});
    });

    server_.route("POST", QStringLiteral("/__control/api-answer"), [overrides](const Request& request) {
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object() || !in.contains("path") || !in["path"].is_string()) {
            return Response::json(ordered_json{{"error", "\"path\" must be a string"}}, 400);
        }
        const QString path = QString::fromStdString(in["path"].get<std::string>());
        if (in.contains("clear") && in["clear"] == true) {
            if (path == QStringLiteral("*")) {
                overrides->clear();
            } else {
                overrides->remove(path);
            }
            return Response::json(ordered_json{{"ok", true}});
        }
        if (!in.contains("body")) return Response::json(ordered_json{{"error", "\"body\" is missing"}}, 400);
        int status = 200;
        if (in.contains("status")) {
            if (!in["status"].is_number_integer() || in["status"] < 100 || in["status"] > 599) {
                return Response::json(ordered_json{{"error", "\"status\" must be an integer from 100 to 599"}}, 400);
            }
            status = in["status"].get<int>();
        }
        testsupport::Headers headers;
        if (in.contains("headers")) {
            if (!in["headers"].is_object())
                return Response::json(ordered_json{{"error", "\"headers\" must be an object"}}, 400);
            for (const auto& [name, value] : in["headers"].items()) {
                if (!value.is_string())
                    return Response::json(ordered_json{{"error", "header values must be strings"}}, 400);
                headers.set(QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>()));
            }
        }
        overrides->insert(path, Override{in["body"], status, std::move(headers)});
        return Response::json(ordered_json{{"ok", true}});
    });
}

}  // namespace backend
