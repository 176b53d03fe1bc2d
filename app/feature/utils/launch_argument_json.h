#pragma once
// Shared first steps of the child-window launch-argument readers.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace app {

// The decoded object when text is a JSON map whose "kind" is `kind`; none
// for empty text, text that is not JSON, another value or another kind.
inline std::optional<nlohmann::ordered_json> decodeLaunchArgumentObject(const std::string& text,
                                                                        const char* kind) {
    if (text.empty()) return std::nullopt;
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto k = j.find("kind");
    if (k == j.end() || !k->is_string() || k->get<std::string>() != kind) return std::nullopt;
    return j;
}

// The "kind" text of a launch argument that is a JSON map, whatever else it
// holds; none for anything else.
inline std::optional<std::string> launchArgumentKind(const std::string& text) {
    if (text.empty()) return std::nullopt;
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto k = j.find("kind");
    if (k == j.end() || !k->is_string()) return std::nullopt;
    return k->get<std::string>();
}

// The text at key when it is a non-empty text.
inline std::optional<std::string> nonEmptyText(const nlohmann::ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace app
