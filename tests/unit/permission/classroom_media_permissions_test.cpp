// Turning the host's permission replies into permission statuses: which
// channel method is called with which name, how every reply maps, and that
// channel failures reach the caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature/plugins/classroom_media_permissions.h"
#include "scripted_permission_channel.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomMediaPermission;
using app::ClassroomMediaPermissions;
using app::PermissionStatus;
using permissiontest::ChannelAnswer;
using testing::ElementsAre;

class ClassroomMediaPermissionsTest : public ::testing::Test {
protected:
    // Resolves once on virtual time; the channel answers after 10 ms.
    std::shared_ptr<testsupport::Outcome<PermissionStatus>> resolve(ClassroomMediaPermission permission,
                                                                    bool request) {
        async::Context::Scope scope(window.ctx);
        auto out = testsupport::watch(ClassroomMediaPermissions::resolvePermissionStatus(channel, permission, request));
        window.scheduler.advance(10ms);
        return out;
    }

    testsupport::VirtualWindow window;
    permissiontest::ScriptedPermissionChannel channel{window.scheduler};
};

TEST_F(ClassroomMediaPermissionsTest, RepliesMapToStatuses) {
    struct Case {
        const char* reply;
        PermissionStatus expected;
    };
    const Case cases[] = {
        {"granted", PermissionStatus::granted},
        {"permanentlyDenied", PermissionStatus::permanentlyDenied},
        {"restricted", PermissionStatus::restricted},
        // The host's answer for a permission nobody has decided yet.
        {"denied", PermissionStatus::denied},
        // Anything the host was not expected to say counts as a refusal.
        {"limited", PermissionStatus::denied},
        {"", PermissionStatus::denied},
        {"Granted", PermissionStatus::denied},
    };
    for (const Case& c : cases) {
        for (const bool request : {false, true}) {
            SCOPED_TRACE(std::string(c.reply) + (request ? " (request)" : " (status)"));
            channel.queue("camera", ChannelAnswer{c.reply, 10ms});
            auto out = resolve(ClassroomMediaPermission::camera, request);
            ASSERT_TRUE(out->done);
            ASSERT_FALSE(out->error) << out->errorMessage();
            EXPECT_EQ(*out->value, c.expected);
        }
    }
}

// A status read never asks the user; a request does. The permission travels
// under its own name.
TEST_F(ClassroomMediaPermissionsTest, ReadsOrRequestsUnderThePermissionsName) {
    channel.queue("microphone", ChannelAnswer{"denied"});
    channel.queue("microphone", ChannelAnswer{"granted"});
    channel.queue("camera", ChannelAnswer{"granted"});
    channel.queue("camera", ChannelAnswer{"granted"});
    resolve(ClassroomMediaPermission::microphone, false);
    resolve(ClassroomMediaPermission::microphone, true);
    resolve(ClassroomMediaPermission::camera, false);
    resolve(ClassroomMediaPermission::camera, true);
    EXPECT_THAT(channel.calls,
                ElementsAre("status microphone", "request microphone", "status camera", "request camera"));
}

TEST_F(ClassroomMediaPermissionsTest, ChannelFailuresReachTheCaller) {
    channel.queue("microphone", ChannelAnswer{"Unknown media permission.", 10ms, true});
    auto out = resolve(ClassroomMediaPermission::microphone, true);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorMessage(), "Unknown media permission.");
}

}  // namespace
