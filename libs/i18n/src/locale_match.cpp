#include "i18n/locale_match.h"

namespace i18n {
namespace {

bool isLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool isUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool isAlpha(QChar c) { return isLower(c) || isUpper(c); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isSeparator(QChar c) { return c == u'_' || c == u'-'; }

// "[...]" with at least one character and no ']' inside, running to the end
// of `rest` or (when `toEnd` is false) to its first ']'. Returns the length
// consumed, 0 when `rest` does not start such a group.
qsizetype bracketLength(QStringView rest, bool toEnd) {
    if (rest.isEmpty() || rest.front() != u'[') return 0;
    const qsizetype close = rest.indexOf(u']', 1);
    if (close < 2) return 0;
    if (toEnd && close != rest.size() - 1) return 0;
    return close + 1;
}

bool isCountry(QStringView s) {
    if (s.size() == 2) return isUpper(s[0]) && isUpper(s[1]);
    if (s.size() == 3) return isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]);
    return false;
}

}  // namespace

std::optional<LocaleParts> parseLanguageTag(QStringView tag) {
    LocaleParts parts;
    bool bracketedLanguage = false;
    qsizetype pos = 0;

    // Language: 2 or 3 lower-case letters, or a bracketed name.
    qsizetype n = 0;
    while (n < tag.size() && isLower(tag[n])) ++n;
    if (n >= 2 && n <= 3) {
        parts.language = tag.first(n).toString();
        pos = n;
    } else if (n == 0) {
        const qsizetype len = bracketLength(tag, false);
        if (len == 0) return std::nullopt;
        bracketedLanguage = true;
        pos = len;
    } else {
        return std::nullopt;
    }

    // Script: a separator and exactly four letters, followed by the end or by
    // another separator. Four letters can never be a country, so taking them
    // as the script loses no match.
    if (pos + 5 <= tag.size() && isSeparator(tag[pos])) {
        const QStringView s = tag.sliced(pos + 1, 4);
        const bool letters = isAlpha(s[0]) && isAlpha(s[1]) && isAlpha(s[2]) && isAlpha(s[3]);
        if (letters && (pos + 5 == tag.size() || isSeparator(tag[pos + 5]))) {
            parts.script = s.toString();
            pos += 5;
        }
    }

    // Country: a separator and two upper-case letters, three digits or a
    // bracketed name, ending the tag.
    if (pos < tag.size()) {
        if (!isSeparator(tag[pos])) return std::nullopt;
        const QStringView rest = tag.sliced(pos + 1);
        if (isCountry(rest)) {
            parts.country = rest.toString();
        } else if (bracketLength(rest, true) == 0) {
            return std::nullopt;
        }
    }

    if (bracketedLanguage)
        throw LocaleParseError("Locale tag with a bracketed language cannot be matched: " + tag.toString().toStdString());
    return parts;
}

int matchScore(const LocaleParts& tag, const LocaleParts& candidate) {
    int score = 0;
    if (candidate.language == tag.language)
        score = (!tag.script.isEmpty() && candidate.script == tag.script) ? 7 : 4;
    if (!tag.country.isEmpty() && candidate.country == tag.country) score += 2;
    if (candidate.script == tag.script && candidate.country == tag.country) score += 1;
    return score;
}

std::optional<std::size_t> bestMatch(const LocaleParts& tag, std::span<const LocaleParts> supported) {
    std::optional<std::size_t> best;
    int bestScore = -1;
    for (std::size_t i = 0; i < supported.size(); ++i) {
        const int s = matchScore(tag, supported[i]);
        if (s > bestScore) {
            bestScore = s;
            best = i;
        }
    }
    if (bestScore < 2) return std::nullopt;
    return best;
}

}  // namespace i18n
