/*
 * Turns a text into a location and back. Parsing checks the length and the control characters of
 * the whole text, cuts off the fragment and then the query, checks what is left as the path, and
 * splits the query into decoded items. Building from parts goes the other way: the items are
 * escaped into a query text, and the length is checked on the finished result. Both ways keep the
 * query text and its items side by side; toString() reads only the text, queryParameter() only the
 * items.
 */
#include "router/location.h"

#include <utility>

namespace router {

namespace {

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as below
// 0x20; unsigned it is 195 and passes.
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool hasControl(std::string_view text) {
    for (char c : text)
        if (isControl(c)) return true;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool staysInQuery(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (char allowed : std::string_view("-._~!$'()*,;:@/?"))
        if (c == allowed) return true;
    return false;
}

// Control characters are left to the callers. parse() has already cut at "?" and "#", so the
// second test can only fail for a path given to the public constructor.
void checkPath(std::string_view path) {
    if (path.empty() || path.front() != '/') throw LocationError("a location's path must begin with \"/\"");
    if (path.find_first_of("?#") != std::string_view::npos)
        throw LocationError("a location's path cannot hold \"?\" or \"#\"");
}

// The items of a query text; throws beyond kMaxQueryItems.
std::vector<Location::QueryItem> splitQuery(std::string_view query) {
    std::vector<Location::QueryItem> items;
    std::size_t from = 0;
    // "<=" allows a last round at the very end: "a=1&" leaves from at 4, its size, and that round
    // sees an empty part and skips it. An empty query ends the same way, without items.
    while (from <= query.size()) {
        std::size_t end = query.find('&', from);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view part = query.substr(from, end - from);
        if (!part.empty()) {
            if (items.size() == Location::kMaxQueryItems)
                throw LocationError("a location's query holds more than " +
                                    std::to_string(Location::kMaxQueryItems) + " items");
            const std::size_t eq = part.find('=');
            if (eq == std::string_view::npos) {
                items.push_back({Location::decodeQueryComponent(part), {}});
            } else {
                // Split first, decoded after, so an escaped "=" stays data: "a%3Db=c=d" gives the
                // name "a=b" and the value "c=d".
                items.push_back(
                    {Location::decodeQueryComponent(part.substr(0, eq)), Location::decodeQueryComponent(part.substr(eq + 1))});
            }
        }
        from = end + 1;
    }
    return items;
}

}  // namespace

Location::Location() : path_("/") {}

Location::Location(std::string path, std::vector<QueryItem> query, std::optional<std::string> fragment)
    : path_(std::move(path)), fragment_(std::move(fragment)) {
    checkPath(path_);
    if (hasControl(path_)) throw LocationError("a location cannot hold control characters");
    if (fragment_ && hasControl(*fragment_)) throw LocationError("a location cannot hold control characters");
    if (query.size() > kMaxQueryItems)
        throw LocationError("a location's query holds more than " + std::to_string(kMaxQueryItems) + " items");
    // Control characters in the items are not refused as in the path, because escaping takes them
    // out of the text: a line feed becomes "%0A".
    if (!query.empty()) {
        std::string text;
        for (const QueryItem& item : query) {
            // Each item writes at least its "=", so the text is empty only before the first item,
            // even when names and values are empty.
            if (!text.empty()) text += '&';
            text += encodeQueryComponent(item.name);
            text += '=';
            text += encodeQueryComponent(item.value);
        }
        query_ = std::move(text);
        items_ = std::move(query);
    }
    // Measured after escaping, which can triple a size: a value of 30000 spaces takes 90000 bytes
    // and is refused.
    if (toString().size() > kMaxTextBytes)
        throw LocationError("a location's text is longer than " + std::to_string(kMaxTextBytes) + " bytes");
}

// The unnamed int only sets this constructor apart from the public one. It checks no path or
// length itself and relies on parse() for that.
Location::Location(std::string path, std::optional<std::string> query, std::optional<std::string> fragment, int)
    : path_(std::move(path)), query_(std::move(query)), fragment_(std::move(fragment)) {
    if (query_) items_ = splitQuery(*query_);
}

Location Location::parse(std::string_view text) {
    if (text.size() > kMaxTextBytes)
        throw LocationError("a location's text is longer than " + std::to_string(kMaxTextBytes) + " bytes");
    if (hasControl(text)) throw LocationError("a location cannot hold control characters");
    std::optional<std::string> fragment;
    // The fragment is cut first because a "?" behind the "#" belongs to it: "/a#b?c" has the
    // fragment "b?c" and no query.
    const std::size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    std::optional<std::string> query;
    const std::size_t question = text.find('?');
    if (question != std::string_view::npos) {
        query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    checkPath(text);
    return Location(std::string(text), std::move(query), std::move(fragment), 0);
}

std::optional<Location> Location::tryParse(std::string_view text) noexcept {
    // Catches everything, a failed allocation too: an exception leaving a noexcept function would
    // end the program.
    try {
        return parse(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> Location::queryParameter(std::string_view name) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->name == name) return it->value;
    return std::nullopt;
}

std::string Location::toString() const {
    std::string text = path_;
    // Tests presence, not emptiness, so "/a?" keeps its "?" and stays different from "/a".
    if (query_) {
        text += '?';
        text += *query_;
    }
    if (fragment_) {
        text += '#';
        text += *fragment_;
    }
    return text;
}

std::string Location::encodeQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (staysInQuery(c)) {
            out += c;
        } else {
            // Unsigned, so that the shift gives an index from 0 to 15 for bytes beyond ASCII as
            // well: 0xC3 becomes "%C3".
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0f];
        }
    }
    return out;
}

std::string Location::decodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Steps over both digits, so nothing is decoded twice: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Location& location) { return os << location.toString(); }

}  // namespace router
