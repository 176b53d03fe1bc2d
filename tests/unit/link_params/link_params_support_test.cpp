/*
 * Checks the helpers that read a parameter out of a link, prepare locations and claims for the
 * log, and parse whole decimal numbers. Each test runs a table of inputs against the exact
 * expected text or value. Together the tables fix two contracts: what counts as present, empty or
 * missing when a link is read, and what a log line may show, with hidden values taken out and long
 * text cut.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "feature/utils/link_params_support.h"

using app::claimForLog;
using app::cutForLog;
using app::linkLocationForLog;
using app::linkQueryParameter;
using app::parseWholeDecimal;
using json::Value;

namespace {

// The quotes separate a parameter that is present but empty from one that is absent.
std::string show(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }

// Repeats a whole text, so it can build runs of multi-byte characters, which the fill constructor
// of std::string cannot. A count of zero or less gives an empty text.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(LinkQueryParameter, ReadsTheDecodedValueOfTheNamedParameter) {
    struct Case {
        std::string location;
        std::optional<std::string> token;
    };
    // The fragment is cut off before the query is searched, and names are unescaped before they
    // are compared: "tok%65n" is "token", as %65 is "e". Only the first "=" splits name from
    // value, the last of several equal names wins, and a broken escape such as "%zz" stays as
    // written. Names are case-sensitive.
    const std::vector<Case> cases = {
        {"/classroom?token=abc", "abc"},
        {"/classroom", std::nullopt},
        {"/classroom?", std::nullopt},
        {"/classroom?x=1", std::nullopt},
        {"/classroom?token=", ""},
        {"/classroom?token", ""},
        {"/classroom?a=1&token=abc&b=2", "abc"},
        {"/classroom?&&token=abc&", "abc"},
        {"/classroom?token=first&token=last", "last"},
        {"/classroom?token=a%2Eb+c", "a.b c"},
        {"/classroom?tok%65n=abc", "abc"},
        {"/classroom?token=a=b", "a=b"},
        {"/classroom?token=%zz%4", "%zz%4"},
        {"/classroom?token=abc#frag", "abc"},
        {"/classroom#frag?token=abc", std::nullopt},
        {"/classroom?x=1#token=abc", std::nullopt},
        {"/classroom?Token=abc", std::nullopt},
        {"/classroom?tokens=abc&xtoken=abc", std::nullopt},
        {"/c\xff?token=\xfe\xff", "\xfe\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(linkQueryParameter(c.location, "token")), show(c.token)) << c.location;
    }
}

TEST(LinkLocationForLog, LeavesOutEveryValueOfTheHiddenParameter) {
    struct Case {
        std::string location;
        std::string shown;
    };
    // The name stays as the link spells it, even when escaped, and only the text after its "="
    // goes. Names are matched decoded here too; otherwise "tok%65n=abc" would be read as the token
    // and still be logged.
    const std::vector<Case> cases = {
        {"/classroom", "/classroom"},
        {"/classroom?token=abc", "/classroom?token="},
        {"/classroom?token=abc&x=1", "/classroom?token=&x=1"},
        {"/classroom?x=1&token=abc", "/classroom?x=1&token="},
        {"/classroom?token=a&x=1&token=b", "/classroom?token=&x=1&token="},
        {"/classroom?tok%65n=abc", "/classroom?tok%65n="},
        {"/classroom?token", "/classroom?token"},
        {"/classroom?xtoken=abc&tokens=abc", "/classroom?xtoken=abc&tokens=abc"},
        {"/classroom?token=abc#top", "/classroom?token=#top"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkLocationForLog(c.location, "token"), c.shown) << c.location;
    }
}

TEST(LinkLocationForLog, CutsTheShownTextNotTheOriginal) {
    // 300 bytes of token and 190 of the rest: the rest is shown whole.
    const std::string rest = "/classroom?token=&pad=" + std::string(168, 'p');
    // The 190 must stay below the limit of 200 characters, or the expected text itself would be
    // cut.
    ASSERT_EQ(rest.size(), 190u);
    // The first 17 bytes of rest are "/classroom?token=", already written before the token. The
    // location has 17 + 300 + 173 = 490 bytes; cutting it before hiding the value would lose the
    // whole pad.
    const std::string location = "/classroom?token=" + std::string(300, 'T') + rest.substr(17);
    EXPECT_EQ(linkLocationForLog(location, "token"), rest);
}

TEST(CutForLog, KeepsTwoHundredCharactersThenDots) {
    const std::string smiley = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string e = "\xC3\xA9";              // one
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The limit counts UTF-16 units, not bytes, and the dots come on top of it. With 199 letters
    // and a smiley the text has 201 units and the cut falls inside the pair, so the smiley goes as
    // a whole. With 198 letters the smiley ends exactly at 200 and stays. The literals in the last
    // case are split because "\xffb" would be read as one escape.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"199", std::string(199, 'a'), std::string(199, 'a')},
        {"200", std::string(200, 'a'), std::string(200, 'a')},
        {"201", std::string(201, 'a'), std::string(200, 'a') + "..."},
        {"250", std::string(250, 'a'), std::string(200, 'a') + "..."},
        {"a megabyte", std::string(1 << 20, 'a'), std::string(200, 'a') + "..."},
        {"200 two-byte characters", repeat(e, 200), repeat(e, 200)},
        {"201 two-byte characters", repeat(e, 201), repeat(e, 200) + "..."},
        {"a pair across the cut", std::string(199, 'a') + smiley, std::string(199, 'a') + "..."},
        {"a pair before the cut", std::string(198, 'a') + smiley + "b", std::string(198, 'a') + smiley + "..."},
        {"bytes that are not UTF-8", "a\xff" "b\xc0", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutForLog(c.text), c.shown) << c.name;
    }
}

TEST(ClaimForLog, WritesEachKindInItsPlainForm) {
    // Dumps to 100 + 100 = 200 characters, exactly the limit, so it must appear without dots.
    const Value deep = Value::parse(std::string(100, '[') + std::string(100, ']'));
    struct Case {
        const char* name;
        std::optional<Value> value;  // none: the claim is missing
        std::string shown;
    };
    // Text is written without quotes, so a missing claim, a null and the text "null" look the same
    // in the log. A whole real keeps its ".0", which tells it from an integer.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "null"},
        {"null", Value(nullptr), "null"},
        {"text", Value("A-17"), "A-17"},
        {"empty text", Value(""), ""},
        {"the text null", Value("null"), "null"},
        {"true", Value(true), "true"},
        {"integer", Value(45), "45"},
        {"negative", Value(-3), "-3"},
        {"large unsigned", Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {"real", Value(45.9), "45.9"},
        {"whole real", Value(45.0), "45.0"},
        {"list", Value::parse(R"([1,"a"])"), R"([1,"a"])"},
        {"object", Value::parse(R"({"k": {"v": null}})"), R"({"k":{"v":null}})"},
        {"long text", Value(std::string(300, 'n')), std::string(200, 'n') + "..."},
        {"deep list", deep, std::string(100, '[') + std::string(100, ']')},
    };
    for (const auto& c : cases) {
        // A missing claim is passed as a null pointer, a present one as a pointer into the case,
        // which outlives the call.
        EXPECT_EQ(claimForLog(c.value ? &*c.value : nullptr), c.shown) << c.name;
    }
}

TEST(ParseWholeDecimal, ReadsSignedDecimalDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // An optional single sign and then nothing but ASCII digits. Leading zeros do not mean octal,
    // and a value one past the 64-bit maximum is refused instead of wrapped or clamped.
    const std::vector<Case> cases = {
        {"45", 45},
        {"0", 0},
        {"007", 7},
        {"+45", 45},
        {"-3", -3},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1.5", std::nullopt},
        {"45.0", std::nullopt},
        {"45 min", std::nullopt},
        {" 45", std::nullopt},
        {"45 ", std::nullopt},
        {"0x1F", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa4\xd9\xa5", std::nullopt},  // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        const auto value = parseWholeDecimal(c.text);
        // The quotes in the message make leading and trailing blanks visible.
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

}  // namespace
