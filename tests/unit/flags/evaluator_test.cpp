// Local flag evaluation: hashing, bucket ranges, the condition operators and
// the rules of a feature, checked against values that GrowthBook publishes
// for its SDKs where there are such values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flags/evaluator.h"

namespace {

using flags::FeatureSource;
using flags::Json;

// One row of the hash table. The argument order matters: seed comes before value, both are plain
// texts, and swapping them would still compile while giving other buckets.
struct HashCase {
    const char* seed;
    const char* value;
    double version;
    // Empty when no bucket may come back at all, as for hash versions 0 and 99, which is different
    // from a bucket of 0.
    std::optional<double> expected;
};

// Pins hashBucket to fixed numbers, because a user's variation follows from this value: a change
// in any row would move users who already have an assignment. Version 1 rows have at most three
// decimals and version 2 rows at most four, so the two versions also differ in how finely they
// split users.
TEST(FlagHashTest, BucketHashesMatchTheSdkReferenceValues) {
    // The first row can be checked by hand against the FNV test below: fnv1a32("a") is 0xe40c292c,
    // or 3826002220, whose last three digits 220 give the bucket 0.22. With an empty seed only the
    // value is hashed.
    const HashCase cases[] = {
        {"", "a", 1, 0.22},
        {"", "b", 1, 0.077},
        {"b", "a", 1, 0.946},
        {"ef", "d", 1, 0.652},
        {"asdf", "8952klfjas09ujk", 1, 0.549},
        {"", "123", 1, 0.011},
        {"seed", "a", 2, 0.0505},
        {"seed", "b", 2, 0.2696},
        {"foo", "ab", 2, 0.2575},
        {"89123klj", "8952klfjas09ujkasdf", 2, 0.124},
        {"90850943850283058242805", "123", 2, 0.7516},
        {"abc", "def", 99, std::nullopt},
        {"abc", "def", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto n = flags::hashBucket(c.seed, c.value, c.version);
        // ASSERT rather than EXPECT, since the next line dereferences c.expected whenever n holds
        // a value, and reading an empty optional is undefined.
        ASSERT_EQ(n.has_value(), c.expected.has_value()) << c.seed << "|" << c.value;
        // Rows that expect no bucket end here. The tolerance only absorbs floating-point noise;
        // the smallest step between version 1 buckets is 0.001, so a neighbouring bucket cannot
        // pass.
        if (n) EXPECT_NEAR(*n, *c.expected, 1e-9) << c.seed << "|" << c.value << " v" << c.version;
    }
}

// Guards the unit that goes into each round of the hash. Hashing UTF-8 bytes would agree with the
// ASCII rows and differ only for other text, so the non-ASCII rows are the ones that catch such a
// change.
TEST(FlagHashTest, FnvRunsOverUtf16CodeUnitsLikeTheJavaScriptSdk) {
    // ASCII: the standard FNV-1a test vectors.
    EXPECT_EQ(flags::fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(flags::fnv1a32("foobar"), 0xbf9cf968u);
    // "é" is one unit 0x00E9 (not its two UTF-8 bytes); an emoji is a
    // surrogate pair.
    EXPECT_EQ(flags::fnv1a32("\xC3\xA9"), 0x6c0b6c44u);
    // The character takes four bytes in UTF-8 but two code units in UTF-16, so the hash runs two
    // rounds, one for each surrogate. One round over the whole code point or four over the bytes
    // would give another number.
    EXPECT_EQ(flags::fnv1a32("\xF0\x9F\x98\x80"), 0xcb31c4b8u);
    // Broken UTF-8 hashes (as U+FFFD) instead of failing.
    EXPECT_EQ(flags::fnv1a32("\xC3"), flags::fnv1a32("\xEF\xBF\xBD"));
}

// One row for bucketRanges: how many variations, what share of users takes part, how they are
// split, and the start and end expected for each variation in order.
struct RangeCase {
    const char* name;
    int variations;
    // May lie outside 0 to 1 on purpose; such values are expected to act as the nearest bound.
    double coverage;
    // One share for each variation. Empty asks for an even split, and so in effect does a list of
    // the wrong length or with a sum too far from 1.
    std::vector<double> weights;
    std::vector<flags::BucketRange> expected;
};

// Each range starts at the sum of the weights before it and is as long as its own weight times the
// coverage. The starts therefore do not depend on coverage: raising it lengthens every range in
// place and adds users without moving anyone to another variation.
TEST(FlagBucketTest, RangesFollowCoverageAndValidWeights) {
    // Worked row, weights 0.2, 0.3, 0.5 at coverage 0.2: the starts are 0, 0.2 and 0.5, the
    // lengths 0.04, 0.06 and 0.1, so the ends are 0.04, 0.26 and 0.6. Weights that sum to 0.5 are
    // dropped for an even split, while 0.9999 is close enough to be kept as given, which leaves
    // the buckets from 0.9999 up without a variation.
    const RangeCase cases[] = {
        {"even split", 2, 1, {}, {{0, 0.5}, {0.5, 1}}},
        {"half coverage", 2, 0.5, {}, {{0, 0.25}, {0.5, 0.75}}},
        {"four variations", 4, 1, {}, {{0, 0.25}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 1}}},
        {"weights and coverage", 3, 0.2, {0.2, 0.3, 0.5}, {{0, 0.04}, {0.2, 0.26}, {0.5, 0.6}}},
        {"negative coverage", 2, -0.2, {}, {{0, 0}, {0.5, 0.5}}},
        {"coverage above one", 2, 1.5, {}, {{0, 0.5}, {0.5, 1}}},
        {"weights summing below one", 2, 1, {0.4, 0.1}, {{0, 0.5}, {0.5, 1}}},
        {"weights of another length", 4, 1, {0.4, 0.4, 0.2}, {{0, 0.25}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 1}}},
        {"weights almost one", 2, 1, {0.4, 0.5999}, {{0, 0.4}, {0.4, 0.9999}}},
    };
    for (const auto& c : cases) {
        const auto ranges = flags::bucketRanges(c.variations, c.coverage, c.weights);
        // Must stop the test on a mismatch, because the loop below indexes c.expected by the size
        // of ranges and would read past its end.
        ASSERT_EQ(ranges.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_NEAR(ranges[i].first, c.expected[i].first, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(ranges[i].second, c.expected[i].second, 1e-9) << c.name << " #" << i;
        }
    }
    // 0.5 is both the end of the first range and the start of the second. Getting variation 1
    // shows that a range includes its start and excludes its end, so touching ranges never claim
    // the same user twice.
    EXPECT_EQ(flags::chooseVariation(0.5, flags::bucketRanges(2, 1)), 1);
    // At coverage 0.5 the ranges are 0 to 0.25 and 0.5 to 0.75. 0.3 lies in neither, and -1 stands
    // for no variation, so callers must check for it before using the result as an index.
    EXPECT_EQ(flags::chooseVariation(0.3, flags::bucketRanges(2, 0.5)), -1) << "in the gap of reduced coverage";
}

// One row of the operator table, with both sides as JSON text. The condition is listed before the
// attributes, but evalCondition takes the attributes first; both are Json there, so an accidental
// swap would compile.
struct ConditionCase {
    const char* name;
    const char* condition;
    const char* attributes;
    bool expected;
};

// Covers each operator with a match, a miss or an operand of the wrong type. Plain values and $eq
// differ on purpose: {"age": 5} accepts the text "5", while {"$eq": 5} does not. An operand of the
// wrong type makes even a negative operator fail, so $nin with a number instead of a list is
// false, not true.
TEST(FlagConditionTest, OperatorTable) {
    // The raw strings need their j delimiter because patterns such as "(Mobile|Tablet)" contain a
    // parenthesis followed by a quote, which would end an undelimited raw string early. The
    // ordered-equality row also needs a Json type that keeps keys as written: with sorted keys,
    // w/h and h/w would parse to equal objects and the row would fail.
    const ConditionCase cases[] = {
        // plain values: texts exact (case matters), loose number and truth
        {"text equal", R"j({"userType": "teacher"})j", R"j({"userType": "teacher"})j", true},
        {"text is case-sensitive", R"j({"userType": "TEACHER"})j", R"j({"userType": "teacher"})j", false},
        {"number against numeric text", R"j({"age": 5})j", R"j({"age": "5"})j", true},
        {"boolean against truthy", R"j({"vip": true})j", R"j({"vip": 1})j", true},
        {"boolean against missing", R"j({"vip": false})j", R"j({})j", false},
        {"null against missing", R"j({"team": null})j", R"j({})j", true},
        {"object equality", R"j({"size": {"w": 1, "h": 2}})j", R"j({"size": {"w": 1, "h": 2}})j", true},
        {"object equality is ordered", R"j({"size": {"w": 1, "h": 2}})j", R"j({"size": {"h": 2, "w": 1}})j", false},
        {"array equality", R"j({"tags": ["a", "b"]})j", R"j({"tags": ["a", "b"]})j", true},
        {"dotted path", R"j({"father.age": {"$gt": 65}})j", R"j({"father": {"age": 70}})j", true},
        {"dotted path through a non-object", R"j({"address.state": "CA"})j", R"j({"address": 123})j", false},
        // $eq / $ne are strict
        {"$eq", R"j({"job": {"$eq": "engineer"}})j", R"j({"job": "engineer"})j", true},
        {"$eq is strict", R"j({"n": {"$eq": 5}})j", R"j({"n": "5"})j", false},
        {"$ne", R"j({"level": {"$ne": "senior"}})j", R"j({"level": "junior"})j", true},
        {"$ne equal", R"j({"level": {"$ne": "senior"}})j", R"j({"level": "senior"})j", false},
        // $in / $nin
        {"$in", R"j({"n": {"$in": [1, 2, 3]}})j", R"j({"n": 2})j", true},
        {"$in miss", R"j({"n": {"$in": [1, 2, 3]}})j", R"j({"n": 4})j", false},
        {"$in needs a list", R"j({"n": {"$in": 1}})j", R"j({"n": 1})j", false},
        {"$in intersects a list attribute", R"j({"tags": {"$in": ["a", "b"]}})j", R"j({"tags": ["d", "b"]})j", true},
        {"$nin", R"j({"n": {"$nin": [1, 2]}})j", R"j({"n": 4})j", true},
        {"$nin with an empty list attribute", R"j({"tags": {"$nin": ["a"]}})j", R"j({"tags": []})j", true},
        {"$nin needs a list", R"j({"n": {"$nin": 1}})j", R"j({"n": 4})j", false},
        // comparisons
        {"$gt/$lt pass", R"j({"age": {"$gt": 30, "$lt": 60}})j", R"j({"age": 50})j", true},
        {"$lt bound", R"j({"age": {"$gt": 30, "$lt": 60}})j", R"j({"age": 60})j", false},
        {"$gte/$lte bounds", R"j({"age": {"$gte": 30, "$lte": 60}})j", R"j({"age": 30})j", true},
        {"texts compare as texts", R"j({"w": {"$gt": "alphabet", "$lt": "zebra"}})j", R"j({"w": "always"})j", true},
        {"upper case sorts first", R"j({"w": {"$gt": "alphabet"}})j", R"j({"w": "AZL"})j", false},
        {"numeric text against number", R"j({"n": {"$gt": 5, "$lt": 10}})j", R"j({"n": "8"})j", true},
        {"number against numeric text", R"j({"n": {"$gt": "5", "$lt": "10"}})j", R"j({"n": 8})j", true},
        {"missing reads as null (0)", R"j({"age": {"$gt": -10, "$lt": 10}})j", R"j({})j", true},
        {"non-numeric text never compares", R"j({"n": {"$lt": 10}})j", R"j({"n": "abc"})j", false},
        // $exists
        {"$exists true", R"j({"pets.dog.name": {"$exists": true}})j", R"j({"pets": {"dog": {"name": "fido"}}})j", true},
        {"$exists true, missing", R"j({"pets.dog.name": {"$exists": true}})j", R"j({"hello": "world"})j", false},
        {"$exists false, missing", R"j({"pets.dog.name": {"$exists": false}})j", R"j({"hello": "world"})j", true},
        // $regex
        {"$regex", R"j({"ua": {"$regex": "(Mobile|Tablet)"}})j", R"j({"ua": "Android Mobile Browser"})j", true},
        {"$regex miss", R"j({"ua": {"$regex": "(Mobile|Tablet)"}})j", R"j({"ua": "Desktop"})j", false},
        {"$regex invalid pattern", R"j({"ua": {"$regex": "(unclosed"}})j", R"j({"ua": "(unclosed"})j", false},
        {"$regex anchors", R"j({"bday": {"$regex": "-12-25$"}})j", R"j({"bday": "1980-12-25"})j", true},
        // logic
        {"$and/$or", R"j({"$and": [{"age": {"$gt": 65}}, {"$or": [{"bday": {"$regex": "-12-25$"}}, {"name": "santa"}]}]})j",
         R"j({"name": "santa", "bday": "1980-12-20", "age": 70})j", true},
        {"$and fails on one", R"j({"$and": [{"age": {"$gt": 65}}, {"name": "santa"}]})j", R"j({"name": "santa", "age": 65})j",
         false},
        {"empty $or", R"j({"$or": []})j", R"j({})j", true},
        {"empty $and", R"j({"$and": []})j", R"j({})j", true},
        {"empty condition", R"j({})j", R"j({"a": 1})j", true},
        {"$nor", R"j({"$nor": [{"a": 1}, {"b": 2}]})j", R"j({"a": 2, "b": 1})j", true},
        {"$nor with a match", R"j({"$nor": [{"a": 1}, {"b": 2}]})j", R"j({"a": 1})j", false},
        {"$not", R"j({"$not": {"name": "hello"}})j", R"j({"name": "world"})j", true},
        {"$not operator", R"j({"name": {"$not": {"$regex": "^h"}}})j", R"j({"name": "hello"})j", false},
        // lists
        {"$elemMatch with operators", R"j({"nums": {"$elemMatch": {"$gt": 10}}})j", R"j({"nums": [0, 5, -20, 15]})j", true},
        {"$elemMatch no element", R"j({"nums": {"$elemMatch": {"$gt": 10}}})j", R"j({"nums": [0, 5, 8]})j", false},
        {"$elemMatch with a condition", R"j({"kids": {"$elemMatch": {"age": {"$lt": 5}}}})j",
         R"j({"kids": [{"age": 9}, {"age": 3}]})j", true},
        {"$elemMatch on a non-list", R"j({"nums": {"$elemMatch": {"$gt": 10}}})j", R"j({"nums": 15})j", false},
        {"$size", R"j({"tags": {"$size": 2}})j", R"j({"tags": ["a", "b"]})j", true},
        {"$size with operators", R"j({"tags": {"$size": {"$gt": 2}}})j", R"j({"tags": ["a", "b"]})j", false},
        {"$size on a non-list", R"j({"tags": {"$size": 0}})j", R"j({"tags": "ab"})j", false},
        {"$all", R"j({"tags": {"$all": ["a", "c"]}})j", R"j({"tags": ["a", "b", "c"]})j", true},
        {"$all missing one", R"j({"tags": {"$all": ["a", "d"]}})j", R"j({"tags": ["a", "b", "c"]})j", false},
        // $type
        {"$type string", R"j({"a": {"$type": "string"}})j", R"j({"a": "x"})j", true},
        {"$type number", R"j({"a": {"$type": "number"}})j", R"j({"a": 1.5})j", true},
        {"$type boolean", R"j({"a": {"$type": "boolean"}})j", R"j({"a": 1})j", false},
        {"$type null for missing", R"j({"a": {"$type": "null"}})j", R"j({})j", true},
        {"$type array", R"j({"a": {"$type": "array"}})j", R"j({"a": []})j", true},
        {"$type object", R"j({"a": {"$type": "object"}})j", R"j({"a": {}})j", true},
        // versions
        {"$vgt by number, not text", R"j({"v": {"$vgt": "1.9.0"}})j", R"j({"v": "1.10.0"})j", true},
        {"release after its pre-release", R"j({"v": {"$vgt": "1.2.3-beta"}})j", R"j({"v": "1.2.3"})j", true},
        {"pre-release before release", R"j({"v": {"$vlt": "1.2.3"}})j", R"j({"v": "1.2.3-rc.1"})j", true},
        {"$veq ignores v and build", R"j({"v": {"$veq": "1.2.3"}})j", R"j({"v": "v1.2.3+build7"})j", true},
        {"$vne", R"j({"v": {"$vne": "1.2.3"}})j", R"j({"v": "1.2.4"})j", true},
        {"$vgte equal", R"j({"v": {"$vgte": "10.0.0"}})j", R"j({"v": "10.0.0"})j", true},
        {"$vlte", R"j({"v": {"$vlte": "9.0.0"}})j", R"j({"v": "10.0.0"})j", false},
        // unknown operators never match
        {"unknown operator", R"j({"a": {"$near": 1}})j", R"j({"a": 1})j", false},
    };
    // One evaluator serves the whole table, so a result that depended on an earlier row would show
    // up as a failure.
    flags::Evaluator evaluator;
    for (const auto& c : cases) {
        EXPECT_EQ(evaluator.evalCondition(Json::parse(c.attributes), Json::parse(c.condition)), c.expected) << c.name;
    }
}

// A feature whose first rule carries a malformed condition and whose second
// forces 2: the first must be skipped, never matched and never fatal.
TEST(FlagConditionTest, MalformedConditionSkipsItsRule) {
    // Each entry breaks the format in a different place. The negated ones matter most: if {"$or":
    // "x"} merely counted as false, the $not around it would turn it into a match and the rule
    // would apply. A malformed part therefore has to fail the whole condition, whatever surrounds
    // it.
    const char* malformed[] = {
        R"j("userType == teacher")j",
        R"j({"$or": 5})j",
        R"j({"$and": [1]})j",
        R"j({"$nor": {"a": 1}})j",
        R"j({"$not": "x"})j",
        R"j({"$not": {"$or": "x"}})j",
        R"j({"tags": {"$elemMatch": 3}})j",
    };
    flags::Evaluator evaluator;
    // tags is a real list, so the $elemMatch entry reaches its bad operand 3 instead of failing
    // earlier because the attribute is not a list.
    const Json attributes = {{"userType", "teacher"}, {"tags", {"a"}}};
    for (const char* condition : malformed) {
        // The three values tell the outcomes apart: 1 means the malformed rule matched, 0 that the
        // rules ended without reaching the second one, and 2 that only the first was skipped.
        const Json features = {
            {"f", {{"defaultValue", 0},
                   {"rules", Json::array({{{"force", 1}, {"condition", Json::parse(condition)}}, {{"force", 2}}})}}}};
        const auto result = evaluator.evalFeature(features, "f", attributes);
        EXPECT_EQ(result.value, 2) << condition;
        // The same condition must also read as false when evaluated directly, without a rule
        // around it.
        EXPECT_FALSE(evaluator.evalCondition(attributes, Json::parse(condition))) << condition;
    }
}

// Shows that a payload of unexpected shape degrades to the default value or to null. A missing
// feature and one without a default both give null, so only the source tells them apart.
TEST(FlagFeatureTest, DefaultValueUnknownKeysAndUnknownRuleShapes) {
    flags::Evaluator evaluator;
    // In "odd-rules" almost every entry would yield 1 or 2 if its bad field were ignored, so the
    // default 7 is reached only when each of them is skipped. The empty rule {} has nothing to
    // apply and is passed over as well.
    const Json features = Json::parse(R"j({
        "empty": {},
        "plain": {"defaultValue": {"macos": true}},
        "not-an-object": 5,
        "odd-rules": {"defaultValue": 7, "rules": [
            5, "x", {}, null,
            {"variations": "ab"},
            {"variations": [1, 2], "weights": "even"},
            {"variations": [1, 2], "namespace": [1]},
            {"variations": [1, 2], "ranges": [[0]]},
            {"force": 1, "coverage": "half"},
            {"force": 1, "range": [0]},
            {"force": 1, "hashVersion": "2"},
            {"force": 1, "seed": 3, "coverage": 1},
            {"force": 1, "filters": [{"seed": "s"}]},
            {"force": 1, "parentConditions": {"id": "plain"}},
            {"force": 1, "parentConditions": [5]},
            {"force": 1, "parentConditions": [{"condition": {"value": {"$exists": true}}}]},
            {"force": 1, "parentConditions": [{"id": 5}]}
        ]},
        "rules-not-a-list": {"defaultValue": 3, "rules": {"force": 1}}
    })j");
    struct Case {
        const char* key;
        Json value;
        FeatureSource source;
    };
    const Case cases[] = {
        {"missing", nullptr, FeatureSource::unknownFeature},
        {"empty", nullptr, FeatureSource::defaultValue},
        {"plain", {{"macos", true}}, FeatureSource::defaultValue},
        {"not-an-object", nullptr, FeatureSource::defaultValue},
        {"odd-rules", 7, FeatureSource::defaultValue},
        {"rules-not-a-list", 3, FeatureSource::defaultValue},
    };
    for (const auto& c : cases) {
        // An id is supplied so that the rules that hash users cannot drop out merely for want of a
        // hash attribute; what excludes them has to be their shape.
        const auto result = evaluator.evalFeature(features, c.key, Json{{"id", "u1"}});
        EXPECT_EQ(result.value, c.value) << c.key;
        EXPECT_EQ(result.source, c.source) << c.key;
    }
    // A payload that is not an object holds no features, so even a key used above is reported as
    // unknown.
    EXPECT_EQ(evaluator.evalFeature(Json::array(), "plain", Json::object()).source, FeatureSource::unknownFeature);
}

// The first rule that applies decides, and later ones are not consulted. A chrome user also meets
// the "everyone" rule, yet gets 1 because the chrome rule stands before it.
TEST(FlagFeatureTest, ForceRulesApplyInOrderOnConditionAndRollout) {
    flags::Evaluator evaluator;
    // The last rule asks only that browser exists, so it catches safari but not a user without
    // that attribute, who falls through to the default.
    const Json features = Json::parse(R"j({"f": {"defaultValue": 0, "rules": [
        {"id": "chrome", "force": 1, "condition": {"browser": "chrome"}},
        {"id": "firefox", "force": 2, "condition": {"browser": "firefox"}},
        {"id": "everyone", "force": 3, "condition": {"browser": {"$exists": true}}}
    ]}})j");
    struct Case {
        const char* browser;
        int value;
        const char* ruleId;
    };
    // firefox runs first to show that a failed condition on the first rule moves on to the second
    // instead of ending the evaluation.
    for (const Case& c : {Case{"firefox", 2, "firefox"}, Case{"chrome", 1, "chrome"}, Case{"safari", 3, "everyone"}}) {
        const auto result = evaluator.evalFeature(features, "f", Json{{"browser", c.browser}});
        EXPECT_EQ(result.value, c.value) << c.browser;
        EXPECT_EQ(result.ruleId, c.ruleId) << c.browser;
        EXPECT_EQ(result.source, FeatureSource::force);
    }
    EXPECT_EQ(evaluator.evalFeature(features, "f", Json::object()).source, FeatureSource::defaultValue);

