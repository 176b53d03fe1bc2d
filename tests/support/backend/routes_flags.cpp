// The feature-flag service, as the public GrowthBook API serves it:
//   GET /flags/api/features/<clientKey>
//        the features payload {"status": 200, "features": {...}, "dateUpdated": ...}
//        for the local client key "sdk-local-dev"; any other key: 400
//        {"status": 400, "error": "Invalid API key"}.
// The payload holds every flag of the client at its default, plus a
// targeting rule ("tavrin-trtc-native-audio" is on for the user type
// "teacher") and a 50 % rollout over "userId" ("tavrin-classroom-presence-
// sync-interval" is 10 s for half of the users).
// Stalls, drops and error statuses of the features path: /__control/fault.
#include "backend.h"

#include <nlohmann/json.hpp>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

const QString kFeaturesPrefix = QStringLiteral("/flags/api/features/");
const QString kLocalClientKey = QStringLiteral("sdk-local-dev");

ordered_json localFeatures() {
    ordered_json features = ordered_json::object();
    features["tavrin-sls"] = {{"defaultValue", true}};
    features["tavrin-trtc-main-stream-resolution"] = {{"defaultValue", {{"width", 480}, {"height", 300}}}};
    features["tavrin-trtc-sub-stream-resolution-maximum-pixels"] = {{"defaultValue", 921600}};
    features["tavrin-trtc-main-stream-fps"] = {{"defaultValue", 15}};
    features["tavrin-trtc-sub-stream-fps"] = {{"defaultValue", 10}};
    features["tavrin-classroom-ongoing-auto-log-upload-interval"] = {{"defaultValue", 600}};
    features["tavrin-classroom-presence-notice-enabled"] = {{"defaultValue", true}};
    features["tavrin-classroom-presence-sync-interval"] = {
        {"defaultValue", 5},
        {"rules", ordered_json::array({{{"id", "fr_presence_sync_rollout"},
                                        {"coverage", 0.5},
                                        {"hashAttribute", "userId"},
                                        {"seed", "tavrin-classroom-presence-sync-interval"},
                                        {"hashVersion", 2},
                                        {"force", 10}}})}};
    features["tavrin-classroom-room-event-enabled"] = {{"defaultValue", true}};
    features["tavrin-classroom-finish-confirm-dialog-enabled"] = {{"defaultValue", true}};
    features["tavrin-trtc-native-audio"] = {
        {"defaultValue", {{"macos", false}}},
        {"rules", ordered_json::array({{{"id", "fr_native_audio_teacher"},
                                        {"condition", {{"userType", "teacher"}}},
                                        {"force", {{"macos", true}}}}})}};
    return features;
}

}  // namespace

void Backend::installFlagsRoutes() {
    server_.routePrefix("GET", kFeaturesPrefix, [](const Request& request) {
        const QString key = request.path.mid(kFeaturesPrefix.size());
        if (key != kLocalClientKey)
            return Response::json(ordered_json{{"status", 400}, {"error", "Invalid API key"}}, 400);
        return Response::json(ordered_json{
            {"status", 200}, {"features", localFeatures()}, {"dateUpdated", "2025-01-06T00:00:00.000Z"}});
    });
}

}  // namespace backend
