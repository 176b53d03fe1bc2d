#pragma once
// Shared pieces of the API readers: id helpers (ids arrive as JSON texts or
// integers; the client keeps texts) and the warning sink for dropped list
// elements.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/strict.h"

namespace app {

// A text unchanged, an integer as its decimal text; anything else (null
// included) fails with "Invalid ID type: " and the kind of value found.
std::string safeParseStringId(const json::Value& value);
// Null (or a missing key, passed as nullptr) gives nothing; else as above.
std::optional<std::string> safeParseStringOrNullId(const json::Value* value);
// A text unchanged, an integer as its decimal text, null gives nothing;
// anything else fails as above.
std::optional<std::string> safeParseId(const json::Value* value);

// Told about every list element that was dropped: the message to log and
// the error that dropped it.
using ReadWarning = std::function<void(const std::string& message, std::exception_ptr error)>;

// How a warning names a value it could not read: its path and kind, e.g.
// "userList[2] (object)"; never its content.
std::string describeElement(std::string_view path, const json::Value& value);

// The value under key, or nullptr when the key is missing (the object must
// be an object).
const json::Value* findKey(const json::Value& object, std::string_view key);

}  // namespace app
