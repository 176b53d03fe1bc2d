/*
 * Checks a state holder that keeps its state in a store: where its first state comes from, when an
 * emitted state is written, and who hears of a failure. The fixture opens one store on a temporary
 * directory, and make() builds a holder on it, which works once the store is open. The tests
 * compare the holder's state(), the store's memory through read(), and the file through onDisk().
 * Failures the holder meets itself land in observer.errors; those met later on disk land in
 * storeErrors.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/strict.h"
#include "sqlite_peer.h"
#include "state/persisted_cubit.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/test_main.h"

namespace {

using state::EmitMode;
using state::PersistedCubit;
using state::PersistedStore;
using state::StorageNotFound;
using testsupport::runTask;

struct PlayerSettings {
    std::string camera;
    std::int64_t volume = 50;
    bool operator==(const PlayerSettings&) const = default;
};

json::Value settingsToJson(const PlayerSettings& s) { return {{"camera", s.camera}, {"volume", s.volume}}; }

// Strict on purpose: a fractional volume, a null camera or a root that is not an object fails
// here, which makes the holder treat the stored text as unreadable.
PlayerSettings settingsFromJson(const json::Value& v) {
    const json::Reader r = json::requireObjectRoot(v);
    return {r.requireString("camera"), r.requireInt("volume")};
}

class PlayerSettingsCubit : public PersistedCubit<PlayerSettings> {
public:
    PlayerSettingsCubit(PersistedStore* store, state::StateObserver* observer)
        : PersistedCubit("playerSettings", kKey, store, PlayerSettings{"front", 50}, settingsToJson,
                         settingsFromJson, EmitMode::distinct, observer) {}
    // Starts from a copy of the current state because emit() takes a whole state; the camera would
    // be lost otherwise.
    void setVolume(std::int64_t v) {
        PlayerSettings next = state();
        next.volume = v;
        emit(next);
    }
    // The row's key in the store. Observer messages carry the holder's name, "playerSettings",
    // instead.
    static constexpr const char* kKey = "player_settings";
};

// Compared as exact text, so it must follow both the initial state passed to the holder and the
// output of settingsToJson.
constexpr const char* kInitialText = R"({"camera":"front","volume":50})";

class PersistedCubitTest : public ::testing::Test {
protected:
    // Declared before the store, so the directory is removed after the store is destroyed and has
    // finished with its file.
    QTemporaryDir tmp;
    // Failures on disk, as the store's owner hears them. Outlives the store:
    // destroying it may still report.
    std::vector<std::string> storeErrors;
    PersistedStore store;
    testsupport::RecordingObserver observer;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store.onWriteError([this](std::exception_ptr e) { storeErrors.push_back(testsupport::messageOf(e)); });
        runTask(store.open(tmp.path()));
    }
    // What the file holds under the holder's key once everything is written.
    std::optional<std::string> onDisk() {
        // Changes reach the file some time after write() returns, so reading without this flush
        // could find an older state.
        runTask(store.flush());
        auto rows = testsupport::SqlitePeer::onDisk(tmp.path());
        auto it = rows.find(PlayerSettingsCubit::kKey);
        if (it == rows.end()) return std::nullopt;
        return it->second;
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
    // The initial state shows in the holder but leaves no entry in the store until something is
    // emitted.
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), std::nullopt);
}

TEST_F(PersistedCubitTest, UnreadableStoredValueIsReplacedByInitial) {
    // All cases share one key: each pass overwrites the initial text that the previous pass put
    // back.
    for (const char* stored : {"{not json", "", R"({"camera":"usb","volume":7.5})", R"({"camera":null})", "[]"}) {
        store.write(PlayerSettingsCubit::kKey, stored);
        auto cubit = make();
        EXPECT_EQ(cubit->state(), (PlayerSettings{"front", 50})) << stored;
        EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), kInitialText) << stored;
        EXPECT_EQ(onDisk(), kInitialText) << stored;
    }
    // Each discarded value is reported once, without the value itself.
    ASSERT_EQ(observer.errors.size(), 5u);
    for (const auto& error : observer.errors) {
        EXPECT_NE(error.find("is unreadable"), std::string::npos) << error;
        // The word comes from the stored text with volume 7.5; finding it would mean that the
        // report quotes what was discarded.
        EXPECT_EQ(error.find("usb"), std::string::npos) << error;
    }
}

TEST_F(PersistedCubitTest, EmittedStateIsWrittenBeforeListenersHearIt) {
    auto cubit = make();
    // The listener reads the store at the moment it is called, which records the order: notified
    // before the write, it would have found nullopt, as nothing was stored yet.
    std::vector<std::optional<std::string>> storedWhenHeard;
    state::Subscription sub =
        cubit->listen([&](const PlayerSettings&) { storedWhenHeard.push_back(store.read(PlayerSettingsCubit::kKey)); });

    cubit->setVolume(80);

    const std::string expected = R"({"camera":"front","volume":80})";
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), expected);
    EXPECT_EQ(storedWhenHeard, (std::vector<std::optional<std::string>>{expected}));
    // A second holder on the same key starts from the store's memory, before any flush.
    EXPECT_EQ(make()->state(), (PlayerSettings{"front", 80}));
    EXPECT_EQ(onDisk(), expected);

    // A new session restores it from the file.
    store.close();
    runTask(store.open(tmp.path()));
    EXPECT_EQ(make()->state(), (PlayerSettings{"front", 80}));
}

TEST_F(PersistedCubitTest, ClosedHolderNoLongerWrites) {
    auto cubit = make();
    cubit->setVolume(60);
    cubit->close();
    // The emission after close() must leave the store at 60.
    cubit->setVolume(70);
    EXPECT_EQ(store.read(PlayerSettingsCubit::kKey), R"({"camera":"front","volume":60})");
    EXPECT_EQ(onDisk(), R"({"camera":"front","volume":60})");
}

TEST_F(PersistedCubitTest, AWriteToAClosedStoreGoesToTheObserverNotOutOfEmit) {
    auto cubit = make();
    std::vector<std::int64_t> heard;
    state::Subscription sub = cubit->listen([&](const PlayerSettings& s) { heard.push_back(s.volume); });
    store.close();

    EXPECT_NO_THROW(cubit->setVolume(90));

    EXPECT_EQ(cubit->state().volume, 90);
    EXPECT_EQ(heard, std::vector<std::int64_t>{90});
    // One message, prefixed with the holder's name. The state and the listener have moved on to 90
    // although nothing was stored.
    EXPECT_EQ(observer.errors, std::vector<std::string>{"playerSettings: storage not found"});
}

// The store refuses the write on disk (another connection's trigger), after
// emit() has returned: the store's owner hears it, the holder keeps its state.
TEST_F(PersistedCubitTest, AWriteRefusedOnDiskGoesToTheStoresOwner) {
    auto cubit = make();
    // The peer needs the table to exist for its trigger, so it comes after the store was opened in
    // SetUp().
    testsupport::SqlitePeer peer(tmp.path());
    peer.exec("CREATE TRIGGER refuse BEFORE INSERT ON state BEGIN SELECT RAISE(ABORT, 'disk refused'); END");

    EXPECT_NO_THROW(cubit->setVolume(90));
    auto flushed = testsupport::watch(store.flush());
    ASSERT_TRUE(testsupport::settle(flushed, 30000));

    ASSERT_EQ(storeErrors.size(), 1u);
    // rfind() from position 0 can match at the start alone, so this is a prefix test that allows
    // further text after the message.
    EXPECT_EQ(storeErrors[0].rfind("state storage: write failed: disk refused", 0), 0u) << storeErrors[0];
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_EQ(cubit->state().volume, 90);
    EXPECT_EQ(peer.rows().count(PlayerSettingsCubit::kKey), 0u);
}

TEST_F(PersistedCubitTest, MissingOrUnopenedStoreFailsConstruction) {
    try {
        PlayerSettingsCubit cubit(nullptr, &observer);
        ADD_FAILURE() << "constructed without a store";
    } catch (const StorageNotFound& e) {
        EXPECT_STREQ(e.what(), "storage not found");
    }
    // A store whose open() has begun but not completed is refused like a missing one. It uses a
    // directory of its own, apart from the fixture's store.
    PersistedStore opening;
    auto opened = testsupport::watch(opening.open(tmp.path() + "/other"));
    EXPECT_THROW((void)std::make_unique<PlayerSettingsCubit>(&opening, &observer), StorageNotFound) << "still opening";
    ASSERT_TRUE(testsupport::settle(opened));
    store.close();
    EXPECT_THROW(make(), StorageNotFound);
}

}  // namespace
