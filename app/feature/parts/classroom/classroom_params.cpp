/*
 * Turns a session link into checked session parameters, or into nothing. tryParse opens the token,
 * logs the claims as they came, then checks them one at a time and stops at the first that fails,
 * so half-filled parameters are never returned. The claim helpers look at presence, type and the
 * text "null"; parsing the duration and the role and refusing an empty userId come after them. Two
 * small functions derive session rules from finished parameters.
 */
#include "feature/parts/classroom/classroom_params.h"

#include <exception>
#include <stdexcept>

#include "core/logger/logger.h"
#include "feature/apis/api_json.h"
#include "feature/utils/link_params_support.h"

namespace app {

namespace {

// Must stay above kTokenTexts, which is built from it: these constants are initialized from top to
// bottom.
const std::string kPrefix = "ClassroomParams.tryParse: ";
const LinkTokenTexts kTokenTexts{kPrefix, false, "token is null", "payload is not an object with text keys"};

// A text claim: absent, null, another type and the text "null" are refused
// with an error line; the empty text passes.
std::optional<std::string> requireTextClaim(const json::Value& payload, std::string_view claim, Logger& logger) {
    const json::Value* value = findKey(payload, claim);
    const std::string name(claim);
    if (!value || value->is_null()) {
        logger.error(kPrefix + name + " is null, returning null");
        return std::nullopt;
    }
    if (!value->is_string()) {
        logger.error(kPrefix + name + " is not String (type=" + json::kindName(*value) + "), returning null");
        return std::nullopt;
    }
    // Borrowed from the payload; the return copies it, so the result does not depend on the
    // payload's life.
    const auto& text = value->get_ref<const std::string&>();
    if (text == "null") {
        logger.error(kPrefix + name + " is \"null\" string, returning null");
        return std::nullopt;
    }
    return text;
}

// Takes only a JSON boolean: the text "true" and the number 1 are refused, not converted.
std::optional<bool> requireBoolClaim(const json::Value& payload, std::string_view claim, Logger& logger) {
    const json::Value* value = findKey(payload, claim);
    const std::string name(claim);
    if (!value || value->is_null()) {
        logger.error(kPrefix + name + " is null, returning null");
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        logger.error(kPrefix + name + " is not bool (type=" + json::kindName(*value) + "), returning null");
        return std::nullopt;
    }
    return value->get<bool>();
}

// The role named by the claim; a failure goes to the logger's error handling
// and reads as none.
std::optional<TavrinUserType> readUserType(const std::string& text, Logger& logger) {
    try {
        // No role name is long: a cut text fails the same way, and the
        // error message stays short.
        return TavrinUserType::fromServerValue(text.size() > kMaxLoggedLinkChars ? cutForLog(text) : text);
    } catch (const std::exception&) {
        logger.handle(std::current_exception(), currentStackTrace());
        return std::nullopt;
    }
}

}  // namespace

// Both halves must hold: a teacher or an auditor gets false even in a trial.
bool ClassroomParams::allowsExtendedSessionAfterTrainingClosed() const {
    return isTrial && (userType == TavrinUserType::student || userType == TavrinUserType::consultant ||
                       userType == TavrinUserType::guardian);
}

// With studentId "s1" and teacherId "t1", userId "s1" gives "t1", while "t1" or a guardian's "g1"
// gives "s1". Only the ids are compared, not the role.
std::string primaryRemoteUserId(const ClassroomParams& params) {
    return params.userId == params.studentId ? params.teacherId : params.studentId;
}

std::optional<ClassroomParams> ClassroomParams::tryParse(std::string_view location, Logger& logger) {
    auto link = openLinkToken(location, kTokenTexts, logger);
    if (!link) return std::nullopt;
    // A reference into link, so link has to stay alive while claims are read; moving its token out
    // at the end does not touch them.
    const json::Value& claims = link->claims;
    const auto raw = [&](std::string_view claim) { return claimForLog(findKey(claims, claim)); };
    // Logged before the claims are checked, so a refused link still shows what it carried.
    logger.info(kPrefix + "JWT payload extracted, appId=" + raw("appId") + ", trainingOrderId=" +
                raw("trainingOrderId") + ", duration=" + raw("duration") + ", isTrial=" + raw("isTrial") +
                ", teacherId=" + raw("teacherId") + ", studentId=" + raw("studentId") + ", userId=" + raw("userId") +
                ", userName=" + raw("userName") + ", userPhotoUrl=" + raw("userPhotoUrl") +
                ", userType=" + raw("userType"));

    const auto appId = requireTextClaim(claims, "appId", logger);
    if (!appId) return std::nullopt;
    const auto bizId = requireTextClaim(claims, "trainingOrderId", logger);
    if (!bizId) return std::nullopt;
    const auto durationText = requireTextClaim(claims, "duration", logger);
    if (!durationText) return std::nullopt;
    const auto isTrial = requireBoolClaim(claims, "isTrial", logger);
    if (!isTrial) return std::nullopt;
    const auto teacherId = requireTextClaim(claims, "teacherId", logger);
    if (!teacherId) return std::nullopt;
    const auto studentId = requireTextClaim(claims, "studentId", logger);
    if (!studentId) return std::nullopt;
    const auto userId = requireTextClaim(claims, "userId", logger);
    if (!userId) return std::nullopt;
    const auto userName = requireTextClaim(claims, "userName", logger);
    if (!userName) return std::nullopt;
    const auto userPhotoUrl = requireTextClaim(claims, "userPhotoUrl", logger);
    if (!userPhotoUrl) return std::nullopt;
    const auto userTypeText = requireTextClaim(claims, "userType", logger);
    if (!userTypeText) return std::nullopt;

    // The claim is a text: "60" passes the type check and is parsed here, while the JSON number 60
    // was already refused by requireTextClaim.
    const auto duration = parseWholeDecimal(*durationText);
    if (!duration) {
        logger.error(kPrefix + "duration is not a whole number, returning null");
        return std::nullopt;
    }
    const auto userType = readUserType(*userTypeText, logger);
    if (!userType) {
        logger.error(kPrefix + "userType is null after parsing, returning null");
        return std::nullopt;
    }
    // requireTextClaim lets the empty text through, so an empty userId is stopped here. With one,
    // primaryRemoteUserId could match an empty studentId and take the user for the learner.
    if (userId->empty()) {
        logger.error(kPrefix + "userId is missing for userType=" + std::string(userType->name()) +
                     ", returning null");
        return std::nullopt;
    }

    logger.info(kPrefix + "successfully parsed, appId=" + cutForLog(*appId) + ", bizId=" + cutForLog(*bizId) +
                ", duration=" + std::to_string(*duration) + ", isTrial=" + (*isTrial ? "true" : "false") +
                ", userId=" + cutForLog(*userId) + ", userType=" + std::string(userType->name()));

    // link is not read again, so its token can be moved out. Designated initializers must follow
    // the declaration order of the fields.
    ClassroomParams params{
        .token = std::move(link->token),
        .appId = *appId,
        .bizId = *bizId,
        .duration = *duration,
        .isTrial = *isTrial,
        .teacherId = *teacherId,
        .studentId = *studentId,
        .userId = *userId,
        .userName = *userName,
        .userPhotoUrl = *userPhotoUrl,
        .userType = *userType,
    };
    return params;
}

}  // namespace app
