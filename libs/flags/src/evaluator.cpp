/*
 * Decides a feature's value by walking its rules in order until one gives a result, else taking
 * the default. The public calls enter Impl, where a rule's parent conditions are checked first,
 * evaluating parent features recursively on one shared Path; then come filters, condition and hash
 * bucket. Field readers throw Unsupported on a wrong type, which is caught per rule or per
 * condition, so it costs no more than that. ChainTooLong passes those handlers and ends the whole
 * lookup. Impl's regex cache and nesting counter change during evaluation, so calls on one
 * Evaluator must not overlap.
 */
#include "flags/evaluator.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "js_values.h"

namespace flags {

namespace {

// pathValue returns a reference, so a missing attribute needs a null that outlives the call.
const Json kNull;

// A rule or condition whose shape this evaluator does not accept; the rule
// that carries it is skipped.
struct Unsupported {};

[[noreturn]] void unsupported() { throw Unsupported{}; }

// A prerequisite chain past the evaluator's limits: the looked-up feature is
// blocked.
struct ChainTooLong {};

// The value stays null and ruleId stays empty, even when a rule's gate did the blocking, so the
// source alone tells the caller why.
FeatureResult blocked(FeatureSource source) {
    FeatureResult result;
    result.source = source;
    return result;
}

// Calls unit with every UTF-16 code unit of a UTF-8 text.
template <typename Fn>
void forEachUtf16Unit(std::string_view utf8, Fn&& unit) {
    // Unsigned bytes keep the lead-byte tests and the shifts below free of sign extension.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        std::uint32_t cp = 0xFFFD;
        const unsigned char c = *p;
        int length = 1;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80, so it counts as invalid.
        std::uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, min = 0x10000;
        } else {
            length = 0;  // stray continuation or invalid lead byte
        }
        if (length == 0) {
            unit(0xFFFD);
            ++p;
            continue;
        }
        // The length is tested before any continuation byte is read, so a sequence cut off by the
        // end of the text is not read past it.
        bool valid = p + length <= end;
        for (int i = 1; valid && i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (p[i] & 0x3F);
        }
        // An invalid sequence costs one byte only, and the bytes after it are looked at afresh. A
        // text ending in E2 82 therefore gives U+FFFD twice, once for the cut-off lead byte and
        // once for the stray continuation byte.
        if (!valid || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            unit(0xFFFD);
            ++p;
            continue;
        }
        p += length;
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
}

// ---- payload field readers: absent, or the right type, or Unsupported ----

bool has(const Json& obj, const char* key) {
    // An explicit null counts as absent, so "condition": null is the same as having no condition.
    auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

std::optional<std::string> optText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) unsupported();
    return it->get<std::string>();
}

std::optional<double> optNumber(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) unsupported();
    return it->get<double>();
}

// The order of the two bounds is not checked. A range such as [0.5, 0.5] is accepted and simply
// holds no bucket.
BucketRange readRange(const Json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) unsupported();
    return {v[0].get<double>(), v[1].get<double>()};
}

// Absent and empty differ for the callers: without "ranges" an experiment rule computes its own,
// while an empty list puts nobody in a variation.
std::optional<std::vector<BucketRange>> optRanges(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) unsupported();
    std::vector<BucketRange> out;
    for (const auto& r : *it) out.push_back(readRange(r));
    return out;
}

// Absent weights come back as an empty list, which bucketRanges replaces with equal weights
// because the size does not match.
std::vector<double> optWeights(const Json& obj) {
    auto it = obj.find("weights");
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_array()) unsupported();
    std::vector<double> out;
    for (const auto& w : *it) {
        if (!w.is_number()) unsupported();
        out.push_back(w.get<double>());
    }
    return out;
}

// A value's text in GrowthBook's hashing; empty when it must not be hashed.
std::string hashValueOf(const Json& attributes, const std::string& attribute) {
    // The attribute is looked up by its whole name, without the dotted steps of pathValue. Callers
    // take the empty text to mean that there is no bucket, which excludes the user.
    if (!attributes.is_object()) return {};
    auto it = attributes.find(attribute);
    if (it == attributes.end() || !js::truthy(*it)) return {};
    return js::toString(*it);
}

