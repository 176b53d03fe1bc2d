/*
 * Orders a record's fields and gives each value its text form for the wire.
 */
#include "sls_log.h"

namespace app {

nlohmann::ordered_json SlsLog::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["event"] = event;
    if (title) map["title"] = *title;
    if (message) map["message"] = *message;
    if (stack) map["stack"] = *stack;
    if (extra.is_object())
        for (const auto& [key, value] : extra.items()) map[key] = value;
    return map;
}

std::optional<std::string> slsWireText(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // A number 3 becomes "3" and a list [1,2] becomes "[1,2]".
    return value.dump();  // maps, lists and numbers
}

}  // namespace app
