#pragma once
// A place inside the application as a router receives it: a path, a query
// and a fragment ("/settings?section=device#top").
//
// The text form is kept as it was written: parse(text).toString() == text,
// an empty query after "?" and an empty fragment after "#" included. The
// query's items are its "&"-separated parts in their order, each split at
// its first "=" (a part without "=" is a name with an empty value; empty
// parts are skipped), with "+" read as a space and percent escapes decoded;
// a "%" that does not start an escape of two hex digits stays as written.
//
// Bounded: a text longer than kMaxTextBytes, or a query of more than
// kMaxQueryItems items, is refused, as is any text that does not begin with
// "/" or holds a control character. Locations are values, compared by their
// text form.
#include <cstddef>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace router {

// A text that is no location, or parts that make none. The message never
// quotes the text (a link may carry a credential).
class LocationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Location {
public:
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;
    static constexpr std::size_t kMaxQueryItems = 512;

    struct QueryItem {
        std::string name;
        std::string value;
        bool operator==(const QueryItem&) const = default;
    };

    // "/".
    Location();
    // A location from its parts; the query is written from the items with
    // percent escapes (an empty list gives no query). Throws LocationError
    // for a path that does not begin with "/" or holds "?", "#" or a control
    // character, for a fragment with a control character, and beyond the
    // bounds above.
    explicit Location(std::string path, std::vector<QueryItem> query = {},
                      std::optional<std::string> fragment = std::nullopt);

    // Throws LocationError (see above).
    static Location parse(std::string_view text);
    static std::optional<Location> tryParse(std::string_view text) noexcept;

    const std::string& path() const { return path_; }
    // The query as written, without its "?"; none when there is no "?".
    const std::optional<std::string>& query() const { return query_; }
    const std::vector<QueryItem>& queryItems() const { return items_; }
    // The value of the last item with this name; none without one.
    std::optional<std::string> queryParameter(std::string_view name) const;
    // The fragment as written, without its "#"; none when there is no "#".
    const std::optional<std::string>& fragment() const { return fragment_; }

    std::string toString() const;

    bool operator==(const Location& other) const {
        return path_ == other.path_ && query_ == other.query_ && fragment_ == other.fragment_;
    }

    // One query component written with percent escapes: letters, digits and
    // "-._~!$'()*,;:@/?" stay, everything else (space, "+", "=", "&", "#",
    // "%", bytes beyond ASCII) is escaped.
    static std::string encodeQueryComponent(std::string_view text);
    // The reverse, as the items of a parsed query are read.
    static std::string decodeQueryComponent(std::string_view text);

private:
    Location(std::string path, std::optional<std::string> query, std::optional<std::string> fragment, int);

    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::vector<QueryItem> items_;
};

std::ostream& operator<<(std::ostream& os, const Location& location);

}  // namespace router
