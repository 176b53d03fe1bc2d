/*
 * Coerces JSON values to booleans, text and numbers by JavaScript's rules, and builds equality and
 * ordering on top of those coercions. Text and numbers feed each other: an array becomes a number
 * by way of its text, and a float becomes text through numberText, whose layout follows
 * JavaScript's. The two public text functions start recursive walkers at depth 0, and these count
 * nested containers and throw TooDeep past the limit. That exception can therefore also leave
 * toNumber and compare when they are given an array. The functions keep no state between calls.
 */
#include "js_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace flags::js {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 0x / 0o / 0b literals (no sign allowed, as in JavaScript).
double radixNumber(std::string_view digits, int radix) {
    // Nothing after the prefix is not a number; without this test the loop would be skipped and 0
    // returned.
    if (digits.empty()) return kNaN;
    double value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        // One test covers both a character that is no digit at all (d stays -1) and a digit too
        // large for the radix, such as 8 in octal.
        if (d < 0 || d >= radix) return kNaN;
        // Accumulating in a double means long literals lose precision instead of overflowing. "ff"
        // in radix 16 gives 15, then 15 * 16 + 15 = 255.
        value = value * radix + d;
    }
    return value;
}

// StringToNumber of a text.
double textToNumber(std::string_view text) {
    std::string_view s = trim(text);
    if (s.empty()) return 0;
    // A bare "0x" is too short for this branch and ends as NaN below, because the "x" is left over
    // after the digit 0. The test comes before the sign is removed, so "-0x10" is also NaN.
    if (s.size() > 2 && s[0] == '0') {
        const char p = s[1];
        if (p == 'x' || p == 'X') return radixNumber(s.substr(2), 16);
        if (p == 'o' || p == 'O') return radixNumber(s.substr(2), 8);
        if (p == 'b' || p == 'B') return radixNumber(s.substr(2), 2);
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only this exact spelling counts. Other words, such as "inf" or "nan", which strtod would
    // accept, fail the digit check further down.
    if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // digits [. digits] | . digits, then an optional exponent; nothing else.
    std::size_t i = 0;
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
    }
    // At least one digit is needed on either side of the point, so "5." and ".5" pass while ".",
    // "+" and "abc" do not.
    if (intDigits + fracDigits == 0) return kNaN;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return kNaN;
    }
    // The whole text must have been consumed: "12px" stops at i = 2 of 4 and is NaN, not 12.
    if (i != s.size()) return kNaN;
    // strtod takes every form accepted above ("5.", ".5", "1e3").
    const std::string literal(s);
    const double value = std::strtod(literal.c_str(), nullptr);
    return negative ? -value : value;
}

// The depth a text form has reached; throws once it passes the limit.
void descend(int& depth) {
    // Callers pass their own by-value depth, so the count follows one path down and siblings do
    // not add up. A nesting of exactly kMaxConditionDepth still passes.
    if (++depth > kMaxConditionDepth) throw TooDeep{};
}

std::string toStringAt(const Json& v, int depth);
std::string stringifyAt(const Json& v, int depth);

}  // namespace

bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            return d != 0 && !std::isnan(d);
        }
        // Only emptiness matters, so the texts "0" and "false" are both true.
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        default:
            return true;  // lists and maps, also empty ones
    }
}

std::string numberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    // This also catches negative zero, which prints without its sign.
    if (d == 0) return "0";
    char buffer[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double. The scientific form always has an exponent, which the parsing below relies on.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    if (ec != std::errc()) return "NaN";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));  // "-1.2345e+02"
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars accepts a leading "-" but not a "+", so the plus sign has to be stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int k = static_cast<int>(digits.size());
    // The value equals 0.digits times 10 to the power n. For 123.45 the digits are "12345", the
    // exponent is 2 and n is 3, so the point goes after the third digit.
    const int n = exponent + 1;  // position of the decimal point
    std::string out;
    // Whole numbers are padded with zeros up to 21 digits: 1e20 has n = 21 and is written out,
    // while 1e21 has n = 22 and becomes "1e+21".
    if (k <= n && n <= 21) {
        out = digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        // Here k > n, so at least one digit remains after the point.
        out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions stay plain down to 0.000001 (n = -5, five zeros after the point); 1e-7
        // has n = -6 and falls through to the exponent form.
        out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += n - 1 < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(n - 1));
    }
    return negative ? "-" + out : out;
}

