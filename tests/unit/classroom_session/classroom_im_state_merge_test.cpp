// The shared room state as the messaging service sends it (whole, then as
// deltas), its copy-with, its effective layout ratio, the size classes and
// the training-app box helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "feature/parts/classroom/classroom_training_app_size.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "state/copy_with.h"
#include "testsupport/paths.h"

namespace {

using app::ClassroomImState;
using app::ClassroomTrainingAppSize;
using Json = nlohmann::ordered_json;

// NaN compares false with every number, so a clamp built on plain comparisons could let it
// through. The cases below feed it in as a ratio and as a width.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets each of the seven keys that the expected texts spell out, so that a key lost or changed by
// mistake during a merge shows up in the dump.
ClassroomImState full() {
    ClassroomImState s;
    s.isTrainingStarted = true;
    s.isTrainingClosed = false;
    s.extraDuration = 300;
    s.didEnterRoom = true;
    s.studentPresence = app::AppPresence::foreground;
    s.trainingAppSize = ClassroomTrainingAppSize::desktop;
    // A custom ratio is stored even though the size class is desktop. The two fields are merged
    // independently, so changing one must leave the other alone.
    s.trainingAppSizeCustomAspectRatio = 1.25;
    return s;
}

// An absent key keeps its field, null clears it, and a value of the wrong JSON type is ignored.
// Unknown names differ by field: the presence "away" clears the presence, while the size "phablet"
// becomes phonePortrait. A delta that is not an object changes nothing.
TEST(ClassroomImStateMergeTest, EachKeyOfADeltaKeepsSetsOrClearsItsField) {
    struct Case {
        const char* delta;     // the frame's state value
        const char* expected;  // toJson of the merge into full()
    };
    // A named string, because the cases hold only pointers into it through c_str(); it has to
    // outlive the loop.
    const std::string all =
        R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":300,"didEnterRoom":true,)"
        R"("studentPresence":"foreground","trainingAppSize":"desktop","trainingAppSizeCustomAspectRatio":1.25})";
    // Number types matter here: extraDuration refuses 600.0 and stays 300, while the custom ratio
    // accepts the integer 2 and is written back as 2.0. Cleared fields vanish from the expected
    // text instead of appearing as null.
    const std::vector<Case> cases = {
        {R"({})", all.c_str()},
        {R"([1, 2])", all.c_str()},
        {R"("isTrainingStarted")", all.c_str()},
        {R"(null)", all.c_str()},
        {R"({"extraDuration": 600})",
         R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":600,"didEnterRoom":true,)"
         R"("studentPresence":"foreground","trainingAppSize":"desktop","trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"extraDuration": 600.0})", all.c_str()},
        {R"({"extraDuration": "600"})", all.c_str()},
        {R"({"isTrainingStarted": null, "extraDuration": null})",
         R"({"isTrainingClosed":false,"didEnterRoom":true,"studentPresence":"foreground","trainingAppSize":"desktop",)"
         R"("trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"isTrainingStarted": "false", "isTrainingClosed": 1})", all.c_str()},
        {R"({"isTrainingClosed": true, "didEnterRoom": false})",
         R"({"isTrainingStarted":true,"isTrainingClosed":true,"extraDuration":300,"didEnterRoom":false,)"
         R"("studentPresence":"foreground","trainingAppSize":"desktop","trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"studentPresence": "away"})",
         R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":300,"didEnterRoom":true,)"
         R"("trainingAppSize":"desktop","trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"studentPresence": 3})", all.c_str()},
        {R"({"studentPresence": "background"})",
         R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":300,"didEnterRoom":true,)"
         R"("studentPresence":"background","trainingAppSize":"desktop","trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"trainingAppSize": "phablet"})",
         R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":300,"didEnterRoom":true,)"
         R"("studentPresence":"foreground","trainingAppSize":"phonePortrait","trainingAppSizeCustomAspectRatio":1.25})"},
        {R"({"trainingAppSize": 4})", all.c_str()},
        {R"({"trainingAppSize": "custom", "trainingAppSizeCustomAspectRatio": 2})",
         R"({"isTrainingStarted":true,"isTrainingClosed":false,"extraDuration":300,"didEnterRoom":true,)"
         R"("studentPresence":"foreground","trainingAppSize":"custom","trainingAppSizeCustomAspectRatio":2.0})"},
        {R"({"trainingAppSizeCustomAspectRatio": "2"})", all.c_str()},
        {R"({"somethingElse": true})", all.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        // Each case merges into a fresh full(), so no case depends on an earlier one. Comparing
        // the dumped text also pins the order of the keys and the way numbers are written.
        EXPECT_EQ(ClassroomImState::copyFromJson(full(), Json::parse(c.delta)).toJson().dump(), c.expected);
    }
}

