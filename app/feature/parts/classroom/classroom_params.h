#pragma once
// The identity and terms of one live session, read from the claims of the
// session link's token (a JSON Web Token whose signature is not checked).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feature/apis/tavrin_user_type.h"

namespace app {

class Logger;

struct ClassroomParams {
    std::string token;  // the raw token: the bearer credential of the session's API client
    std::string appId;
    std::string bizId;  // the "trainingOrderId" claim
    std::int64_t duration = 0;  // scheduled minutes
    bool isTrial = false;
    std::string teacherId;
    std::string studentId;
    std::string userId;  // never empty
    std::string userName;
    std::string userPhotoUrl;
    TavrinUserType userType = TavrinUserType::student;

    // A trial session for a learner, consultant or guardian.
    bool allowsExtendedSessionAfterTrainingClosed() const;

    // The parameters of a "/classroom" or "/classroom_webonly" location (path
    // and query); none, after a log line, for any unusable link. Never throws;
    // the token never reaches the log.
    static std::optional<ClassroomParams> tryParse(std::string_view location, Logger& logger);
};

// The member the session is about for this user: the coach for the learner
// (userId is the learner's), the learner for everyone else.
std::string primaryRemoteUserId(const ClassroomParams& params);

}  // namespace app
