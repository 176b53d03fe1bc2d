#pragma once
// Language tags ("en", "zh-Hans", "en_GB", "zh-Hant-TW") and the choice of a
// supported locale for a tag.
//
// A tag is matched, case-sensitively and as a whole, against
//   ^(?:([a-z]{2,3})|\[([^\]]+)\])(?:[_-]([A-Za-z]{4}))?(?:[_-](?:([A-Z]{2}|[0-9]{3})|\[([^\]]+)\]))?$
// giving language, script and country. Each supported locale then scores
//   7 (same language and the given script equals its script) or 4 (same
//   language) or 0,
//   + 2 when a country was given and equals its country,
//   + 1 when its script and country both equal the tag's (absent == absent);
// the first locale with the highest score wins, and a best score below 2
// means no match.
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>

namespace i18n {

// A tag whose language is written in brackets ("[en]") cannot be matched.
class LocaleParseError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Language, script and country of a locale or of a parsed tag; an empty
// field is absent.
struct LocaleParts {
    QString language;
    QString script;
    QString country;
};

// The parts of `tag`, or nullopt when it does not match the pattern. Throws
// LocaleParseError for a bracketed language. A bracketed country is accepted
// and ignored (reported as absent).
std::optional<LocaleParts> parseLanguageTag(QStringView tag);

int matchScore(const LocaleParts& tag, const LocaleParts& candidate);

// Index of the best of `supported` for `tag`, or nullopt when the best score
// is below 2.
std::optional<std::size_t> bestMatch(const LocaleParts& tag, std::span<const LocaleParts> supported);

}  // namespace i18n
