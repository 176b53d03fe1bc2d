// Flag evaluation on payloads built to exhaust it: conditions and values
// nested far deeper than the evaluator walks, and prerequisite chains that
// are too long or fan out too widely. Each must end quickly with the rule
// skipped or the feature blocked, never with a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flags/evaluator.h"

namespace {

using flags::Json;

constexpr int kShallow = 10;
constexpr int kDeep = 30000;

// wrap applied depth times around leaf. Built by moving, never copying, so
// that building and destroying it does not recurse either.
template <typename Wrap>
Json nest(int depth, Json leaf, Wrap wrap) {
    for (int i = 0; i < depth; ++i) leaf = wrap(std::move(leaf));
    return leaf;
}

Json under(const char* key, Json inner) {
    Json out = Json::object();
    out[key] = std::move(inner);
    return out;
}

Json inList(Json inner) {
    Json out = Json::array();
    out.push_back(std::move(inner));
    return out;
}

struct DeepCase {
    const char* name;
    Json rule;        // forces 1 when it applies
    Json attributes;
};

Json forceWhen(Json condition) {
    Json rule = Json::object();
    rule["force"] = 1;
    rule["condition"] = std::move(condition);
    return rule;
}

// Every case holds at any depth when walked without a limit (depth is even,
// so $not and $nor chains cancel out).
std::vector<DeepCase> deepCases(int depth) {
    const auto a1 = [] { return Json{{"a", 1}}; };
    std::vector<DeepCase> cases;
    cases.push_back({"$not chain", forceWhen(nest(depth, a1(), [](Json c) { return under("$not", std::move(c)); })),
                     a1()});
    for (const char* op : {"$and", "$or", "$nor"}) {
        cases.push_back({op, forceWhen(nest(depth, a1(), [op](Json c) { return under(op, inList(std::move(c))); })),
                         a1()});
    }
    cases.push_back({"operator $not chain",
                     forceWhen(under("a", nest(depth, Json{{"$eq", 1}}, [](Json c) { return under("$not", std::move(c)); }))),
                     a1()});
    cases.push_back({"$elemMatch over nested lists",
                     forceWhen(under("x", nest(depth, Json{{"$eq", 1}}, [](Json c) { return under("$elemMatch", std::move(c)); }))),
                     under("x", nest(depth, 1, inList))});
    cases.push_back({"nested lists compared whole", forceWhen(under("a", nest(depth, 1, inList))),
                     under("a", nest(depth, 1, inList))});
    cases.push_back({"nested maps compared whole",
                     forceWhen(under("a", nest(depth, 1, [](Json c) { return under("k", std::move(c)); }))),
                     under("a", nest(depth, 1, [](Json c) { return under("k", std::move(c)); }))});
    cases.push_back({"nested attribute read as text", forceWhen(Json{{"a", "1"}}), under("a", nest(depth, 1, inList))});
    cases.push_back({"nested attribute hashed for a rollout", Json{{"force", 1}, {"coverage", 1.0}},
                     under("id", nest(depth, "u1", inList))});
    return cases;
}

// The feature forces 1 through the case's rule, else 2 through a plain rule.
Json featuresWith(Json rule) {
    Json rules = Json::array();
    rules.push_back(std::move(rule));
    rules.push_back(Json{{"force", 2}});
    Json feature = Json::object();
    feature["defaultValue"] = 0;
    feature["rules"] = std::move(rules);
    return under("f", std::move(feature));
}

TEST(FlagBoundsTest, ConditionsAndValuesDeeperThanTheLimitSkipTheirRule) {
    flags::Evaluator evaluator;
    for (const int depth : {kShallow, kDeep}) {
        const bool deep = depth == kDeep;
        for (auto& c : deepCases(depth)) {
            SCOPED_TRACE(std::string(c.name) + (deep ? " (deep)" : " (shallow)"));
            const Json features = featuresWith(std::move(c.rule));
            const Json& rule = features["f"]["rules"][0];
            if (rule.contains("condition")) EXPECT_EQ(evaluator.evalCondition(c.attributes, rule["condition"]), !deep);
            const auto result = evaluator.evalFeature(features, "f", c.attributes);
            EXPECT_EQ(result.value, deep ? 2 : 1);
        }
    }
}

// f<i> forces true when f<i+1> is true; the last one is true by default.
Json chain(int length) {
    Json features = Json::object();
    for (int i = 0; i < length; ++i) {
        const std::string next = "f" + std::to_string(i + 1);
        features["f" + std::to_string(i)] = i + 1 == length
            ? Json{{"defaultValue", true}}
            : Json{{"defaultValue", false},
                   {"rules", Json::array({{{"parentConditions", Json::array({{{"id", next}, {"condition", {{"value", true}}}}})},
                                           {"force", true}}})}};
    }
    return features;
}

TEST(FlagBoundsTest, PrerequisiteChainsLongerThanTheLimitBlockTheFeature) {
    constexpr int kLength = 40;
    const Json features = chain(kLength);
    flags::Evaluator evaluator;

    const auto longest = evaluator.evalFeature(features, "f" + std::to_string(kLength - flags::kMaxPrerequisiteDepth), Json::object());
    EXPECT_EQ(longest.value, true);
    EXPECT_EQ(longest.source, flags::FeatureSource::force);

    for (const int first : {kLength - flags::kMaxPrerequisiteDepth - 1, 0}) {
        SCOPED_TRACE(first);
        const auto tooLong = evaluator.evalFeature(features, "f" + std::to_string(first), Json::object());
        EXPECT_EQ(tooLong.value, nullptr);
        EXPECT_EQ(tooLong.source, flags::FeatureSource::prerequisite);
    }
}

// d<i> needs d<i+1> three times over: a short chain that would take 3^14
// evaluations to walk in full.
TEST(FlagBoundsTest, PrerequisitesFanningOutPastTheEvaluationLimitBlockTheFeature) {
    constexpr int kLevels = 15;
    Json features = Json::object();
    for (int i = 0; i < kLevels; ++i) {
        if (i + 1 == kLevels) {
            features["d" + std::to_string(i)] = Json{{"defaultValue", true}};
            continue;
        }
        const Json parent = {{"id", "d" + std::to_string(i + 1)}, {"condition", {{"value", true}}}};
        features["d" + std::to_string(i)] =
            Json{{"defaultValue", false},
                 {"rules", Json::array({{{"parentConditions", Json::array({parent, parent, parent})}, {"force", true}}})}};
    }
    flags::Evaluator evaluator;
    const auto narrow = evaluator.evalFeature(features, "d" + std::to_string(kLevels - 3), Json::object());
    EXPECT_EQ(narrow.value, true) << "13 evaluations";

    const auto wide = evaluator.evalFeature(features, "d0", Json::object());
    EXPECT_EQ(wide.value, nullptr);
    EXPECT_EQ(wide.source, flags::FeatureSource::prerequisite);
}

}  // namespace