// An object counts only when it has keys and each starts with "$". An empty or mixed object such
// as {"$gt": 1, "a": 2} is compared as a plain value instead.
bool isOperatorObject(const Json& v) {
    if (!v.is_object() || v.empty()) return false;
    for (const auto& [key, _] : v.items())
        if (key.empty() || key[0] != '$') return false;
    return true;
}

// The attribute at a dotted path; null when any step is missing.
const Json& pathValue(const Json& obj, std::string_view path) {
    // The result points into obj or at kNull, so it must not be used after obj changes or goes
    // away.
    const Json* current = &obj;
    while (true) {
        const std::size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        if (current->is_object()) {
            auto it = current->find(part);
            if (it == current->end()) return kNull;
            current = &*it;
        } else if (current->is_array()) {
            // Arrays are objects too in the SDK: "list.0" reads an element.
            std::size_t index = 0;
            // The whole part must be a plain index without leading zeros: "list.1" reads the
            // second element, while "list.01", "list.1x", "list.-1" and an index too large for
            // size_t all read as null.
            const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
            if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() ||
                (part.size() > 1 && part[0] == '0') || index >= current->size())
                return kNull;
            current = &(*current)[index];
        } else {
            return kNull;
        }
        if (dot == std::string_view::npos) return *current;
        path.remove_prefix(dot + 1);
    }
}

}  // namespace

const char* sourceName(FeatureSource source) {
    switch (source) {
        case FeatureSource::unknownFeature:
            return "unknownFeature";
        case FeatureSource::defaultValue:
            return "defaultValue";
        case FeatureSource::force:
            return "force";
        case FeatureSource::experiment:
            return "experiment";
        case FeatureSource::prerequisite:
            return "prerequisite";
        case FeatureSource::cyclicPrerequisite:
            return "cyclicPrerequisite";
    }
    // Reached only by a number outside the enumeration. The switch has no default case, so
    // compilers can warn when a new source lacks its name.
    return "unknownFeature";
}

std::uint32_t fnv1a32(std::string_view utf8) {
    std::uint32_t h = 0x811c9dc5u;
    forEachUtf16Unit(utf8, [&h](std::uint32_t unit) {
        // The whole 16-bit unit is mixed in at once, not byte by byte, so text beyond ASCII hashes
        // differently from a bytewise FNV-1a over the UTF-8. The multiplication wraps at 32 bits,
        // as the hash requires.
        h ^= unit;
        h *= 0x01000193u;
    });
    return h;
}

std::optional<double> hashBucket(std::string_view seed, std::string_view value, double version) {
    if (version == 2) {
        // The two versions join their texts in opposite order, seed first here and value first
        // below. Swapping either would move users to other buckets.
        std::string text(seed);
        text += value;
        const std::uint32_t inner = fnv1a32(text);
        // A remainder of 4321 becomes 0.4321. The largest is 9999, so the bucket stays below 1.
        return static_cast<double>(fnv1a32(std::to_string(inner)) % 10000u) / 10000.0;
    }
    if (version == 1) {
        std::string text(value);
        text += seed;
        return static_cast<double>(fnv1a32(text) % 1000u) / 1000.0;
    }
    // Callers treat a missing bucket as not included, so a rule with hashVersion 3 or 1.5 does not
    // apply when it needs a bucket.
    return std::nullopt;
}

// The open end lets neighbouring ranges share a bound without overlapping: 0.5 is in [0.5, 1) but
// not in [0, 0.5).
bool inRange(double n, const BucketRange& range) { return n >= range.first && n < range.second; }

