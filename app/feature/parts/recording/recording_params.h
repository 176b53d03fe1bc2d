#pragma once
// The parameters of a recording review, read from the claims of the review
// link's token (a JSON Web Token whose signature is not checked).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class Logger;

struct RecordingParams {
    std::string token;  // the raw token: the bearer credential of the review's API client
    std::string appId;
    std::string bizId;
    std::int64_t durationMinutes = 0;
    std::string teacherId;
    std::string studentId;
    std::string teacherName;  // the coach's id when the claim is missing or blank
    std::string studentName;  // the learner's id when the claim is missing or blank
    bool isTrial = false;

    // The parameters of a "/recording" location (path and query); none, after
    // a log line, for any unusable link (a wrongly typed id claim only shows
    // in the line of the claims read). Never throws; the token never reaches
    // the log.
    static std::optional<RecordingParams> tryParse(std::string_view location, Logger& logger);
};

}  // namespace app
