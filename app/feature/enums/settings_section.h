#pragma once
// The sections of the settings screens, in the order they are listed. A
// section crosses windows and routes by its name.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

class SettingsSection {
public:
    enum Value : std::uint8_t { training, device, uploadLog };

    constexpr SettingsSection(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }        // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 3> values() { return {training, device, uploadLog}; }

    // "training", "device", "uploadLog".
    constexpr std::string_view name() const { return kNames[value_]; }
    // The section whose name equals the text exactly; training for any other
    // text.
    static constexpr SettingsSection fromName(std::string_view text) {
        for (Value v : values())
            if (kNames[v] == text) return v;
        return training;
    }
    // "SettingsSection.device".
    std::string toString() const { return "SettingsSection." + std::string(name()); }

private:
    static constexpr std::array<std::string_view, 3> kNames = {"training", "device", "uploadLog"};
    Value value_;
};

}  // namespace app
