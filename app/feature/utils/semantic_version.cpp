/*
 * Splits version text into its parts and ranks two versions, keeping numbers as digit strings
 * throughout. Parsing works from the back: build metadata comes off first, then the pre-release,
 * and what remains must be three numbers. A broken rule ends in refuse, which throws, and tryParse
 * turns that into an empty optional. The comparison relies on numbers having no leading zeros, as
 * parse ensures, so a version filled in by hand must keep to that as well.
 */
#include "feature/utils/semantic_version.h"

#include <algorithm>

namespace app {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// Never returns, so the checks that call it need no else branch. Callers pass the whole version
// text, not just the part at fault.
[[noreturn]] void refuse(std::string_view text, const char* why) {
    constexpr std::size_t kShown = 64;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    throw SemanticVersionError("Not a semantic version (" + std::string(why) + "): \"" + shown + "\"");
}

// A number without a leading zero ("0" itself is fine).
std::string number(std::string_view part, std::string_view text) {
    // allDigits is false for an empty part, so "1..3" is refused here.
    if (!allDigits(part)) refuse(text, "major, minor and patch must be numbers");
    if (part.size() > 1 && part.front() == '0') refuse(text, "a number has a leading zero");
    return std::string(part);
}

// Returns at least one identifier or throws: an empty part, as in "1.2.3-", is refused as an empty
// identifier. An empty preRelease list after parsing therefore means there was no "-" part.
// numericRule is off for build metadata, so "+007" passes where "-007" does not.
std::vector<std::string> identifiers(std::string_view part, std::string_view text, bool numericRule) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = part.find('.', start);
        const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
        if (id.empty()) refuse(text, "an empty identifier");
        if (!std::all_of(id.begin(), id.end(), isIdentifierChar))
            refuse(text, "an identifier has a character other than [0-9A-Za-z-]");
        if (numericRule && allDigits(id) && id.size() > 1 && id.front() == '0')
            refuse(text, "a numeric identifier has a leading zero");
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// Digits without leading zeros: the longer is the larger.
std::strong_ordering compareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, the text order of digits is also their numeric order.
    return a.compare(b) <=> 0;
}

std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
    const bool an = allDigits(a);
    const bool bn = allDigits(b);
    if (an && bn) return compareNumbers(a, b);
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    // Digits inside a mixed identifier count as text: "rc10" ranks below "rc9", while "rc.10"
    // ranks above "rc.9" because its number stands alone.
    return a.compare(b) <=> 0;
}

}  // namespace

SemanticVersion SemanticVersion::parse(std::string_view text) {
    if (text.empty()) refuse(text, "empty");
    if (text.size() > kMaxLength) refuse(text, "too long");
    SemanticVersion v;
    std::string_view rest = text;
    // The "+" has to be split off before the "-" is looked for, because build metadata may contain
    // hyphens: "1.2.3+a-b" has no pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = identifiers(rest.substr(plus + 1), text, false);
        rest = rest.substr(0, plus);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        v.preRelease = identifiers(rest.substr(dash + 1), text, true);
        rest = rest.substr(0, dash);
    }
    const std::size_t first = rest.find('.');
    // A missing first dot is passed on as a missing second, so the test below covers both.
    const std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos)
        refuse(text, "it needs exactly major.minor.patch");
    v.major = number(rest.substr(0, first), text);
    v.minor = number(rest.substr(first + 1, second - first - 1), text);
    v.patch = number(rest.substr(second + 1), text);
    return v;
}

std::optional<SemanticVersion> SemanticVersion::tryParse(std::string_view text) {
    try {
        return parse(text);
    } catch (const SemanticVersionError&) {
        // Only refusals become none; any other exception, such as a failed allocation, passes
        // through.
        return std::nullopt;
    }
}

std::strong_ordering comparePrecedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = compareNumbers(a.major, b.major); c != 0) return c;
    if (auto c = compareNumbers(a.minor, b.minor); c != 0) return c;
    if (auto c = compareNumbers(a.patch, b.patch); c != 0) return c;
    // A release ranks above its pre-releases.
    if (a.preRelease.empty() || b.preRelease.empty()) return a.preRelease.empty() <=> b.preRelease.empty();
    const std::size_t n = std::min(a.preRelease.size(), b.preRelease.size());
    // The first differing identifier decides. "alpha" and "alpha.1" agree on the one they share,
    // so the sizes 1 and 2 settle it below.
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compareIdentifiers(a.preRelease[i], b.preRelease[i]); c != 0) return c;
    }
    return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace app
