/*
 * Renders a JSON value as readable text by recursion: scalars are written directly, while arrays
 * and objects call the same function for their elements. Texts and keys are neither quoted nor
 * escaped, so the result cannot be parsed back reliably.
 */
#include "core/growthbook/value_text.h"

#include "flags/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace app {

namespace {

// Whole values below 1e21 keep a ".0"; everything else reads as in the
// flag payload's own language.
std::string realText(double d) {
    // 600.0 and -3.0 take this branch; 0.5, 1e21, NaN and the infinities go to numberText.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) {
        // Below 1e21 the number has at most 21 digits, so with a sign and the terminator it fits
        // in 40 bytes.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
        return std::string(buffer) + ".0";
    }
    return flags::js::numberText(d);
}

}  // namespace

std::string jsonValueText(const nlohmann::ordered_json& value) {
    using Json = nlohmann::ordered_json;
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return realText(value.get<double>());
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                out += jsonValueText(element);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, element] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += key + ": " + jsonValueText(element);
            }
            return out + "}";
        }
        // Null lands here, as do the library's binary and discarded kinds.
        default:
            return "null";
    }
}

}  // namespace app
