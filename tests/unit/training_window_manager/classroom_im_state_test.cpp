// The shared room state as the training window reports it.
#include <gtest/gtest.h>

#include "feature/parts/classroom/im/classroom_im_state.h"

namespace {

using app::ClassroomImState;
using app::ClassroomTrainingAppSize;
using Json = nlohmann::ordered_json;

// Checks both directions of the room state's JSON form. Reading drops a key whose value has the
// wrong type or an unknown presence, and leaves the other keys intact; writing emits the fields
// that are set and nothing else. An input that is no object reads as a state without fields, which
// writes as an empty object.
TEST(ClassroomImStateTest, ReadingKeepsWellTypedKeysOnly) {
    const auto s = ClassroomImState::fromJson(Json::parse(R"({
        "isTrainingStarted": true, "isTrainingClosed": "true", "extraDuration": 600,
        "didEnterRoom": null, "studentPresence": "inactive", "trainingAppSize": "custom",
        "trainingAppSizeCustomAspectRatio": 2})"));
    EXPECT_EQ(s.isTrainingStarted, true);
    EXPECT_EQ(s.isTrainingClosed, std::nullopt) << "a text is no boolean";
    EXPECT_EQ(s.extraDuration, 600);
    EXPECT_EQ(s.didEnterRoom, std::nullopt);
    EXPECT_EQ(s.studentPresence, app::AppPresence::inactive);
    EXPECT_EQ(s.trainingAppSize, ClassroomTrainingAppSize::custom);
    // The whole number 2 is accepted for the ratio, while the fraction 1.5 is refused for the
    // duration further down.
    EXPECT_EQ(s.trainingAppSizeCustomAspectRatio, 2.0);

    const auto odd = ClassroomImState::fromJson(
        Json::parse(R"({"studentPresence": "away", "trainingAppSize": "phablet", "extraDuration": 1.5})"));
    EXPECT_EQ(odd.studentPresence, std::nullopt);
    EXPECT_EQ(odd.trainingAppSize, ClassroomTrainingAppSize::phonePortrait) << "unknown size classes read as phone";
    EXPECT_EQ(odd.extraDuration, std::nullopt);

    EXPECT_EQ(ClassroomImState::fromJson(Json::array({1})).toJson(), Json::object());
}

TEST(ClassroomImStateTest, WritingGivesExactlyThePresentFields) {
    ClassroomImState s;
    s.trainingAppSize = ClassroomTrainingAppSize::custom;
    s.trainingAppSizeCustomAspectRatio = 1.25;
    EXPECT_EQ(s.toJson().dump(), R"({"trainingAppSize":"custom","trainingAppSizeCustomAspectRatio":1.25})");
    s.studentPresence = app::AppPresence::background;
    s.isTrainingStarted = false;
    // The text is compared, so key order counts: isTrainingStarted comes first although it was set
    // last.
    EXPECT_EQ(s.toJson().dump(),
              R"({"isTrainingStarted":false,"studentPresence":"background","trainingAppSize":"custom",)"
              R"("trainingAppSizeCustomAspectRatio":1.25})");
}

}  // namespace
