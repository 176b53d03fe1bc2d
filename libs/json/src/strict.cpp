/*
 * Parses JSON text under a nesting limit and reads typed fields from the result, with errors that
 * name the key path. parse() feeds the library's SAX events through a depth counter into its DOM
 * builder and turns parser failures into ReadError. The require and optional readers share find()
 * and the as* converters, which throw on a wrong type, while the if* readers go through lookUp()
 * and give nothing instead. A Reader holds only a pointer to its value, so the parsed value must
 * outlive it and any reference or pointer it returns.
 */
#include "json/strict.h"

#include <limits>
#include <string_view>

namespace json {

namespace {

// Thrown to stop the parser from inside a callback. It is not derived from std::exception, so
// parse() must catch it by its own type and it cannot be mistaken for a library error.
struct TooDeep {};

// Builds the value as the library's own parser does, and refuses a container
// that opens deeper than the limit. (The library's callback parser would do
// the same, but it looks through the whole parent at every closing bracket:
// a long list of objects takes quadratic time.)
class DepthLimitedBuilder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    // The true lets the DOM builder throw on a fault; parse() relies on that and ignores the
    // result of sax_parse.
    DepthLimitedBuilder(Value& root, std::size_t maxDepth) : dom_(root, true), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return dom_.number_float(value, text); }
    bool string(string_t& value) { return dom_.string(value); }
    bool binary(binary_t& value) { return dom_.binary(value); }
    bool key(string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) {
        // Counted before the container is created, so one beyond the limit is never added to the
        // value.
        enter();
        return dom_.start_object(size);
    }
    bool end_object() {
        // Leaving a container gives its level back, so only nesting counts, not the number of
        // containers: "[[],[]]" reaches depth 2, however many siblings follow.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        enter();
        return dom_.start_array(size);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    // Throws the library's own exception for the fault.
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& e) {
        // Being a template, this passes the exception on with its concrete type, which lets
        // parse() tell a syntax fault from a number out of range.
        return dom_.parse_error(position, lastToken, e);
    }

private:
    void enter() {
        // The limit itself is still allowed: with a limit of 2, "[[1]]" passes and the third
        // bracket of "[[[1]]]" throws.
        if (++depth_ > maxDepth_) throw TooDeep();
    }

    nlohmann::detail::json_sax_dom_parser<Value> dom_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

}  // namespace

namespace {

std::string describePath(const std::string& path) { return path.empty() ? "top level" : path; }

// The parser's own message without the text it last read ("; last read:
// '...'" and what follows): that part quotes the input, which may be long or
// secret. What is left names the place and the kind of fault only.
std::string parseErrorText(const Value::parse_error& e) {
    std::string_view what = e.what();
    if (const auto tag = what.find("] "); what.starts_with("[json.exception.") && tag != std::string_view::npos) {
        what.remove_prefix(tag + 2);
    }
    if (const auto quoted = what.find("; last read"); quoted != std::string_view::npos) what = what.substr(0, quoted);
    // The view points into the exception's own text, so the result must be a copy.
    return std::string(what);
}

}  // namespace

std::string kindName(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "boolean";
    case Value::value_t::number_integer:
    // The library stores integers as signed or unsigned; messages make no difference between them.
    case Value::value_t::number_unsigned: return "integer";
    case Value::value_t::number_float: return "real";
    case Value::value_t::string: return "string";
    case Value::value_t::object: return "object";
    case Value::value_t::array: return "array";
    case Value::value_t::binary: return "binary";
    case Value::value_t::discarded: break;
    }
    return "invalid value";
}

Reader::Reader(const Value& value, std::string path) : value_(&value), path_(std::move(path)) {}

void Reader::fail(std::string_view expected, const Value& actual) const {
    throw ReadError(describePath(path_) + ": expected " + std::string(expected) + ", got " + kindName(actual));
}

std::string Reader::pathOf(std::string_view key) const {
    // No dot is put before a top-level key: "id" at the root stays "id", and under "room" it
    // becomes "room.id".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// A key holding JSON null yields a pointer to that null, and only a missing key gives nullptr.
// need() depends on this to tell the two apart, and the optional readers therefore test is_null()
// themselves.
const Value* Reader::find(std::string_view key) const {
    if (!value_->is_object()) fail("object", *value_);
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

const Value& Reader::need(std::string_view key, std::string_view expected) const {
    const Value* v = find(key);
    // Only an absent key ends here, as "room.id: expected string, missing". A null passes on to
    // the converter, which reports "got null".
    if (!v) throw ReadError(pathOf(key) + ": expected " + std::string(expected) + ", missing");
    return *v;
}

namespace {

// Checks and converts one present, non-null value; `at` names it in errors.
std::string asString(const Reader& at, const Value& v) {
    if (!v.is_string()) at.fail("string", v);
    return v.get<std::string>();
}

// The library's parser stores 12 as unsigned and -12 as signed, and is_number_integer() is true
// for both, hence the extra test that singles out the signed case.
std::int64_t asInt(const Reader& at, const Value& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Without this check the cast would turn large values negative: 9223372036854775807 still
        // fits, 9223372036854775808 is refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            at.fail("integer within 64-bit range", v);
        }
        return static_cast<std::int64_t>(u);
    }
    // Reached by reals too, even 12.0. As fail() never returns, no return statement is needed
    // after it.
    at.fail("integer", v);
}

double asDouble(const Reader& at, const Value& v) {
    if (!v.is_number()) at.fail("number", v);
    // Integers are converted as well; beyond 2^53 the double may be a rounded value.
    return v.get<double>();
}

bool asBool(const Reader& at, const Value& v) {
    if (!v.is_boolean()) at.fail("boolean", v);
    return v.get<bool>();
}

const Value& asObject(const Reader& at, const Value& v) {
    if (!v.is_object()) at.fail("object", v);
    return v;
}

const Value& asArray(const Reader& at, const Value& v) {
    if (!v.is_array()) at.fail("array", v);
    return v;
}

}  // namespace