std::vector<BucketRange> bucketRanges(int numVariations, double coverage, const std::vector<double>& weights) {
    if (numVariations <= 0) return {};
    // NaN needs its own test, since it fails both comparisons and would slip through the clamping
    // into every range.
    if (std::isnan(coverage) || coverage < 0) coverage = 0;
    if (coverage > 1) coverage = 1;
    std::vector<double> w = weights;
    const std::vector<double> equal(static_cast<std::size_t>(numVariations), 1.0 / numVariations);
    if (w.size() != static_cast<std::size_t>(numVariations)) w = equal;
    double total = 0;
    for (double x : w) total += x;
    // Written as a negation so that a NaN total also falls back to equal weights.
    if (!(total >= 0.99 && total <= 1.01)) w = equal;
    std::vector<BucketRange> out;
    out.reserve(w.size());
    double cumulative = 0;
    for (double x : w) {
        // The start moves on by the full weight, and coverage trims only the end. Two equal
        // variations at coverage 0.5 get [0, 0.25) and [0.5, 0.75). Raising coverage then adds
        // users without moving anyone from one variation to the other.
        const double start = cumulative;
        cumulative += x;
        out.emplace_back(start, start + coverage * x);
    }
    return out;
}

int chooseVariation(double n, const std::vector<BucketRange>& ranges) {
    // The first match wins when ranges overlap. A bucket in a gap, such as 0.3 between [0, 0.25)
    // and [0.5, 0.75), gives -1.
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (inRange(n, ranges[i])) return static_cast<int>(i);
    return -1;
}

// Makes versions comparable as plain text. "v1.2.3" becomes "    1-    2-    3-~" and "1.2.3-beta"
// becomes "    1-    2-    3-beta"; "~" sorts after letters, so the release is the later one.
std::string paddedVersionString(const Json& version) {
    std::string input;
    if (version.is_number()) input = js::toString(version);
    else if (version.is_string()) input = version.get<std::string>();
    // A value that is neither number nor text, null included, ends up here as "0". This also makes
    // sure that front() below has a character to read.
    if (input.empty()) input = "0";
    if (input.front() == 'v') input.erase(0, 1);
    // The build suffix goes before the split; otherwise the dots in "1.2.3+a.b" would add parts
    // and the count of three would fail.
    if (const auto plus = input.find('+'); plus != std::string::npos) input.erase(plus);
    std::vector<std::string> parts(1);
    for (char c : input) {
        if (c == '-' || c == '.') parts.emplace_back();
        else parts.back().push_back(c);
    }
    if (parts.size() == 3) parts.emplace_back("~");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool numeric =
            !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (i > 0) out.push_back('-');
        // Padding to five characters makes numbers of different length compare by size: "   10"
        // sorts after "    9", where the bare "10" would sort before "9".
        if (numeric && part.size() < 5) out.append(5 - part.size(), ' ');
        out += part;
    }
    return out;
}

// ---- conditions ----

struct Evaluator::Impl {
    // Compiled $regex patterns (an invalid one is kept as invalid).
    std::unordered_map<std::string, QRegularExpression> regexes;
    // How deep the condition being evaluated is nested right now.
    int conditionDepth = 0;

    // One level of condition nesting for as long as it lives; past the limit
    // the condition is malformed.
    class Nesting {
    public:
        explicit Nesting(int& depth) : depth_(depth) {
            // Tested before counting up, because a constructor that throws gets no destructor
            // call; the count would otherwise stay one too high for later conditions.
            if (depth_ >= kMaxConditionDepth) unsupported();
            ++depth_;
        }
        ~Nesting() { --depth_; }
        // A copy would count down a second time for the same level.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        int& depth_;
    };

    const QRegularExpression& regex(const std::string& pattern) {
        auto it = regexes.find(pattern);
        if (it != regexes.end()) return it->second;
        // Patterns come from the payload, so the cache is emptied when it holds 256. That
        // invalidates references handed out earlier; use the returned one before asking for
        // another pattern.
        if (regexes.size() >= 256) regexes.clear();
        return regexes.emplace(pattern, QRegularExpression(QString::fromStdString(pattern))).first->second;
    }

