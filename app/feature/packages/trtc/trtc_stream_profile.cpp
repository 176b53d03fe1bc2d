/*
 * Turns picture sizes, frame rates and strategies into the numbers the SDK is given. A profile can
 * become either a fixed encoder parameter, whose size is one of two presets, or an extended one
 * that carries the exact sides. The bitrate and capture size rules work on plain sizes. Nothing
 * here keeps state between calls.
 */
#include "feature/packages/trtc/trtc_stream_profile.h"

#include <algorithm>
#include <cmath>

namespace app {

// The encoder and decoder numberings run opposite ways: preferHardware is 1 here but 0 for the
// decoder, so the two results must not be interchanged.
int codecType(TrtcEncoderStrategy strategy) { return strategy == TrtcEncoderStrategy::preferHardware ? 1 : 0; }

int codecType(TrtcDecoderStrategy strategy) {
    switch (strategy) {
        case TrtcDecoderStrategy::preferHardware: return 0;
        case TrtcDecoderStrategy::preferSoftware: return 1;
        case TrtcDecoderStrategy::forceHardware: return 2;
        case TrtcDecoderStrategy::forceSoftware: return 3;
    }
    return 0;
}

std::string toString(TrtcEncoderStrategy value) { return "TrtcEncoderStrategy." + std::string(value.name()); }
std::string toString(TrtcDecoderStrategy value) { return "TrtcDecoderStrategy." + std::string(value.name()); }
std::string toString(TrtcNetworkQosPreference value) {
    return "TrtcNetworkQosPreference." + std::string(value.name());
}

double complexityFactor(TrtcComplexity complexity) {
    switch (complexity) {
        case TrtcComplexity::screenText: return 1.05;
    }
    return 1.0;
}

TrtcSize pricingSize(TrtcPricing pricing) {
    switch (pricing) {
        case TrtcPricing::videoLD: return {640, 360};
        case TrtcPricing::videoSD: return {960, 540};
        case TrtcPricing::videoHD: return {1280, 720};
    }
    return {1280, 720};
}

// The tier sides are whole numbers, so the product is exact: videoHD gives 1280 x 720 = 921600.
std::int64_t maximumPixels(TrtcPricing pricing) {
    const TrtcSize size = pricingSize(pricing);
    return static_cast<std::int64_t>(size.width * size.height);
}

int getResolutionType(TrtcSize size) {
    // Sorting the sides first makes the choice independent of orientation: 360 x 640 is treated
    // like 640 x 360 and gets the 640 x 480 preset.
    const bool wide = size.width >= size.height;
    const double longSide = wide ? size.width : size.height;
    const double shortSide = wide ? size.height : size.width;
    if (longSide <= 640 && shortSide <= 480) return kTrtcResolution640x480;
    return kTrtcResolution1280x720;
}

int getTrtcResolutionMode(TrtcSize size) {
    return size.width > size.height ? kTrtcResolutionModeLandscape : kTrtcResolutionModePortrait;
}

TrtcVideoEncParam getVideoEncParamFromProfile(const TrtcEngineVideoProfile& profile) {
    TrtcVideoEncParam param;
    param.videoResolution = getResolutionType(profile.size);
    // The preset loses the orientation, so the mode has to carry it. A 480 x 300 profile gives the
    // 640 x 480 preset in landscape.
    param.resolutionMode = getTrtcResolutionMode(profile.size);
    param.videoFps = profile.fps;
    param.videoBitrate = profile.bitrate;
    param.minVideoBitrate = 0;
    param.enableAdjustRes = false;
    return param;
}

nlohmann::ordered_json TrtcVideoEncodeParamEx::toJson() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    // Tests for presence, not for zero: a value of 0 is written, while an unset one leaves no key
    // at all. The order of the put calls is the key order of the result.
    auto put = [&](const char* key, const std::optional<std::int64_t>& value) {
        if (value) map[key] = *value;
    };
    put("videoWidth", videoWidth);
    put("videoHeight", videoHeight);
    put("videoFps", videoFps);
    put("videoBitrate", videoBitrate);
    put("streamType", streamType);
    put("codecType", codecType);
    put("screenEncodingAspectRatio", screenEncodingAspectRatio);
    return map;
}

namespace {

// Truncates towards zero; values outside the integer range (and NaN) give 0.
std::int64_t truncated(double value) {
    // Must come before the cast, because converting a double that does not fit the integer type is
    // undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e15) return 0;
    return static_cast<std::int64_t>(value);
}

}  // namespace

TrtcVideoEncodeParamEx encodeParamsFromProfile(const TrtcEngineVideoProfile& profile, int streamType,
                                               TrtcEncoderStrategy strategy) {
    // screenEncodingAspectRatio stays unset, so toJson leaves it out.
    TrtcVideoEncodeParamEx params;
    params.videoWidth = truncated(profile.size.width);
    params.videoHeight = truncated(profile.size.height);
    params.videoFps = profile.fps;
    params.videoBitrate = profile.bitrate;
    params.streamType = streamType;
    params.codecType = codecType(strategy);
    return params;
}

std::string mapText(const nlohmann::ordered_json& map) {
    std::string out = "{";
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += it.key();
        out += ": ";
        // Strings are written without quotes, other values as JSON. An empty map gives "{}".
        out += it->is_string() ? it->get<std::string>() : it->dump();
    }
    out += "}";
    return out;
}

std::int64_t calculateTrtcBestBitrateByResolutionAndFps(TrtcSize size, double fps) {
    const auto w = static_cast<double>(truncated(size.width));
    const auto h = static_cast<double>(truncated(size.height));
    // The max keeps a negative product away from the square root. For 1280 x 720 at 10 fps the
    // root is 960 and base 1411.2; motion is 0.75 and complexity 1.05, which rounds to 1111.
    double base = std::sqrt(std::max(0.0, w * h)) * 1.47;
    if (base < 200) base = 200;
    // Motion grows with the frame rate up to 15 fps and stays at 0.35 from 2 fps down. It is
    // applied after the minimum of 200, so the result can be lower than 200.
    const double motion = std::clamp(fps * 0.05 + 0.25, 0.35, 1.0);
    const double target = base * motion * complexityFactor(TrtcComplexity::screenText);
    return static_cast<std::int64_t>(std::round(target));
}

TrtcSize calcTrtcResolutionByMaximumPixels(TrtcSize size, double maximumPixels) {
    // The negated comparisons also catch NaN, and they keep zero out of the division below.
    if (!(size.width > 0) || !(size.height > 0)) return {8, 8};
    // One factor for both sides keeps the shape, and the cap of 1.0 prevents enlarging. 1000 x
    // 1000 with a budget of 250000 scales by 0.5 to 500, then drops to 496, a multiple of 8.
    const double scale = std::min(1.0, std::sqrt(maximumPixels / (size.width * size.height)));
    auto side = [&](double value) {
        const std::int64_t floored = truncated(std::floor(value * scale));
        return static_cast<double>(floored / 8 * 8);
    };
    return {side(size.width), side(size.height)};
}

}  // namespace app
