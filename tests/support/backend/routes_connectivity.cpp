// What a running client on the `local` build takes as its connection kinds:
//   PUT /__control/connectivity {"kinds": ["none"]}   every window reports these kinds
//       (names: none, wifi, ethernet, mobile, bluetooth, vpn, other; at least one)
//   PUT /__control/connectivity {"kinds": null}       back to what the platform says
//   GET /__control/connectivity                       {"kinds": [...] | null, "revision": n}
// The revision grows with every accepted PUT and with a reset. A bad body is
// answered 400 {"error"}. POST /__control/reset stops the override.
#include "backend.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace backend {

namespace {

using nlohmann::ordered_json;
using testsupport::Request;
using testsupport::Response;

// The client's connection kind names.
constexpr std::array<std::string_view, 7> kKindNames = {"none", "wifi", "ethernet", "mobile",
                                                        "bluetooth", "vpn", "other"};
// More than any real report holds; a longer list is refused.
constexpr std::size_t kMaxKinds = 16;

Response badRequest(const std::string& message) { return Response::json(ordered_json{{"error", message}}, 400); }

bool isKindName(const ordered_json& value) {
    return value.is_string() &&
           std::find(kKindNames.begin(), kKindNames.end(), value.get<std::string>()) != kKindNames.end();
}

}  // namespace

void Backend::installConnectivityRoutes() {
    server_.route("GET", QStringLiteral("/__control/connectivity"), [this](const Request&) {
        ordered_json out = ordered_json::object();
        out["kinds"] = connectivityKinds_;
        out["revision"] = connectivityRevision_;
        return Response::json(out);
    });

    server_.route("PUT", QStringLiteral("/__control/connectivity"), [this](const Request& request) {
        const ordered_json in = ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!in.is_object() || !in.contains("kinds"))
            return badRequest("body must be a JSON object with \"kinds\"");
        const ordered_json& kinds = in["kinds"];
        if (!kinds.is_null()) {
            if (!kinds.is_array() || kinds.empty() || kinds.size() > kMaxKinds)
                return badRequest("\"kinds\" must be null or a list of 1 to 16 kind names");
            if (!std::all_of(kinds.begin(), kinds.end(), isKindName))
                return badRequest("\"kinds\" may only name none, wifi, ethernet, mobile, bluetooth, vpn or other");
        }
        connectivityKinds_ = kinds;
        ++connectivityRevision_;
        return Response::json(ordered_json{{"kinds", connectivityKinds_}, {"revision", connectivityRevision_}});
    });
}

void Backend::resetConnectivity() {
    connectivityKinds_ = nullptr;
    ++connectivityRevision_;
}

}  // namespace backend