    // All members must hold, so an empty condition is true. This function and evalConditionValue
    // each take a nesting level: {"a": {"$gt": 1}} uses two. The walk stops at the first member
    // that fails, so the shape of later ones goes unchecked.
    bool evalCondition(const Json& obj, const Json& condition) {
        if (!condition.is_object()) unsupported();
        const Nesting nesting(conditionDepth);
        for (const auto& [key, value] : condition.items()) {
            if (key == "$or") {
                if (!evalOr(obj, value)) return false;
            } else if (key == "$nor") {
                if (evalOr(obj, value)) return false;
            } else if (key == "$and") {
                if (!evalAnd(obj, value)) return false;
            } else if (key == "$not") {
                // A malformed inner condition throws past this negation, so it cannot turn into a
                // match.
                if (evalCondition(obj, value)) return false;
            } else if (!evalConditionValue(value, pathValue(obj, key))) {
                return false;
            }
        }
        return true;
    }

    bool evalOr(const Json& obj, const Json& conditions) {
        if (!conditions.is_array()) unsupported();
        // An empty list counts as met, which also means that an empty $nor is not met.
        if (conditions.empty()) return true;
        bool any = false;
        for (const auto& c : conditions) {
            // Every element is checked for its shape, also after a match.
            if (!c.is_object()) unsupported();
            if (!any && evalCondition(obj, c)) any = true;
        }
        return any;
    }

    bool evalAnd(const Json& obj, const Json& conditions) {
        if (!conditions.is_array()) unsupported();
        // Shapes are checked in a pass of their own, so a non-object element makes the condition
        // malformed even when an earlier element is already false.
        for (const auto& c : conditions)
            if (!c.is_object()) unsupported();
        for (const auto& c : conditions)
            if (!evalCondition(obj, c)) return false;
        return true;
    }

    // The type of the condition, not of the value, picks the comparison. Plain values are compared
    // after coercion, while other arrays and objects are compared by their serialized text.
    bool evalConditionValue(const Json& condition, const Json& value) {
        const Nesting nesting(conditionDepth);
        if (condition.is_string()) return js::toString(value) == condition.get_ref<const std::string&>();
        if (condition.is_number()) return js::toNumber(value) == condition.get<double>();
        // Null is ruled out first, so a missing attribute does not match false.
        if (condition.is_boolean()) return !value.is_null() && js::truthy(value) == condition.get<bool>();
        if (condition.is_null()) return value.is_null();
        if (condition.is_array() || !isOperatorObject(condition)) return js::stringify(value) == js::stringify(condition);
        // All operators must hold, which lets {"$gte": 1, "$lt": 5} describe a span that includes
        // 1 and excludes 5.
        for (const auto& [op, expected] : condition.items())
            if (!evalOperator(op, value, expected)) return false;
        return true;
    }

    // An array attribute needs just one element in common: ["a", "b"] is in ["b", "c"]. An empty
    // one is in nothing. The caller must have checked that expected is an array.
    static bool isIn(const Json& actual, const Json& expected) {
        auto contains = [&expected](const Json& v) {
            return std::any_of(expected.begin(), expected.end(), [&v](const Json& e) { return js::strictEquals(v, e); });
        };
        if (actual.is_array()) return std::any_of(actual.begin(), actual.end(), contains);
        return contains(actual);
    }

    bool elemMatch(const Json& actual, const Json& expected) {
        if (!expected.is_object()) unsupported();
        if (!actual.is_array()) return false;
        // Operators such as {"$gt": 5} test the element itself, while {"name": "x"} is a query on
        // the element's fields. An empty object is a query too and matches the first element that
        // js::truthy accepts.
        const bool operators = isOperatorObject(expected);
        for (const auto& element : actual) {
            if (!js::truthy(element)) continue;
            if (operators ? evalConditionValue(expected, element) : evalCondition(element, expected)) return true;
        }
        return false;
    }

    enum class Op { veq, vne, vgt, vgte, vlt, vlte, eq, ne, lt, lte, gt, gte, exists, in, nin, not_, size, elemMatch,
                    all, regex, type, unknown };