    // Coverage needs the hash attribute; a bad hash version excludes everyone.
    const Json covered = Json::parse(R"j({
        "feature": {"defaultValue": 2, "rules": [{"force": 1, "coverage": 0.5}]},
        "bad-version": {"defaultValue": 2, "rules": [{"force": 1, "coverage": 1.0, "hashVersion": 99}]},
        "zero": {"defaultValue": 2, "rules": [{"force": 1, "coverage": 0}]}
    })j");
    // Ids 3 and 1 fall on opposite sides of the 0.5 coverage, so together they show that the
    // rollout both admits and leaves out users. Changing the feature's name or an id here may
    // change the bucket and with it the expected value.
    EXPECT_EQ(evaluator.evalFeature(covered, "feature", Json{{"id", "3"}}).value, 1);
    EXPECT_EQ(evaluator.evalFeature(covered, "feature", Json{{"id", 3}}).value, 1) << "numbers hash as their text";
    EXPECT_EQ(evaluator.evalFeature(covered, "feature", Json{{"id", "1"}}).value, 2);
    EXPECT_EQ(evaluator.evalFeature(covered, "feature", Json::object()).value, 2) << "no id, no rollout";
    // Coverage 1.0 would admit any user with a bucket, so the default can only come from version
    // 99 giving none, as in the hash table above.
    EXPECT_EQ(evaluator.evalFeature(covered, "bad-version", Json{{"id", "1"}}).value, 2);
    // Id 3 is admitted at coverage 0.5, so this checks that 0 means nobody and is not mistaken for
    // a coverage that was left out.
    EXPECT_EQ(evaluator.evalFeature(covered, "zero", Json{{"id", "3"}}).value, 2);
}

