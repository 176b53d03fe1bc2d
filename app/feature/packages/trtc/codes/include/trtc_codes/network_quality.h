#pragma once
// The engine's network-quality scale, best to worst after `unknown`; the
// enumerators compare in that order.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace app {

enum class TrtcEngineNetworkQuality : std::uint8_t {
    unknown,
    excellent,
    good,
    poor,
    bad,
    veryBad,
    down,
};

inline constexpr std::array<TrtcEngineNetworkQuality, 7> kTrtcEngineNetworkQualities = {
    TrtcEngineNetworkQuality::unknown, TrtcEngineNetworkQuality::excellent,
    TrtcEngineNetworkQuality::good,    TrtcEngineNetworkQuality::poor,
    TrtcEngineNetworkQuality::bad,     TrtcEngineNetworkQuality::veryBad,
    TrtcEngineNetworkQuality::down,
};

// The value's name ("veryBad"). Throws std::invalid_argument for an integer
// cast to the enumeration that names none of its values.
constexpr std::string_view name(TrtcEngineNetworkQuality quality) {
    switch (quality) {
        case TrtcEngineNetworkQuality::unknown: return "unknown";
        case TrtcEngineNetworkQuality::excellent: return "excellent";
        case TrtcEngineNetworkQuality::good: return "good";
        case TrtcEngineNetworkQuality::poor: return "poor";
        case TrtcEngineNetworkQuality::bad: return "bad";
        case TrtcEngineNetworkQuality::veryBad: return "veryBad";
        case TrtcEngineNetworkQuality::down: return "down";
    }
    throw std::invalid_argument("TrtcEngineNetworkQuality: not a value");
}

}  // namespace app