    static Op operatorOf(std::string_view name) {
        // Built once on first use. The keys are views of string literals, so they stay valid for
        // the whole run.
        static const std::unordered_map<std::string_view, Op> kOperators = {
            {"$veq", Op::veq},   {"$vne", Op::vne},       {"$vgt", Op::vgt},        {"$vgte", Op::vgte},
            {"$vlt", Op::vlt},   {"$vlte", Op::vlte},     {"$eq", Op::eq},          {"$ne", Op::ne},
            {"$lt", Op::lt},     {"$lte", Op::lte},       {"$gt", Op::gt},          {"$gte", Op::gte},
            {"$exists", Op::exists}, {"$in", Op::in},     {"$nin", Op::nin},        {"$not", Op::not_},
            {"$size", Op::size}, {"$elemMatch", Op::elemMatch}, {"$all", Op::all}, {"$regex", Op::regex},
            {"$type", Op::type},
        };
        auto it = kOperators.find(name);
        return it == kOperators.end() ? Op::unknown : it->second;
    }

    bool evalOperator(const std::string& name, const Json& actual, const Json& expected) {
        const Op op = operatorOf(name);
        switch (op) {
            case Op::veq:
            case Op::vne:
            case Op::vgt:
            case Op::vgte:
            case Op::vlt:
            case Op::vlte: {
                // Plain text comparison is enough after padding: 1.10.0 comes out greater than
                // 1.9.0.
                const std::string a = paddedVersionString(actual);
                const std::string e = paddedVersionString(expected);
                if (op == Op::veq) return a == e;
                if (op == Op::vne) return a != e;
                if (op == Op::vgt) return a > e;
                if (op == Op::vgte) return a >= e;
                if (op == Op::vlt) return a < e;
                return a <= e;
            }
            case Op::eq:
                return js::strictEquals(actual, expected);
            case Op::ne:
                return !js::strictEquals(actual, expected);
            case Op::lt:
            case Op::lte:
            case Op::gt:
            case Op::gte: {
                const auto order = js::compare(actual, expected);
                // Values without an order fail all four operators, so $lt and $gte can both be
                // false for the same pair.
                if (!order) return false;
                if (op == Op::lt) return *order < 0;
                if (op == Op::lte) return *order <= 0;
                if (op == Op::gt) return *order > 0;
                return *order >= 0;
            }
            case Op::exists:
                // pathValue gives null for a missing attribute, so one that is explicitly null
                // does not exist either.
                return js::truthy(expected) ? !actual.is_null() : actual.is_null();
            case Op::in:
                return expected.is_array() && isIn(actual, expected);
            case Op::nin:
                // Not the plain opposite of $in: both are false when expected is not a list.
                return expected.is_array() && !isIn(actual, expected);
            case Op::not_:
                return !evalConditionValue(expected, actual);
            case Op::size:
                // The count is handed on as a value, so {"$size": 3} and {"$size": {"$gt": 2}}
                // both work and both accept a list of three.
                return actual.is_array() && evalConditionValue(expected, Json(actual.size()));
            case Op::elemMatch:
                return elemMatch(actual, expected);
            case Op::all:
                if (!expected.is_array() || !actual.is_array()) return false;
                // Each wanted entry is a condition of its own and may be met by any element. An
                // empty list is met by every array.
                for (const auto& want : expected) {
                    const bool found = std::any_of(actual.begin(), actual.end(),
                                                   [&](const Json& have) { return evalConditionValue(want, have); });
                    if (!found) return false;
                }
                return true;
            case Op::regex: {
                if (!expected.is_string()) return false;
                const QRegularExpression& re = regex(expected.get<std::string>());
                // A match anywhere in the text is enough unless the pattern has anchors. An
                // invalid pattern is false, not malformed.
                return re.isValid() && re.match(QString::fromStdString(js::toString(actual))).hasMatch();
            }
            case Op::type:
                return expected.is_string() && expected.get_ref<const std::string&>() == js::typeName(actual);
            case Op::unknown:
                break;
        }
        // False rather than malformed, so the rule is still evaluated and a $not around such an
        // operator holds.
        return false;  // unknown operator
    }

    // ---- rules ----

