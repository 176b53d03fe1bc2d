/*
 * Checks the JSON texts that carry a window's launch arguments, for the training and the settings
 * window. Tables of texts go through tryParse to fix what is refused, what falls back to a default
 * and what is taken as it is. In the other direction encode() is compared, character by character,
 * with golden files. Two minimal valid texts serve as the base for several tests, which splice
 * further members in before the closing brace. The geometry readers and writers beneath both kinds
 * are also checked on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "testsupport/paths.h"

using app::SettingsWindowLaunchArguments;
using app::TrainingWindowLaunchArguments;

namespace {

// A golden record's text as written, without its final line break.
std::string goldenText(const std::string& name) {
    const std::filesystem::path file = testsupport::sourcePath("tests/data/golden") / name;
    // Binary mode keeps the file's bytes as they are on each platform, with no translation of line
    // breaks before the comparison.
    std::ifstream in(file, std::ios::binary);
    // Throwing fails the test with the path in its message; an empty text would look like a wrong
    // encoding instead.
    if (!in) throw std::runtime_error("cannot read the golden record " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    // The loop below strips trailing line breaks of either kind, so an ending of "\r\n" does not
    // matter; breaks inside the text stay.
    std::string out = text.str();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Holds the required fields only, so that each optional one shows its default. The last character
// must remain the outer closing brace, since OptionalFieldReadingRules inserts in front of it.
const char* kValidTraining =
    R"({"kind":"training_window","parentWindowId":"0","bizId":"order-1",)"
    R"("initialBounds":{"x":10,"y":20.5,"width":800,"height":600}})";

TEST(TrainingWindowLaunchArguments, RefusedTexts) {
    // The first five are broken JSON or no object. Each text after them departs from a valid one
    // in a single place: the kind, then a required field that is missing, empty or of the wrong
    // type. A failure therefore points at one rule.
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
    // ASSERT rather than EXPECT, as the lines below dereference the result.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parentWindowId, "0");
    EXPECT_EQ(a->bizId, "order-1");
    EXPECT_EQ(a->initialBounds, QRectF(10, 20.5, 800, 600));
    EXPECT_FALSE(a->nativeAudioEnabled);
    // Of the two flags this is the one that is on when its key is missing.
    EXPECT_TRUE(a->classroomFinishConfirmDialogEnabled);
    EXPECT_EQ(a->locale, "en");
    // A missing ratio stays absent; no number such as 1.0 is put in its place.
    EXPECT_FALSE(a->mainDpr);
}

TEST(TrainingWindowLaunchArguments, OptionalFieldReadingRules) {
    // One member to add, and the expected value of all four optional fields, so a row also shows
    // that the other three keep their defaults.
    struct Case {
        const char* extra;
        bool nativeAudio;
        bool finishConfirm;
        const char* locale;
        std::optional<double> dpr;
    };
    // A value of the wrong JSON type counts as if the key were missing: "true" and 1 leave the
    // audio flag off, 0 and null leave the confirm flag on, 7 leaves the locale at "en". An empty
    // locale is still a string and is kept. The integer 2 is a number and reads as 2.0.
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
        // Goes in before the last brace: a text ending in "600}}" becomes "600},"locale":7}", so
        // the member belongs to the outer object and not to the bounds.
        text.insert(text.size() - 1, std::string(",") + c.extra);
        auto a = TrainingWindowLaunchArguments::tryParse(text);
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->nativeAudioEnabled, c.nativeAudio) << text;
        EXPECT_EQ(a->classroomFinishConfirmDialogEnabled, c.finishConfirm) << text;
        EXPECT_EQ(a->locale, c.locale) << text;
        // Compared as optionals, so a row without a ratio demands that none was read.
        EXPECT_EQ(a->mainDpr, c.dpr) << text;
    }
}

TEST(TrainingWindowLaunchArguments, ZeroWidthBoundsAreAccepted) {
    auto a = TrainingWindowLaunchArguments::tryParse(
        R"({"kind":"training_window","parentWindowId":"3","bizId":"b","initialBounds":{"x":-5,"y":0,"width":0,"height":10}})");
    ASSERT_TRUE(a);
    // The negative left edge and the width of 0 arrive unchanged: the reader asks for numbers, not
    // for a visible rectangle.
    EXPECT_EQ(a->initialBounds, QRectF(-5, 0, 0, 10));
}

// The launch-argument texts are wire formats: the expected texts are kept in
// tests/data/golden, written by hand from the wire rules (key order, reals
// written as reals, mainDpr only when present).
TEST(TrainingWindowLaunchArguments, EncodeGivesTheGoldenTexts) {
    // Each optional field is set away from its default, so one left out of the text or written
    // with its default would show.
    TrainingWindowLaunchArguments withDpr;
    withDpr.parentWindowId = "0";
    withDpr.bizId = "order-9";
    withDpr.initialBounds = QRectF(10, 25, 1166.5, 875);
    withDpr.mainDpr = 2.0;
    withDpr.nativeAudioEnabled = true;
    withDpr.classroomFinishConfirmDialogEnabled = false;
    withDpr.locale = "zh-Hans";

    // The opener writes an empty business id as it has it; the defaults of
    // the flags; a zero height; the empty locale.
    TrainingWindowLaunchArguments withoutDpr;
    withoutDpr.parentWindowId = "7";
    withoutDpr.bizId = "";
    withoutDpr.initialBounds = QRectF(-1280, 0, 640, 0);
    withoutDpr.locale = "";

    // The pairs point at the two objects above, which must stay alive through the loop.
    const std::pair<const TrainingWindowLaunchArguments*, const char*> cases[] = {
        {&withDpr, "training_window_argument.json"},
        {&withoutDpr, "training_window_argument_without_dpr.json"},
    };
    for (auto [args, file] : cases) {
        SCOPED_TRACE(file);
        const std::string golden = goldenText(file);
        EXPECT_EQ(args->encode(), golden);
        // JSON values compare numbers by value, 10 being equal to 10.0. Only the text comparison
        // above notices a real written as an integer.
        EXPECT_EQ(args->toJson(), nlohmann::ordered_json::parse(golden));
    }

    // Read back, the text with a ratio is the same argument.
    auto back = TrainingWindowLaunchArguments::tryParse(withDpr.encode());
    ASSERT_TRUE(back);
    // Comparing the two encodings covers what encode() writes without going through the fields one
    // by one.
    EXPECT_EQ(back->encode(), withDpr.encode());
    // The one without a business id is refused by the reader.
    EXPECT_FALSE(TrainingWindowLaunchArguments::tryParse(withoutDpr.encode()));
}

// As with the training text, only required members, and the last character is the outer brace that
// SectionAndSnapshot inserts before.
const char* kValidSettings =
    R"({"kind":"settings_window","parentWindowId":"0","initialBounds":{"x":0,"y":0,"width":640,"height":480},)"
    R"("initialSettingsState":{"locale":"en"}})";

TEST(SettingsWindowLaunchArguments, RefusedTexts) {
    // "null" is valid JSON but no object, and the training text is refused although it is complete
    // for its own kind. The last rows lack the parent id, the bounds or the snapshot, or give the
    // snapshot as an array.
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
    // No key means no section; this differs from an unknown name, which turns into "training"
    // below.
    EXPECT_FALSE(plain->initialSection);
    EXPECT_EQ(plain->initialSettingsState, nlohmann::ordered_json::parse(R"({"locale":"en"})"));

    // An unknown or empty section name does not refuse the text: "nope" and "" both read as
    // "training", while the known names pass through.
    const std::pair<const char*, const char*> sections[] = {
        {"uploadLog", "uploadLog"}, {"device", "device"}, {"nope", "training"}, {"", "training"}};
    for (auto [given, expected] : sections) {
        std::string text = kValidSettings;
        // For "device" the text ends in ,"initialSection":"device"} once the piece stands before
        // the closing brace.
        text.insert(text.size() - 1, std::string(R"(,"initialSection":")") + given + "\"");
        auto a = SettingsWindowLaunchArguments::tryParse(text);
        ASSERT_TRUE(a) << text;
        EXPECT_EQ(a->initialSection, std::optional<std::string>(expected)) << text;
        // Once read, the argument is stable: for "nope" the encoding already says "training", and
        // reading that gives the same text again.
        EXPECT_EQ(SettingsWindowLaunchArguments::tryParse(a->encode())->encode(), a->encode());
    }
}

TEST(SettingsWindowLaunchArguments, EncodeGivesTheGoldenText) {
    SettingsWindowLaunchArguments a;
    a.parentWindowId = "0";
    a.initialBounds = QRectF(100, 50, 720, 560.5);
    // The snapshot goes as it is, its keys in their own order.
    a.initialSettingsState = nlohmann::ordered_json::parse(
        R"({"selectedSection":"device","settingsDefaults":{"cameraDeviceId":"cam-default"},"locale":"en"})");
    a.initialSection = "uploadLog";
    const std::string golden = goldenText("settings_window_argument.json");
    EXPECT_EQ(a.encode(), golden);

    auto back = SettingsWindowLaunchArguments::tryParse(golden);
    ASSERT_TRUE(back);
    // Equal only if the snapshot keeps its key order through reading and writing; sorted keys
    // would put "locale" before "selectedSection".
    EXPECT_EQ(back->encode(), golden);

    // Without a section the key is left out.
    a.initialSection.reset();
    // The expected text is the golden one less a single key, which also fixes that the remaining
    // keys keep their places and the compact form.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(golden);
    expected.erase("initialSection");
    EXPECT_EQ(a.encode(), expected.dump());
}

// The rectangle and size readers of both window kinds over one table.
TEST(WindowGeometryJson, ReadersTakeNumbersOnlyAndNeverCheckSignOrSize) {
    struct Case {
        const char* value;
        std::optional<QRectF> rect;
    };
    // One missing key, or one value that is no number, gives no rectangle at all. Nothing is
    // converted: null, "1" and true are refused alike. Negative and zero sizes pass, so whoever
    // uses the rectangle has to deal with them.
    const Case rects[] = {
        {R"({"x":10,"y":20,"width":300,"height":400})", QRectF(10, 20, 300, 400)},  // integers widened
        {R"({"x":0.5,"y":-7.25,"width":0,"height":1.5})", QRectF(0.5, -7.25, 0, 1.5)},  // width 0
        {R"({"x":5,"y":5,"width":-10,"height":-20})", QRectF(5, 5, -10, -20)},  // sign not checked
        {R"({"height":4,"width":3,"y":2,"x":1,"extra":true})", QRectF(1, 2, 3, 4)},  // any key order
        {R"({"x":1,"y":2,"width":3})", std::nullopt},
        {R"({"x":1,"y":2,"width":3,"height":null})", std::nullopt},
        {R"({"x":null,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt},
        {R"({"x":true,"y":2,"width":3,"height":4})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([1,2,3,4])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"("x")", std::nullopt},
    };
    for (const Case& c : rects) {
        SCOPED_TRACE(c.value);
        const auto value = nlohmann::ordered_json::parse(c.value);
        // Both kinds read the same parsed value against the same expectation, so a change to one
        // reader alone fails here.
        EXPECT_EQ(app::trainingWindowRectFromObject(value), c.rect);
        EXPECT_EQ(app::settingsWindowRectFromObject(value), c.rect);
    }

    struct SizeCase {
        const char* value;
        std::optional<QSizeF> size;
    };
    // The same rules for a size: both numbers or nothing, and an array is not taken for an object.
    const SizeCase sizes[] = {
        {R"({"width":1280,"height":800})", QSizeF(1280, 800)},
        {R"({"width":0,"height":0.5})", QSizeF(0, 0.5)},
        {R"({"width":1280})", std::nullopt},
        {R"({"width":1280,"height":null})", std::nullopt},
        {R"({"width":"1280","height":800})", std::nullopt},
        {R"([1280,800])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(app::trainingWindowSizeFromObject(nlohmann::ordered_json::parse(c.value)), c.size);
    }
}

// The writers give reals in their wire order: left, top, right minus left,
// bottom minus top; the readers take them back.
TEST(WindowGeometryJson, WritersGiveRealsInWireOrder) {
    // Halves and whole numbers are exact in binary, so taking differences loses nothing: the right
    // edge is -1440 + 1166.5 = -273.5, and -273.5 minus -1440 gives 1166.5 again.
    const QRectF r(-1440, 25, 1166.5, 0);
    // Whole values keep their ".0" because they are stored as floating-point numbers; stored as
    // integers they would be written without it.
    EXPECT_EQ(app::trainingWindowRectToJson(r).dump(), R"({"x":-1440.0,"y":25.0,"width":1166.5,"height":0.0})");
    EXPECT_EQ(app::settingsWindowRectToJson(r).dump(), app::trainingWindowRectToJson(r).dump());
    EXPECT_EQ(app::trainingWindowRectFromObject(app::trainingWindowRectToJson(r)), r);
    EXPECT_EQ(app::trainingWindowSizeToJson(QSizeF(800, 600)).dump(), R"({"width":800.0,"height":600.0})");
    EXPECT_EQ(app::trainingWindowSizeFromObject(app::trainingWindowSizeToJson(QSizeF(0, 0.5))), QSizeF(0, 0.5));
}

TEST(LaunchArguments, SettingsTextIsNoTrainingArgument) {
    // This text has another kind and also no bizId, so the training reader has two grounds to
    // refuse it.
    EXPECT_FALSE(TrainingWindowLaunchArguments::tryParse(kValidSettings));
    EXPECT_TRUE(SettingsWindowLaunchArguments::tryParse(kValidSettings));
}

}  // namespace
