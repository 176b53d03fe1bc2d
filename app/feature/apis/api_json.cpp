/*
 * Turns JSON ids into texts and offers small helpers for looking up and naming values.
 */
#include "feature/apis/api_json.h"

#include <stdexcept>

namespace app {

std::string safeParseStringId(const json::Value& value) {
    if (value.is_string()) return value.get<std::string>();
    // Tested before the signed case, since an id above 9223372036854775807 fits uint64 but not
    // int64.
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    // Fractions land here as well: 1.5 is no id.
    throw std::invalid_argument("Invalid ID type: " + json::kindName(value));
}

std::optional<std::string> safeParseStringOrNullId(const json::Value* value) {
    if (!value || value->is_null()) return std::nullopt;
    return safeParseStringId(*value);
}

std::optional<std::string> safeParseId(const json::Value* value) { return safeParseStringOrNullId(value); }

std::string describeElement(std::string_view path, const json::Value& value) {
    return std::string(path) + " (" + json::kindName(value) + ")";
}

const json::Value* findKey(const json::Value& object, std::string_view key) {
    const auto it = object.find(key);
    // Points into object, so it holds only while object lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

}  // namespace app