    bool isIncludedInRollout(const Json& attributes, const std::string& seed, const std::string& hashAttribute,
                             const std::optional<BucketRange>& range, const std::optional<double>& coverage,
                             double hashVersion) {
        // Without a range or coverage everybody is included, even users who lack the hash
        // attribute.
        if (!range && !coverage) return true;
        // Needed because the coverage test at the end includes its bound and would let bucket 0 in
        // at coverage 0.
        if (!range && *coverage == 0) return false;
        const std::string value = hashValueOf(attributes, hashAttribute);
        if (value.empty()) return false;
        const auto n = hashBucket(seed, value, hashVersion);
        if (!n) return false;
        // A range takes precedence, and coverage is then ignored.
        return range ? inRange(*n, *range) : *n <= *coverage;
    }

    // A user stays in only when every filter has a range that holds the user's bucket. Each filter
    // hashes with its own seed and attribute.
    bool isFilteredOut(const Json& attributes, const Json& filters) {
        if (!filters.is_array()) unsupported();
        bool out = false;
        for (const auto& filter : filters) {
            if (!filter.is_object()) unsupported();
            const std::string seed = optText(filter, "seed").value_or("");
            const std::string attribute = optText(filter, "attribute").value_or("");
            const double version = optNumber(filter, "hashVersion").value_or(0);
            const auto ranges = optRanges(filter, "ranges");
            if (!ranges) unsupported();
            if (out) continue;  // still check the remaining filters' shapes
            const std::string value = hashValueOf(attributes, attribute.empty() ? "id" : attribute);
            // An absent or zero version means 2 here, whereas a rule's own hashVersion defaults to
            // 1. A user with no hash value or no bucket is filtered out.
            const auto n = value.empty() ? std::nullopt : hashBucket(seed, value, version != 0 ? version : 2);
            if (!n || std::none_of(ranges->begin(), ranges->end(), [&](const BucketRange& r) { return inRange(*n, r); }))
                out = true;
        }
        return out;
    }

