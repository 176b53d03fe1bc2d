#include "log_line.h"

#include <cstring>
#include <optional>
#include <utility>

namespace app {

namespace {

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isNameChar(char c) { return isTokenChar(c) || c == '.'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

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

// The parameter name that ends right before `eq`, in lower case.
std::string parameterName(const std::string& text, std::size_t eq) {
    std::size_t from = eq;
    while (from > 0 && isNameChar(text[from - 1])) --from;
    std::string name = text.substr(from, eq - from);
    for (char& c : name) c = lower(c);
    return name;
}

// Copies text into a new string, replacing the ranges that `next` finds.
// next(text, from) gives the next range [begin, end) at or after from whose
// content is replaced by the mask, or nothing.
template <typename Next>
void replaceRanges(std::string& text, Next next) {
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (auto range = next(text, from)) {
        const auto [begin, end] = *range;
        if (out.empty()) out.reserve(text.size());
        out.append(text, copied, begin - copied);
        out.append(kLogSecretMask);
        copied = end;
        from = end;
    }
    if (copied == 0) return;
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

using Range = std::optional<std::pair<std::size_t, std::size_t>>;

bool isMask(const std::string& text, std::size_t begin, std::size_t end) {
    return text.compare(begin, end - begin, kLogSecretMask) == 0;
}

Range nextSecretParameter(const std::string& text, std::size_t from) {
    for (std::size_t eq = text.find('=', from); eq != std::string::npos; eq = text.find('=', eq + 1)) {
        if (!isLogSecretName(parameterName(text, eq))) continue;
        const std::size_t end = valueEnd(text, eq + 1);
        if (end == eq + 1 || isMask(text, eq + 1, end)) continue;
        return std::make_pair(eq + 1, end);
    }
    return std::nullopt;
}

Range nextBearer(const std::string& text, std::size_t from) {
    for (std::size_t at = text.find("Bearer ", from); at != std::string::npos; at = text.find("Bearer ", at + 1)) {
        const std::size_t begin = at + 7;
        const std::size_t end = valueEnd(text, begin);
        if (end == begin || isMask(text, begin, end)) continue;
        return std::make_pair(begin, end);
    }
    return std::nullopt;
}

// "eyJ" + base64url, ".", base64url, "." and an optional signature.
Range nextJwt(const std::string& text, std::size_t from) {
    for (std::size_t at = text.find("eyJ", from); at != std::string::npos; at = text.find("eyJ", at + 1)) {
        if (at > 0 && isTokenChar(text[at - 1])) continue;
        std::size_t i = at;
        int dots = 0;
        while (i < text.size() && (isTokenChar(text[i]) || (text[i] == '.' && dots < 2))) {
            if (text[i] == '.') ++dots;
            ++i;
        }
        if (dots < 2) {
            // Nothing in this run of token characters starts another token.
            at = i > at ? i - 1 : at;
            continue;
        }
        return std::make_pair(at, i);
    }
    return std::nullopt;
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

bool isLogSecretName(std::string_view name) {
    std::string lowered(name);
    for (char& c : lowered) c = lower(c);
    return lowered.ends_with("token") || lowered.find("signature") != std::string::npos || lowered == "sign" ||
           lowered == "sig" || lowered == "usersig" || lowered == "privatemapkey" || lowered == "uploadurl";
}

void redactLogSecrets(std::string& text) {
    replaceRanges(text, nextSecretParameter);
    replaceRanges(text, nextBearer);
    replaceRanges(text, nextJwt);
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    std::size_t cut = max;
    // Step back over continuation bytes to the start of the cut sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string omittedBytesNote(std::size_t omitted) { return "... [" + std::to_string(omitted) + " bytes more]"; }

void prepareLogText(std::string& text) {
    // Masked before the cut, so that a credential across the cut is masked
    // whole; only a margin beyond the cut is looked at, so that the work stays
    // bounded however long the text.
    constexpr std::size_t kMargin = 16 * 1024;
    std::size_t omitted = 0;
    if (text.size() > kMaxLogTextBytes + kMargin) {
        omitted = text.size() - (kMaxLogTextBytes + kMargin);
        text.resize(kMaxLogTextBytes + kMargin);
    }
    redactLogSecrets(text);
    if (text.size() <= kMaxLogTextBytes && omitted == 0) return;
    const std::size_t keep = utf8PrefixLength(text, kMaxLogTextBytes);
    omitted += text.size() - keep;
    text.resize(keep);
    text += omittedBytesNote(omitted);
}

}  // namespace app
