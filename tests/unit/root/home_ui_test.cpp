// The home screen's persisted holder, the telemetry bootstrap that reads it,
// and what the home and settings routes read from their locations.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>

#include "feature/cubits/home_ui_cubit.h"
#include "feature/parts/home/home_route_params.h"
#include "feature/parts/home/training_entry_url.h"
#include "feature/parts/classroom/classroom_entry_guard.h"
#include "feature/parts/settings/settings_route_params.h"
#include "feature/telemetry/umeng_bootstrap.h"
#include "state/persisted_store.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"

namespace {

using app::HomeUiCubit;
using app::HomeUiState;
using router::Location;

// Checks that the acceptance of the terms survives in a persisted store, that telemetry starts
// from it at the right moment, and that the home, training and settings helpers read their input
// as expected. The fixture opens a store in a temporary directory before a cubit is built on it.
// Tests either let a cubit write its state or put raw JSON under its storage key, then build
// another cubit to see what it restores. The route, URL and guard tests work on plain values and
// need no store.
class HomeUiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
    }
    // Reads the raw text past the cubit, so a test can compare the exact JSON. No value means
    // nothing was written under the key.
    std::optional<std::string> stored() const { return store.read(HomeUiCubit::kStorageKey); }

    // Declared before the store, so it is destroyed after it and the directory outlasts the store
    // using it.
    QTemporaryDir dir;
    state::PersistedStore store;
    testsupport::RecordingObserver observer;
};

TEST_F(HomeUiTest, StartsNotAcceptedAndKeepsTheAcceptanceUnderItsClassName) {
    {
        // The block ends this cubit's life before the next one is built, so the restored value can
        // only come from the store.
        HomeUiCubit cubit(&store, &observer);
        EXPECT_EQ(cubit.state(), HomeUiState{false});
        // An empty store gives the default state without writing it; the first write comes with
        // the acceptance.
        EXPECT_EQ(stored(), std::nullopt);
        cubit.acceptTermsOfService();
        EXPECT_TRUE(cubit.state().hasAcceptedTermsOfService);
    }
    EXPECT_EQ(stored(), R"({"hasAcceptedTermsOfService":true})");
    HomeUiCubit restored(&store, &observer);
    EXPECT_TRUE(restored.state().hasAcceptedTermsOfService);
    // Both cubits report to this observer, yet there is one change: restoring a state is not a
    // transition.
    EXPECT_EQ(observer.changes, std::vector<std::string>{"HomeUiCubit: HomeUiState(hasAcceptedTermsOfService: false) "
                                                          "-> HomeUiState(hasAcceptedTermsOfService: true)"});
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(HomeUiTest, AStoredFormThatCannotBeReadGivesTheInitialStateWrittenBack) {
    // An unknown key is ignored, and a missing or null flag reads as false.
    const std::pair<const char*, bool> readable[] = {
        {R"({"hasAcceptedTermsOfService":true,"other":1})", true},
        {R"({})", false},
        {R"({"hasAcceptedTermsOfService":null})", false},
    };
    for (auto [text, accepted] : readable) {
        store.write(HomeUiCubit::kStorageKey, text);
        EXPECT_EQ(HomeUiCubit(&store).state().hasAcceptedTermsOfService, accepted) << text;
    }
    // A string in place of the boolean, an array, a bare boolean and broken JSON all fall back to
    // the default, which then replaces the stored text.
    for (const char* text : {R"({"hasAcceptedTermsOfService":"true"})", R"([true])", "true", "{not json"}) {
        SCOPED_TRACE(text);
        // A new observer for each text keeps the error count at one instead of adding up over the
        // loop.
        testsupport::RecordingObserver errors;
        store.write(HomeUiCubit::kStorageKey, text);
        HomeUiCubit cubit(&store, &errors);
        EXPECT_FALSE(cubit.state().hasAcceptedTermsOfService);
        EXPECT_EQ(stored(), R"({"hasAcceptedTermsOfService":false})");
        EXPECT_EQ(errors.errors.size(), 1u);
    }
}

TEST_F(HomeUiTest, TheBootstrapStartsTelemetryOnceAcceptedAndOnEveryLaterAcceptance) {
    for (bool acceptedBefore : {false, true}) {
        SCOPED_TRACE(acceptedBefore ? "accepted before" : "not accepted before");
        store.write(HomeUiCubit::kStorageKey,
                    acceptedBefore ? R"({"hasAcceptedTermsOfService":true})" : R"({"hasAcceptedTermsOfService":false})");
        // Filled by the getter's first call. It is declared before the bootstrap, so it is still
        // alive when the bootstrap is destroyed.
        std::unique_ptr<HomeUiCubit> cubit;
        int reads = 0;
        int starts = 0;
        app::UmengBootstrap bootstrap(
            [&]() -> HomeUiCubit& {
                ++reads;
                if (!cubit) cubit = std::make_unique<HomeUiCubit>(&store);
                return *cubit;
            },
            [&] { ++starts; });
        EXPECT_FALSE(cubit);  // nothing is read before the first frame

        bootstrap.firstFrameShown();
        // The second frame must not read the cubit again, so reads stays at 1.
        bootstrap.firstFrameShown();
        EXPECT_EQ(reads, 1);
        ASSERT_TRUE(cubit);
        EXPECT_EQ(starts, acceptedBefore ? 1 : 0);

        cubit->acceptTermsOfService();
        cubit->acceptTermsOfService();
        // Both rounds end at one start: a stored acceptance started it at the first frame,
        // otherwise the first call above did, and the repeated call adds none.
        EXPECT_EQ(starts, 1);
    }
}

TEST(RouteParamsTest, TheHomeRouteReadsATrimmedTrainingPath) {
    // Plus signs and escapes are decoded before trimming, which also removes the ideographic and
    // no-break spaces. A path left empty counts as absent, and a blank last item wins over an
    // earlier "first".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/", std::nullopt},
        {"/?trainingPath=", std::nullopt},
        {"/?trainingPath=+++", std::nullopt},
        {"/?trainingPath=%09%0A%E3%80%80%C2%A0", std::nullopt},
        {"/?trainingPath=%20%2Flessons%2F3%20", "/lessons/3"},
        {"/?trainingPath=a+b", "a b"},
        {"/?trainingPath=first&trainingPath=%20", std::nullopt},
        {"/?trainingpath=x", std::nullopt},
    };
    for (const auto& [text, path] : cases)
        EXPECT_EQ(app::HomeRouteParams::parse(Location::parse(text)).trainingPath, path) << text;
}