    // An empty result means that the rule does not apply and the next one gets its turn. The
    // caller has already checked that rule is an object and that its parent conditions are met.
    // Shared fields are read first, so a wrong type in one skips the rule even if the field would
    // not have been used.
    std::optional<FeatureResult> evalRule(const Json& rule, std::string_view featureKey, const Json& attributes) {
        const std::string ruleId = optText(rule, "id").value_or("");
        const std::string seedText = optText(rule, "seed").value_or("");
        const std::string hashAttributeText = optText(rule, "hashAttribute").value_or("");
        const std::string hashAttribute = hashAttributeText.empty() ? "id" : hashAttributeText;
        const double versionValue = optNumber(rule, "hashVersion").value_or(0);
        const double hashVersion = versionValue != 0 ? versionValue : 1;
        const auto coverage = optNumber(rule, "coverage");
        const bool hasCondition = has(rule, "condition");
        // On a const object, operator[] requires the key to exist, which has() has established;
        // the same goes for the other lookups below.
        if (hasCondition && !rule["condition"].is_object()) unsupported();

        if (has(rule, "filters") && isFilteredOut(attributes, rule["filters"])) return std::nullopt;

        // Tests for presence only, so "force": null is a real force rule that yields null. A rule
        // with both "force" and "variations" is handled here.
        if (rule.contains("force")) {
            std::optional<BucketRange> range;
            if (has(rule, "range")) range = readRange(rule["range"]);
            if (hasCondition && !evalCondition(attributes, rule["condition"])) return std::nullopt;
            // Falling back to the feature key gives each feature its own split of users, while
            // rules of one feature without seeds share the same buckets.
            const std::string seed = seedText.empty() ? std::string(featureKey) : seedText;
            if (!isIncludedInRollout(attributes, seed, hashAttribute, range, coverage, hashVersion)) return std::nullopt;
            FeatureResult result;
            result.value = rule["force"];
            result.source = FeatureSource::force;
            result.ruleId = ruleId;
            return result;
        }

        auto variations = rule.find("variations");
        if (variations == rule.end() || !variations->is_array()) unsupported();
        const std::string keyText = optText(rule, "key").value_or("");
        const std::string experimentKey = keyText.empty() ? std::string(featureKey) : keyText;
        const std::vector<double> weights = optWeights(rule);
        const auto ranges = optRanges(rule, "ranges");
        const Json* meta = nullptr;
        if (has(rule, "meta")) {
            meta = &rule["meta"];
            if (!meta->is_array()) unsupported();
        }
        const Json* ns = nullptr;  // [id, start, end]
        if (has(rule, "namespace")) {
            ns = &rule["namespace"];
            if (!ns->is_array() || ns->size() != 3 || !(*ns)[0].is_string() || !(*ns)[1].is_number() ||
                !(*ns)[2].is_number())
                unsupported();
        }

        const int numVariations = static_cast<int>(variations->size());
        if (numVariations < 2) return std::nullopt;
        const std::string value = hashValueOf(attributes, hashAttribute);
        if (value.empty()) return std::nullopt;
        // Filters replace the namespace: when a rule has both, the namespace is checked for its
        // shape only.
        if (!has(rule, "filters") && ns) {
            // The namespace bucket uses hash version 1 whatever the rule's hashVersion says, and a
            // seed made from the namespace id, so experiments in one namespace see a user at the
            // same position.
            const auto n = hashBucket("__" + (*ns)[0].get<std::string>(), value, 1);
            if (!n || !(*n >= (*ns)[1].get<double>() && *n < (*ns)[2].get<double>())) return std::nullopt;
        }
        if (hasCondition && !evalCondition(attributes, rule["condition"])) return std::nullopt;
        const auto n = hashBucket(seedText.empty() ? experimentKey : seedText, value, hashVersion);
        if (!n) return std::nullopt;
        // Explicit ranges override coverage and weights. With two variations and neither of those
        // set, the ranges are [0, 0.5) and [0.5, 1), so a bucket of 0.62 assigns variation 1.
        const int assigned = chooseVariation(*n, ranges ? *ranges : bucketRanges(numVariations, coverage.value_or(1), weights));
        // Negative means that the bucket lies outside the covered ranges. The upper test is needed
        // because the payload's ranges may outnumber its variations.
        if (assigned < 0 || assigned >= numVariations) return std::nullopt;
        // The list may be shorter than the variations. A passthrough variation gives no result, so
        // evaluation goes on with the feature's next rule.
        if (meta && static_cast<std::size_t>(assigned) < meta->size()) {
            const Json& m = (*meta)[static_cast<std::size_t>(assigned)];
            if (m.is_object() && m.contains("passthrough") && js::truthy(m["passthrough"])) return std::nullopt;
        }
        FeatureResult result;
        result.value = (*variations)[static_cast<std::size_t>(assigned)];
        result.source = FeatureSource::experiment;
        result.ruleId = ruleId;
        result.variationId = assigned;
        result.experimentKey = experimentKey;
        return result;
    }

    // ---- features and their prerequisites ----

    // The features on the path from the looked-up feature to the one being
    // evaluated, and how many evaluations the lookup has made.
    struct Path {
        // Views of the caller's key and of ids inside the payload, so the payload must not change
        // during a lookup.
        std::vector<std::string_view> keys;
        // Counts up over the whole lookup and, unlike keys, is not taken back when a feature is
        // left.
        int evaluations = 0;
    };

    // Whether a condition holds; a malformed one does not.
    bool holds(const Json& obj, const Json& condition) {
        // Caught at the outermost level, so one malformed part makes the entire condition false.
        try {
            return evalCondition(obj, condition);
        } catch (const Unsupported&) {
            return false;
        } catch (const js::TooDeep&) {
            return false;
        }
    }

    enum class Prerequisites { met, skipRule, blocked, cyclic };

