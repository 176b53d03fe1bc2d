/*
 * Builds RecordingParams from the token carried by a link. tryParse opens the token, looks up the
 * claims, logs them, converts each one with a tolerant parser and returns nothing if a required
 * one is missing or unusable. The ids and the duration are required; a missing name falls back to
 * the person's id, and a missing trial flag counts as false.
 */
#include "feature/parts/recording/recording_params.h"

#include <QString>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/logger/logger.h"
#include "feature/apis/api_json.h"
#include "feature/utils/link_params_support.h"

namespace app {

namespace {

// Has to stay above kTokenTexts, which is built from it: constants in one source file are
// initialised from top to bottom.
const std::string kPrefix = "RecordingParams.tryParse: ";
const LinkTokenTexts kTokenTexts{kPrefix, true, "token is null or empty", "payload is not Map"};

// An integer as it is, a text holding a whole decimal number, another number
// truncated toward zero; none for anything else and for a number no 64-bit
// integer holds.
std::optional<std::int64_t> parseDurationMinutes(const json::Value* value) {
    if (!value) return std::nullopt;
    // Unsigned values are tested first because is_number_integer() accepts them too, and one above
    // the signed maximum would then turn into a wrong number instead of none.
    if (value->is_number_unsigned()) {
        const auto minutes = value->get<std::uint64_t>();
        if (minutes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(minutes);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // Truncation makes 45.9 into 45 and -1.5 into -1. The range test below is written as a
        // negated "inside" so that NaN, for which both comparisons are false, is turned away as
        // well.
        const double truncated = std::trunc(value->get<double>());
        // 2^63 is exact as a double; everything below it converts.
        if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    if (value->is_string()) return parseWholeDecimal(value->get_ref<const std::string&>());
    return std::nullopt;
}

// A text trimmed of surrounding white space; none for another type or a
// blank text.
std::optional<std::string> parseDisplayName(const json::Value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value->get_ref<const std::string&>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// A boolean as it is; a text is true when, trimmed and lower-cased, it is
// "true"; a number when it is not 0; anything else is false.
bool parseBoolean(const json::Value* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_string()) {
        return QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toLower() ==
               QLatin1String("true");
    }
    // Floats are compared before the integer branch, because is_number() covers them too and 0.5
    // converted to an integer would be 0, hence false.
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_number()) return value->get<std::int64_t>() != 0;
    return false;
}

// Shows an absent value as "null", so the log line about missing fields tells which ones they
// were.
std::string orNull(const std::optional<std::string>& text) { return text ? cutForLog(*text) : "null"; }

std::string orNull(const std::optional<std::int64_t>& number) { return number ? std::to_string(*number) : "null"; }

}  // namespace

std::optional<RecordingParams> RecordingParams::tryParse(std::string_view location, Logger& logger) {
    auto link = openLinkToken(location, kTokenTexts, logger);
    if (!link) return std::nullopt;
    // A reference into link, so link has to outlive every use of the claims below.
    const json::Value& claims = link->claims;
    const json::Value* appIdClaim = findKey(claims, "appId");
    const json::Value* bizIdClaim = findKey(claims, "bizId");
    // The second key is used when bizId is absent or JSON null. A bizId that is present but blank
    // does not fall back.
    if (!bizIdClaim || bizIdClaim->is_null()) bizIdClaim = findKey(claims, "trainingOrderId");
    const json::Value* durationClaim = findKey(claims, "duration");
    const json::Value* teacherIdClaim = findKey(claims, "teacherId");
    const json::Value* studentIdClaim = findKey(claims, "studentId");
    const json::Value* teacherNameClaim = findKey(claims, "teacherName");
    const json::Value* studentNameClaim = findKey(claims, "studentName");
    const json::Value* isTrialClaim = findKey(claims, "isTrial");
    // Logged before any conversion, so the raw claims are on record even when an id makes the
    // parsing below stop early.
    logger.info(kPrefix + "JWT payload extracted, appId=" + claimForLog(appIdClaim) +
                ", bizId/trainingOrderId=" + claimForLog(bizIdClaim) + ", duration=" + claimForLog(durationClaim) +
                ", teacherId=" + claimForLog(teacherIdClaim) + ", studentId=" + claimForLog(studentIdClaim) +
                ", teacherName=" + claimForLog(teacherNameClaim) + ", studentName=" + claimForLog(studentNameClaim) +
                ", isTrial=" + claimForLog(isTrialClaim));

    std::optional<std::string> appId;
    std::optional<std::string> bizId;
    std::optional<std::int64_t> minutes;
    std::optional<std::string> teacherId;
    std::optional<std::string> studentId;
    // One bad id ends the whole parse by exception, whereas an unusable duration only leaves
    // minutes empty and is caught by the check for required fields.
    try {
        appId = safeParseId(appIdClaim);
        bizId = safeParseId(bizIdClaim);
        minutes = parseDurationMinutes(durationClaim);
        teacherId = safeParseId(teacherIdClaim);
        studentId = safeParseId(studentIdClaim);
    } catch (const std::invalid_argument&) {
        // An id of another type (a boolean, a fraction, an object): the link
        // is unusable; the claims are in the line above.
        return std::nullopt;
    }
    const auto teacherName = parseDisplayName(teacherNameClaim);
    const auto studentName = parseDisplayName(studentNameClaim);
    const bool isTrial = parseBoolean(isTrialClaim);

    // The names and the trial flag are not tested here, since they have fallbacks.
    if (!appId || !bizId || !minutes || !teacherId || !studentId) {
        logger.info(kPrefix + "missing required fields, appId=" + orNull(appId) + ", bizId=" + orNull(bizId) +
                    ", duration=" + orNull(minutes) + ", teacherId=" + orNull(teacherId) +
                    ", studentId=" + orNull(studentId) + ", returning null");
        return std::nullopt;
    }

    logger.info(kPrefix + "successfully parsed, appId=" + cutForLog(*appId) + ", bizId=" + cutForLog(*bizId) +
                ", duration=" + std::to_string(*minutes) + ", teacherId=" + cutForLog(*teacherId) +
                ", studentId=" + cutForLog(*studentId) + ", isTrial=" + (isTrial ? "true" : "false"));

    // The token, appId and bizId are moved out, but teacherId and studentId are copied because the
    // name fields further down still read them as fallbacks. With teacherId "17" and a blank
    // teacherName, the name becomes "17".
    RecordingParams params{
        .token = std::move(link->token),
        .appId = std::move(*appId),
        .bizId = std::move(*bizId),
        .durationMinutes = *minutes,
        .teacherId = *teacherId,
        .studentId = *studentId,
        .teacherName = teacherName.value_or(*teacherId),
        .studentName = studentName.value_or(*studentId),
        .isTrial = isTrial,
    };
    return params;
}

}  // namespace app