// Here extraDuration starts out unset, so the merge has to add a field as well as keep the one
// already there.
TEST(ClassroomImStateMergeTest, ADeltaOfExtraTimeLeavesTheRoomEntry) {
    ClassroomImState s;
    s.didEnterRoom = true;
    const auto merged = ClassroomImState::copyFromJson(s, Json::parse(R"({"extraDuration": 600})"));
    EXPECT_EQ(merged.didEnterRoom, true);
    EXPECT_EQ(merged.extraDuration, 600);
}

// fromJson has no earlier state to fall back on, so a refused number leaves the field empty.
// 18446744073709551615 is 2^64 - 1: a valid unsigned 64-bit integer, but beyond the signed range.
TEST(ClassroomImStateMergeTest, ReadingTakesNoFloatOrOutOfRangeNumberAsExtraTime) {
    for (const char* text : {R"({"extraDuration": 600.0})", R"({"extraDuration": 18446744073709551615})",
                             R"({"extraDuration": true})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ClassroomImState::fromJson(Json::parse(text)).extraDuration, std::nullopt);
    }
    // Negative whole numbers are accepted; the reader sets no lower bound at zero.
    EXPECT_EQ(ClassroomImState::fromJson(Json::parse(R"({"extraDuration": -60})")).extraDuration, -60);
}

// The golden file pins the text byte for byte, so renaming or reordering a key, or changing the
// indentation, fails here.
TEST(ClassroomImStateMergeTest, TheWholeRecordWritesTheGoldenTextAndReadsBack) {
    std::ifstream file(testsupport::sourcePath("tests/data/golden/classroom_im_state.json"));
    ASSERT_TRUE(file) << "golden file missing";
    std::stringstream golden;
    golden << file.rdbuf();
    // dump(2) ends without a line break while the golden file ends with one, hence the added
    // newline.
    EXPECT_EQ(full().toJson().dump(2) + "\n", golden.str());
    EXPECT_EQ(ClassroomImState::fromJson(Json::parse(golden.str())).toJson(), full().toJson());
}

// The callback edits a copy and the source stays as it was, which is why s can be const and serve
// for each of the three copies.
TEST(ClassroomImStateMergeTest, CopyWithChangesOnlyTheChangedFields) {
    const ClassroomImState s = full();
    EXPECT_EQ(state::copyWith(s, [](ClassroomImState&) {}).toJson(), s.toJson());
    const auto changed = state::copyWith(s, [](ClassroomImState& c) {
        c.isTrainingStarted.reset();
        c.isTrainingClosed = true;
        c.trainingAppSize = ClassroomTrainingAppSize::free;
        c.trainingAppSizeCustomAspectRatio.reset();
    });
    // The two fields that were reset are missing from the text, and the untouched ones keep their
    // usual order.
    EXPECT_EQ(changed.toJson().dump(),
              R"({"isTrainingClosed":true,"extraDuration":300,"didEnterRoom":true,"studentPresence":"foreground",)"
              R"("trainingAppSize":"free"})");
    const auto entered = state::copyWith(s, [](ClassroomImState& c) { c.didEnterRoom = false; });
    EXPECT_EQ(entered.didEnterRoom, false);
    EXPECT_EQ(entered.extraDuration, 300);
    EXPECT_EQ(entered.studentPresence, app::AppPresence::foreground);
}

// Ties each size class to its sync name, its ratio and its printed name, and checks that the sync
// name reads back to the same class.
TEST(ClassroomTrainingAppSizeTest, SizeClassesByNameRatioAndSyncValue) {
    struct Case {
        ClassroomTrainingAppSize size;
        const char* sync;
        double ratio;
    };
    // free has the ratio 0.0, meaning no fixed shape, and custom reports 0.75 on its own because
    // the real ratio is held in a separate field.
    const std::vector<Case> cases = {
        {ClassroomTrainingAppSize::phonePortrait, "phonePortrait", 0.48},
        {ClassroomTrainingAppSize::tabletPortrait, "tabletPortrait", 0.75},
        {ClassroomTrainingAppSize::tabletLandscape, "tabletLandscape", 1.33},
        {ClassroomTrainingAppSize::desktop, "desktop", 1.6},
        {ClassroomTrainingAppSize::free, "free", 0.0},
        {ClassroomTrainingAppSize::custom, "custom", 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sync);
        EXPECT_STREQ(app::syncValueOf(c.size), c.sync);
        EXPECT_EQ(app::classroomTrainingAppSizeFromSyncValue(c.sync), c.size);
        EXPECT_EQ(app::aspectRatioOf(c.size), c.ratio);
        EXPECT_EQ(app::toString(c.size), std::string("ClassroomTrainingAppSize.") + c.sync);
    }
    // Names match exactly, so a capital letter, a leading space or a shortened name counts as
    // unknown. Unknown names fall back to phonePortrait and raise no error.
    for (const char* other : {"", "Desktop", "phone", " free"})
        EXPECT_EQ(app::classroomTrainingAppSizeFromSyncValue(other), ClassroomTrainingAppSize::phonePortrait) << other;
}

// The size class decides which ratio applies; the custom ratio counts only when the class is
// custom. With no class shared the layout falls back to 0.75.
TEST(ClassroomTrainingAppSizeTest, EffectiveRatioOfTheSharedLayout) {
    struct Case {
        const char* name;
        std::optional<ClassroomTrainingAppSize> size;
        std::optional<double> custom;
        double ratio;        // trainingAppSizeAspectRatioOrDefault
        double customRatio;  // trainingAppSizeCustomAspectRatioOrDefault
    };
    using S = ClassroomTrainingAppSize;
    // The custom ratio is limited to 0.4 through 2.5 when it is read: 3.0 gives 2.5 and 0.1 gives
    // 0.4. A stored 2.0 shows in customRatio even where the class is desktop or unset, yet does
    // not alter the effective ratio.
    const std::vector<Case> cases = {
        {"nothing shared", std::nullopt, std::nullopt, 0.75, 0.75},
        {"phone", S::phonePortrait, std::nullopt, 0.48, 0.75},
        {"landscape tablet", S::tabletLandscape, std::nullopt, 1.33, 0.75},
        {"desktop ignores a custom ratio", S::desktop, 2.0, 1.6, 2.0},
        {"free", S::free, std::nullopt, 0.0, 0.75},
        {"custom without ratio", S::custom, std::nullopt, 0.75, 0.75},
        {"custom", S::custom, 1.25, 1.25, 1.25},
        {"custom too wide", S::custom, 3.0, 2.5, 2.5},
        {"custom too narrow", S::custom, 0.1, 0.4, 0.4},
        {"custom rounded", S::custom, 1.23456, 1.235, 1.235},
        {"custom without size class", std::nullopt, 2.0, 0.75, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassroomImState s;
        s.trainingAppSize = c.size;
        s.trainingAppSizeCustomAspectRatio = c.custom;
        EXPECT_DOUBLE_EQ(s.trainingAppSizeAspectRatioOrDefault(), c.ratio);
        EXPECT_DOUBLE_EQ(s.trainingAppSizeCustomAspectRatioOrDefault(), c.customRatio);
    }
}

// 0.5625 becomes 0.563, so a half in the fourth decimal rounds up. Infinities end at the nearer
// limit, while NaN has no nearer limit and gives the default 0.75.
TEST(ClassroomTrainingAppSizeTest, CustomRatiosAreClampedThenRoundedToThreeDecimals) {
    const std::vector<std::pair<double, double>> cases = {
        {3.0, 2.5},     {0.1, 0.4},    {1.23456, 1.235}, {0.4444, 0.444}, {0.5625, 0.563},
        {2.5, 2.5},     {0.4, 0.4},    {2.5004, 2.5},    {0.0, 0.4},      {-1.0, 0.4},
        {kInf, 2.5},    {-kInf, 0.4},  {kNaN, 0.75},
    };
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(app::clampClassroomTrainingAppSizeAspectRatio(in), out) << in;
}

// The ratio is width over height and goes through the same limits before the box is fitted. A side
// that is zero, negative or NaN yields an empty box.
TEST(ClassroomTrainingAppSizeTest, TheLargestBoxOfARatioInsideAnArea) {
    struct Case {
        QSizeF box;
        double ratio;
        QSizeF fitted;
    };
    // For 1000x500 at 1.6 the height binds: 500 * 1.6 = 800 wide. For 1000x1000 the width binds:
    // 1000 / 1.6 = 625 high. A ratio of 5.0 is first cut to 2.5, which gives 1000x400.
    const std::vector<Case> cases = {
        {{1000, 500}, 1.6, {800, 500}},  {{1000, 1000}, 1.6, {1000, 625}}, {{1000, 500}, 2.0, {1000, 500}},
        {{1000, 500}, 5.0, {1000, 400}}, {{1000, 1000}, 0.1, {400, 1000}}, {{0, 500}, 1.6, {0, 0}},
        {{-10, 500}, 1.6, {0, 0}},       {{1000, -1}, 1.6, {0, 0}},        {{kNaN, 500}, 1.6, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " @" << c.ratio);
        const QSizeF got = app::fitClassroomTrainingAppSize(c.box, c.ratio);
        EXPECT_DOUBLE_EQ(got.width(), c.fitted.width());
        EXPECT_DOUBLE_EQ(got.height(), c.fitted.height());
    }
}

// free takes the whole area and ignores the ratio; the other classes tested fit the largest box of
// the ratio passed in. An area without a positive width and height gives 0x0, even for free.
TEST(ClassroomTrainingAppSizeTest, TheViewportOfEachSizeClass) {
    struct Case {
        QSizeF available;
        ClassroomTrainingAppSize size;
        double ratio;
        QSizeF viewport;
    };
    using S = ClassroomTrainingAppSize;
    // The ratio argument wins over the class's own: phonePortrait with 9.0 is cut to 2.5 and gives
    // 1200x480, whereas its own 0.48 would give 384x800.
    const std::vector<Case> cases = {
        {{1200, 800}, S::free, 0.0, {1200, 800}},       {{1200, 800}, S::desktop, 1.6, {1200, 750}},
        {{1200, 800}, S::custom, 0.5, {400, 800}},      {{1200, 800}, S::tabletPortrait, 0.75, {600, 800}},
        {{-5, 800}, S::free, 0.0, {0, 0}},              {{1200, 0}, S::desktop, 1.6, {0, 0}},
        {{1200, 800}, S::phonePortrait, 9.0, {1200, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(app::toString(c.size));
        const QSizeF got = app::resolveClassroomTrainingAppViewportSize(c.available, c.size, c.ratio);
        EXPECT_DOUBLE_EQ(got.width(), c.viewport.width());
        EXPECT_DOUBLE_EQ(got.height(), c.viewport.height());
    }
}

}  // namespace
