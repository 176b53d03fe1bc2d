#include "log_line.h"

#include <cstring>

namespace app {

namespace {

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// End of a parameter value: up to a separator or white space.
std::size_t valueEnd(const std::string& text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
            c == '<' || c == '>' || c == ',' || c == ';' || c == ')' || c == ']' || c == '}')
            break;
        ++i;
    }
    return i;
}

bool equalsIgnoreCase(const std::string& text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    return true;
}

void maskTokenParameters(std::string& text) {
    for (std::size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
        if (eq < 5 || !equalsIgnoreCase(text, eq - 5, "token")) continue;
        const std::size_t end = valueEnd(text, eq + 1);
        if (end == eq + 1 || text.compare(eq + 1, end - eq - 1, kLogSecretMask) == 0) continue;
        text.replace(eq + 1, end - eq - 1, kLogSecretMask);
    }
}

void maskBearer(std::string& text) {
    for (std::size_t at = text.find("Bearer "); at != std::string::npos; at = text.find("Bearer ", at + 1)) {
        const std::size_t from = at + 7;
        const std::size_t end = valueEnd(text, from);
        if (end == from || text.compare(from, end - from, kLogSecretMask) == 0) continue;
        text.replace(from, end - from, kLogSecretMask);
    }
}

// "eyJ" + base64url, ".", base64url, "." and an optional signature.
void maskJwts(std::string& text) {
    for (std::size_t at = text.find("eyJ"); at != std::string::npos; at = text.find("eyJ", at + 1)) {
        if (at > 0 && isTokenChar(text[at - 1])) continue;
        std::size_t i = at;
        int dots = 0;
        while (i < text.size() && (isTokenChar(text[i]) || (text[i] == '.' && dots < 2))) {
            if (text[i] == '.') ++dots;
            ++i;
        }
        if (dots < 2) continue;
        text.replace(at, i - at, kLogSecretMask);
    }
}

}  // namespace

LogLineFormatter::LogLineFormatter(QTimeZone zone) : zone_(std::move(zone)) {}

std::string LogLineFormatter::formatTime(std::int64_t timeMicros) const {
    const LocalDateTime t = zone_.toLocal(timeMicros);
    std::string out;
    out.reserve(32);
    appendIsoLocalTime(out, t);
    appendUtcOffset(out, t.offsetSeconds);
    return out;
}

std::string LogLineFormatter::formatTimeOfDay(std::int64_t timeMicros) const {
    const LocalDateTime t = zone_.toLocal(timeMicros);
    std::string iso;
    appendIsoLocalTime(iso, t);
    return iso.substr(11, 12);  // HH:MM:SS.mmm
}

std::string LogLineFormatter::buildLine(std::string_view title, std::int64_t timeMicros,
                                        std::string_view messagePart) const {
    const LocalDateTime t = zone_.toLocal(timeMicros);
    std::string line;
    line.reserve(title.size() + messagePart.size() + 44);
    line.push_back('[');
    line.append(title);
    line.append("] | ");
    appendIsoLocalTime(line, t);
    appendUtcOffset(line, t.offsetSeconds);
    line.append(" | ");
    line.append(messagePart);
    return line;
}

std::string buildLogMessagePart(std::string_view message, const std::optional<std::string>& attached,
                                std::string_view stackTrace) {
    std::string part;
    part.reserve(message.size() + (attached ? attached->size() + 1 : 0) +
                 (stackTrace.empty() ? 0 : stackTrace.size() + 13));
    part.append(message);
    if (attached) {
        part.push_back('\n');
        part.append(*attached);
    }
    if (!stackTrace.empty()) {
        part.append("\nStackTrace: ");
        part.append(stackTrace);
    }
    const std::size_t first = part.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    if (first > 0) part.erase(0, first);
    return part;
}

void redactLogSecrets(std::string& text) {
    maskTokenParameters(text);
    maskBearer(text);
    maskJwts(text);
}

}  // namespace app
