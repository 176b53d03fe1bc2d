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
    EXPECT_EQ(texts.lookup("common.cancel"), std::optional<std::string>("取消"));
    for (const char* path : {"common", "Common.cancel", "", "common.cancel.more", "recording.duration.hours"})
        EXPECT_FALSE(texts.lookup(path)) << path;
}

}  // namespace
