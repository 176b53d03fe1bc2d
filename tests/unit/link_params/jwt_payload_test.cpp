/*
 * Checks the base64url decoder and the JWT payload reader built for links, mostly through tables
 * of inputs with the expected outcome. Each result is turned into text by show and compared with
 * the expected text, so a refusal reads as none. The tables go from accepted encodings and tokens
 * to malformed, oversized and deeply nested ones, and a last loop feeds in random text. Tokens
 * come from the linktest helpers, which encode with Qt and so do not share a mistake with the
 * decoder under test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "feature/utils/jwt_payload.h"
#include "link_test_support.h"

using app::decodeBase64Url;
using app::decodeJwtPayload;
using json::Value;
using linktest::base64Url;
using linktest::tokenOf;

namespace {

// The quotes keep an empty result apart from a missing one: "" against none.
std::string show(const std::optional<std::string>& bytes) { return bytes ? "\"" + *bytes + "\"" : "none"; }
// A JSON null payload prints as null and a refusal as none, so the two cannot be confused in a
// comparison.
std::string show(const std::optional<Value>& value) { return value ? value->dump() : "none"; }

TEST(Base64Url, ReadsBothPaddingFormsAndRefusesEverythingElse) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    // Two characters carry 12 bits, one byte and 4 spare bits; three carry 18 bits, two bytes and
    // 2 spare. So "YQ" gives "a", and its padded form needs exactly two "=". The text with a NUL
    // is built with an explicit length, since a plain literal would end at the NUL and leave the
    // valid "YQ".
    const std::vector<Case> cases = {
        {"", ""},
        {"YQ", "a"},
        {"YQ==", "a"},
        {"YWI", "ab"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"YWJjZA", "abcd"},
        {"-_8", "\xfb\xff"},
        // Wrong amount of padding, padding inside, padding alone.
        {"YQ=", std::nullopt},
        {"YQ===", std::nullopt},
        {"YWI==", std::nullopt},
        {"YWJj=", std::nullopt},
        {"YQ==YQ", std::nullopt},
        {"====", std::nullopt},
        // A single leftover character holds no whole byte.
        {"Y", std::nullopt},
        {"YWJjZ", std::nullopt},
        {"Y===", std::nullopt},
        // The standard alphabet, blanks and other bytes are not base64url.
        {"+/8", std::nullopt},
        {"YW Jj", std::nullopt},
        {"YWJj\n", std::nullopt},
        {std::string("YQ\0A", 4), std::nullopt},
        {"YQ\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decodeBase64Url(c.text)), show(c.bytes)) << "text: " << c.text;
    }
}

TEST(JwtPayload, ReadsTheClaimsWithoutLookingAtTheSignature) {
    const Value claims = {{"sub", "u-1"}, {"exp", 946684800}, {"n", 45}};  // expired in 2000
    // The decoded value is dumped again before the comparison, so this expected text must come
    // from dump as well.
    const std::string payload = claims.dump();
    struct Case {
        const char* name;
        std::string token;
    };
    // "AAAA" is valid base64url but decodes to three bytes, far short of the 32 of an HMAC-SHA256,
    // so accepting it shows that the signature is not verified.
    const std::vector<Case> cases = {
        {"signed with another key", linktest::signedToken(claims)},
        {"signed with a second other key", linktest::signedToken(claims, "another-key")},
        {"unsigned", linktest::unsignedToken(claims)},
        {"signature that is no MAC at all", tokenOf(linktest::kHs256Header, payload, "AAAA")},
        {"padded parts", base64Url(linktest::kHs256Header, true) + "." + base64Url(payload, true) + ".c2ln"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decodeJwtPayload(c.token)), payload) << c.name;
    }
}

TEST(JwtPayload, GivesAnyJsonPayloadAsItIs) {
    // The texts are already in the compact form dump writes; a blank such as in "[1, 2]" would
    // make the comparison fail.
    for (const std::string payload : {R"([1,2])", R"("text")", "45", "null", R"({})"}) {
        EXPECT_EQ(show(decodeJwtPayload(tokenOf(linktest::kNoneHeader, payload, ""))), payload);
    }
}

TEST(JwtPayload, RefusesWhatIsNotACompactToken) {
    const std::string header = base64Url(linktest::kHs256Header);
    const std::string payload = base64Url(R"({"a":1})");
    struct Case {
        const char* name;
        std::string token;
    };
    // The cases fail at different steps: the number of parts, the encoding of a part, then the
    // JSON. "abc.def.ghi" has three parts, but "abc" decodes to two bytes that are no JSON. A list
    // is refused as header although it is accepted as payload, and a signature with "*" is refused
    // although no key is checked.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one part", "not-a-jwt"},
        {"two parts", header + "." + payload},
        {"four parts", header + "." + payload + ".c2ln.c2ln"},
        {"only dots", ".."},
        {"empty payload", header + "..c2ln"},
        {"empty header", "." + payload + ".c2ln"},
        {"three words", "abc.def.ghi"},
        {"header not JSON", base64Url("alg") + "." + payload + "."},
        {"header a list", base64Url("[]") + "." + payload + "."},
        {"payload not JSON", header + "." + base64Url("{a:1}") + "."},
        {"payload with trailing text", header + "." + base64Url(R"({"a":1} x)") + "."},
        {"standard base64 alphabet", header + ".+/+/."},
        {"blank inside", header + "." + payload.substr(0, 4) + " " + payload.substr(4) + "."},
        {"signature not base64url", header + "." + payload + ".c2l*"},
        {"wrong padding", header + "." + payload + "=." },  // two are needed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decodeJwtPayload(c.token)), "none") << c.name;
    }
}

TEST(JwtPayload, RefusesHostileTokensWithoutFailing) {
    const std::string header = base64Url(linktest::kHs256Header);
    auto withPayload = [&](const std::string& text) { return header + "." + base64Url(text) + ".c2ln"; };
    // Every bracket is closed, so the text is well-formed JSON and the refusal cannot come from
    // its syntax.
    std::string deepList(5000, '[');
    deepList += std::string(5000, ']');
    std::string deepObject;
    for (int i = 0; i < 2000; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(2000, '}');
    struct Case {
        const char* name;
        std::string token;
    };
    // The length 9 in the last case counts the NUL between the quotes; without it the string would
    // stop there and test cut-off JSON instead. 1e400 is valid JSON grammar but exceeds the range
    // of a double.
    const std::vector<Case> cases = {
        {"a megabyte of one part", std::string(1 << 20, 'a')},
        {"a megabyte with the dots", header + "." + std::string(1 << 20, 'A') + ".c2ln"},
        {"a megabyte of dots", std::string(1 << 20, '.')},
        {"nested lists", withPayload(deepList)},
        {"nested objects", withPayload(deepObject)},
        {"not UTF-8", withPayload("{\"a\":\"\xff\xfe\"}")},
        {"overlong UTF-8", withPayload("{\"a\":\"\xc0\xaf\"}")},
        {"lone surrogate escape", withPayload(R"({"a":"\ud800"})")},
        {"number out of range", withPayload(R"({"a":1e400})")},
        {"NUL byte", withPayload(std::string("{\"a\":\"\0\"}", 9))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(decodeJwtPayload(c.token)), "none") << c.name;
    }
}

TEST(JwtPayload, HoldsTokensUpToTheBound) {
    const std::string header = base64Url(linktest::kHs256Header);
    // A token of exactly `size` bytes: a payload {"p":"xx..."} as long as it
    // fits, and a signature of "A"s (of a length some encoding has) for the rest.
    auto tokenOfSize = [&](std::size_t size) {
        std::string token;
        // Starts some 37 bytes below the wanted size and adds one byte of filler a turn, keeping
        // the last token that fits. The size must be at least 86, or the unsigned subtraction
        // wraps round.
        for (std::string filler(size * 3 / 4 - 64, 'x');; filler += 'x') {
            const std::string prefix = header + "." + base64Url(R"({"p":")" + filler + R"("})") + ".";
            if (prefix.size() > size) break;
            const std::size_t rest = size - prefix.size();
            // A part of 4k+1 characters encodes nothing. With one byte left the turn is skipped
            // and the token of an earlier turn, with a longer signature, stays.
            if (rest % 4 != 1) token = prefix + std::string(rest, 'A');
        }
        return token;
    };
    const std::string atBound = tokenOfSize(app::kMaxJwtBytes);
    const std::string overBound = tokenOfSize(app::kMaxJwtBytes + 1);
    // Without the exact sizes the two expectations below would not test the edge of the bound,
    // which itself is still accepted.
    ASSERT_EQ(atBound.size(), app::kMaxJwtBytes);
    ASSERT_EQ(overBound.size(), app::kMaxJwtBytes + 1);
    EXPECT_TRUE(decodeJwtPayload(atBound).has_value());
    EXPECT_FALSE(decodeJwtPayload(overBound).has_value());
}

TEST(JwtPayload, RandomTextNeverFails) {
    // Fixed seed: the same texts every run.
    std::mt19937 random(20240501);
    // Mixes base64url characters, the token dot, JSON punctuation and bytes that are not UTF-8, so
    // that some texts get past the first checks.
    const std::string alphabet = "ABCxyz019-_=.+/%\xff\x80 \"{}[]:,";
    const std::string header = base64Url(linktest::kHs256Header);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Lengths run from 0 to 63. Plain remainders keep the texts equal on every standard
        // library, which the standard distributions do not promise.
        const auto length = random() % 64;
        for (std::uint32_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        // Random parts alone and as the payload of a token with a good header.
        (void)decodeJwtPayload(text);
        (void)decodeJwtPayload(header + "." + text + ".");
        (void)decodeJwtPayload(header + "." + base64Url(text) + ".");
    }
    // No result is checked above: a crash or an exception is what would fail the test.
    SUCCEED();
}

}  // namespace
