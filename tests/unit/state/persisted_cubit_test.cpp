#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/strict.h"
#include "state/persisted_cubit.h"
#include "testsupport/recording_observer.h"

namespace {

using state::EmitMode;
using state::PersistedCubit;
using state::PersistedStore;
using state::StorageNotFound;

struct PlayerSettings {
    std::string camera;
    std::int64_t volume = 50;
    bool operator==(const PlayerSettings&) const = default;
};

json::Value settingsToJson(const PlayerSettings& s) { return {{"camera", s.camera}, {"volume", s.volume}}; }

PlayerSettings settingsFromJson(const json::Value& v) {
    const json::Reader r = json::requireObjectRoot(v);
    return {r.requireString("camera"), r.requireInt("volume")};
}

class PlayerSettingsCubit : public PersistedCubit<PlayerSettings> {
public:
    PlayerSettingsCubit(PersistedStore* store, state::StateObserver* observer)
        : PersistedCubit("playerSettings", kKey, store, PlayerSettings{"front", 50}, settingsToJson,
                         settingsFromJson, EmitMode::distinct, observer) {}
    void setVolume(std::int64_t v) {
        PlayerSettings next = state();
        next.volume = v;
        emit(next);
    }
    static constexpr const char* kKey = "player_settings";
};

constexpr const char* kInitialText = R"({"camera":"front","volume":50})";

class PersistedCubitTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    PersistedStore store;
    testsupport::RecordingObserver observer;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.open(tmp.path());
    }
    std::unique_ptr<PlayerSettingsCubit> make() { return std::make_unique<PlayerSettingsCubit>(&store, &observer); }
};

TEST_F(PersistedCubitTest, RestoresTheStoredState) {
    store.write(PlayerSettingsCubit::kKey, R"({"camera":"usb","volume":7})");
    auto cubit = make();
    EXPECT_EQ(cubit->state(), (PlayerSettings{"usb", 7}));
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(PersistedCubitTest, NothingStoredKeepsInitialWithoutWriting) {
    auto cubit = make();
    EXPECT_EQ(cubit->state(), (PlayerSettings{"front", 50}));
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), std::nullopt);
}

TEST_F(PersistedCubitTest, UnreadableStoredValueIsReplacedByInitial) {
    for (const char* stored : {"{not json", "", R"({"camera":"usb","volume":7.5})", R"({"camera":null})", "[]"}) {
        store.write(PlayerSettingsCubit::kKey, stored);
        auto cubit = make();
        EXPECT_EQ(cubit->state(), (PlayerSettings{"front", 50})) << stored;
        EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), kInitialText) << stored;
    }
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(PersistedCubitTest, EmittedStateIsWrittenBeforeListenersHearIt) {
    auto cubit = make();
    std::vector<std::optional<std::string>> storedWhenHeard;
    state::Subscription sub =
        cubit->listen([&](const PlayerSettings&) { storedWhenHeard.push_back(store.read(PlayerSettingsCubit::kKey)); });

    cubit->setVolume(80);

    const std::string expected = R"({"camera":"front","volume":80})";
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), expected);
    EXPECT_EQ(storedWhenHeard, (std::vector<std::optional<std::string>>{expected}));
    EXPECT_EQ(make()->state(), (PlayerSettings{"front", 80}));
}

TEST_F(PersistedCubitTest, ClosedHolderNoLongerWrites) {
    auto cubit = make();
    cubit->setVolume(60);
    cubit->close();
    cubit->setVolume(70);
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), R"({"camera":"front","volume":60})");
}

TEST_F(PersistedCubitTest, FailedWriteGoesToTheObserverNotOutOfEmit) {
    auto cubit = make();
    std::vector<std::int64_t> heard;
    state::Subscription sub = cubit->listen([&](const PlayerSettings& s) { heard.push_back(s.volume); });
    store.close();

    EXPECT_NO_THROW(cubit->setVolume(90));

    EXPECT_EQ(cubit->state().volume, 90);
    EXPECT_EQ(heard, std::vector<std::int64_t>{90});
    EXPECT_EQ(observer.errors, std::vector<std::string>{"playerSettings: storage not found"});
}

TEST_F(PersistedCubitTest, MissingOrClosedStoreFailsConstruction) {
    try {
        PlayerSettingsCubit cubit(nullptr, &observer);
        ADD_FAILURE() << "constructed without a store";
    } catch (const StorageNotFound& e) {
        EXPECT_STREQ(e.what(), "storage not found");
    }
    store.close();
    EXPECT_THROW(make(), StorageNotFound);
}

}  // namespace
