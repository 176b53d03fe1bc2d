// The session scope per role: whom the session is about, which device checks
// the permission step runs and which device types it skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature/cubits/device_permission_cubit.h"
#include "testsupport/classroom_scope_fixture.h"

namespace {

using app::ClassroomDeviceType;
using app::TavrinUserType;
using classroomscreen::ScopeFixture;
using testing::ElementsAreArray;

using Devices = std::vector<ClassroomDeviceType>;

// One row of the role table: role and trial go into params(), and the remaining fields are what
// the scope must answer for them. The two device lists are compared in order, not as sets.
struct RoleCase {
    const char* name;
    TavrinUserType role;
    bool trial;
    std::string counterpart;
    Devices checks;
    Devices skipped;
};

class ScopeRolesTest : public ScopeFixture, public testing::WithParamInterface<RoleCase> {};

TEST_P(ScopeRolesTest, TheRoleDecidesTheCounterpartTheChecksAndTheSkippedDevices) {
    const RoleCase& c = GetParam();
    auto scope = makeScope(params(c.role, c.trial));

    EXPECT_EQ(scope->primaryRemoteUserId(), c.counterpart);
    // The free function over the scope's own params must give the same answer as the method.
    EXPECT_EQ(app::primaryRemoteUserId(scope->params()), c.counterpart);
    EXPECT_THAT(scope->devicePermission().deviceTypes(), ElementsAreArray(c.checks));
    EXPECT_THAT(scope->skippedDeviceTypes(), ElementsAreArray(c.skipped));
}

// The full list in the order the checks are expected; a role that skips nothing expects exactly
// this.
const Devices kAll{ClassroomDeviceType::speaker, ClassroomDeviceType::microphone, ClassroomDeviceType::camera};

// Checks and skips split the three devices: the inspector has two and one, the guardian outside a
// trial one and two, camera first. The trial flag alone gives the guardian all three checks. The
// names end up in the test names, so googletest needs them unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Roles, ScopeRolesTest,
    testing::Values(
        RoleCase{"learner", TavrinUserType::student, false, holderwindow::kMe, kAll, {}},
        RoleCase{"coach", TavrinUserType::teacher, false, holderwindow::kPeer, kAll, {}},
        RoleCase{"inspector", TavrinUserType::auditor, false, holderwindow::kPeer,
                 {ClassroomDeviceType::speaker, ClassroomDeviceType::microphone}, {ClassroomDeviceType::camera}},
        RoleCase{"guardianOutsideATrial", TavrinUserType::guardian, false, holderwindow::kPeer,
                 {ClassroomDeviceType::speaker}, {ClassroomDeviceType::camera, ClassroomDeviceType::microphone}},
        RoleCase{"guardianInATrial", TavrinUserType::guardian, true, holderwindow::kPeer, kAll, {}},
        RoleCase{"consultant", TavrinUserType::consultant, false, holderwindow::kPeer, kAll, {}}),
    [](const testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

// The counterpart follows the user id, not the role: a learner's link whose
// user id is not the session's learner sees the learner.
TEST(PrimaryRemoteUserId, FollowsTheUserIdNotTheRole) {
    app::ClassroomParams p;
    p.teacherId = "coach-7";
    p.studentId = "learner-9";
    p.userType = TavrinUserType::student;
    p.userId = "learner-9";
    EXPECT_EQ(app::primaryRemoteUserId(p), "coach-7");
    // Only the user id changes; userType is still student, so a choice by role would keep
    // answering coach-7.
    p.userId = "someone-else";
    EXPECT_EQ(app::primaryRemoteUserId(p), "learner-9");
}

}  // namespace
