// The page's camera and microphone request on the fixture web app, answered
// through the permission handler: the page gets the stream when the host
// grants both, and NotAllowedError when it refuses the camera (the engine's
// stand-in devices, see fixture_web_view.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_view_permission_request_handler.h"
#include "fixture_web_view.h"

namespace {

using app::ClassroomMediaPermission;
using app::PermissionStatus;
using testing::ElementsAre;

// Answers the page's media request from a table instead of the system: resolve() stands behind the
// real permission handler, so a test fills statuses before load() and reads asked once the page
// has recorded its outcome.
class PermissionFixtureTest : public testsupport::FixtureWebViewTest {
protected:
    void SetUp() override {
        FixtureWebViewTest::SetUp();
        // Hooked up before any test calls load(), so the page's first request already finds the
        // handler.
        app::handleWebViewPermissions(host->events(), ctx, log.logger,
                                      app::WebViewPermissionRequestHandler([this](ClassroomMediaPermission p) {
                                          return resolve(p);
                                      }));
    }

    // Records the question before looking up its answer, so a refused permission is listed in
    // asked too.
    QCoro::Task<PermissionStatus> resolve(ClassroomMediaPermission permission) {
        asked.push_back(permission);
        const auto it = statuses.find(permission);
        co_return it == statuses.end() ? PermissionStatus::granted : it->second;
    }

    // Holds only the exceptions: a permission without an entry counts as granted, so an empty map
    // grants both.
    std::map<ClassroomMediaPermission, PermissionStatus> statuses;
    std::vector<ClassroomMediaPermission> asked;
};

TEST_F(PermissionFixtureTest, BothGrantedGivesThePageItsStream) {
    load({{"media", true}});
    const auto outcome = mediaOutcome();
    ASSERT_TRUE(outcome) << "the page recorded no outcome";
    EXPECT_EQ(outcome->value("outcome", ""), "granted") << outcome->dump();
    // ElementsAre also fixes the order and the count: camera first, then microphone, each asked
    // once.
    EXPECT_THAT(asked, ElementsAre(ClassroomMediaPermission::camera, ClassroomMediaPermission::microphone));
}

TEST_F(PermissionFixtureTest, ARefusedCameraGivesThePageNotAllowed) {
    statuses[ClassroomMediaPermission::camera] = PermissionStatus::denied;
    load({{"media", true}});
    const auto outcome = mediaOutcome();
    ASSERT_TRUE(outcome) << "the page recorded no outcome";
    EXPECT_EQ(outcome->value("outcome", ""), "failed") << outcome->dump();
    EXPECT_EQ(outcome->value("name", ""), "NotAllowedError") << outcome->dump();
    // The microphone has no entry and would be granted, yet it must not be asked for once the
    // camera is denied.
    EXPECT_THAT(asked, ElementsAre(ClassroomMediaPermission::camera));
}

}  // namespace
