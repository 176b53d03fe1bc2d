#pragma once
// A session link's token as the web app hands it over: a JSON Web Token of
// the given claims whose signature nobody checks (the client and the local
// back end only read the claims).
#include <QByteArray>

#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

inline std::string base64Url(const std::string& bytes) {
    return QByteArray::fromStdString(bytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// header.payload.signature, each part in base64url.
inline std::string unsignedLinkToken(const nlohmann::ordered_json& claims) {
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(claims.dump()) + ".c2ln";
}

// The link token of one member of training `order` of app "app-1" (45
// minutes, not a trial) whose coach and learner are teacherId and studentId;
// userType as the web app writes it ("teacher", "student", ...).
inline std::string sessionMemberToken(const std::string& order, const std::string& teacherId,
                                      const std::string& studentId, const std::string& userId,
                                      const std::string& userType) {
    return unsignedLinkToken(nlohmann::ordered_json{{"appId", "app-1"},
                                                    {"trainingOrderId", order},
                                                    {"duration", "45"},
                                                    {"isTrial", false},
                                                    {"teacherId", teacherId},
                                                    {"studentId", studentId},
                                                    {"userId", userId},
                                                    {"userName", "name of " + userId},
                                                    {"userPhotoUrl", ""},
                                                    {"userType", userType}});
}

// The review link's token of the local back end's recorded training
// "rec-2001" of app "app-1" (one minute planned; coach "coach-rec", learner
// "learner-rec").
inline std::string recordedTrainingReviewToken() {
    return unsignedLinkToken(nlohmann::ordered_json{{"appId", "app-1"},
                                                    {"bizId", "rec-2001"},
                                                    {"duration", 1},
                                                    {"teacherId", "coach-rec"},
                                                    {"studentId", "learner-rec"},
                                                    {"teacherName", "Lin"},
                                                    {"studentName", "Mia"}});
}

}  // namespace testsupport