// Follows a user from hash to variation and checks the value together with its index and
// experiment key. Each way of not taking part, such as a missing hash attribute, a failed
// condition or a namespace miss, ends at the feature's default.
TEST(FlagFeatureTest, ExperimentRulesAssignTheSdksVariations) {
    flags::Evaluator evaluator;
    // In "passthrough" both variations carry the flag, so the test does not depend on which one
    // the user gets. In "by-anon" the filter spans 0 to 1 and lets the user in, leaving the
    // condition on premium to decide.
    const Json features = Json::parse(R"j({
        "feature": {"rules": [{"variations": ["a", "b", "c"]}]},
        "passthrough": {"defaultValue": "default", "rules": [
            {"key": "exp", "variations": ["x", "y"], "meta": [{"passthrough": true}, {"passthrough": true}]}]},
        "by-anon": {"defaultValue": "default", "rules": [
            {"key": "hello", "seed": "feature", "hashVersion": 2, "hashAttribute": "anonId", "coverage": 0.99,
             "ranges": [[0, 0.1], [0.1, 1.0]], "variations": [true, false], "condition": {"premium": true},
             "filters": [{"attribute": "anonId", "seed": "pricing", "ranges": [[0, 1]]}]}]},
        "namespaced": {"defaultValue": "default", "rules": [
            {"variations": ["x", "y"], "namespace": ["pricing", 0, 0.001]}]}
    })j");
    struct Case {
        const char* id;
        const char* value;
        int variation;
    };
    // The three ids were chosen to reach all three variations. variationId is the zero-based
    // position in the list, so "c" goes with 2.
    for (const Case& c : {Case{"123", "c", 2}, Case{"456", "a", 0}, Case{"fds", "b", 1}}) {
        const auto result = evaluator.evalFeature(features, "feature", Json{{"id", c.id}});
        EXPECT_EQ(result.value, c.value) << c.id;
        EXPECT_EQ(result.variationId, c.variation) << c.id;
        // The rule has no key of its own, so the experiment takes the feature's key; "by-anon"
        // below shows a rule's own key "hello" being used.
        EXPECT_EQ(result.experimentKey, "feature");
        EXPECT_EQ(result.source, FeatureSource::experiment);
    }
    EXPECT_EQ(evaluator.evalFeature(features, "feature", Json::object()).source, FeatureSource::defaultValue)
        << "without a hash attribute nobody is in the experiment";
    EXPECT_EQ(evaluator.evalFeature(features, "passthrough", Json{{"id", "123"}}).value, "default");

    // No id is given, only anonId, so both the experiment and its filter must read the attribute
    // they name instead of the usual id.
    const auto anon = evaluator.evalFeature(features, "by-anon", Json{{"anonId", "123"}, {"premium", true}});
    // Here false is an assigned value, the second of [true, false], and must not be confused with
    // having no result.
    EXPECT_EQ(anon.value, false);
    EXPECT_EQ(anon.variationId, 1);
    EXPECT_EQ(anon.experimentKey, "hello");
    EXPECT_EQ(evaluator.evalFeature(features, "by-anon", Json{{"anonId", "123"}, {"premium", false}}).value, "default");
    EXPECT_EQ(evaluator.evalFeature(features, "namespaced", Json{{"id", "123"}}).value, "default")
        << "outside a namespace slice of a thousandth";
}

