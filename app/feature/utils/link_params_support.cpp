/*
 * Finds parameters in the raw text of a route location and prepares locations and claim values for
 * log lines. Lookup and masking share one walk over the query, which hands out each value as
 * offsets, so the same item can be decoded or cut out of the original text. openLinkToken ties
 * this together: it logs the masked location, looks up the token, decodes its payload and returns
 * both once the payload has proved to be an object.
 */
#include "feature/utils/link_params_support.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/logger/logger.h"
#include "feature/utils/jwt_payload.h"

namespace app {

namespace {

// Owns no text: the name points into the location and the offsets refer to it, so an item is
// usable only while that location lives.
struct QueryItem {
    std::string_view name;   // raw (still encoded)
    std::size_t valueBegin;  // offsets into the location
    std::size_t valueEnd;
};

// The query of location: after the first "?" that comes before any "#", up
// to the "#".
std::pair<std::size_t, std::size_t> queryRange(std::string_view location) {
    const std::size_t hash = location.find('#');
    const std::size_t end = hash == std::string_view::npos ? location.size() : hash;
    const std::size_t question = location.substr(0, end).find('?');
    // An empty range, so the walk's loop does not run. "/a?x=1#y?z" gives 3 to 6 instead, the
    // "x=1" before the fragment.
    if (question == std::string_view::npos) return {end, end};
    return {question + 1, end};
}

// Calls fn(QueryItem) for each "&"-separated item of the query, in order.
template <typename Fn>
void forEachQueryItem(std::string_view location, Fn fn) {
    const auto [begin, end] = queryRange(location);
    std::size_t at = begin;
    while (at < end) {
        std::size_t itemEnd = location.find('&', at);
        // The search covers the whole location, so a "&" inside the fragment has to be pulled back
        // to the end of the query.
        if (itemEnd == std::string_view::npos || itemEnd > end) itemEnd = end;
        const std::string_view item = location.substr(at, itemEnd - at);
        // Only the first "=" splits the item; "t=ab==" keeps "ab==" as its value.
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            fn(QueryItem{item, itemEnd, itemEnd});
        } else {
            fn(QueryItem{item.substr(0, eq), at + eq + 1, itemEnd});
        }
        at = itemEnd + 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // Works byte by byte: "%41" gives 4 * 16 + 1 = 65, and a UTF-8 character spread over
            // several escapes is put together again in the output.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> linkQueryParameter(std::string_view location, std::string_view name) {
    std::optional<std::string> found;
    forEachQueryItem(location, [&](const QueryItem& item) {
        if (formDecode(item.name) == name) {
            // Overwrites an earlier match, which is how the last of several equal names wins.
            found = formDecode(location.substr(item.valueBegin, item.valueEnd - item.valueBegin));
        }
    });
    return found;
}

std::string linkLocationForLog(std::string_view location, std::string_view hidden) {
    std::string shown;
    shown.reserve(location.size());
    std::size_t copied = 0;
    forEachQueryItem(location, [&](const QueryItem& item) {
        // Compares the decoded name just as linkQueryParameter does, so a token spelt "%74oken" is
        // found there and masked here.
        if (formDecode(item.name) != hidden) return;
        // Copies up to and including the "=", then skips the value: "/r?token=abc&x=1" appends
        // "/r?token=", sets copied to 12, and the final append adds "&x=1".
        shown.append(location.substr(copied, item.valueBegin - copied));
        copied = item.valueEnd;
    });
    shown.append(location.substr(copied));
    return cutForLog(shown);
}

std::string cutForLog(std::string_view text, std::size_t maxChars) {
    // Each character takes at most four bytes: a longer text has more than
    // maxChars characters however it continues, and its first maxChars come
    // from whole sequences within this prefix.
    const std::size_t lookAt = maxChars * 4 + 4;
    const std::string_view prefix = text.substr(0, std::min(text.size(), lookAt));
    const QString decoded = QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
    if (static_cast<std::size_t>(decoded.size()) <= maxChars) return decoded.toStdString();
    auto keep = static_cast<qsizetype>(maxChars);
    // A cut between the halves of a surrogate pair gives up the first half too, so the text kept
    // may be one unit shorter than maxChars.
    if (keep > 0 && decoded.at(keep - 1).isHighSurrogate()) --keep;
    return decoded.left(keep).toStdString() + "...";
}

std::string claimForLog(const json::Value* value) {
    if (!value || value->is_null()) return "null";
    if (value->is_string()) return cutForLog(value->get_ref<const std::string&>());
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    // The indent of -1 keeps the output on one line. The replace handler writes U+FFFD for invalid
    // UTF-8, where the default handler would throw.
    return cutForLog(value->dump(-1, ' ', false, json::Value::error_handler_t::replace));
}

std::optional<std::int64_t> parseWholeDecimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Needed although from_chars checks digits itself: "+-5" loses its plus and would otherwise be
    // read as -5.
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars reads a leading "-" but not a "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // With the digits already checked, what fails here is the range: 9223372036854775808 gives
    // none, while the same digits after a "-" still fit.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<LinkToken> openLinkToken(std::string_view location, const LinkTokenTexts& texts, Logger& logger) {
    const std::string prefix(texts.prefix);
    logger.info(prefix + "starting, uri=" + linkLocationForLog(location, "token"));
    auto token = linkQueryParameter(location, "token");
    // With refuseEmptyToken off, an empty token goes on to decodeJwtPayload, which finds no dots
    // in it. The result is none either way; only the log line differs.
    if (!token || (texts.refuseEmptyToken && token->empty())) {
        logger.info(prefix + std::string(texts.noToken) + ", returning null");
        return std::nullopt;
    }
    auto payload = decodeJwtPayload(*token);
    if (!payload) {
        logger.info(prefix + "failed to decode JWT, returning null");
        return std::nullopt;
    }
    // decodeJwtPayload accepts any JSON value as payload, so the demand for an object is made
    // here.
    if (!payload->is_object()) {
        logger.info(prefix + std::string(texts.notObject) + " (type=" + json::kindName(*payload) +
                    "), returning null");
        return std::nullopt;
    }
    return LinkToken{std::move(*token), std::move(*payload)};
}

}  // namespace app
