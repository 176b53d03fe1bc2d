#pragma once
// Strict readers for decoding server answers and stored forms.
//
// A Reader looks at one JSON value and knows the key path that led to it, so
// that every failure names where and what: "room.teacher.id: expected string,
// got null". Integers and reals stay distinct: 12 is an integer, 12.5 and 12.0
// are reals and requireInt rejects them. Messages never quote string values
// (they may be tokens).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::ordered_json;

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called for each list element that was dropped: its index and the reason.
using DroppedFn = std::function<void(std::size_t index, const std::string& message)>;

// "string", "integer", "real", "null", ... as used in error messages.
std::string kindName(const Value& value);

class Reader {
public:
    explicit Reader(const Value& value, std::string path = {});
    // A Reader refers to its value: never to a temporary.
    Reader(Value&&, std::string = {}) = delete;

    const Value& value() const noexcept { return *value_; }
    const std::string& path() const noexcept { return path_; }

    // Fields of the object this Reader looks at. require* fails on a missing
    // key, null or a wrong type; optional* gives nullopt (nullptr) for a
    // missing key or null and fails on a wrong type.
    std::string requireString(std::string_view key) const;
    std::int64_t requireInt(std::string_view key) const;
    double requireDouble(std::string_view key) const;  // integers and reals
    bool requireBool(std::string_view key) const;
    const Value& requireObject(std::string_view key) const;
    const Value& requireArray(std::string_view key) const;

    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    const Value* optionalObject(std::string_view key) const;
    const Value* optionalArray(std::string_view key) const;

    // Lenient fields, for messages whose fields fall back when they are off
    // (peers, page messages, inter-window calls): the value under key when it
    // is of the kind, else none; also none for a missing key and when this
    // value is not an object. They never throw.
    std::optional<std::string> ifString(std::string_view key) const;
    std::optional<bool> ifBool(std::string_view key) const;
    std::optional<std::int64_t> ifInt(std::string_view key) const;  // an integer within 64 bits
    std::optional<double> ifNumber(std::string_view key) const;     // an integer or a real
    const Value* ifObject(std::string_view key) const;
    const Value* ifArray(std::string_view key) const;
    // The value under key whatever its kind; nullptr for a missing key, null
    // and when this value is not an object.
    const Value* ifPresent(std::string_view key) const;

    // A nested object as a Reader whose path continues this one's.
    Reader child(std::string_view key) const;
    std::optional<Reader> optionalChild(std::string_view key) const;

    // Reads every element of the array this Reader looks at. The element
    // reader takes a `const Reader&` (path "items[3]") or a `const Value&`.
    // An element whose reader throws is dropped and reported to onDropped.
    template <typename T = void, typename F>
    auto readList(F&& elementReader, const DroppedFn& onDropped = {}) const;

    // readList over the array under key (element paths "key[3]").
    template <typename T = void, typename F>
    auto readListAt(std::string_view key, F&& elementReader, const DroppedFn& onDropped = {}) const {
        return Reader(requireArray(key), pathOf(key)).readList<T>(std::forward<F>(elementReader), onDropped);
    }

    // Throws ReadError("<path>: expected <what>, got <kind of actual>").
    [[noreturn]] void fail(std::string_view expected, const Value& actual) const;

private:
    std::string pathOf(std::string_view key) const;
    // The value under key, or nullptr when missing or null; fails when this
    // value is not an object.
    const Value* find(std::string_view key) const;
    const Value& need(std::string_view key, std::string_view expected) const;
    // The value under key, or nullptr when missing or when this value is not
    // an object.
    const Value* lookUp(std::string_view key) const;

    const Value* value_;
    std::string path_;
};

template <typename T, typename F>
auto Reader::readList(F&& elementReader, const DroppedFn& onDropped) const {
    constexpr bool takesReader = std::is_invocable_v<F&, const Reader&>;
    static_assert(takesReader || std::is_invocable_v<F&, const Value&>,
                  "element reader must take const json::Reader& or const json::Value&");
    using Arg = std::conditional_t<takesReader, const Reader&, const Value&>;
    using Result = std::decay_t<std::invoke_result_t<F&, Arg>>;
    using Element = std::conditional_t<std::is_void_v<T>, Result, T>;

    if (!value_->is_array()) fail("array", *value_);
    std::vector<Element> out;
    out.reserve(value_->size());
    for (std::size_t i = 0; i < value_->size(); ++i) {
        const Value& element = (*value_)[i];
        try {
            if constexpr (takesReader) {
                out.push_back(elementReader(Reader(element, path_ + "[" + std::to_string(i) + "]")));
            } else {
                out.push_back(elementReader(element));
            }
        } catch (const std::exception& e) {
            if (onDropped) onDropped(i, e.what());
        }
    }
    return out;
}

// The top level of an answer: must be an object.
Reader requireObjectRoot(const Value& value);
Reader requireObjectRoot(Value&&) = delete;

// Nesting limit for outside input: deeper text is refused as bad data.
inline constexpr std::size_t kMaxDepth = 256;

// Parses text; malformed text, numbers out of range and nesting deeper than
// maxDepth throw ReadError("invalid JSON: ...").
Value parse(std::string_view text, std::size_t maxDepth = kMaxDepth);

// Free forms of the Reader methods for a top-level object.
inline std::string requireString(const Value& obj, std::string_view key) { return Reader(obj).requireString(key); }
inline std::int64_t requireInt(const Value& obj, std::string_view key) { return Reader(obj).requireInt(key); }
inline double requireDouble(const Value& obj, std::string_view key) { return Reader(obj).requireDouble(key); }
inline bool requireBool(const Value& obj, std::string_view key) { return Reader(obj).requireBool(key); }
inline const Value& requireObject(const Value& obj, std::string_view key) { return Reader(obj).requireObject(key); }
inline const Value& requireArray(const Value& obj, std::string_view key) { return Reader(obj).requireArray(key); }
inline std::optional<std::string> optionalString(const Value& obj, std::string_view key) {
    return Reader(obj).optionalString(key);
}
inline std::optional<std::int64_t> optionalInt(const Value& obj, std::string_view key) {
    return Reader(obj).optionalInt(key);
}
inline std::optional<double> optionalDouble(const Value& obj, std::string_view key) {
    return Reader(obj).optionalDouble(key);
}
inline std::optional<bool> optionalBool(const Value& obj, std::string_view key) { return Reader(obj).optionalBool(key); }
inline const Value* optionalObject(const Value& obj, std::string_view key) { return Reader(obj).optionalObject(key); }
inline const Value* optionalArray(const Value& obj, std::string_view key) { return Reader(obj).optionalArray(key); }

template <typename T = void, typename F>
auto readList(const Value& array, F&& elementReader, const DroppedFn& onDropped = {}) {
    return Reader(array).readList<T>(std::forward<F>(elementReader), onDropped);
}

}  // namespace json
