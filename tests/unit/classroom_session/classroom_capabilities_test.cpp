// What each role may use in the running session, and the box of a remote
// video in a participant card.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "feature/enums/classroom_device_type.h"
#include "feature/enums/classroom_permission_status.h"
#include "feature/parts/classroom/classroom_ongoing_capabilities.h"
#include "feature/parts/classroom/classroom_video_size.h"

namespace {

using app::ClassroomOngoingCapabilities;
using app::TavrinUserType;

// Every role is listed with and without a trial, so a change to one role's rights shows up in its
// own row. The trial flag matters for the guardian alone, who goes from nothing to camera and
// microphone; screen sharing stays with teacher and consultant.
TEST(ClassroomOngoingCapabilitiesTest, ByRoleAndTrial) {
    struct Case {
        TavrinUserType role;
        bool trial;
        ClassroomOngoingCapabilities expected;  // camera, microphone, screen
    };
    const std::vector<Case> cases = {
        {TavrinUserType::teacher, false, {true, true, true}},     {TavrinUserType::teacher, true, {true, true, true}},
        {TavrinUserType::student, false, {true, true, false}},    {TavrinUserType::student, true, {true, true, false}},
        {TavrinUserType::auditor, false, {false, true, false}},   {TavrinUserType::auditor, true, {false, true, false}},
        {TavrinUserType::guardian, false, {false, false, false}}, {TavrinUserType::guardian, true, {true, true, false}},
        {TavrinUserType::consultant, false, {true, true, true}},  {TavrinUserType::consultant, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        app::ClassroomParams params;
        params.userType = c.role;
        params.isTrial = c.trial;
        const auto got = ClassroomOngoingCapabilities::resolve(params);
        EXPECT_EQ(got, c.expected) << c.role.name() << (c.trial ? " in a trial" : "") << ": camera " << got.canUseCamera
                                   << ", microphone " << got.canUseMicrophone << ", screen " << got.canShareScreen;
    }
}

// The comparisons depend on the order in which the values are declared, so reordering them breaks
// code that compares statuses. The text form carries the type's name before the value's.
TEST(ClassroomSharedEnumsTest, OrderAndTextForm) {
    EXPECT_EQ(app::toString(app::ClassroomPermissionStatus::permanentlyDenied),
              "ClassroomPermissionStatus.permanentlyDenied");
    EXPECT_LT(app::ClassroomPermissionStatus::granted, app::ClassroomPermissionStatus::waiting);
    EXPECT_LT(app::ClassroomPermissionStatus::checking, app::ClassroomPermissionStatus::denied);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A size is usable when it is present and both sides are finite and above 0; each false row breaks
// one of these conditions.
TEST(ClassroomVideoSizeTest, Usability) {
    const std::vector<std::pair<std::optional<QSizeF>, bool>> cases = {
        {QSizeF(1, 1), true},        {std::nullopt, false},       {QSizeF(0, 720), false},
        {QSizeF(1280, -1), false},   {QSizeF(kInf, 720), false},  {QSizeF(1280, kNaN), false},
    };
    // A missing size prints as -99 in the message, because an empty optional must not be
    // dereferenced.
    for (const auto& [size, usable] : cases)
        EXPECT_EQ(app::isVideoSizeUsable(size), usable)
            << (size ? size->width() : -99) << "x" << (size ? size->height() : -99);
}

// Aligning swaps the video's sides when its orientation differs from the box's, fitting scales by
// the smaller ratio, and the estimate does both. For 1280x720 in 400x800, fitting takes 400 / 1280
// = 0.3125 and gives 400x225; the estimate turns the video to 720x1280 first and gives
// 400x711.111.
TEST(ClassroomVideoSizeTest, AlignFitAndEstimate) {
    struct Case {
        const char* name;
        QSizeF box;
        QSizeF video;
        QSizeF aligned;    // alignVideoSizeToBox(box, video)
        QSizeF fitted;     // fitVideoSizeToBox(box, video)
        QSizeF estimated;  // resolveEstimatedVideoSize(video, box)
    };
    // Fitted sides are expected rounded to three decimals, so the 1e9 by 1e-9 video has a side
    // that rounds to 0 and the whole size becomes 0x0. Aligning does not reject unusable sizes;
    // fitting turns them into 0x0.
    const std::vector<Case> cases = {
        {"landscape video in a portrait box", {400, 800}, {1280, 720}, {720, 1280}, {400, 225}, {400, 711.111}},
        {"both landscape", {800, 600}, {1280, 720}, {1280, 720}, {800, 450}, {800, 450}},
        {"both portrait", {300, 900}, {720, 1280}, {720, 1280}, {300, 533.333}, {300, 533.333}},
        {"square box counts as not portrait", {500, 500}, {720, 1280}, {1280, 720}, {281.25, 500}, {500, 281.25}},
        {"taller video than box", {800, 600}, {600, 600}, {600, 600}, {600, 600}, {600, 600}},
        {"video with a 0 side", {400, 800}, {1280, 0}, {1280, 0}, {0, 0}, {0, 0}},
        {"box with a 0 side", {0, 800}, {1280, 720}, {1280, 720}, {0, 0}, {0, 0}},
        {"infinite video", {400, 800}, {kInf, 720}, {kInf, 720}, {0, 0}, {0, 0}},
        {"vanishing result", {400, 800}, {1e9, 1e-9}, {1e-9, 1e9}, {0, 0}, {0, 0}},
    };
    // Infinity occurs only as a width in the table and is compared exactly. Finite sides may
    // differ by a few units in the last place, far less than the rounding to three decimals.
    auto expectSize = [](QSizeF got, QSizeF want, const char* what) {
        if (std::isinf(want.width())) {
            EXPECT_EQ(got.width(), want.width()) << what;
        } else {
            EXPECT_DOUBLE_EQ(got.width(), want.width()) << what;
        }
        EXPECT_DOUBLE_EQ(got.height(), want.height()) << what;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSize(app::alignVideoSizeToBox(c.box, c.video), c.aligned, "aligned");
        expectSize(app::fitVideoSizeToBox(c.box, c.video), c.fitted, "fitted");
        // The estimate takes the video first, the two calls above take the box first. All are
        // QSizeF, so the compiler would not notice swapped arguments.
        expectSize(app::resolveEstimatedVideoSize(c.video, c.box), c.estimated, "estimated");
    }
}

}  // namespace
