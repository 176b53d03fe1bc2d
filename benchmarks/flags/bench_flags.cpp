// One feature lookup evaluated locally: a feature with five rules (nested
// logical conditions, a pattern, a list match, a rollout, an experiment)
// against a window's usual attributes. The value comes from the fifth rule,
// so every rule is evaluated.
#include <benchmark/benchmark.h>

#include "flags/evaluator.h"

namespace {

using flags::Json;

// Times a single flag lookup against fixed JSON. Both documents are parsed during static
// initialisation, so the timed loop covers evaluation alone, and the last variation seen is
// checked once the loop ends.
const Json kFeatures = Json::parse(R"j({
  "tavrin-classroom-presence-sync-interval": {
    "defaultValue": 5,
    "rules": [
      {"id": "teachers-new-builds", "force": 2, "condition": {"$and": [
        {"userType": "teacher"},
        {"$or": [{"country": {"$in": ["CN", "SG", "MY"]}}, {"appVersion": {"$vgte": "2.0.0"}}]}]}},
      {"id": "macbooks-not-beta", "force": 3, "condition": {
        "deviceModel": {"$regex": "^MacBook(Pro|Air)[0-9]+,[0-9]+$"}, "$not": {"beta": true},
        "deviceOsRelease": {"$exists": true}, "sessions": {"$gt": 500}}},
      {"id": "vip-lists", "force": 4, "condition": {"tags": {"$elemMatch": {"$eq": "vip"}}, "$nor": [{"banned": true}]}},
      {"id": "rollout", "force": 6, "coverage": 0.000001, "hashAttribute": "userId", "hashVersion": 2,
       "condition": {"userType": {"$ne": "auditor"}}},
      {"id": "experiment", "key": "presence-interval", "variations": [10, 15, 20], "weights": [0.2, 0.3, 0.5],
       "hashAttribute": "userId", "hashVersion": 2,
       "condition": {"$or": [{"userType": "student"}, {"deviceBrand": {"$in": ["Apple", "LENOVO"]}}]}}
    ]
  }
})j");

const Json kAttributes = Json::parse(R"j({
  "deviceBrand": "Apple", "deviceModel": "MacBookPro18,3", "deviceModelName": "MacBook Pro (14-inch, 2021)",
  "deviceOsRelease": "Version 14.2 (Build 23C64)", "userId": "u-7f3a9c", "userType": "student",
  "country": "DE", "appVersion": "1.4.2", "beta": true, "sessions": 42, "tags": ["early", "trial"]
})j");

void BM_FeatureLookupFiveRules(benchmark::State& state) {
    flags::Evaluator evaluator;
    // Starts negative so that a run which never receives a variation index fails the check below.
    int variation = -1;
    for (auto _ : state) {
        const auto result = evaluator.evalFeature(kFeatures, "tavrin-classroom-presence-sync-interval", kAttributes);
        // Copied out because result ends with each iteration, while the check and label need it
        // afterwards.
        variation = result.variationId;
        benchmark::DoNotOptimize(result);
    }
    // Checked outside the timed loop, so it adds nothing to the measured cost.
    if (variation < 0) state.SkipWithError("the experiment rule did not decide");
    state.SetLabel("decided by rule 5, variation " + std::to_string(variation));
}
BENCHMARK(BM_FeatureLookupFiveRules)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