std::string Reader::requireString(std::string_view key) const {
    const Value& v = need(key, "string");
    // The temporary Reader carries the field's path, so a type error names the field and not the
    // object around it. The other require and optional readers do the same.
    return asString(Reader(v, pathOf(key)), v);
}

std::int64_t Reader::requireInt(std::string_view key) const {
    const Value& v = need(key, "integer");
    return asInt(Reader(v, pathOf(key)), v);
}

double Reader::requireDouble(std::string_view key) const {
    const Value& v = need(key, "number");
    return asDouble(Reader(v, pathOf(key)), v);
}

bool Reader::requireBool(std::string_view key) const {
    const Value& v = need(key, "boolean");
    return asBool(Reader(v, pathOf(key)), v);
}

const Value& Reader::requireObject(std::string_view key) const {
    const Value& v = need(key, "object");
    // The returned reference points into the caller's JSON value, not into the temporary Reader,
    // so it stays usable after this call.
    return asObject(Reader(v, pathOf(key)), v);
}

const Value& Reader::requireArray(std::string_view key) const {
    const Value& v = need(key, "array");
    return asArray(Reader(v, pathOf(key)), v);
}

std::optional<std::string> Reader::optionalString(std::string_view key) const {
    const Value* v = find(key);
    // Missing and null both mean absent here, but a wrong type still throws in the converter.
    if (!v || v->is_null()) return std::nullopt;
    return asString(Reader(*v, pathOf(key)), *v);
}

std::optional<std::int64_t> Reader::optionalInt(std::string_view key) const {
    const Value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return asInt(Reader(*v, pathOf(key)), *v);
}

std::optional<double> Reader::optionalDouble(std::string_view key) const {
    const Value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return asDouble(Reader(*v, pathOf(key)), *v);
}

std::optional<bool> Reader::optionalBool(std::string_view key) const {
    const Value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return asBool(Reader(*v, pathOf(key)), *v);
}

const Value* Reader::optionalObject(std::string_view key) const {
    const Value* v = find(key);
    if (!v || v->is_null()) return nullptr;
    return &asObject(Reader(*v, pathOf(key)), *v);
}

const Value* Reader::optionalArray(std::string_view key) const {
    const Value* v = find(key);
    if (!v || v->is_null()) return nullptr;
    return &asArray(Reader(*v, pathOf(key)), *v);
}

// The counterpart of find() for the if* readers: a value that is not an object gives nullptr
// instead of an error. A key holding null still gives a pointer, which the kind checks of the
// callers then turn down.
const Value* Reader::lookUp(std::string_view key) const {
    if (!value_->is_object()) return nullptr;
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

std::optional<std::string> Reader::ifString(std::string_view key) const {
    const Value* v = lookUp(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> Reader::ifBool(std::string_view key) const {
    const Value* v = lookUp(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> Reader::ifInt(std::string_view key) const {
    const Value* v = lookUp(key);
    // True for signed and unsigned integers but not for reals, so 12.0 gives nullopt.
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed maximum would change its value in the conversion, so it
    // counts as absent where asInt() would throw.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> Reader::ifNumber(std::string_view key) const {
    const Value* v = lookUp(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

const Value* Reader::ifObject(std::string_view key) const {
    const Value* v = lookUp(key);
    return v && v->is_object() ? v : nullptr;
}

const Value* Reader::ifArray(std::string_view key) const {
    const Value* v = lookUp(key);
    return v && v->is_array() ? v : nullptr;
}

const Value* Reader::ifPresent(std::string_view key) const {
    const Value* v = lookUp(key);
    // Only null is filtered out; false, 0 and an empty string count as present.
    return v && !v->is_null() ? v : nullptr;
}

// The child points into the same JSON tree and copies only the path, so it may outlive this Reader
// but not the tree.
Reader Reader::child(std::string_view key) const { return Reader(requireObject(key), pathOf(key)); }

std::optional<Reader> Reader::optionalChild(std::string_view key) const {
    const Value* v = optionalObject(key);
    if (!v) return std::nullopt;
    return Reader(*v, pathOf(key));
}

Reader requireObjectRoot(const Value& value) {
    // The root Reader has an empty path, so a failure here reads "top level: expected object, got
    // array".
    Reader root(value);
    if (!value.is_object()) root.fail("object", value);
    return root;
}

Value parse(std::string_view text, std::size_t maxDepth) {
    // The parser itself keeps its own stack, but everything that walks a value
    // afterwards (dumping, masking, comparing, destroying) recurses: refuse
    // deep nesting here, while it is still text.
    Value result;
    // The builder writes straight into result and must not outlive it. When an exception leaves
    // this function, the partly built value is dropped with it.
    DepthLimitedBuilder builder(result, maxDepth);
    try {
        // Text left over after the first complete value is a parse error too, as sax_parse is
        // strict by default.
        Value::sax_parse(text, &builder);
    } catch (const TooDeep&) {
        throw ReadError("invalid JSON: nested deeper than " + std::to_string(maxDepth) + " levels");
    } catch (const Value::parse_error& e) {
        // The specific library exceptions are caught before their common base class; in the
        // reverse order the base handler would take them all and the detail would be lost.
        throw ReadError("invalid JSON: " + parseErrorText(e));
    } catch (const Value::out_of_range&) {
        // Numbers such as 1e400 that no double holds.
        throw ReadError("invalid JSON: number out of range");
    } catch (const Value::exception&) {
        throw ReadError("invalid JSON");
    }
    return result;
}

}  // namespace json