// A 50 % rollout over a few thousand synthetic users: about half get the
// value, and the same user always gets the same answer.
TEST(FlagFeatureTest, HalfRolloutSplitsUsersEvenlyAndStably) {
    const Json features = Json::parse(R"j({"f": {"defaultValue": false, "rules": [
        {"force": true, "coverage": 0.5, "hashAttribute": "userId", "hashVersion": 2}]}})j");
    // Large enough for a tight check: for a fair split of 4000 users the standard deviation is
    // about 32, so the allowed 120 either way is nearly four of them.
    constexpr int kUsers = 4000;
    flags::Evaluator evaluator;
    std::vector<bool> first;
    int on = 0;
    for (int i = 0; i < kUsers; ++i) {
        // get<bool> needs a boolean, which holds because the default and the forced value both
        // are; a null result would throw instead of counting as off.
        const bool value = evaluator.evalFeature(features, "f", Json{{"userId", "user-" + std::to_string(i)}}).value.get<bool>();
        first.push_back(value);
        on += value ? 1 : 0;
    }
    // Accepts 1880 to 2120. The user names are fixed and the hash has no random part, so the count
    // is the same on every run and the check cannot fail now and then.
    EXPECT_NEAR(on, kUsers / 2, kUsers * 0.03);
    // A fresh evaluator has seen no users, so equal answers show that assignment depends on the
    // inputs alone and not on what an instance handled before.
    flags::Evaluator again;
    for (int i = 0; i < kUsers; ++i) {
        const auto attributes = Json{{"userId", "user-" + std::to_string(i)}};
        // ASSERT stops at the first user whose answer changed instead of reporting thousands of
        // them.
        ASSERT_EQ(again.evalFeature(features, "f", attributes).value.get<bool>(), first[i]) << i;
        ASSERT_EQ(evaluator.evalFeature(features, "f", attributes).value.get<bool>(), first[i]) << i;
    }
}

