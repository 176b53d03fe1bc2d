#pragma once
// The stored log line: "[" title "] | " local time with milliseconds (and
// microseconds when they are not zero) and the UTC offset " | " message part.
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/libraries/local_log_store/local_time.h"

namespace app {

class LogLineFormatter {
public:
    explicit LogLineFormatter(QTimeZone zone = QTimeZone::systemTimeZone());

    const LocalTimeZone& zone() const { return zone_; }
    // "2025-01-07T09:15:02.123+08:00", "2025-01-07T09:15:02.123456-03:30"
    std::string formatTime(std::int64_t timeMicros) const;
    // "09:15:02.123": the console's short time of day.
    std::string formatTimeOfDay(std::int64_t timeMicros) const;
    std::string buildLine(std::string_view title, std::int64_t timeMicros, std::string_view messagePart) const;

private:
    LocalTimeZone zone_;
};

// The message, then the attached error's text on its own line (when one is
// attached), then "StackTrace: " and the trace (when not empty); leading white
// space of the whole is removed.
std::string buildLogMessagePart(std::string_view message, const std::optional<std::string>& attached,
                                std::string_view stackTrace);

// The text that replaces credentials in log lines.
inline constexpr std::string_view kLogSecretMask = "***";

// Masks credentials that must never reach a log line: the value of any
// "...token=" parameter, the credential after "Bearer " and anything shaped
// like a JSON Web Token (the link token is one).
void redactLogSecrets(std::string& text);

}  // namespace app