std::string toString(const Json& v) { return toStringAt(v, 0); }

std::string stringify(const Json& v) { return stringifyAt(v, 0); }

namespace {

std::string toStringAt(const Json& v, int depth) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return v.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return numberText(v.get<double>());
        case Json::value_t::string:
            return v.get<std::string>();
        case Json::value_t::array: {
            descend(depth);
            std::string out;
            bool first = true;
            for (const auto& element : v) {
                if (!first) out.push_back(',');
                first = false;
                // A null element leaves its place empty but keeps its comma, and inner arrays
                // flatten: [1,[2,3],null] gives "1,2,3,". A null outside an array is "null".
                if (!element.is_null()) out += toStringAt(element, depth);
            }
            return out;
        }
        default:
            return "[object Object]";
    }
}

std::string stringifyAt(const Json& v, int depth) {
    switch (v.type()) {
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // JSON has no NaN or infinity, so these become null.
            return std::isfinite(d) ? numberText(d) : "null";
        }
        case Json::value_t::string:
            // The replace handler substitutes invalid UTF-8; the library's default, strict, would
            // throw.
            return v.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: {
            descend(depth);
            std::string out = "[";
            bool first = true;
            for (const auto& element : v) {
                if (!first) out.push_back(',');
                first = false;
                out += stringifyAt(element, depth);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            descend(depth);
            std::string out = "{";
            bool first = true;
            for (const auto& [key, value] : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                // Wrapping the key in a Json value gives it the same quoting and escaping as any
                // other text.
                out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
                out.push_back(':');
                out += stringifyAt(value, depth);
            }
            return out + "}";
        }
        default:
            return toStringAt(v, depth);  // null, booleans, whole numbers
    }
}

}  // namespace

double toNumber(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return 0;
        case Json::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return v.get<double>();
        case Json::value_t::string:
            return textToNumber(v.get_ref<const std::string&>());
        case Json::value_t::array:
            // An empty array has the text "" and so counts as 0, [5] counts as 5, and [1,2] is NaN
            // because of the comma.
            return textToNumber(toString(v));
        default:
            return kNaN;
    }
}

bool strictEquals(const Json& a, const Json& b) {
    // Both sides are compared as doubles, so the integer 1 equals the float 1.0, and NaN equals
    // nothing, itself included.
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
    // Values of different types end here and are unequal, as are two arrays or two objects even
    // when their contents match.
    return a.is_null() && b.is_null();
}

std::optional<int> compare(const Json& a, const Json& b) {
    // ToPrimitive: lists and maps become their text.
    auto primitiveText = [](const Json& v, std::string& text) {
        if (v.is_string()) {
            text = v.get<std::string>();
            return true;
        }
        if (v.is_array() || v.is_object()) {
            text = toString(v);
            return true;
        }
        return false;
    };
    std::string ta, tb;
    const bool aText = primitiveText(a, ta);
    const bool bText = primitiveText(b, tb);
    // Two texts compare character by character, without any number parsing: "10" sorts before "9".
    // If only one side is text, both become numbers, so 10 against "9" gives 1.
    if (aText && bText) return ta < tb ? -1 : (ta > tb ? 1 : 0);
    const double x = aText ? textToNumber(ta) : toNumber(a);
    const double y = bText ? textToNumber(tb) : toNumber(b);
    // An object against a number ends here, since "[object Object]" does not parse. NaN must be
    // caught before the last line, which would otherwise report it as equal.
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
}

const char* typeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "number";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        default:
            return "unknown";
    }
}

}  // namespace flags::js
