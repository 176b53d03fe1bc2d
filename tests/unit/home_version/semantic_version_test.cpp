// The order of semantic versions and the texts that are not one.
#include <gtest/gtest.h>

#include <compare>
#include <string>

#include "feature/utils/semantic_version.h"

namespace {

using app::SemanticVersion;

// parse throws on a text that is not a version, so a mistyped case fails its test instead of being
// compared.
std::strong_ordering order(const char* a, const char* b) {
    return app::comparePrecedence(SemanticVersion::parse(a), SemanticVersion::parse(b));
}

TEST(SemanticVersionTest, PrecedenceFollowsNumbersThenPreReleasesIgnoringBuildMetadata) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Each pair strictly ordered; checked both ways round.
    const Case ordered[] = {
        {"1.2.9", "1.3.0"},
        {"1.9.0", "1.10.0"},               // numbers, not text
        {"2.0.0", "10.0.0"},
        {"0.0.1", "0.1.0"},
        {"1.3.0-beta", "1.3.0"},           // a pre-release ranks below its release
        {"1.3.0-alpha", "1.3.0-alpha.1"},  // a longer list that starts with the shorter
        {"1.3.0-alpha.1", "1.3.0-alpha.beta"},  // numeric below alphanumeric
        {"1.3.0-beta.2", "1.3.0-beta.11"},      // numeric identifiers as numbers
        {"1.3.0-Beta", "1.3.0-beta"},           // ASCII order
        {"1.3.0-rc.1+b.9", "1.3.0"},
        {"99999999999999999999.0.0", "100000000000000000000.0.0"},  // beyond 64 bits
    };
    for (const Case& c : ordered) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        EXPECT_EQ(order(c.lower, c.higher), std::strong_ordering::less);
        EXPECT_EQ(order(c.higher, c.lower), std::strong_ordering::greater);
    }
    // Here the two fields are just a left and a right side. Everything after the plus sign is left
    // out of the comparison, so 1.2.3+5 equals 1.2.3+9.
    const Case same[] = {
        {"1.2.3", "1.2.3"},
        {"1.2.3+5", "1.2.3+9"},
        {"1.2.3", "1.2.3+build.1"},
        {"1.2.3-rc.1+a", "1.2.3-rc.1+b"},
    };
    for (const Case& c : same) {
        SCOPED_TRACE(std::string(c.lower) + " == " + c.higher);
        EXPECT_EQ(order(c.lower, c.higher), std::strong_ordering::equal);
    }
}

TEST(SemanticVersionTest, KeepsThePartsOfAVersion) {
    // The first hyphen after the patch number opens the pre-release and the plus sign opens the
    // build metadata; dots split both into identifiers. Later hyphens belong to their identifier,
    // as in "rc-1" and "sha-5114f85".
    const SemanticVersion v = SemanticVersion::parse("10.0.3-rc-1.7+exp.sha-5114f85.007");
    // The parts are kept as text, which lets numbers beyond 64 bits be ordered and keeps the zeros
    // of "007".
    EXPECT_EQ(v.major, "10");
    EXPECT_EQ(v.minor, "0");
    EXPECT_EQ(v.patch, "3");
    EXPECT_EQ(v.preRelease, (std::vector<std::string>{"rc-1", "7"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"exp", "sha-5114f85", "007"}));
}

TEST(SemanticVersionTest, RefusesTextsThatAreNotAVersion) {
    // Among them are missing or surplus numbers, spaces at either end, empty identifiers, and
    // leading zeros in a number or in a numeric pre-release identifier such as "01".
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
                             "1.2.3-", "1.2.3+", "1.2.3-beta..1", "1.2.3-01", "1.2.3-be_ta", "1.2.3+b!", "1..3",
                             "a.b.c", "1.2.-3", "-1.2.3", "1.2.3-beta+", "abc"}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_FALSE(SemanticVersion::tryParse(text));
        EXPECT_THROW(SemanticVersion::parse(text), app::SemanticVersionError);
    }
    // Leading zeros are fine in build metadata, and so is "0".
    EXPECT_TRUE(SemanticVersion::tryParse("0.0.0+001"));
}

TEST(SemanticVersionTest, ARefusalNamesTheTextCutShort) {
    // The "!" makes the text invalid. It is 6 + 40 + 1 + 200 = 247 characters long, so a message
    // below 200 cannot hold all of it.
    const std::string longText = "1.2.3-" + std::string(40, 'x') + "!" + std::string(200, 'y');
    try {
        SemanticVersion::parse(longText);
        FAIL() << "parsed";
    } catch (const app::SemanticVersionError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"1.2.3-xxxx"), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << message;
    }
    // Well formed, as digits are allowed in build metadata, but six characters over the limit.
    // Only the length can be the reason for the refusal.
    EXPECT_FALSE(SemanticVersion::tryParse("1.2.3+" + std::string(SemanticVersion::kMaxLength, '1')));
}

}  // namespace
