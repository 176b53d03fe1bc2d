// The device holder follows the main window's settings: choices made there
// reach the SDK, "__default__" follows the system default.
#include <gmock/gmock.h>

#include "core/growthbook/growthbook.h"
#include "device_fixture.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "state/persisted_store.h"
#include "testsupport/flag_service.h"
#include "testsupport/test_main.h"

namespace devicetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Puts a real SettingsCubit in place of the hand-driven feed and the preferred map, so a choice
// travels from selectDevice() through the settings to the holder and on to the SDK.
class SettingsSelectionTest : public DeviceCubitTest {
protected:
    void SetUp() override {
        DeviceCubitTest::SetUp();
        ASSERT_TRUE(storeDir.isValid());
        // The store is open and the flags are loaded before the settings cubit that uses both is
        // built.
        testsupport::runTask(store.open(storeDir.path()));
        testsupport::runTask(growthbook.initializeGrowthbook());
        settings = std::make_unique<app::SettingsCubit>(&store, growthbook, locale, log.logger, localeSync);
    }
    void TearDown() override {
        // The holder goes first because its feed and lookup were made from *settings.
        cubit.reset();
        settings.reset();
        DeviceCubitTest::TearDown();
    }
    // Runs while growthbook is being constructed, so it may read only members declared before that
    // one.
    app::GrowthbookSettings flagSettings() const {
        app::GrowthbookSettings s;
        s.apiHost = service.apiHost();
        s.clientKey = testsupport::FlagService::kClientKey;
        return s;
    }
    DeviceCubit& makeFromSettings() {
        async::Context::Scope scope(window.ctx);
        cubit = std::make_unique<DeviceCubit>(app::deviceSelectionChangesOf(*settings),
                                              app::deviceIdLookupOf(*settings), services(), &observer);
        return *cubit;
    }

    // Must stay above growthbook, whose initializer asks this service for its host.
    testsupport::FlagService service;
    app::Growthbook growthbook{window.ctx, log.logger, flagSettings()};
    app::AppLocaleSync localeSync{window.ctx, log.logger, locale};
    QTemporaryDir storeDir;
    state::PersistedStore store;
    std::unique_ptr<app::SettingsCubit> settings;
};

TEST_F(SettingsSelectionTest, ChoicesInTheSettingsReachTheSdk) {
    // Chosen before the holder exists, so it can arrive only through the id lookup, not as a
    // change event.
    settings->selectDevice(ClassroomDeviceType::speaker, "spk-2");
    auto& holder = makeFromSettings();
    run(holder.initialize());
    // The stored choice is applied when the options are loaded.
    EXPECT_EQ(holder.deviceIdForPlatform(ClassroomDeviceType::speaker), "spk-2");
    const auto sdk = trtc::TRTCCloud::sharedInstance()->getDeviceManager();
    EXPECT_EQ(sdk->getCurrentDevice(TXMediaDeviceType::speaker).deviceId, "spk-2");

    struct Step {
        const char* name;
        ClassroomDeviceType type;
        std::optional<std::string> choice;
        std::vector<std::string> calls;
    };
    // The rows build on each other: each starts from the selection the row before left. Picking
    // "mic-2" twice gives no second call, and clearing the choice after "__default__" gives none
    // either, as both mean the default. A listed microphone takes two calls, the choice and the
    // end of following; the camera takes one. An id that is not listed falls back to following the
    // default.
    const std::vector<Step> steps = {
        {"a listed microphone", ClassroomDeviceType::microphone, "mic-2",
         {R"(setCurrentDevice {"type":0,"deviceId":"mic-2"})",
          R"(enableFollowingDefaultAudioDevice {"type":0,"enable":false})"}},
        {"the same microphone again", ClassroomDeviceType::microphone, "mic-2", {}},
        {"the system default", ClassroomDeviceType::microphone, "__default__",
         {R"(enableFollowingDefaultAudioDevice {"type":0,"enable":true})"}},
        {"the choice cleared is the default too", ClassroomDeviceType::microphone, std::nullopt, {}},
        {"another camera", ClassroomDeviceType::camera, "cam-2", {R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})"}},
        {"a speaker no longer listed", ClassroomDeviceType::speaker, "unplugged",
         {R"(enableFollowingDefaultAudioDevice {"type":1,"enable":true})"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each row is compared with its own calls only.
        trtc::test::clearCallLog();
        settings->selectDevice(s.type, s.choice);
        settle();
        EXPECT_EQ(deviceCalls(), s.calls);
    }
    EXPECT_THAT(observer.errors, IsEmpty());
}

TEST_F(SettingsSelectionTest, ChoicesBeforeInitialisationWaitForIt) {
    auto& holder = makeFromSettings();
    settings->selectDevice(ClassroomDeviceType::microphone, "mic-1");
    settle();
    // Looks at the whole log, queries included: before initialize() a choice must not touch the
    // SDK at all.
    EXPECT_THAT(trtc::test::callLog(), IsEmpty());
    run(holder.initialize());
    EXPECT_EQ(trtc::TRTCCloud::sharedInstance()->getDeviceManager()->getCurrentDevice(TXMediaDeviceType::mic).deviceId,
              "mic-1");
}

}  // namespace
}  // namespace devicetest
