#pragma once
// The media engine's options that the settings store and compare: the video
// decoder and encoder strategies, the network quality preference and the
// chosen devices. Each option crosses JSON by its value name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class TrtcDecoderStrategy {
public:
    enum Value : std::uint8_t { preferHardware, preferSoftware, forceHardware, forceSoftware };

    constexpr TrtcDecoderStrategy(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }            // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 4> values() { return {preferHardware, preferSoftware, forceHardware, forceSoftware}; }

    constexpr std::string_view name() const { return kNames[value_]; }
    // The value whose name equals the text exactly (case matters).
    static constexpr std::optional<TrtcDecoderStrategy> fromName(std::string_view text) {
        for (Value v : values())
            if (kNames[v] == text) return TrtcDecoderStrategy(v);
        return std::nullopt;
    }

private:
    static constexpr std::array<std::string_view, 4> kNames = {"preferHardware", "preferSoftware", "forceHardware",
                                                               "forceSoftware"};
    Value value_;
};

class TrtcEncoderStrategy {
public:
    enum Value : std::uint8_t { preferSoftware, preferHardware };

    constexpr TrtcEncoderStrategy(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }            // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 2> values() { return {preferSoftware, preferHardware}; }

    constexpr std::string_view name() const { return kNames[value_]; }
    // The value whose name equals the text exactly (case matters).
    static constexpr std::optional<TrtcEncoderStrategy> fromName(std::string_view text) {
        for (Value v : values())
            if (kNames[v] == text) return TrtcEncoderStrategy(v);
        return std::nullopt;
    }

private:
    static constexpr std::array<std::string_view, 2> kNames = {"preferSoftware", "preferHardware"};
    Value value_;
};

class TrtcNetworkQosPreference {
public:
    enum Value : std::uint8_t { smooth, clear };

    constexpr TrtcNetworkQosPreference(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }                 // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 2> values() { return {smooth, clear}; }

    constexpr std::string_view name() const { return kNames[value_]; }
    // The value whose name equals the text exactly (case matters).
    static constexpr std::optional<TrtcNetworkQosPreference> fromName(std::string_view text) {
        for (Value v : values())
            if (kNames[v] == text) return TrtcNetworkQosPreference(v);
        return std::nullopt;
    }

private:
    static constexpr std::array<std::string_view, 2> kNames = {"smooth", "clear"};
    Value value_;
};

// The devices the media room uses; an absent id follows the system default
// device.
struct DeviceSelection {
    std::optional<std::string> microphone;
    std::optional<std::string> camera;
    std::optional<std::string> speaker;

    bool operator==(const DeviceSelection&) const = default;
};

}  // namespace app
