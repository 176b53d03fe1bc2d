// The recorded training that the review loads, and its media.
//
// Training "rec-2001" of app "app-1" (routes_api.cpp asks here first for the
// room record and the video-resource list): room "room-rec-2001" from
// T0 = 1700000000000 to T0 + 60 s with coach-rec (TEACHER, "Lin"),
// learner-rec (STUDENT, "Mia") and guardian-rec (GUARDIAN, "Ann"). Events:
// the learner's network GOOD→POOR at 10 s, POOR→BAD at 20 s, BAD→GOOD at 30 s
// (samples at offsets 0, 2000 and 4000 ms), the learner's app in the
// background from 40 s to 45 s, and seven configuration changes of the coach
// from 50.0 s to 50.6 s. Resources (times relative to T0):
//   r1 learner-rec AUDIO_VIDEO main   0–60 s  /media/rec-2001-r1.mp4 (luma 60)
//   r2 coach-rec   AUDIO_VIDEO main  −5–35 s  /media/rec-2001-r2.mp4 (luma 120)
//   r3 coach-rec   AUDIO_VIDEO aux   10–40 s  /media/rec-2001-r3.mp4 (luma 180)
//   r4 learner-rec AUDIO       main   0–60 s  /media/rec-2001-r4.m4a
//   r5 guardian-rec AUDIO_VIDEO main  0–60 s  /media/rec-2001-r5.mp4 (answers 404)
//   r6 learner-rec AUDIO_VIDEO main   0–60 s  no address
// The addresses are on the host the request named. Each media file is as
// long as its span; scripts/make-recording-media writes them (its comment
// describes the frames: the frame number in a band of 12 blocks).
//
// Media: GET and HEAD /media/<name>.mp4 and .m4a serve the files of the
// build's media folder with "Accept-Ranges: bytes"; other names get 404. "Range: bytes=a-b", "bytes=a-" and
// "bytes=-n" get 206 with "Content-Range: bytes a-b/size"; a range starting
// at or past the end (or "bytes=-0") gets 416 with "Content-Range: bytes */size";
// a malformed or multiple range is ignored (200, the whole file).
//
// Control (never faulted, never listed):
//   POST /__control/media {"path": "/media/<name>", "stallFromByte": 200000, "ignoreRange": true}
//        from now on that file's answers are shaped so (each key may be left
//        out: absent is off; each request replaces the file's settings):
//        stallFromByte: an answer sends its bytes before that offset of the
//        file, then nothing more (the connection stays open); ignoreRange:
//        every answer is 200 with the whole file and no "Accept-Ranges".
//        Cleared by /__control/reset. Statuses, drops and stalls of a whole
//        answer: /__control/fault with the media path.
#include "backend.h"
#include "recording_media.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

const QString kMediaPrefix = QStringLiteral("/media/");
constexpr std::int64_t kT0 = 1'700'000'000'000;

ordered_json envelope(ordered_json data) {
    return ordered_json{{"code", "0"}, {"msg", "ok"}, {"data", std::move(data)}};
}

ordered_json event(const char* id, const char* type, std::int64_t atMs, const char* userId, ordered_json extra) {
    return ordered_json{{"id", id}, {"type", type}, {"occurrenceTime", kT0 + atMs}, {"userId", userId},
                        {"extra", std::move(extra)}};
}

