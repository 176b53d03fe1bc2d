#pragma once
// Links of the kind the classroom and recording routes receive: a JSON Web
// Token built from claims (signed with nothing anyone checks), and the test's
// own readers of such links, standing in for the routes' parsers where a test
// must not depend on them.
#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/recording/recording_params.h"
#include "router/location.h"
#include "testsupport/link_token.h"

namespace roottest {

using testsupport::base64Url;

// header.payload.signature, each part in base64url.
inline std::string jwt(const nlohmann::ordered_json& claims) {
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(claims.dump()) + "." +
           base64Url("not-a-real-signature");
}

// The ten claims of a learner's session link.
inline nlohmann::ordered_json sessionClaims(const std::string& userId = "s-2") {
    return {{"appId", "1400000001"}, {"trainingOrderId", "order-17"}, {"isTrial", false},
            {"duration", "45"},      {"teacherId", "t-1"},             {"studentId", "s-2"},
            {"userId", userId},      {"userName", "Lin"},              {"userPhotoUrl", "https://example.invalid/p.png"},
            {"userType", "STUDENT"}};
}

// The claims of a recording review link.
inline nlohmann::ordered_json reviewClaims() {
    return {{"appId", "1400000001"}, {"bizId", "order-9"},      {"duration", 30}, {"teacherId", "t-1"},
            {"studentId", "s-2"},    {"teacherName", "Coach Li"}, {"isTrial", true}};
}

inline std::optional<nlohmann::ordered_json> claimsOf(std::string_view locationText) {
    const auto location = router::Location::tryParse(locationText);
    if (!location) return std::nullopt;
    const auto token = location->queryParameter("token");
    if (!token) return std::nullopt;
    const auto dot = token->find('.');
    if (dot == std::string::npos) return std::nullopt;
    const auto end = token->find('.', dot + 1);
    if (end == std::string::npos) return std::nullopt;
    const QByteArray payload = QByteArray::fromBase64(QByteArray::fromStdString(token->substr(dot + 1, end - dot - 1)),
                                                      QByteArray::Base64UrlEncoding);
    auto claims = nlohmann::ordered_json::parse(payload.toStdString(), nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    claims["__token"] = *token;
    return claims;
}

// Reads a session link the plain way: every claim present, userId not empty.
inline std::optional<app::ClassroomParams> readSessionLink(std::string_view locationText) {
    const auto claims = claimsOf(locationText);
    if (!claims || claims->value("userId", "").empty()) return std::nullopt;
    app::ClassroomParams p;
    p.token = (*claims)["__token"];
    p.appId = claims->value("appId", "");
    p.bizId = claims->value("trainingOrderId", "");
    p.duration = std::stoll(claims->value("duration", "0"));
    p.isTrial = claims->value("isTrial", false);
    p.teacherId = claims->value("teacherId", "");
    p.studentId = claims->value("studentId", "");
    p.userId = claims->value("userId", "");
    p.userName = claims->value("userName", "");
    p.userPhotoUrl = claims->value("userPhotoUrl", "");
    p.userType = app::TavrinUserType::fromServerValue(claims->value("userType", "STUDENT"));
    return p;
}

inline std::optional<app::RecordingParams> readReviewLink(std::string_view locationText) {
    const auto claims = claimsOf(locationText);
    if (!claims || !claims->contains("bizId")) return std::nullopt;
    app::RecordingParams p;
    p.token = (*claims)["__token"];
    p.appId = claims->value("appId", "");
    p.bizId = claims->value("bizId", "");
    p.durationMinutes = claims->value("duration", 0);
    p.teacherId = claims->value("teacherId", "");
    p.studentId = claims->value("studentId", "");
    p.teacherName = claims->value("teacherName", p.teacherId);
    p.studentName = claims->value("studentName", p.studentId);
    p.isTrial = claims->value("isTrial", false);
    return p;
}

}  // namespace roottest