TEST(TrainingEntryUrlTest, OnlyAFragmentRouteIsKeptAndTheFullscreenFlagJoinsItsQuery) {
    const std::string origin = "https://web.example.test";
    // The flag is joined with "?" or, where the fragment already has a query, with "&". Any path
    // without the "/#/" start is dropped and leaves the bare origin.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"/#/pages/a", origin + "/#/pages/a?tavrinForceFullscreen=true"},
        {"/#/pages/a?x=1", origin + "/#/pages/a?x=1&tavrinForceFullscreen=true"},
        {"  /#/pages/a  ", origin + "/#/pages/a?tavrinForceFullscreen=true"},
        {"pages/a", origin + "?tavrinForceFullscreen=true"},
        {"/pages/a", origin + "?tavrinForceFullscreen=true"},
        {"   ", origin + "?tavrinForceFullscreen=true"},
        {std::nullopt, origin + "?tavrinForceFullscreen=true"},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(app::buildTrainingEntryUrl(origin, path), url) << path.value_or("<none>");
}

TEST(ClassroomEntryGuardTest, OneClassroomAtATime) {
    app::ClassroomEntryGuard guard;
    EXPECT_TRUE(guard.tryEnter());
    EXPECT_FALSE(guard.tryEnter());
    EXPECT_FALSE(guard.tryEnter());
    // One exit is enough after two refusals, because refused entries are not counted.
    guard.exit();
    EXPECT_TRUE(guard.tryEnter());
}

TEST(RouteParamsTest, TheSettingsRouteReadsItsSectionByNameAndTheUserIdAsItIs) {
    using app::SettingsSection;
    struct Case {
        const char* text;
        std::optional<SettingsSection> section;
        std::optional<std::string> userId;
    };
    // An absent section stays unset, while a present one that matches no name, by case or by being
    // empty, becomes training. The user id keeps its spaces, and an empty one stays distinct from
    // an absent one.
    const Case cases[] = {
        {"/settings", std::nullopt, std::nullopt},
        {"/settings?section=device", SettingsSection::device, std::nullopt},
        {"/settings?section=uploadLog&userId=%20u-1%20", SettingsSection::uploadLog, " u-1 "},
        {"/settings?section=UploadLog&userId=", SettingsSection::training, ""},
        {"/settings?section=", SettingsSection::training, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto params = app::SettingsRouteParams::parse(Location::parse(c.text));
        EXPECT_EQ(params.section, c.section);
        EXPECT_EQ(params.userId, c.userId);
    }
}

}  // namespace