ordered_json roomRecord() {
    ordered_json events = ordered_json::array({
        event("rec-ev-01", "NETWORK_QUALITY_DEGRADED", 10'000, "learner-rec", {{"from", "GOOD"}, {"to", "POOR"}}),
        event("rec-ev-02", "NETWORK_QUALITY_DEGRADED", 20'000, "learner-rec", {{"from", "POOR"}, {"to", "BAD"}}),
        event("rec-ev-03", "NETWORK_QUALITY_IMPROVED", 30'000, "learner-rec",
              {{"from", "BAD"},
               {"to", "GOOD"},
               {"statistics", ordered_json::array({
                                  {{"offsetMs", 0}, {"rttMs", 380}, {"uplinkLossPercent", 8}, {"downlinkLossPercent", 5}},
                                  {{"offsetMs", 2000}, {"rttMs", 520}, {"uplinkLossPercent", 15}},
                                  {{"offsetMs", 4000}, {"rttMs", 610}, {"downlinkLossPercent", 22}},
                              })}}),
        event("rec-ev-04", "APP_BACKGROUNDED", 40'000, "learner-rec", ordered_json::object()),
        event("rec-ev-05", "APP_RESUMED", 45'000, "learner-rec", ordered_json::object()),
    });
    const std::array<std::array<const char*, 3>, 7> changes = {{
        {"VIRTUAL_BACKGROUND", "OFF", "ON"},
        {"ECHO_CANCELLATION", "ON", "OFF"},
        {"AI_NOISE_REDUCTION", "OFF", "ON"},
        {"AUTOMATIC_GAIN_CONTROL", "ON", "OFF"},
        {"ENCODER_STRATEGY", "DEFAULT", "quality"},
        {"MICROPHONE_DEVICE", "Built-in Microphone", "USB Microphone"},
        {"CAMERA_DEVICE", "Built-in Camera", "USB Camera"},
    }};
    int n = 6;
    for (std::size_t i = 0; i < changes.size(); ++i, ++n) {
        const std::string id = "rec-ev-" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        events.push_back(event(id.c_str(), "CONFIG_CHANGED", 50'000 + 100 * static_cast<std::int64_t>(i), "coach-rec",
                               {{"key", changes[i][0]}, {"from", changes[i][1]}, {"to", changes[i][2]}}));
    }
    return ordered_json{
        {"id", "room-rec-2001"},
        {"bizId", "rec-2001"},
        {"startTime", kT0},
        {"endTime", kT0 + 60'000},
        {"appId", "app-1"},
        {"userList", ordered_json::array({
                         {{"userId", "coach-rec"}, {"userType", "TEACHER"}, {"userName", "Lin"}},
                         {{"userId", "learner-rec"}, {"userType", "STUDENT"}, {"userName", "Mia"}},
                         {{"userId", "guardian-rec"}, {"userType", "GUARDIAN"}, {"userName", "Ann"}},
                     })},
        {"eventList", std::move(events)},
        {"appData", nullptr},
    };
}

ordered_json resource(const char* id, const std::string& address, const char* userId, const char* trackType,
                      const char* mediaId, std::int64_t fromMs, std::int64_t toMs) {
    return ordered_json{{"id", id},
                        {"videoResource", address},
                        {"roomId", "room-rec-2001"},
                        {"trainingOrderId", "rec-2001"},
                        {"extra",
                         {{"userId", userId},
                          {"trackType", trackType},
                          {"mediaId", mediaId},
                          {"fileId", std::string("file-") + id},
                          {"cacheFile", nullptr},
                          {"startTimeStamp", kT0 + fromMs},
                          {"endTimeStamp", kT0 + toMs}}}};
}

ordered_json videoResources(const std::string& host) {
    const auto media = [&](const char* name) { return "http://" + host + "/media/" + name; };
    return ordered_json::array({
        resource("r1", media("rec-2001-r1.mp4"), "learner-rec", "AUDIO_VIDEO", "main", 0, 60'000),
        resource("r2", media("rec-2001-r2.mp4"), "coach-rec", "AUDIO_VIDEO", "main", -5'000, 35'000),
        resource("r3", media("rec-2001-r3.mp4"), "coach-rec", "AUDIO_VIDEO", "aux", 10'000, 40'000),
        resource("r4", media("rec-2001-r4.m4a"), "learner-rec", "AUDIO", "main", 0, 60'000),
        resource("r5", media("rec-2001-r5.mp4"), "guardian-rec", "AUDIO_VIDEO", "main", 0, 60'000),
        resource("r6", "", "learner-rec", "AUDIO_VIDEO", "main", 0, 60'000),
    });
}

// A Range header's one byte range over a body of `size` bytes.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    qint64 first = 0;
    qint64 last = 0;  // inclusive
};

std::optional<qint64> decimal(QByteArrayView text) {
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

ByteRange parseRange(const QByteArray& header, qint64 size) {
    const QByteArray spec = header.trimmed();
    if (!spec.startsWith("bytes=")) return {};
    const QByteArray set = spec.mid(6).trimmed();
    const qsizetype dash = set.indexOf('-');
    if (set.contains(',') || dash < 0) return {};
    const QByteArrayView firstText = QByteArrayView(set).first(dash).trimmed();
    const QByteArrayView lastText = QByteArrayView(set).sliced(dash + 1).trimmed();
    if (firstText.isEmpty()) {  // the last n bytes
        const auto n = decimal(lastText);
        if (!n) return {};
        if (*n == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable};
        return {ByteRange::Kind::Part, std::max<qint64>(0, size - *n), size - 1};
    }
    const auto first = decimal(firstText);
    if (!first) return {};
    std::optional<qint64> last;
    if (!lastText.isEmpty()) {
        last = decimal(lastText);
        if (!last || *last < *first) return {};
    }
    if (*first >= size) return {ByteRange::Kind::Unsatisfiable};
    return {ByteRange::Kind::Part, *first, std::min(last.value_or(size - 1), size - 1)};
}

QByteArray contentType(const QString& name) {
    return name.endsWith(QStringLiteral(".m4a")) ? "audio/mp4" : "video/mp4";
}

}  // namespace

std::optional<nlohmann::ordered_json> Backend::recordingRoom(const std::string& appId, const std::string& bizId) const {
    if (appId != "app-1" || bizId != "rec-2001") return std::nullopt;
    return roomRecord();
}

std::optional<nlohmann::ordered_json> Backend::recordingResources(const std::string& trainingOrderId,
                                                                  const std::string& host) const {
    if (trainingOrderId != "rec-2001") return std::nullopt;
    return videoResources(host);
}

void Backend::resetRecording() { mediaKnobs_.clear(); }

void Backend::installRecordingRoutes() {
    const auto serveMedia = [this](const Request& request) {
        const QString name = request.path.mid(kMediaPrefix.size());
        if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')) ||
            !(name.endsWith(QStringLiteral(".mp4")) || name.endsWith(QStringLiteral(".m4a"))))
            return Response::text("no such media\n", 404);
        auto cached = mediaFiles_.find(name);
        if (cached == mediaFiles_.end()) {
            QFile file(QDir(QString::fromUtf8(recordingMediaDir())).filePath(name));
            if (!file.open(QIODevice::ReadOnly)) return Response::text("no such media\n", 404);
            cached = mediaFiles_.insert(name, file.readAll());
        }
        const QByteArray& bytes = *cached;
        const MediaKnobs knobs = mediaKnobs_.value(request.path);
        const qint64 size = bytes.size();

        Response response;
        ByteRange range;
        if (!knobs.ignoreRange) {
            response.headers.set("Accept-Ranges", "bytes");
            if (request.headers.contains("Range")) range = parseRange(request.headers.value("Range"), size);
        }
        switch (range.kind) {
            case ByteRange::Kind::Unsatisfiable:
                response.status = 416;
                response.headers.set("Content-Range", "bytes */" + QByteArray::number(size));
                return response;
            case ByteRange::Kind::Part:
                response.status = 206;
                response.headers.set("Content-Type", contentType(name));
                response.headers.set("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                                          QByteArray::number(range.last) + '/' + QByteArray::number(size));
                response.body = bytes.mid(range.first, range.last - range.first + 1);
                break;
            case ByteRange::Kind::Whole:
                response.headers.set("Content-Type", contentType(name));
                response.body = bytes;
                break;
        }
        if (knobs.stallFromByte) response.stallAfterBytes = std::max<qint64>(0, *knobs.stallFromByte - range.first);
        return response;
    };
    server_.routePrefix("GET", kMediaPrefix, serveMedia);
    server_.routePrefix("HEAD", kMediaPrefix, serveMedia);

    server_.route("POST", QStringLiteral("/__control/media"), [this](const Request& request) {
        const auto bad = [](const char* message) { return Response::json(ordered_json{{"error", message}}, 400); };
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object()) return bad("body must be a JSON object");
        const auto path = in.find("path");
        if (path == in.end() || !path->is_string() ||
            !QString::fromStdString(path->get<std::string>()).startsWith(kMediaPrefix))
            return bad("\"path\" must be a string starting with \"/media/\"");
        MediaKnobs knobs;
        if (const auto it = in.find("stallFromByte"); it != in.end()) {
            if (!it->is_number_integer() || *it < 0) return bad("\"stallFromByte\" must be an integer from 0");
            knobs.stallFromByte = it->get<qint64>();
        }
        if (const auto it = in.find("ignoreRange"); it != in.end()) {
            if (!it->is_boolean()) return bad("\"ignoreRange\" must be true or false");
            knobs.ignoreRange = it->get<bool>();
        }
        mediaKnobs_.insert(QString::fromStdString(path->get<std::string>()), knobs);
        return Response::json(ordered_json{{"ok", true}});
    });
}

}  // namespace backend
