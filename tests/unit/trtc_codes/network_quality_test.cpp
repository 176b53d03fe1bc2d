/*
 * Checks that each network quality value maps to its text key and that the key resolves to the
 * label of the language in use. One table of rows drives it: labelTexts() turns the rows into a
 * Chinese and an English table, and the label test walks the same rows beside the app's own list
 * of values, so the rows must stay in scale order. The other tests pin the ordering of the values
 * and the errors for a number outside the scale and for a missing text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fake_texts.h"
#include "trtc_codes/network_quality_label.h"

using app::TrtcEngineNetworkQuality;
using trtc_codes_test::SwitchableTexts;

namespace {

struct LabelRow {
    TrtcEngineNetworkQuality quality;
    std::string key;
    std::string zh;
    std::string en;
};

// The labels are one step milder than the value names in the middle of the
// scale: poor reads "Fair", bad "Poor", veryBad "Very poor".
const LabelRow kLabels[] = {
    {TrtcEngineNetworkQuality::unknown, "trtc.networkQuality.unknown", "未知", "Unknown"},
    {TrtcEngineNetworkQuality::excellent, "trtc.networkQuality.excellent", "极佳", "Excellent"},
    {TrtcEngineNetworkQuality::good, "trtc.networkQuality.good", "良好", "Good"},
    {TrtcEngineNetworkQuality::poor, "trtc.networkQuality.poor", "一般", "Fair"},
    {TrtcEngineNetworkQuality::bad, "trtc.networkQuality.bad", "较差", "Poor"},
    {TrtcEngineNetworkQuality::veryBad, "trtc.networkQuality.veryBad", "很差", "Very poor"},
    {TrtcEngineNetworkQuality::down, "trtc.networkQuality.down", "断开", "Disconnected"},
};

SwitchableTexts labelTexts() {
    trtc_codes_test::TextTable zh, en;
    for (const auto& row : kLabels) {
        zh.emplace(row.key, row.zh);
        en.emplace(row.key, row.en);
    }
    return SwitchableTexts(std::move(zh), std::move(en));
}

TEST(NetworkQualityLabel, EveryValueReadsItsKeyInTheCurrentLanguage) {
    // The loop uses one index for both lists, so a size mismatch has to end the test here before
    // the shorter list is read past its end.
    ASSERT_EQ(std::size(kLabels), app::kTrtcEngineNetworkQualities.size());
    SwitchableTexts texts = labelTexts();
    for (std::size_t i = 0; i < std::size(kLabels); ++i) {
        const auto& row = kLabels[i];
        EXPECT_EQ(app::kTrtcEngineNetworkQualities[i], row.quality) << "scale order at " << i;
        EXPECT_EQ(app::labelKey(row.quality), row.key);
        // The same texts object switches language between two reads of one value, so a label
        // remembered from the first read would fail the second.
        texts.useChinese();
        EXPECT_EQ(app::label(row.quality, texts), row.zh) << row.key;
        texts.useEnglish();
        EXPECT_EQ(app::label(row.quality, texts), row.en) << row.key;
    }
}

TEST(NetworkQualityLabel, ScaleRunsFromUnknownThroughBestToDown) {
    EXPECT_LT(TrtcEngineNetworkQuality::unknown, TrtcEngineNetworkQuality::excellent);
    EXPECT_LT(TrtcEngineNetworkQuality::excellent, TrtcEngineNetworkQuality::poor);
    EXPECT_LT(TrtcEngineNetworkQuality::veryBad, TrtcEngineNetworkQuality::down);
}

TEST(NetworkQualityLabel, BadInputIsAClearError) {
    EXPECT_THROW(app::name(static_cast<TrtcEngineNetworkQuality>(7)), std::invalid_argument);
    SwitchableTexts empty({}, {});
    try {
        // Both tables are empty, so lookup() returns nullopt; label() must turn that into an
        // exception whose message names the key that was not found.
        app::label(TrtcEngineNetworkQuality::down, empty);
        FAIL() << "expected an error";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("trtc.networkQuality.down"), std::string::npos) << e.what();
    }
}

}  // namespace
