#pragma once
// One record for the remote log service, as callers build it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

struct SlsLog {
    std::string event;  // snake case, e.g. "classroom_room_duration"
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::string> stack;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    // "event", then "title", "message", "stack" when present, then every
    // entry of extra (replacing an earlier key of the same name).
    nlohmann::ordered_json toMap() const;
};

// The wire form of a value: null drops the key (none), maps and lists become
// their JSON text, texts stay, anything else its text form.
std::optional<std::string> slsWireText(const nlohmann::ordered_json& value);

}  // namespace app
