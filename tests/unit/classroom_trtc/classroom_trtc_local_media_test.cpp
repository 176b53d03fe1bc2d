// Local media of the media room holder: refusals with their texts, screen
// sharing, microphone and camera under the media lock, device preferences,
// audio processing, virtual background and stream settings.
#include <gtest/gtest.h>

#include "core/i18n/locale_settings.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "trtc_cubit_fixture.h"

namespace trtccubit {
namespace {

using trtc::TRTCCloudListener;
using Json = nlohmann::ordered_json;

class LocalMediaTest : public TrtcCubitTest {
protected:
    // A holder of `userType` reading the application's own texts in the
    // language `locale` is set to.
    void withCatalogTexts(app::TavrinUserType userType) {
        makeCubit(userType, std::make_shared<app::LocaleTextLookup>(locale));
    }
    // Leaves and releases the SDK instance, so the next holder starts afresh.
    void shutDown() {
        auto out = start(cubit->shutdown());
        advance(100ms);
        ASSERT_TRUE(out->done);
    }
    app::LocaleSettings locale;
};

// ---------------------------------------------------------------- screen share

TEST_F(LocalMediaTest, GuardianShareIsRefusedBeforeAnyLogOrEngineCall) {
    struct Case {
        app::AppLocale language;
        std::string message;
    };
    for (const Case& c : {Case{app::AppLocale::zhHans, "监护人不允许开启屏幕共享"},
                          Case{app::AppLocale::en, "Screen sharing is not allowed for guardians"}}) {
        SCOPED_TRACE(c.message);
        locale.setLocaleSync(c.language);
        withCatalogTexts(app::TavrinUserType::guardian);
        inRoom(false);
        log.records.clear();
        trtc::test::clearCallLog();
        states.clear();
        auto out = start(cubit->setLocalScreenShareEnabled(true, "77", "Loopback"));
        ASSERT_TRUE(out->done);
        const auto error = out->errorAs<app::ClassroomTrtcCubitError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(error->message(), c.message);
        EXPECT_TRUE(log.records.empty()) << log.records.front().message;
        EXPECT_TRUE(trtc::test::callLog().empty());
        EXPECT_TRUE(states.empty());
        // Stopping is not a guardian's problem.
        auto off = start(cubit->setLocalScreenShareEnabled(false));
        ASSERT_TRUE(off->done);
        EXPECT_FALSE(off->error) << off->errorMessage();
        EXPECT_EQ(trtc::test::callsNamed("stopScreenCapture").size(), 1u);
        shutDown();
    }
}

// Anyone sharing, the local user included, blocks a second share, even
// before the connection is looked at.
TEST_F(LocalMediaTest, ShareWhileAnyoneSharesIsRefusedWithTheAlreadySharingText) {
    struct Case {
        const char* who;
        TRTCCloudListener event;
        Json params;
    };
    const std::vector<Case> cases{
        {"local", TRTCCloudListener::onScreenCaptureStarted, Json::object()},
        {"remote", TRTCCloudListener::onUserSubStreamAvailable, Json{{"userId", kPeer}, {"available", true}}},
    };
    for (const app::AppLocale language : app::kAppLocales) {
        locale.setLocaleSync(language);
        const std::string expected = language == app::AppLocale::en
                                         ? "Failed to start screen sharing. Another user is already sharing their screen!"
                                         : "开启屏幕共享失败，当前已有用户正在屏幕共享！";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.who) + " " + expected);
            withCatalogTexts(app::TavrinUserType::teacher);
            initialized();
            inject(c.event, c.params);
            ASSERT_TRUE(st().screenShareUserId().has_value());
            trtc::test::clearCallLog();
            auto out = start(cubit->setLocalScreenShareEnabled(true, "77"));
            ASSERT_TRUE(out->done);
            const auto error = out->errorAs<app::ClassroomTrtcCubitError>();
            ASSERT_TRUE(error) << out->errorMessage();
            EXPECT_EQ(error->message(), expected);
            EXPECT_EQ(error->toString(), "ClassroomTrtcCubitError: " + expected);
            EXPECT_TRUE(trtc::test::callsNamed("startScreenCapture").empty());
            shutDown();
        }
    }
}

TEST_F(LocalMediaTest, ShareStartsWithTheCaptureIdAndTheStateFollowsTheEngine) {
    inRoom(false);
    trtc::TRTCScreenCaptureSourceInfo training;
    training.type = trtc::TRTCScreenCaptureSourceType::window;
    training.sourceId = 77;
    training.sourceName = "Training";
    trtc::test::setCaptureWindows({training});
    trtc::test::clearCallLog();
    std::shared_ptr<testsupport::Outcome<void>> on;
    {
        async::Context::Scope scope(window.ctx);
        on = testsupport::watch(cubit->setLocalScreenShareEnabled(true, "77"));
    }
    ASSERT_TRUE(on->done);
    ASSERT_FALSE(on->error) << on->errorMessage();
    // Sharing is what the engine's start event says, not what was asked.
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(logged("setLocalScreenShareEnabled: enabled=true, captureId=77, systemAudioLoopbackDeviceName=null"),
              1u);
    EXPECT_EQ(logged("setLocalScreenShareEnabled: startLocalScreenShare completed"), 1u);
    const auto targets = trtc::test::callsNamed("selectScreenCaptureTarget");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].args.value("sourceId", std::int64_t{0}), 77);
    EXPECT_EQ(trtc::test::callsNamed("startScreenCapture").size(), 1u);
    EXPECT_TRUE(st().localUser.screenShareEnabled);
    EXPECT_EQ(logged("TRTC listener: onScreenShareStarted"), 1u);

    inject(TRTCCloudListener::onUserVideoSizeChanged,
           Json{{"userId", ""}, {"streamType", 2}, {"newWidth", 1280}, {"newHeight", 720}});
    ASSERT_TRUE(st().localUser.screenShareSize.has_value());
    trtc::test::clearCallLog();
    std::shared_ptr<testsupport::Outcome<void>> off;
    {
        async::Context::Scope scope(window.ctx);
        off = testsupport::watch(cubit->setLocalScreenShareEnabled(false));
    }
    ASSERT_TRUE(off->done);
    ASSERT_FALSE(off->error) << off->errorMessage();
    EXPECT_EQ(trtc::test::callsNamed("stopScreenCapture").size(), 1u);
    EXPECT_EQ(logged("setLocalScreenShareEnabled: stopLocalScreenShare completed"), 1u);
    // Stopping clears the state at once.
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    EXPECT_FALSE(st().localUser.screenShareSize.has_value());
    window.scheduler.runUntilIdle();
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    EXPECT_FALSE(st().localUser.screenShareSize.has_value());
}

TEST_F(LocalMediaTest, ShareEngineFailuresReachTheCallerWithoutAStateChange) {
    inRoom(false);
    for (const bool enabling : {true, false}) {
        SCOPED_TRACE(enabling);
        trtc::test::failCall(enabling ? "startScreenCapture" : "stopScreenCapture", -1308);
        const auto before = st();
        states.clear();
        auto out = start(cubit->setLocalScreenShareEnabled(enabling));
        ASSERT_TRUE(out->done);
        EXPECT_TRUE(out->error);
        EXPECT_TRUE(states.empty());
        EXPECT_EQ(st(), before);
        trtc::test::clearFailures();
    }
}

}  // namespace
}  // namespace trtccubit
