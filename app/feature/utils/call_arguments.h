#pragma once
// The arguments of a web page's request or of another window's call: a
// value that is present (JSON null counts as absent) but of the wrong kind
// fails the request with std::invalid_argument naming the key:
// "\"url\" must be a text.", "\"id\" is required.".
#include <cstdint>
#include <optional>
#include <string>

#include "json/strict.h"

namespace app {

// The value under key whatever its kind; none when missing, null, or when
// data is not an object.
const json::Value* argumentAt(const json::Value& data, const char* key);

std::optional<std::string> optionalTextArgument(const json::Value& data, const char* key);
std::string requiredTextArgument(const json::Value& data, const char* key);
std::optional<double> optionalNumberArgument(const json::Value& data, const char* key);
// An integer within 64 bits ("\"id\" is out of range." beyond).
std::int64_t requiredIntegerArgument(const json::Value& data, const char* key);

}  // namespace app
