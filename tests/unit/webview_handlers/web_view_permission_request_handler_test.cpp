// The page's camera and microphone requests: what is asked of the host, in
// which order, and the answer the view gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/packages/webview/web_view_permission_request_handler.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::ClassroomMediaPermission;
using app::PermissionStatus;
using app::WebViewPermission;
using app::WebViewPermissionRequestHandler;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr auto kCamera = ClassroomMediaPermission::camera;
constexpr auto kMicrophone = ClassroomMediaPermission::microphone;

// The host's answers: a status per permission (granted when not set), or a
// failure; every question is recorded.
struct FakeResolver {
    std::map<ClassroomMediaPermission, PermissionStatus> statuses;
    bool fails = false;
    // When set, every answer waits for it.
    std::optional<async::Completer<void>> gate;
    std::vector<ClassroomMediaPermission> asked;

    WebViewPermissionRequestHandler::Resolver resolver() {
        return [this](ClassroomMediaPermission p) { return answer(p); };
    }
    QCoro::Task<PermissionStatus> answer(ClassroomMediaPermission p) {
        asked.push_back(p);
        if (gate) {
            QCoro::Task<void> wait = gate->future();
            co_await std::move(wait);
        }
        if (fails) throw std::runtime_error("the permission channel has no handler");
        const auto it = statuses.find(p);
        co_return it == statuses.end() ? PermissionStatus::granted : it->second;
    }
};

class PermissionHandlerTest : public ::testing::Test {
protected:
    // The decision, run to its end.
    std::optional<bool> decide(WebViewPermission permission, bool fromAllowedOrigin) {
        WebViewPermissionRequestHandler handler(fake.resolver());
        std::optional<bool> out;
        async::Context::Scope scope(vw.ctx);
        async::spawn(vw.ctx, [](WebViewPermissionRequestHandler h, WebViewPermission p, bool allowed,
                                std::optional<bool>* result) -> QCoro::Task<void> {
            QCoro::Task<bool> decision = h.decide(p, allowed);
            *result = co_await std::move(decision);
        }(handler, permission, fromAllowedOrigin, &out));
        vw.scheduler.runUntilIdle();
        return out;
    }

    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    FakeResolver fake;
};

TEST_F(PermissionHandlerTest, MediaIsAskedInOrderUntilTheFirstRefusal) {
    struct Case {
        const char* what;
        WebViewPermission permission;
        std::map<ClassroomMediaPermission, PermissionStatus> statuses;
        std::vector<ClassroomMediaPermission> asked;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"both granted", WebViewPermission::cameraAndMicrophone, {}, {kCamera, kMicrophone}, true},
        {"camera denied: microphone never asked", WebViewPermission::cameraAndMicrophone,
         {{kCamera, PermissionStatus::denied}}, {kCamera}, false},
        {"microphone permanently denied", WebViewPermission::cameraAndMicrophone,
         {{kMicrophone, PermissionStatus::permanentlyDenied}}, {kCamera, kMicrophone}, false},
        {"microphone alone", WebViewPermission::microphone, {{kCamera, PermissionStatus::denied}}, {kMicrophone}, true},
        {"camera restricted", WebViewPermission::camera, {{kCamera, PermissionStatus::restricted}}, {kCamera}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.asked.clear();
        fake.statuses = c.statuses;
        EXPECT_EQ(decide(c.permission, true), c.granted);
        EXPECT_EQ(fake.asked, c.asked);
    }
}

TEST_F(PermissionHandlerTest, AllElseIsDeniedWithoutAsking) {
    struct Case {
        const char* what;
        WebViewPermission permission;
        bool fromAllowedOrigin;
    };
    const std::vector<Case> cases = {
        {"geolocation", WebViewPermission::geolocation, true},
        {"notifications", WebViewPermission::notifications, true},
        {"display capture", WebViewPermission::screen, true},
        {"display and audio capture", WebViewPermission::screenAndAudio, true},
        {"anything else", WebViewPermission::other, true},
        {"microphone for a foreign origin", WebViewPermission::microphone, false},
        {"camera and microphone for a foreign origin", WebViewPermission::cameraAndMicrophone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decide(c.permission, c.fromAllowedOrigin), false);
        EXPECT_THAT(fake.asked, testing::IsEmpty());
    }
}

// The view's answer through the events: it waits for the host, comes exactly
// once, and a failing host denies with a log record.
TEST_F(PermissionHandlerTest, TheViewIsAnsweredOnceWhenTheHostHasAnswered) {
    app::WebViewEvents events;
    app::handleWebViewPermissions(events, vw.ctx, log.logger, WebViewPermissionRequestHandler(fake.resolver()));
    std::vector<bool> answers;
    const app::WebViewPermissionRequest request{"http://127.0.0.1:18080", WebViewPermission::cameraAndMicrophone, true,
                                                [&answers](bool granted) { answers.push_back(granted); }};

    fake.gate.emplace();
    events.permissionRequest(request);
    vw.scheduler.runUntilIdle();
    EXPECT_THAT(fake.asked, ElementsAre(kCamera));
    EXPECT_THAT(answers, testing::IsEmpty()) << "answered before the host did";
    fake.gate->complete();
    vw.scheduler.runUntilIdle();
    EXPECT_THAT(fake.asked, ElementsAre(kCamera, kMicrophone));
    EXPECT_THAT(answers, ElementsAre(true));

    answers.clear();
    fake.gate.reset();
    fake.fails = true;
    events.permissionRequest(request);
    vw.scheduler.runUntilIdle();
    EXPECT_THAT(answers, ElementsAre(false));
    const auto warnings = log.messagesAt(app::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings.front(), HasSubstr("http://127.0.0.1:18080"));
    EXPECT_THAT(log.errors().back(), HasSubstr("the permission channel has no handler"));

    // A request the view answered by itself carries no way to answer.
    events.permissionRequest({"http://127.0.0.1:18080", WebViewPermission::other, true, {}});
    vw.scheduler.runUntilIdle();
    EXPECT_EQ(answers.size(), 1u);
}

// The window's handler requests (not only reads) each permission over the
// window's channel, by its channel name.
TEST_F(PermissionHandlerTest, TheWindowsHandlerRequestsOverItsChannel) {
    struct Channel final : app::MediaPermissionChannel {
        std::vector<std::string> calls;
        QCoro::Task<std::string> status(std::string name) override {
            calls.push_back("status " + name);
            co_return "granted";
        }
        QCoro::Task<std::string> request(std::string name) override {
            calls.push_back("request " + name);
            co_return name == "camera" ? "granted" : "denied";
        }
        QCoro::Task<bool> openSettings(std::string) override { co_return false; }
    } channel;
    app::WebViewEvents events;
    app::handleWebViewPermissions(events, vw.ctx, log.logger, app::webViewPermissionRequestHandler(channel));
    std::vector<bool> answers;
    events.permissionRequest({"http://127.0.0.1:18080", WebViewPermission::cameraAndMicrophone, true,
                              [&answers](bool granted) { answers.push_back(granted); }});
    vw.scheduler.runUntilIdle();
    EXPECT_THAT(channel.calls, ElementsAre("request camera", "request microphone"));
    EXPECT_THAT(answers, ElementsAre(false));
}

}  // namespace
