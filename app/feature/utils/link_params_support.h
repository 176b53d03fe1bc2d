#pragma once
// Shared steps of the link parameter readers ("/classroom", "/recording"):
// opening the link's token, the query parameters of a route location, the
// form of the location and of the token's claims that their log lines show,
// and the whole numbers the claims hold as text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/strict.h"

namespace app {

class Logger;

// The most characters of a location, or of one claim value, that a log line
// shows; a longer text shows its first ones followed by "...".
inline constexpr std::size_t kMaxLoggedLinkChars = 200;

// A link's token and the claims it carries (a JSON object).
struct LinkToken {
    std::string token;
    json::Value claims;
};

// The reader's own words in the lines openLinkToken logs.
struct LinkTokenTexts {
    std::string_view prefix;     // starts every line: "ClassroomParams.tryParse: "
    bool refuseEmptyToken;       // an empty token counts as no token
    std::string_view noToken;    // "token is null"
    std::string_view notObject;  // "payload is not Map"
};

// Opens the "token" query parameter of location: logs the start (the token
// left out of the location), then takes the token, decodes its payload
// (decodeJwtPayload) and requires a JSON object. A step that fails logs an
// info line ending in ", returning null" and gives none. Never throws.
std::optional<LinkToken> openLinkToken(std::string_view location, const LinkTokenTexts& texts, Logger& logger);

// The decoded value of the query parameter `name` of location (path, "?"
// query, optional "#" fragment); none when the query has no such parameter.
// Names and values are form-decoded ("+" is a blank, "%41" is "A"; a "%" not
// followed by two hex digits stays as it is); a parameter without "=" has the
// empty value; when the name repeats, the last one counts.
std::optional<std::string> linkQueryParameter(std::string_view location, std::string_view name);

// location as a log line shows it: the value of every query parameter named
// `hidden` left out (the name and "=" stay), then cut by cutForLog.
std::string linkLocationForLog(std::string_view location, std::string_view hidden);

// text as valid UTF-8 (a byte that is not becomes U+FFFD), at most maxChars
// characters (UTF-16 units, never half a pair) followed by "..." when it was
// longer; exactly maxChars characters are kept whole.
std::string cutForLog(std::string_view text, std::size_t maxChars = kMaxLoggedLinkChars);

// A claim value as a log line shows it: a text as it is, "null" for a
// missing (nullptr) or null value, true/false, a number as JSON writes it, a
// list or object as compact JSON; cut by cutForLog.
std::string claimForLog(const json::Value* value);

// A whole number in decimal: an optional "+" or "-" and ASCII digits only,
// within 64 bits; none for anything else ("1.5", "45 min", " 45", "").
std::optional<std::int64_t> parseWholeDecimal(std::string_view text);

}  // namespace app
