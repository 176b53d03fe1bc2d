/*
 * Reads single fields from a JSON object and turns a missing or ill-typed one into a
 * std::invalid_argument that names the key. The text and number readers go through typedArgument,
 * and the required text reader adds its absence check on top of the optional one. The integer
 * reader makes its own checks, as it tells a number that is too large from a value of the wrong
 * kind.
 */
#include "feature/utils/call_arguments.h"

#include <limits>
#include <stdexcept>

namespace app {

namespace {

[[noreturn]] void refuse(const char* key, const char* what) {
    throw std::invalid_argument("\"" + std::string(key) + "\" " + what);
}

// The value of the kind `read` takes; none when absent; a value of another
// kind is refused with `wrongKind`.
template <typename T>
std::optional<T> typedArgument(const json::Value& data, const char* key,
                               std::optional<T> (json::Reader::*read)(std::string_view) const, const char* wrongKind) {
    const json::Reader fields(data);
    if (!fields.ifPresent(key)) return std::nullopt;
    auto value = (fields.*read)(key);
    if (!value) refuse(key, wrongKind);
    return value;
}

}  // namespace

const json::Value* argumentAt(const json::Value& data, const char* key) { return json::Reader(data).ifPresent(key); }

std::optional<std::string> optionalTextArgument(const json::Value& data, const char* key) {
    return typedArgument(data, key, &json::Reader::ifString, "must be a text.");
}

std::string requiredTextArgument(const json::Value& data, const char* key) {
    auto text = optionalTextArgument(data, key);
    if (!text) refuse(key, "is required.");
    return *text;
}

std::optional<double> optionalNumberArgument(const json::Value& data, const char* key) {
    return typedArgument(data, key, &json::Reader::ifNumber, "must be a number.");
}

std::int64_t requiredIntegerArgument(const json::Value& data, const char* key) {
    const json::Value* value = argumentAt(data, key);
    if (!value) refuse(key, "is required.");
    // Tested before ifInt, so that a value above the int64 maximum gets the range message:
    // 9223372036854775808 is refused here, 9223372036854775807 goes on.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        refuse(key, "is out of range.");
    const auto integer = json::Reader(data).ifInt(key);
    if (!integer) refuse(key, "must be an integer.");
    return *integer;
}

}  // namespace app
