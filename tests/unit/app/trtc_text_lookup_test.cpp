// Engine messages follow the window's locale at every read.
#include <gtest/gtest.h>

#include "feature/packages/trtc/trtc_text_lookup.h"
#include "testsupport/test_main.h"
#include "trtc_codes/engine_error_code.h"
#include "trtc_codes/native_error_code.h"
#include "trtc_codes/network_quality_label.h"

namespace {

TEST(LocaleTextLookup, MessagesFlipWithTheWindowLocale) {
    app::LocaleSettings settings;
    // The lookup is made once and serves both languages below; a text remembered from the first
    // read would fail after the switch.
    app::LocaleTextLookup texts(settings);
    auto code = app::fromCode<app::TrtcEngineNativeErrorCode>(-7001);
    ASSERT_TRUE(code);
    const app::TrtcEngineErrorCode error = *code;

    settings.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_EQ(error.displayMessage(texts), "录屏被系统中止");
    EXPECT_EQ(app::label(app::TrtcEngineNetworkQuality::good, texts), "良好");

    settings.setLocaleSync(app::AppLocale::en);
    EXPECT_EQ(error.displayMessage(texts), "Screen recording was stopped by the system");
    EXPECT_EQ(app::label(app::TrtcEngineNetworkQuality::good, texts), "Good");
}

TEST(LocaleTextLookup, NodesAndUnknownPathsAreNoTexts) {
    app::LocaleSettings settings;
    app::LocaleTextLookup texts(settings);
    // No locale is set in this test, so the Chinese text belongs to the locale the settings start
    // with.
    EXPECT_EQ(texts.lookup("common.cancel"), std::optional<std::string>("取消"));
    // "common" is a node above "common.cancel", the second path differs in case alone, and
    // "common.cancel.more" goes on past a text.
    for (const char* path : {"common", "Common.cancel", "", "common.cancel.more", "recording.duration.hours"})
        EXPECT_FALSE(texts.lookup(path)) << path;
}

// Templates are filled in the window's language; a template never passes
// for a plain text, and parameters that do not fit give nothing.
TEST(LocaleTextLookup, TemplatesAreFilledInTheWindowLanguage) {
    app::LocaleSettings settings;
    app::LocaleTextLookup texts(settings);
    struct Case {
        app::AppLocale locale;
        const char* word;
        const char* expected;
    };
    for (const Case& c : {Case{app::AppLocale::zhHans, "扬声器", "切换扬声器失败。"},
                          Case{app::AppLocale::en, "Speaker", "Failed to switch Speaker."}}) {
        settings.setLocaleSync(c.locale);
        EXPECT_EQ(texts.format("device.error.switchDeviceFailed", {{"device", c.word}}),
                  std::optional<std::string>(c.expected));
        // Checked in both languages: a template asked for as a plain text gives nothing, so its
        // unfilled placeholder is not returned.
        EXPECT_FALSE(texts.lookup("device.error.switchDeviceFailed"));
    }
    // The locale is still English from the loop's last row; this label and "Camera" at the end
    // depend on that.
    EXPECT_EQ(texts.format("device.optionFallbackLabel", {{"device", "Microphone"}, {"index", "2"}}),
              std::optional<std::string>("Microphone 2"));
    // The template needs "device"; a parameter by another name does not fill it, and no
    // half-filled text comes back.
    EXPECT_FALSE(texts.format("device.error.switchDeviceFailed", {{"other", "x"}}));
    EXPECT_FALSE(texts.format("device.nothing", {}));
    // A plain text is its own format.
    EXPECT_EQ(texts.format("device.deviceName.camera", {}), std::optional<std::string>("Camera"));
}

}  // namespace