    // Parents are taken in order and the first unmet one decides; those after it are not
    // evaluated.
    Prerequisites checkPrerequisites(const Json& features, const Json& parents, const Json& attributes, Path& path) {
        if (!parents.is_array()) unsupported();
        for (const auto& parent : parents) {
            if (!parent.is_object()) unsupported();
            auto id = parent.find("id");
            if (id == parent.end() || !id->is_string()) unsupported();
            const FeatureResult parentResult =
                evalFeature(features, id->get_ref<const std::string&>(), attributes, path);
            // Tested before the condition, so a cycle also reaches the features above through a
            // parent that has no condition.
            if (parentResult.source == FeatureSource::cyclicPrerequisite) return Prerequisites::cyclic;
            // No condition (or an empty one) is always met.
            auto condition = parent.find("condition");
            if (condition == parent.end() || !js::truthy(*condition)) continue;
            // The parent's value is wrapped in an object so that the ordinary condition code can
            // address it as "value".
            if (holds(Json{{"value", parentResult.value}}, *condition)) continue;
            auto gate = parent.find("gate");
            return gate != parent.end() && js::truthy(*gate) ? Prerequisites::blocked : Prerequisites::skipRule;
        }
        return Prerequisites::met;
    }

    FeatureResult evalFeature(const Json& features, std::string_view key, const Json& attributes, Path& path) {
        // The cycle test comes before the limits, so a loop is reported as a cycle. With a needing
        // b and b needing a, the second visit to a returns this, b passes it on, and a ends with
        // the same source.
        if (std::find(path.keys.begin(), path.keys.end(), key) != path.keys.end())
            return blocked(FeatureSource::cyclicPrerequisite);
        // Sixteen keys may be on the path, and the seventeenth feature throws. Results are not
        // kept, so a parent named by several rules is evaluated each time; the total count bounds
        // that work where the path stays short.
        if (static_cast<int>(path.keys.size()) >= kMaxPrerequisiteDepth || ++path.evaluations > kMaxFeatureEvaluations)
            throw ChainTooLong{};

        FeatureResult result;
        if (!features.is_object()) return result;
        auto it = features.find(key);
        if (it == features.end() || !js::truthy(*it)) return result;
        // An entry that js::truthy accepts counts as known even if it is not an object; it then
        // has a null value with this source.
        result.source = FeatureSource::defaultValue;
        if (!it->is_object()) return result;
        const Json& feature = *it;

        path.keys.push_back(key);
        // Takes the key off the path on every way out, exceptions included. Otherwise a second
        // rule naming the same parent would look like a cycle.
        struct Leave {
            Path& path;
            ~Leave() { path.keys.pop_back(); }
        } leave{path};

        if (auto rules = feature.find("rules"); rules != feature.end() && rules->is_array()) {
            for (const auto& rule : *rules) {
                if (!rule.is_object()) continue;
                try {
                    if (has(rule, "parentConditions")) {
                        switch (checkPrerequisites(features, rule["parentConditions"], attributes, path)) {
                            case Prerequisites::met:
                                break;
                            case Prerequisites::skipRule:
                                continue;
                            case Prerequisites::blocked:
                                return blocked(FeatureSource::prerequisite);
                            case Prerequisites::cyclic:
                                return blocked(FeatureSource::cyclicPrerequisite);
                        }
                    }
                    // The first rule that decides ends the walk, so the order in the payload
                    // matters.
                    if (auto decided = evalRule(rule, key, attributes)) return std::move(*decided);
                } catch (const Unsupported&) {
                    // A rule of an unknown shape does not apply.
                } catch (const js::TooDeep&) {
                    // Nor does one whose values nest too deep to compare.
                } catch (const nlohmann::json::exception&) {
                    // Defensive: a type mismatch the shape checks missed.
                }
            }
        }
        // No rule decided. A feature without "defaultValue" keeps null and still reports
        // defaultValue as its source.
        if (auto value = feature.find("defaultValue"); value != feature.end()) result.value = *value;
        return result;
    }
};

Evaluator::Evaluator() : d_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Evaluator::~Evaluator() = default;

bool Evaluator::evalCondition(const Json& attributes, const Json& condition) {
    return d_->holds(attributes, condition);
}

FeatureResult Evaluator::evalFeature(const Json& features, std::string_view key, const Json& attributes) {
    // Each lookup starts with an empty path and a fresh evaluation count.
    Impl::Path path;
    try {
        return d_->evalFeature(features, key, attributes, path);
    } catch (const ChainTooLong&) {
        return blocked(FeatureSource::prerequisite);
    }
}

}  // namespace flags
