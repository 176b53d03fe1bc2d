// The rules that turn a window size and a frame rate into a capture size, a
// bitrate and the SDK's encoder values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "feature/packages/trtc/trtc_stream_profile.h"

namespace {

using app::TrtcSize;

TEST(TrtcStreamProfileTest, BestBitrateFollowsSizeFpsAndTheScreenTextFactor) {
    struct Case {
        TrtcSize size;
        double fps;
        std::int64_t expected;
    };
    const Case cases[] = {
        // sqrt(921600) * 1.47 = 1411.2; motion 0.75; * 1.05 = 1111.32.
        {{1280, 720}, 10, 1111},
        // 557.83 at the full motion factor, * 1.05.
        {{480, 300}, 15, 586},
        // The 200 floor: 200 * 1.0 * 1.05.
        {{100, 100}, 15, 210},
        // 1 fps: 0.30 is raised to the 0.35 minimum; 1411.2 * 0.35 * 1.05 = 518.6.
        {{1280, 720}, 1, 519},
        // 30 fps: 1.75 is capped at 1.0; 1411.2 * 1.05 = 1481.76.
        {{1280, 720}, 30, 1482},
        // Fractions of a pixel are cut before the square root: 1280 x 720 again.
        {{1280.9, 720.9}, 10, 1111},
        // Nothing to encode still gets the floor.
        {{0, 0}, 1, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "@" + std::to_string(c.fps));
        EXPECT_EQ(app::calculateTrtcBestBitrateByResolutionAndFps(c.size, c.fps), c.expected);
    }
}

TEST(TrtcStreamProfileTest, ResolutionUnderAPixelBudgetKeepsTheShapeInStepsOfEight) {
    const double hd = static_cast<double>(app::maximumPixels(app::TrtcPricing::videoHD));
    // The table's results are worked out for this budget, so a changed HD limit stops the test
    // here instead of failing row by row.
    ASSERT_EQ(hd, 921600);
    struct Case {
        TrtcSize size;
        double budget;
        TrtcSize expected;
    };
    const Case cases[] = {
        {{1920, 1080}, hd, {1280, 720}},
        {{1366, 768}, hd, {1280, 712}},
        // Never enlarged; the height still drops to a multiple of 8.
        {{1000, 500}, hd, {1000, 496}},
        {{0, 500}, hd, {8, 8}},
        {{500, -3}, hd, {8, 8}},
        {{std::nan(""), 500}, hd, {8, 8}},
        // A quarter of the pixels halves each side.
        {{1600, 800}, 320000, {800, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_EQ(app::calcTrtcResolutionByMaximumPixels(c.size, c.budget), c.expected);
    }
}

// The small resolution needs a longer side of at most 640 and a shorter one of at most 480, in
// either orientation; 600 x 481 already misses it by one pixel. Landscape needs a width strictly
// above the height. A NaN makes every comparison false, so such a size neither fits the small
// resolution nor counts as landscape.
TEST(TrtcStreamProfileTest, ResolutionTypeAndModeOfTheScreenCaptureEncoder) {
    struct Case {
        TrtcSize size;
        int resolution;
        int mode;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{640, 480}, app::kTrtcResolution640x480, app::kTrtcResolutionModeLandscape},
        {{480, 640}, app::kTrtcResolution640x480, app::kTrtcResolutionModePortrait},
        {{641, 100}, app::kTrtcResolution1280x720, app::kTrtcResolutionModeLandscape},
        {{600, 481}, app::kTrtcResolution1280x720, app::kTrtcResolutionModeLandscape},
        {{100, 641}, app::kTrtcResolution1280x720, app::kTrtcResolutionModePortrait},
        // A square is portrait.
        {{300, 300}, app::kTrtcResolution640x480, app::kTrtcResolutionModePortrait},
        // Sides that do not compare get the large resolution.
        {{nan, 100}, app::kTrtcResolution1280x720, app::kTrtcResolutionModePortrait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        // Bitrate 900 and 10 fps are the same in each case and must pass through unchanged; only
        // the size picks the resolution and mode.
        const auto param = app::getVideoEncParamFromProfile({c.size, 900, 10});
        EXPECT_EQ(param.videoResolution, c.resolution);
        EXPECT_EQ(param.resolutionMode, c.mode);
        EXPECT_EQ(param.videoFps, 10);
        EXPECT_EQ(param.videoBitrate, 900);
        EXPECT_EQ(param.minVideoBitrate, 0);
        EXPECT_FALSE(param.enableAdjustRes);
    }
}

// The JSON is compared as text, so the order of the keys counts as well as their values. The
// second text is the log form of the same map, with unquoted keys and a space after each colon and
// comma.
TEST(TrtcStreamProfileTest, EncodeParamsOfAProfileInTheSdksKeyOrder) {
    struct Case {
        app::TrtcEngineVideoProfile profile;
        int streamType;
        app::TrtcEncoderStrategy strategy;
        const char* json;
        const char* logText;
    };
    const Case cases[] = {
        {app::kTrtcDefaultMainProfile, 0, app::TrtcEncoderStrategy::preferHardware,
         R"({"videoWidth":480,"videoHeight":300,"videoFps":15,"videoBitrate":300,"streamType":0,"codecType":1})",
         "{videoWidth: 480, videoHeight: 300, videoFps: 15, videoBitrate: 300, streamType: 0, codecType: 1}"},
        // Widths are truncated, not rounded.
        {{{1279.9, 719.5}, 900, 10}, 2, app::TrtcEncoderStrategy::preferSoftware,
         R"({"videoWidth":1279,"videoHeight":719,"videoFps":10,"videoBitrate":900,"streamType":2,"codecType":0})",
         "{videoWidth: 1279, videoHeight: 719, videoFps: 10, videoBitrate: 900, streamType: 2, codecType: 0}"},
    };
    for (const Case& c : cases) {
        const auto map = app::encodeParamsFromProfile(c.profile, c.streamType, c.strategy).toJson();
        EXPECT_EQ(map.dump(), c.json);
        EXPECT_EQ(app::mapText(map), c.logText);
    }
    // A field is written when it is set, not when it is non-zero: the 0 appears, and the fields
    // left unset give no key.
    app::TrtcVideoEncodeParamEx only;
    only.screenEncodingAspectRatio = 0;
    EXPECT_EQ(only.toJson().dump(), R"({"screenEncodingAspectRatio":0})");
}

// The two codecType overloads number their choices in opposite ways: software is 0 for the encoder
// but 1 for the decoder. Passing one's code where the other's is expected would swap hardware and
// software.
TEST(TrtcStreamProfileTest, StrategyCodesAndTextForms) {
    EXPECT_EQ(app::codecType(app::TrtcEncoderStrategy::preferSoftware), 0);
    EXPECT_EQ(app::codecType(app::TrtcEncoderStrategy::preferHardware), 1);
    const std::pair<app::TrtcDecoderStrategy, int> decoders[] = {
        {app::TrtcDecoderStrategy::preferHardware, 0},
        {app::TrtcDecoderStrategy::preferSoftware, 1},
        {app::TrtcDecoderStrategy::forceHardware, 2},
        {app::TrtcDecoderStrategy::forceSoftware, 3},
    };
    for (const auto& [strategy, code] : decoders) EXPECT_EQ(app::codecType(strategy), code);
    EXPECT_EQ(app::toString(app::TrtcEncoderStrategy::preferHardware), "TrtcEncoderStrategy.preferHardware");
    EXPECT_EQ(app::toString(app::TrtcDecoderStrategy::forceSoftware), "TrtcDecoderStrategy.forceSoftware");
    EXPECT_EQ(app::toString(app::TrtcNetworkQosPreference::clear), "TrtcNetworkQosPreference.clear");
}

}  // namespace
