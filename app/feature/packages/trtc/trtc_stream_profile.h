#pragma once
// Video encoding profiles of the engine's two streams and the rules that
// derive a capture size and a bitrate from a window size and a frame rate.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/enums/trtc_settings_types.h"

namespace app {

struct TrtcEngineVideoProfile {
    TrtcSize size;
    std::int64_t bitrate = 0;  // kbps
    std::int64_t fps = 0;

    TrtcEngineVideoProfile copyWith(std::optional<TrtcSize> newSize, std::optional<std::int64_t> newBitrate = {},
                                    std::optional<std::int64_t> newFps = {}) const {
        return {newSize.value_or(size), newBitrate.value_or(bitrate), newFps.value_or(fps)};
    }
    bool operator==(const TrtcEngineVideoProfile&) const = default;
};

// The camera (big) stream and the screen-share (sub) stream at creation.
inline constexpr TrtcEngineVideoProfile kTrtcDefaultMainProfile{{480, 300}, 300, 15};
inline constexpr TrtcEngineVideoProfile kTrtcDefaultSubProfile{{1280, 720}, 900, 10};

// The codec type the SDK is sent for each strategy.
int codecType(TrtcEncoderStrategy strategy);
int codecType(TrtcDecoderStrategy strategy);

// "TrtcEncoderStrategy.preferHardware" and the like.
std::string toString(TrtcEncoderStrategy value);
std::string toString(TrtcDecoderStrategy value);
std::string toString(TrtcNetworkQosPreference value);

// How much detail a picture has; scales the bitrate.
enum class TrtcComplexity : std::uint8_t { screenText };
double complexityFactor(TrtcComplexity complexity);

// Pricing tiers by picture size; the session caps its pixel budget by the
// HD tier.
enum class TrtcPricing : std::uint8_t { videoLD, videoSD, videoHD };
TrtcSize pricingSize(TrtcPricing pricing);
// width x height of the tier's size.
std::int64_t maximumPixels(TrtcPricing pricing);

// SDK values of the encoder parameter.
inline constexpr int kTrtcResolution640x480 = 62;
inline constexpr int kTrtcResolution1280x720 = 112;
inline constexpr int kTrtcResolutionModeLandscape = 0;
inline constexpr int kTrtcResolutionModePortrait = 1;

// 1280 x 720 when the long side is above 640 or the short side above 480
// (or the sides do not compare), else 640 x 480.
int getResolutionType(TrtcSize size);
// Landscape when wider than high, else portrait (a square is portrait).
int getTrtcResolutionMode(TrtcSize size);

// The SDK's encoder parameter for starting a screen capture.
struct TrtcVideoEncParam {
    int videoResolution = kTrtcResolution640x480;
    int resolutionMode = kTrtcResolutionModeLandscape;
    std::int64_t videoFps = 0;
    std::int64_t videoBitrate = 0;
    std::int64_t minVideoBitrate = 0;
    bool enableAdjustRes = false;

    bool operator==(const TrtcVideoEncParam&) const = default;
};
TrtcVideoEncParam getVideoEncParamFromProfile(const TrtcEngineVideoProfile& profile);

// The values of one extended encode call; only those given are sent.
struct TrtcVideoEncodeParamEx {
    std::optional<std::int64_t> videoWidth;
    std::optional<std::int64_t> videoHeight;
    std::optional<std::int64_t> videoFps;
    std::optional<std::int64_t> videoBitrate;
    std::optional<std::int64_t> streamType;
    std::optional<std::int64_t> codecType;
    std::optional<std::int64_t> screenEncodingAspectRatio;

    // The given values in the SDK's key order.
    nlohmann::ordered_json toJson() const;
};

// The encode values of a profile for one stream (0 big, 2 sub).
TrtcVideoEncodeParamEx encodeParamsFromProfile(const TrtcEngineVideoProfile& profile, int streamType,
                                               TrtcEncoderStrategy strategy);

// An ordered map as a log text: "{videoWidth: 480, videoHeight: 300}".
std::string mapText(const nlohmann::ordered_json& map);

// The target bitrate in kbps for a picture of `size` at `fps`.
std::int64_t calculateTrtcBestBitrateByResolutionAndFps(TrtcSize size, double fps);
// The largest size of the same shape within `maximumPixels`, sides floored to
// multiples of 8; never larger than `size`; 8 x 8 for a side of 0 or less.
TrtcSize calcTrtcResolutionByMaximumPixels(TrtcSize size, double maximumPixels);

}  // namespace app
