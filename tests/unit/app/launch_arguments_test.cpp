#include <gtest/gtest.h>

#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"

using app::SettingsWindowLaunchArguments;
using app::TrainingWindowLaunchArguments;

namespace {

const char* kValidTraining =
    R"({"kind":"training_window","parentWindowId":"0","bizId":"order-1",)"
    R"("initialBounds":{"x":10,"y":20.5,"width":800,"height":600}})";

TEST(TrainingWindowLaunchArguments, RefusedTexts) {
    const char* cases[] = {
        "",
        "not json",
        "{\"kind\":",
        "[1,2]",
        "\"training_window\"",
        R"({"kind":"settings_window","parentWindowId":"0","bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"parentWindowId":"0","bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":"","bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":"0","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":0,"bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"b"})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"b","initialBounds":{"x":0,"y":0,"width":1}})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"b","initialBounds":{"x":0,"y":0,"width":1,"height":null}})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"b","initialBounds":{"x":"0","y":0,"width":1,"height":1}})",
        R"({"kind":"training_window","parentWindowId":"0","bizId":"b","initialBounds":[0,0,1,1]})",
    };
    for (const char* text : cases) EXPECT_FALSE(TrainingWindowLaunchArguments::tryParse(text)) << text;
}

TEST(TrainingWindowLaunchArguments, DefaultsOfOptionalFields) {
    auto a = TrainingWindowLaunchArguments::tryParse(kValidTraining);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parentWindowId, "0");
    EXPECT_EQ(a->bizId, "order-1");
    EXPECT_EQ(a->initialBounds, QRectF(10, 20.5, 800, 600));
    EXPECT_FALSE(a->nativeAudioEnabled);
    EXPECT_TRUE(a->classroomFinishConfirmDialogEnabled);
    EXPECT_EQ(a->locale, "en");
    EXPECT_FALSE(a->mainDpr);
}

TEST(TrainingWindowLaunchArguments, OptionalFieldReadingRules) {
    struct Case {
        const char* extra;
        bool nativeAudio;
        bool finishConfirm;
        const char* locale;
        std::optional<double> dpr;
    };
    const Case cases[] = {
        {R"("nativeAudioEnabled":true)", true, true, "en", {}},
        {R"("nativeAudioEnabled":"true")", false, true, "en", {}},
        {R"("nativeAudioEnabled":1)", false, true, "en", {}},
        {R"("classroomFinishConfirmDialogEnabled":false)", false, false, "en", {}},
        {R"("classroomFinishConfirmDialogEnabled":0)", false, true, "en", {}},
        {R"("classroomFinishConfirmDialogEnabled":null)", false, true, "en", {}},
        {R"("locale":"zh-Hans")", false, true, "zh-Hans", {}},
        {R"("locale":"")", false, true, "", {}},
        {R"("locale":7)", false, true, "en", {}},
        {R"("locale":null)", false, true, "en", {}},
        {R"("mainDpr":2)", false, true, "en", 2.0},
        {R"("mainDpr":1.5)", false, true, "en", 1.5},
        {R"("mainDpr":"2")", false, true, "en", {}},
    };
    for (const auto& c : cases) {
        std::string text = std::string(kValidTraining);
        text.insert(text.size() - 1, std::string(",") + c.extra);
        auto a = TrainingWindowLaunchArguments::tryParse(text);
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->nativeAudioEnabled, c.nativeAudio) << text;
        EXPECT_EQ(a->classroomFinishConfirmDialogEnabled, c.finishConfirm) << text;
        EXPECT_EQ(a->locale, c.locale) << text;
        EXPECT_EQ(a->mainDpr, c.dpr) << text;
    }
}

TEST(TrainingWindowLaunchArguments, ZeroWidthBoundsAreAccepted) {
    auto a = TrainingWindowLaunchArguments::tryParse(
        R"({"kind":"training_window","parentWindowId":"3","bizId":"b","initialBounds":{"x":-5,"y":0,"width":0,"height":10}})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->initialBounds, QRectF(-5, 0, 0, 10));
}

TEST(TrainingWindowLaunchArguments, EncodeWritesKeysInWireOrderAndParsesBack) {
    TrainingWindowLaunchArguments a;
    a.parentWindowId = "0";
    a.bizId = "order-9";
    a.initialBounds = QRectF(1, 2, 300, 400);
    a.mainDpr = 2.0;
    a.nativeAudioEnabled = true;
    a.classroomFinishConfirmDialogEnabled = false;
    a.locale = "zh-Hans";
    EXPECT_EQ(a.encode(),
              R"({"kind":"training_window","parentWindowId":"0","bizId":"order-9",)"
              R"("initialBounds":{"x":1.0,"y":2.0,"width":300.0,"height":400.0},"mainDpr":2.0,)"
              R"("nativeAudioEnabled":true,"classroomFinishConfirmDialogEnabled":false,"locale":"zh-Hans"})");
    auto back = TrainingWindowLaunchArguments::tryParse(a.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), a.encode());

    a.mainDpr.reset();
    EXPECT_FALSE(a.toJson().contains("mainDpr"));
}

const char* kValidSettings =
    R"({"kind":"settings_window","parentWindowId":"0","initialBounds":{"x":0,"y":0,"width":640,"height":480},)"
    R"("initialSettingsState":{"locale":"en"}})";

TEST(SettingsWindowLaunchArguments, RefusedTexts) {
    const char* cases[] = {
        "",
        "{{",
        "null",
        kValidTraining,
        R"({"kind":"settings_window","parentWindowId":"","initialBounds":{"x":0,"y":0,"width":1,"height":1},"initialSettingsState":{}})",
        R"({"kind":"settings_window","parentWindowId":"0","initialSettingsState":{}})",
        R"({"kind":"settings_window","parentWindowId":"0","initialBounds":{"x":0,"y":0,"width":1,"height":1}})",
        R"({"kind":"settings_window","parentWindowId":"0","initialBounds":{"x":0,"y":0,"width":1,"height":1},"initialSettingsState":[]})",
    };
    for (const char* text : cases) EXPECT_FALSE(SettingsWindowLaunchArguments::tryParse(text)) << text;
}

TEST(SettingsWindowLaunchArguments, SectionAndSnapshot) {
    auto plain = SettingsWindowLaunchArguments::tryParse(kValidSettings);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->initialSection);
    EXPECT_EQ(plain->initialSettingsState, nlohmann::ordered_json::parse(R"({"locale":"en"})"));

    const std::pair<const char*, const char*> sections[] = {
        {"uploadLog", "uploadLog"}, {"device", "device"}, {"nope", "training"}, {"", "training"}};
    for (auto [given, expected] : sections) {
        std::string text = kValidSettings;
        text.insert(text.size() - 1, std::string(R"(,"initialSection":")") + given + "\"");
        auto a = SettingsWindowLaunchArguments::tryParse(text);
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->initialSection, std::optional<std::string>(expected)) << text;
        EXPECT_EQ(SettingsWindowLaunchArguments::tryParse(a->encode())->encode(), a->encode());
    }
}

TEST(LaunchArguments, SettingsTextIsNoTrainingArgument) {
    EXPECT_FALSE(TrainingWindowLaunchArguments::tryParse(kValidSettings));
    EXPECT_TRUE(SettingsWindowLaunchArguments::tryParse(kValidSettings));
}

}  // namespace
