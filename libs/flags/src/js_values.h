#pragma once
// JSON values read with JavaScript's coercions, so conditions compare the way
// the GrowthBook JavaScript SDK compares them.
//
// The text forms walk nested lists and maps; a value nested deeper than
// kMaxConditionDepth throws TooDeep instead.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "flags/evaluator.h"
#include "flags/number_text.h"

namespace flags::js {

using Json = nlohmann::ordered_json;

// A value nested deeper than the evaluator walks.
struct TooDeep {};

// ToBoolean: null, false, 0, NaN and "" are false.
bool truthy(const Json& v);
// ToString: arrays join their elements with "," (null as ""), objects are
// "[object Object]".
std::string toString(const Json& v);
// ToNumber: null 0, booleans 0/1, texts parsed as numeric literals (blank 0,
// anything else NaN), arrays through their text, objects NaN.
double toNumber(const Json& v);
// ===: numbers by value, texts, booleans and null by value; lists and maps
// never (they would be distinct objects).
bool strictEquals(const Json& a, const Json& b);
// JSON.stringify, numbers in their JavaScript form.
std::string stringify(const Json& v);
// The relational comparison behind <, <=, >, >=: -1, 0 or 1, none when a
// NaN is involved (then every comparison is false).
std::optional<int> compare(const Json& a, const Json& b);
// typeof, with "null" and "array" told apart.
const char* typeName(const Json& v);

}  // namespace flags::js