// Prerequisites: a parent feature evaluated with the same attributes, its
// value checked by the parent condition; a failed gate blocks the feature, a
// failed plain condition skips its rule, a cycle nulls every feature on it.
TEST(FlagPrerequisiteTest, ParentsGateOrSkipAndCyclesAreCaught) {
    // "same-parent-twice" requires that cycle detection follow only the current path: a parent
    // that was fully evaluated may be asked for again. "on-a-cycle" is not part of the loop
    // itself, and its $exists false would accept a plain null, yet it must report the cycle, so a
    // cycle spreads to features that lead into it. A blocked parent does not spread that way:
    // "child" sees its null as an ordinary value.
    const Json features = Json::parse(R"j({
        "parent-on": {"defaultValue": true},
        "parent-off": {"defaultValue": false},
        "grand": {"defaultValue": "silver", "rules": [{"condition": {"country": "CA"}, "force": "gold"}]},
        "parent": {"defaultValue": false, "rules": [
            {"parentConditions": [{"id": "grand", "condition": {"value": "gold"}, "gate": true}]},
            {"force": true}]},
        "child": {"defaultValue": "off", "rules": [
            {"id": "r", "parentConditions": [{"id": "parent", "condition": {"value": true}}], "force": "on"}]},
        "gate-on": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-on", "condition": {"value": true}, "gate": true}]},
            {"force": "reached"}]},
        "gate-off": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-off", "condition": {"value": true}, "gate": true}]},
            {"force": "reached"}]},
        "gate-missing": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "nowhere", "condition": {"value": {"$exists": true}}, "gate": true}]},
            {"force": "reached"}]},
        "missing-is-null": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "nowhere", "condition": {"value": {"$exists": false}}}], "force": "no parent"}]},
        "parallel": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-on", "condition": {"value": true}},
                                  {"id": "parent-off", "condition": {"value": true}}], "force": "one failing"},
            {"parentConditions": [{"id": "parent-on", "condition": {"value": true}},
                                  {"id": "parent-off", "condition": {"value": false}}], "force": "both met"}]},
        "parallel-gated": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-on", "condition": {"value": true}, "gate": true},
                                  {"id": "parent-off", "condition": {"value": true}, "gate": true}]},
            {"force": "reached"}]},
        "same-parent-twice": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent", "condition": {"value": true}},
                                  {"id": "parent", "condition": {"value": {"$ne": false}}}], "force": "no cycle"}]},
        "skip-one-rule": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-off", "condition": {"value": true}}], "force": "first"},
            {"force": "second"}]},
        "no-condition": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-off"}], "force": "always met"}]},
        "malformed-gate": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "parent-on", "condition": {"$not": null}, "gate": true}], "force": "reached"}]},
        "cycle-a": {"defaultValue": 0, "rules": [
            {"parentConditions": [{"id": "cycle-b", "condition": {"value": true}}], "force": 1}]},
        "cycle-b": {"defaultValue": true, "rules": [
            {"parentConditions": [{"id": "cycle-a", "condition": {"value": true}}], "force": 2}]},
        "on-a-cycle": {"defaultValue": "default", "rules": [
            {"parentConditions": [{"id": "cycle-a", "condition": {"value": {"$exists": false}}}], "force": "x"}]},
        "self": {"defaultValue": true, "rules": [
            {"parentConditions": [{"id": "self", "condition": {"value": true}}], "force": 1}]}
    })j");
    // country is the only attribute passed, and only "grand" and the features that depend on it
    // react to it. source is text so that the rows also check the names sourceName returns.
    struct Case {
        const char* key;
        const char* country;
        Json value;
        const char* source;
    };
    // The two "child" rows differ only in country, so a result remembered by feature key alone
    // would fail the second. An unknown parent counts as null: it meets $exists false in
    // "missing-is-null" and fails $exists true in "gate-missing", where the gate then blocks the
    // feature. In "malformed-gate" the parent is on, but the unreadable condition still counts as
    // failed.
    const Case cases[] = {
        {"gate-on", "US", "reached", "force"},
        {"gate-off", "US", nullptr, "prerequisite"},
        {"gate-missing", "US", nullptr, "prerequisite"},
        {"missing-is-null", "US", "no parent", "force"},
        {"child", "CA", "on", "force"},              // grand gold -> parent true
        {"child", "US", "off", "defaultValue"},      // grand silver -> parent blocked (null)
        {"parent", "US", nullptr, "prerequisite"},
        {"parallel", "US", "both met", "force"},
        {"parallel-gated", "US", nullptr, "prerequisite"},
        {"same-parent-twice", "CA", "no cycle", "force"},
        {"skip-one-rule", "US", "second", "force"},
        {"no-condition", "US", "always met", "force"},
        {"malformed-gate", "US", nullptr, "prerequisite"},
        {"cycle-a", "US", nullptr, "cyclicPrerequisite"},
        {"cycle-b", "US", nullptr, "cyclicPrerequisite"},
        {"on-a-cycle", "US", nullptr, "cyclicPrerequisite"},
        {"self", "US", nullptr, "cyclicPrerequisite"},
    };
    flags::Evaluator evaluator;
    for (const auto& c : cases) {
        const auto result = evaluator.evalFeature(features, c.key, Json{{"country", c.country}});
        EXPECT_EQ(result.value, c.value) << c.key << " " << c.country;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(flags::sourceName(result.source), c.source) << c.key << " " << c.country;
    }
    // The id reported is that of the child's own rule, even though rules of "parent" and "grand"
    // were evaluated on the way to it.
    EXPECT_EQ(evaluator.evalFeature(features, "child", Json{{"country", "CA"}}).ruleId, "r");
}

}  // namespace
