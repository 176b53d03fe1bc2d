#include "log_line.h"

#include <cstring>
#include <optional>
#include <utility>

namespace app {

namespace {

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isPlainNameChar(char c) { return isTokenChar(c) || c == '.'; }

// Characters of a name as it may stand in a text: plain, or percent-encoded.
bool isNameChar(char c) { return isPlainNameChar(c) || c == '%'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The name that the credential rule compares: percent escapes decoded, in
// lower case, and only its last run of plain name characters, so that
// "X%2DSignature" reads "x-signature" and "params[token]" or "%3Ftoken"
// read "token".
std::string comparedName(std::string_view name) {
    std::string decoded;
    decoded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            decoded.push_back(char(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2])));
            i += 2;
        } else {
            decoded.push_back(name[i]);
        }
    }
    std::size_t end = decoded.size();
    while (end > 0 && !isPlainNameChar(decoded[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && isPlainNameChar(decoded[begin - 1])) --begin;
    std::string out = decoded.substr(begin, end - begin);
    for (char& c : out) c = lower(c);
    return out;
}

bool isCookieName(std::string_view compared) { return compared == "cookie" || compared == "set-cookie"; }

// End of a plain parameter value: up to a separator or white space.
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

std::size_t lineEnd(const std::string& text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && !isLineEnd(text[i])) ++i;
    return i;
}

// The end of a quoted text whose content starts at from: the position of the
// closing quote (a backslash escapes the character after it), or the end of
// the text when it is not closed. escaped: the quotes are written \" (a JSON
// text inside a JSON string).
std::size_t quotedEnd(const std::string& text, std::size_t from, char quote, bool escaped) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (escaped) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == quote) return i;
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
            continue;
        }
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    return text.size();
}

// The end (past the closing bracket) of the JSON object or array that starts
// at from; the end of the text when it is not closed.
std::size_t containerEnd(const std::string& text, std::size_t from) {
    std::size_t depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = quotedEnd(text, i + 1, '"', false);
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    return text.size();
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

// The length of the name/value separator at i ("=", ":" or an encoded "="),
// or 0.
std::size_t separatorAt(const std::string& text, std::size_t i) {
    const char c = text[i];
    if (c == '=') return 1;
    // "::" joins the parts of a qualified name.
    if (c == ':') return (i + 1 < text.size() && text[i + 1] == ':') || (i > 0 && text[i - 1] == ':') ? 0 : 1;
    if (c == '%' && i + 2 < text.size() && text[i + 1] == '3' && (text[i + 2] == 'D' || text[i + 2] == 'd')) return 3;
    return 0;
}

// The name that ends before a separator at sep: after optional blanks and a
// closing quote (" or ', escaped or not) come up to kMaxNameBytes name
// characters. Empty when there is none.
std::string_view nameBefore(const std::string& text, std::size_t sep) {
    constexpr std::size_t kMaxNameBytes = 256;
    constexpr std::size_t kMaxBlanks = 8;
    std::size_t end = sep;
    for (std::size_t blanks = 0; end > 0 && isBlank(text[end - 1]) && blanks < kMaxBlanks; ++blanks) --end;
    if (end > 0 && (text[end - 1] == '"' || text[end - 1] == '\'')) {
        --end;
        if (end > 0 && text[end - 1] == '\\') --end;
    }
    std::size_t begin = end;
    while (begin > 0 && end - begin < kMaxNameBytes && isNameChar(text[begin - 1])) --begin;
    return std::string_view(text).substr(begin, end - begin);
}

// The credential value that follows a secret name's separator, from its
// first character: a quoted text (its content), a JSON object or array
// (whole), a cookie header's whole line, or a plain value.
Range secretValue(const std::string& text, std::size_t from, bool cookie) {
    std::size_t v = from;
    while (v < text.size() && isBlank(text[v])) ++v;
    if (v >= text.size() || isLineEnd(text[v])) return std::nullopt;
    std::size_t begin = v;
    std::size_t end = 0;
    const char c = text[v];
    if (c == '"' || c == '\'') {
        begin = v + 1;
        end = quotedEnd(text, begin, c, false);
    } else if (c == '\\' && v + 1 < text.size() && (text[v + 1] == '"' || text[v + 1] == '\'')) {
        begin = v + 2;
        end = quotedEnd(text, begin, text[v + 1], true);
    } else if (c == '{' || c == '[') {
        end = containerEnd(text, v);
    } else if (cookie) {
        end = lineEnd(text, v);
    } else {
        end = valueEnd(text, v);
    }
    if (end <= begin || isMask(text, begin, end)) return std::nullopt;
    return std::make_pair(begin, end);
}

// Every form of a named credential: name=value, name= value, name: value,
// name="value", "name":"value" (also inside an escaped JSON text), with the
// name in any case or percent-encoded.
Range nextSecretParameter(const std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const std::size_t length = separatorAt(text, i);
        if (length == 0) continue;
        const std::string_view name = nameBefore(text, i);
        if (name.empty()) continue;
        const std::string compared = comparedName(name);
        if (!isLogSecretName(compared)) continue;
        if (auto range = secretValue(text, i + length, isCookieName(compared))) return range;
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
    const std::string n = comparedName(name);
    return n.ends_with("token") || n.find("signature") != std::string::npos || n == "sign" || n == "sig" ||
           n == "usersig" || n == "privatemapkey" || n == "uploadurl" || isCookieName(n);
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
