#pragma once
// The stored log line: "[" title "] | " local time with milliseconds (and
// microseconds when they are not zero) and the UTC offset " | " message part.
#include <QTimeZone>

#include <cstddef>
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

// Masks credentials that must never reach a log line: the value of every
// parameter whose name is a credential's (isLogSecretName) in each form it
// takes in a text: name=value, name= value, name: value, name="value",
// "name":"value" and "name": {...} (JSON, also escaped inside a JSON string),
// with the name in any case or percent-encoded, and the separator "=" also
// percent-encoded; a Cookie or Set-Cookie header's value to the end of its
// line; the credential after "Bearer "; and anything shaped like a JSON Web
// Token (the link token is one). Linear in the text.
void redactLogSecrets(std::string& text);

// Whether a parameter, header or JSON key of this name holds a credential:
// compared in lower case, percent escapes decoded, on its last run of name
// characters, a name that ends in "token", holds "signature", or is "sign",
// "sig", "usersig", "privatemapkey", "uploadurl", "cookie" or "set-cookie".
// The one rule of log lines and logged bodies.
bool isLogSecretName(std::string_view name);

// The most bytes of one text of a record (message, error, stack trace) that a
// log line keeps.
inline constexpr std::size_t kMaxLogTextBytes = 32 * 1024;

// Every text of a record passes here once before any output sees it: cut to
// kMaxLogTextBytes (with a note of what was left out) and credentials masked.
void prepareLogText(std::string& text);

// The longest prefix of text, at most max bytes, that does not end inside a
// UTF-8 sequence.
std::size_t utf8PrefixLength(std::string_view text, std::size_t max);

// What follows a text that was cut: "... [123456 bytes more]".
std::string omittedBytesNote(std::size_t omitted);

}  // namespace app
