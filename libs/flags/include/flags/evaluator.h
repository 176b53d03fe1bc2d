#pragma once
// Local evaluation of feature flags, compatible with the public GrowthBook
// SDKs: a feature's default value, then its rules in order (force rules with
// targeting conditions and percentage rollouts, experiment rules that assign a
// variation), conditions in GrowthBook's query language, FNV-1a hashing
// (versions 1 and 2) and bucket ranges.
//
// Values are compared the way the GrowthBook JavaScript SDK compares them
// (loose number/text coercion for plain values and $lt/$gt, strict equality
// for $eq/$ne/$in). A missing attribute reads as null.
//
// Prerequisites: a rule's "parentConditions" are checked first, in order.
// Each names a parent feature ("id"), evaluated with the same attributes, and
// a condition on {"value": <the parent's value>} (absent: always met). A
// condition that is not met blocks the whole feature when the parent
// condition is a "gate" (value null, source prerequisite) and otherwise skips
// the rule; a malformed one counts as not met. A feature reached again while
// it is being evaluated makes every feature on that path evaluate to null
// with source cyclicPrerequisite. An unknown parent has the value null.
//
// Conditions and values come from outside and are walked to a fixed depth
// only: a condition nested deeper than kMaxConditionDepth is malformed, and a
// prerequisite chain longer than kMaxPrerequisiteDepth, or one lookup that
// needs more than kMaxFeatureEvaluations feature evaluations, blocks the
// looked-up feature (value null, source prerequisite).
//
// A rule of a shape this evaluator does not know (a non-object rule, fields
// of the wrong type, a malformed condition) is skipped; evaluation never
// throws for any payload.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace flags {

using Json = nlohmann::ordered_json;

// Nesting of conditions ($not, $and/$or/$nor, $elemMatch, operator objects)
// and of the values they compare.
inline constexpr int kMaxConditionDepth = 64;
// Features on one prerequisite path, the looked-up one included.
inline constexpr int kMaxPrerequisiteDepth = 16;
// Feature evaluations one lookup may make through its prerequisites.
inline constexpr int kMaxFeatureEvaluations = 128;

// Where a feature's value came from.
enum class FeatureSource { unknownFeature, defaultValue, force, experiment, prerequisite, cyclicPrerequisite };
const char* sourceName(FeatureSource source);

struct FeatureResult {
    Json value;  // null when the feature has no value
    FeatureSource source = FeatureSource::unknownFeature;
    std::string ruleId;         // the deciding rule's "id", when it has one
    int variationId = -1;       // experiment rules: the assigned variation
    std::string experimentKey;  // experiment rules: the experiment's key
};

// FNV-1a, 32 bits, over the UTF-16 code units of a UTF-8 text (invalid
// sequences count as U+FFFD), as GrowthBook hashes.
std::uint32_t fnv1a32(std::string_view utf8);

// GrowthBook's bucket hash in [0, 1): version 1 hashes value + seed into
// thousandths, version 2 hashes the decimal text of the hash of seed + value
// into ten-thousandths. Any other version gives none.
std::optional<double> hashBucket(std::string_view seed, std::string_view value, double version);

using BucketRange = std::pair<double, double>;  // [start, end)

bool inRange(double n, const BucketRange& range);
// One range per variation: equal weights unless weights has one entry per
// variation summing to 1 (within 0.01); coverage is clamped to [0, 1] and
// shrinks every range from its start.
std::vector<BucketRange> bucketRanges(int numVariations, double coverage, const std::vector<double>& weights = {});
// The index of the range that holds n, or -1.
int chooseVariation(double n, const std::vector<BucketRange>& ranges);

// The comparable text of a version: "v" prefix and "+build" suffix dropped,
// numeric parts left-padded, "~" after a plain major.minor.patch so it sorts
// after its pre-releases.
std::string paddedVersionString(const Json& version);

class Evaluator {
public:
    Evaluator();
    ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Whether attributes satisfy condition. A malformed condition (not an
    // object, a logical operator without a list of objects, an $elemMatch
    // without an object, nesting deeper than kMaxConditionDepth) is false.
    bool evalCondition(const Json& attributes, const Json& condition);

    // features: the payload's map from feature key to definition.
    FeatureResult evalFeature(const Json& features, std::string_view key, const Json& attributes);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace flags
