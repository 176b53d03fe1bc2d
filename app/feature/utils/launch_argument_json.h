#pragma once
// Shared first steps of the child-window launch-argument readers.
#include <exception>
#include <optional>
#include <string>

#include "json/strict.h"

namespace app {

// The decoded object when text is a JSON map whose "kind" is `kind`; none
// for empty text, text that is not JSON (or nests deeper than
// json::kMaxDepth), another value or another kind.
inline std::optional<json::Value> decodeLaunchArgumentObject(const std::string& text, const char* kind) {
    if (text.empty()) return std::nullopt;
    json::Value j;
    try {
        j = json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (json::Reader(j).ifString("kind") != kind) return std::nullopt;
    return j;
}

// The "kind" text of a launch argument that is a JSON map, whatever else it
// holds; none for anything else.
inline std::optional<std::string> launchArgumentKind(const std::string& text) {
    if (text.empty()) return std::nullopt;
    json::Value j;
    try {
        j = json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return json::Reader(j).ifString("kind");
}

// The text at key when it is a non-empty text.
inline std::optional<std::string> nonEmptyText(const json::Value& obj, const char* key) {
    auto text = json::Reader(obj).ifString(key);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace app
