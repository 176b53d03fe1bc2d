/*
 * Turns a JSON value into plain text that is not meant to be parsed back: strings and keys go out
 * without quotes or escapes, and arrays and objects call the same function on each element.
 * Floating-point numbers take a path of their own, which pulls the shortest digits out of
 * scientific notation and then places the decimal point by hand.
 */
#include "feature/growthbook/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace app {

namespace {

// Shortest round-trip digits; a decimal point on whole values; an exponent
// from 1e21 up and below 1e-6.
std::string realText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    // Below 1e21 a whole value has at most 21 digits and a sign, which the buffer holds. 5 gives
    // "5.0".
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
        return std::string(buffer) + ".0";
    }
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    if (ec != std::errc()) return "NaN";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int k = static_cast<int>(digits.size());
    // The count of digits before the decimal point. 123.456 is 1.23456e+02, so exponent 2 gives 3
    // and splits 123456 into 123.456; 0.00123 gives -2, hence two zeros after "0.".
    const int point = exponent + 1;
    std::string out;
    if (0 < point && point <= 21) {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (-6 < point && point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        // 1.5e-7 has point -6 and comes here; a lone digit gets no point, so 1e21 becomes "1e+21".
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    }
    return negative ? "-" + out : out;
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
        // Members keep their insertion order: {"a": [1, 2.5]} becomes {a: [1, 2.5]}.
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
        default:
            return "null";
    }
}

}  // namespace app
