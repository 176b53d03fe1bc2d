// The review's state holder over scripted players, its two requests answered
// by a loopback server and its settle waits on virtual time: the load and
// its outcomes, what the players are told, the synchronisation of the
// players with a timeline position and its rollback, and a review left
// while it loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/http_server.h"
#include "testsupport/link_token.h"
#include "testsupport/recording_cubit_window.h"
#include "testsupport/scripted_recording_review.h"
#include "testsupport/scripted_video_player.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingStatus;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using Json = nlohmann::ordered_json;
using Calls = std::vector<std::string>;

// The zero of the media times in these tests, in milliseconds: a recording given as starting at 5
// s starts at kT0 + 5000.
constexpr std::int64_t kT0 = testsupport::kRecordingT0;
// The path has to match the request letter for letter, including the spelling vedio, or the route
// is not hit.
const QString kResourcesPath = QStringLiteral("/customer/training-room/vedio-resource");
const QString kRoomPath = QStringLiteral("/customer/training-room");
// Shown when the load itself went through but no player could be started. The text below is for a
// load that was broken off by an error.
const std::string kInitFailed = "Failed to initialize recording resources. Please try again later.";
const std::string kLoadFailed = "Failed to load recording resources. Please try again later.";
// Only the beginning of the log line; the error and its stack trace follow, so tests compare it
// with StartsWith.
const std::string kLoadFailedLine = "Failed to initialize recording playback: ";

using Media = testsupport::RecordingMedia;
const auto record = testsupport::recordingMediaRecord;
const auto roomRecord = testsupport::recordingRoomRecord;
const auto envelope = testsupport::recordingEnvelope;

class RecordingCubitTest : public testing::Test {
protected:
    void SetUp() override {
        // The handlers read `records` and `room` when a request comes in, not when the route is
        // set up. A test may therefore change both until it starts a load.
        server.route("GET", kResourcesPath, [this](const testsupport::Request&) {
            return testsupport::Response::json(envelope(records));
        });
        server.route("GET", kRoomPath, [this](const testsupport::Request&) {
            // An empty `room` is sent as a JSON null inside the usual envelope, so having no room
            // is a successful answer and not a failed request.
            return testsupport::Response::json(envelope(room.value_or(Json())));
        });
        ASSERT_TRUE(server.listen());
    }

    static app::RecordingParams params() { return testsupport::recordingParams(); }

    // Scripted players named after their media file, all writing to `calls`,
    // their waits on the window's time.
    app::RecordingControllerFactory factory(testsupport::RecordingCubitWindow& window) {
        // The scheduler is captured by address, so the window has to outlive the factory and the
        // players' controllers.
        return [this, scheduler = &window.scheduler()](const QUrl& url) {
            // The part of the file name before the first dot: r2.mp4 gives r2, which is the key
            // used in `scripts`, `players` and the call log.
            const std::string name = url.fileName().section('.', 0, 0).toStdString();
            auto player = std::make_shared<testsupport::ScriptedVideoPlayer>(name, calls);
            // The script runs before the controller gets the player, so an error or a held start
            // is in place when initialize is called.
            if (auto it = scripts.find(name); it != scripts.end()) it->second(*player);
            // A reload makes a new player of the same name and replaces this entry. A test that
            // still needs the old one must keep its own pointer.
            players[name] = player;
            return std::make_shared<app::RecordingVideoPlayerController>(player, *scheduler);
        };
    }
    testsupport::AdjustableRecordingCubit& make(testsupport::RecordingCubitWindow& window) {
        return window.make(params(), server.baseUrl().toStdString(), factory(window));
    }
    testsupport::AdjustableRecordingCubit& make() { return make(w); }
    // The calls of one player, in order.
    Calls callsOf(const std::string& name) const {
        Calls out;
        // The space after the name belongs to the match; without it r1 would also collect the
        // calls of a player named r10.
        for (const auto& c : calls->calls)
            if (c.starts_with(name + " ")) out.push_back(c);
        return out;
    }
    void serve(const std::vector<Media>& media) {
        // Starts from an empty array each time, so nothing from an earlier case in the same test
        // is served again.
        records = Json::array();
        for (const auto& m : media) records.push_back(record(m));
    }
    // Counts since the server started, across all loads of the test, so a reload adds to the
    // number.
    std::size_t requestsTo(const QString& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path == path) ++n;
        return n;
    }
    bool allDisposed() const {
        // With no players at all this is true, so a test has to know by other means that some were
        // made.
        for (const auto& [name, player] : players)
            if (!player->isDisposed()) return false;
        return true;
    }
    std::vector<std::string> debugLines() const { return w.log->messagesAt(app::LogLevel::debug); }
    // An unknown name throws from at() instead of quietly adding an empty entry.
    testsupport::ScriptedVideoPlayer& player(const std::string& name) { return *players.at(name); }

    // Loaded and ready with the learner 0-60 s and the coach 10-40 s, the
    // calls of the load forgotten.
    void loadTwoCameras() {
        // A fatal check inside this helper ends only the helper, not the test that called it, so
        // checks after it may fail as a consequence.
        serve({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
        make();
        ASSERT_TRUE(w.initialize());
        ASSERT_EQ(w.state().status, RecordingStatus::ready);
        // The load itself sets up, pauses and seeks the players; clearing here lets tests compare
        // the whole log with their own calls.
        calls->calls.clear();
    }
    // Runs a synchronisation to its end (the scripted players answer at once).
    void synchronize(app::RecordingPosition position, bool play, bool force) {
        // For synchronisations expected to succeed. Tests of failure or of the time limit call
        // startSynchronize themselves, because they must move the virtual time before the outcome
        // is done.
        auto outcome = w.startSynchronize(position, play, force);
        ASSERT_TRUE(testsupport::settle(outcome));
        ASSERT_EQ(outcome->error, nullptr) << outcome->errorMessage();
    }

    testsupport::HttpServer server;
    Json records = Json::array();
    std::optional<Json> room = roomRecord();
    std::shared_ptr<testsupport::PlayerCallLog> calls = std::make_shared<testsupport::PlayerCallLog>();
    // Applied each time a player of that name is made, so a script also holds for the reloads of a
    // test until it is cleared.
    std::map<std::string, std::function<void(testsupport::ScriptedVideoPlayer&)>> scripts;
    std::map<std::string, std::shared_ptr<testsupport::ScriptedVideoPlayer>> players;
    // Declared last and therefore destroyed first, while the server, the call log and the scripts
    // that its cubit and factory refer to still exist.
    testsupport::RecordingCubitWindow w;
};

// ---- Loading ------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::vector<Media> media;
    // Names as used in the player map, such as r3; these players fail in initialize.
    std::vector<std::string> failingPlayers;
    // This and the two lists below run in parallel, with one element for each emitted state, so
    // all three have the same length within a row.
    std::vector<RecordingStatus> statuses;
    std::vector<int> totals;  // totalClipCount of each state
    std::vector<int> readies;  // readyClipCount of each state
    // Unset when the load must end without an error text, which holds for ready and for empty.
    std::optional<std::string> error;
};

TEST_F(RecordingCubitTest, ALoadEmitsEveryStepAndEndsInReadyEmptyOrFailure) {
    using enum RecordingStatus;
    // The total counts clips that can be played at all. An empty address, a recording from 20 to
    // 20 s and one that ends at the axis's zero are dropped, and with nothing left the load ends
    // in empty. One failed player of three still gives ready with 2 of 3; failure needs all of
    // them to fail. The bad address is counted, so its total is 2, and it breaks the load only
    // when the players are made.
    const LoadCase cases[] = {
        {"three usable, one player fails",
         {{"r1", "learner"}, {"r2", "coach"}, {"r3", "guardian"}},
         {"r3"},
         {loading, loading, ready},
         {0, 3, 3},
         {0, 0, 2},
         std::nullopt},
        {"a recording after the session's end still gets a player",
         {{"r1", "learner"}, {"r2", "coach", 70, 80}},
         {},
         {loading, loading, ready},
         {0, 2, 2},
         {0, 0, 2},
         std::nullopt},
        {"no resources", {}, {}, {loading, empty}, {0, 0}, {0, 0}, std::nullopt},
        {"nothing usable",
         {{"r1", "learner", 0, 60, ""}, {"r2", "coach", 20, 20}},
         {},
         {loading, empty},
         {0, 0},
         {0, 0},
         std::nullopt},
        {"nothing on the session's axis", {{"r1", "learner", -20, 0}}, {}, {loading, empty}, {0, 0}, {0, 0},
         std::nullopt},
        {"every player fails",
         {{"r1", "learner"}, {"r2", "coach"}},
         {"r1", "r2"},
         {loading, loading, failure},
         {0, 2, 2},
         {0, 0, 0},
         kInitFailed},
        {"an address that is no URL",
         {{"r1", "learner"}, {"r2", "coach", 0, 60, "http://media test/r2.mp4"}},
         {},
         {loading, loading, failure},
         {0, 2, 2},
         {0, 0, 0},
         kLoadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecordingCubitWindow window;
        // The window is new for each case, but the log, the players and the scripts belong to the
        // fixture and would carry over.
        calls->calls.clear();
        players.clear();
        scripts.clear();
        for (const auto& name : c.failingPlayers)
            scripts[name] = [](testsupport::ScriptedVideoPlayer& p) { p.initializeError = "no media"; };
        serve(c.media);
        make(window);
        ASSERT_TRUE(window.initialize());
        EXPECT_EQ(window.statuses(), c.statuses);
        std::vector<int> totals, readies;
        // The counts are read from all states, so a wrong number in a loading state in between is
        // caught as well as one at the end.
        for (const auto& s : window.states) {
            totals.push_back(s.totalClipCount);
            readies.push_back(s.readyClipCount);
        }
        EXPECT_EQ(totals, c.totals);
        EXPECT_EQ(readies, c.readies);
        EXPECT_EQ(window.state().errorMessage, c.error);
        // The first state is the reset, without a timeline; the ones after it
        // carry the timeline (an address that is no URL ends before any).
        ASSERT_FALSE(window.states.empty());
        EXPECT_EQ(window.states.front().timeline, nullptr);
        if (window.states.size() > 1) EXPECT_NE(window.states[1].timeline, nullptr);
        if (c.error == kLoadFailed) {
            ASSERT_EQ(window.log->messagesAt(app::LogLevel::debug).size(), 1u);
            EXPECT_THAT(window.log->messagesAt(app::LogLevel::debug)[0], StartsWith(kLoadFailedLine));
            // The address stays out of the log; the players made for the
            // others are closed at once and are no entries.
            EXPECT_THAT(window.log->messagesAt(app::LogLevel::debug)[0], testing::Not(HasSubstr("media test")));
            EXPECT_TRUE(window.cubit->entries().empty());
            // Waited for and not checked at once, since closing the players may end after the load
            // has.
            EXPECT_TRUE(testsupport::waitUntil([&] { return allDisposed(); }));
        } else {
            // Players that fail to start leave no line here, not even when all of them fail and
            // the load ends with kInitFailed.
            EXPECT_TRUE(window.log->messagesAt(app::LogLevel::debug).empty());
        }
        // A failed player keeps its error and is never played or seeked.
        for (const auto& name : c.failingPlayers) {
            EXPECT_THAT(player(name).calls(), testing::Not(testing::Contains(HasSubstr(name + " seekTo"))));
        }
        for (const auto& entry : window.cubit->entries()) {
            // Resource ids and player names are the same strings in these cases, so the list of
            // failing players tells which entries must hold an error; the others must hold none.
            const bool failing = std::count(c.failingPlayers.begin(), c.failingPlayers.end(), entry->resource.id) > 0;
            EXPECT_EQ(entry->error != nullptr, failing) << entry->resource.id;
        }
    }
}

TEST_F(RecordingCubitTest, EachPlayerIsSetUpPausedAtTheHoldersSpeedAndVolumeAndTheFirstClipsAreSeeked) {
    serve({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
    make();
    ASSERT_TRUE(w.initialize());
    // The pause comes before the seek, so a player stands still when it is placed. The learner's
    // clip covers position 0 and is sought to its own start.
    EXPECT_EQ(callsOf("r1"), (Calls{"r1 initialize", "r1 setLooping false", "r1 setPlaybackSpeed 1",
                                    "r1 setVolume 1", "r1 pause", "r1 seekTo 0"}));
    // The coach's clip begins at 10 s: not seeked for position 0.
    EXPECT_EQ(callsOf("r2"), (Calls{"r2 initialize", "r2 setLooping false", "r2 setPlaybackSpeed 1",
                                    "r2 setVolume 1", "r2 pause"}));
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1"}));
    // Both requests carry the link's token; the resources are asked for by
    // the business id, the room by business and app id.
    const auto requests = server.requests();
    // The two requests may arrive in either order, so they are told apart by path and not by
    // index.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests)
        EXPECT_EQ(r.headers.value("Authorization").toStdString(), "Bearer " + params().token);
    for (const auto& r : requests) {
        if (r.path == kResourcesPath) EXPECT_EQ(r.query.queryItemValue("trainingOrderId"), "order-1");
        if (r.path == kRoomPath) {
            EXPECT_EQ(r.query.queryItemValue("bizId"), "order-1");
            EXPECT_EQ(r.query.queryItemValue("appId"), "app-1");
        }
    }
}

TEST_F(RecordingCubitTest, WithoutARoomTheTimelineComesFromTheResourcesAndThePlannedDuration) {
    // The server now answers the room request with null, which must not fail the load.
    room.reset();
    serve({{"r1", "learner", 5, 65}});
    make();
    ASSERT_TRUE(w.initialize());
    ASSERT_EQ(w.state().status, RecordingStatus::ready);
    ASSERT_NE(w.state().timeline, nullptr);
    // Without a room the axis begins with the earliest recording, here 5 s after kT0.
    EXPECT_EQ(w.state().timeline->startTime(), kT0 + 5'000);
    // That is 40 minutes in all, although the single recording lasts 60 s, so the length cannot
    // come from the recording.
    EXPECT_EQ(w.state().timeline->duration(), 30min + 600s);
    EXPECT_TRUE(w.state().timeline->users().empty());
}

TEST_F(RecordingCubitTest, AFailedRequestOrAMalformedAnswerFailsTheLoadOnlyAfterBothRequestsEnded) {
    struct Case {
        const char* name;
        // Empty in the malformed row, where both requests succeed and the record itself is at
        // fault.
        QString failing;  // answered 500 at once
        QString late;     // answered late
        bool malformed = false;
    };
    const Case cases[] = {
        {"the resources fail", kResourcesPath, kRoomPath},
        {"the room fails", kRoomPath, kResourcesPath},
        {"a malformed resource record", QString(), kRoomPath, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves all rows, so the previous row's faults have to go before new ones are
        // set.
        server.clearFaults();
        testsupport::RecordingCubitWindow window;
        serve({{"r1", "learner"}});
        // A bare number where a record object is expected. The list was rebuilt just above, so it
        // does not stay for a later row.
        if (c.malformed) records.push_back(42);
        if (!c.failing.isEmpty()) server.setFault(c.failing, testsupport::Fault::status(500));
        server.setFault(c.late, testsupport::Fault::delay(300));
        players.clear();
        make(window);
        // When the failure shows, the late answer has been sent.
        std::optional<int> heldBackAtFailure;
        auto watch = window.cubit->listen([&](const app::RecordingCubitState& s) {
            // Taken at the moment of the failure. After the load the late answer would be out in
            // any case and would prove nothing about the order.
            if (s.status == RecordingStatus::failure) heldBackAtFailure = server.delayedAnswers();
        });
        ASSERT_TRUE(window.initialize());
        EXPECT_EQ(window.statuses(), (std::vector<RecordingStatus>{RecordingStatus::loading, RecordingStatus::failure}));
        EXPECT_EQ(heldBackAtFailure, 0);
        EXPECT_EQ(window.state().errorMessage, kLoadFailed);
        EXPECT_FALSE(window.state().isPlaying);
        EXPECT_EQ(window.state().timeline, nullptr);
        // Players are made only from both answers together, so a failure in either one leaves none
        // to close.
        EXPECT_TRUE(players.empty());
        const auto lines = window.log->messagesAt(app::LogLevel::debug);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], StartsWith(kLoadFailedLine));
        EXPECT_THAT(lines[0], HasSubstr("\n"));  // the stack trace follows the error
    }
}

TEST_F(RecordingCubitTest, AnInitialSynchronisationThatNeverSettlesFailsTheLoadAndKeepsTheEntries) {
    serve({{"r1", "learner"}, {"r2", "coach"}});
    // The seek is accepted but does not settle, so the wait for r2 can end only through its time
    // limit.
    scripts["r2"] = [](testsupport::ScriptedVideoPlayer& p) { p.seekOutcome = testsupport::SeekOutcome::stall; };
    make();
    auto load = w.startInitialize();
    // Ready is emitted before the first synchronisation has finished, which is why a later failure
    // can follow it. The requests run over a real socket, so this wait is in real time.
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.state().status == RecordingStatus::ready; }));
    // Runs what is due without moving the clock: the load must still be hanging on the stalled
    // seek afterwards.
    w.time().runUntilIdle();
    EXPECT_FALSE(load->done);
    // Reaches the 8 s limit for settling in one step.
    w.time().advance(8s);
    ASSERT_TRUE(testsupport::settle(load));
    EXPECT_EQ(w.statuses(), (std::vector<RecordingStatus>{RecordingStatus::loading, RecordingStatus::loading,
                                                          RecordingStatus::ready, RecordingStatus::failure}));
    EXPECT_EQ(w.state().errorMessage, kLoadFailed);
    // The failure changes the status and the text but keeps what the load had found: the counts,
    // the timeline and the entries stay.
    EXPECT_EQ(w.state().readyClipCount, 2);
    EXPECT_NE(w.state().timeline, nullptr);
    EXPECT_EQ(w.cubit->entries().size(), 2u);
    // The rollback restores the active set from before the synchronisation, and before the first
    // one it was empty.
    EXPECT_TRUE(w.cubit->activeResourceIds().empty());
    const auto lines = debugLines();
    // The same error is logged twice, first by the synchronisation that rolls back and then by the
    // load that receives it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("Failed to synchronize recording playback, rolling back: "));
    EXPECT_THAT(lines[1], StartsWith(kLoadFailedLine));
    EXPECT_THAT(lines[1], HasSubstr("Timed out waiting for video player to settle"));
}

TEST_F(RecordingCubitTest, TheFailureTextIsInTheLanguageOfTheMomentOfTheFailure) {
    serve({{"r1", "learner"}});
    scripts["r1"] = [](testsupport::ScriptedVideoPlayer& p) { p.initializeError = "no media"; };
    make();
    // Switched after the cubit exists and before the load fails, so a text fetched at construction
    // would still be English.
    w.locale.setLocaleSync(app::AppLocale::zhHans);
    ASSERT_TRUE(w.initialize());
    EXPECT_EQ(w.state().errorMessage, "录像资源初始化失败，请稍后重试");
}

TEST_F(RecordingCubitTest, AReloadClosesTheOldPlayersFirstAndKeepsMuteAndSpeed) {
    serve({{"r1", "learner"}});
    auto& cubit = make();
    ASSERT_TRUE(w.initialize());
    // Holding the old player keeps it alive, so the new one cannot get the same address and the
    // comparison below means something.
    auto first = players.at("r1");
    // Changes the holder's mute and speed; the reload below has to take its set-up values from
    // there.
    cubit.adjust(/*muted=*/true, /*rate=*/1.5);
    calls->calls.clear();
    w.states.clear();

    ASSERT_TRUE(w.initialize());
    ASSERT_NE(players.at("r1"), first);
    // Old and new player write under the same name. The dispose belongs to the old one and must
    // come before the new one's initialize; speed 1.5 and volume 0 come from the adjustment above.
    EXPECT_EQ(calls->calls, (Calls{"r1 dispose", "r1 initialize", "r1 setLooping false", "r1 setPlaybackSpeed 1.5",
                                   "r1 setVolume 0", "r1 pause", "r1 seekTo 0"}));
    EXPECT_EQ(w.statuses(), (std::vector<RecordingStatus>{RecordingStatus::loading, RecordingStatus::loading,
                                                          RecordingStatus::ready}));
    // The loading states are included, so the values may not fall back to their defaults even for
    // a moment during the reload.
    for (const auto& s : w.states) {
        EXPECT_TRUE(s.isMuted);
        EXPECT_EQ(s.playbackRate, 1.5);
    }
}

TEST_F(RecordingCubitTest, ASecondInitializeWhileOneRunsDoesNothing) {
    serve({{"r1", "learner"}});
    make();
    auto first = w.startInitialize();
    auto second = w.startInitialize();
    // Checked without waiting: the second call returns at once and does not wait for the first to
    // end.
    EXPECT_TRUE(second->done);
    ASSERT_TRUE(testsupport::settle(first));
    EXPECT_EQ(requestsTo(kResourcesPath), 1u);
    EXPECT_EQ(requestsTo(kRoomPath), 1u);
    EXPECT_EQ(players.size(), 1u);
    EXPECT_EQ(w.statuses(), (std::vector<RecordingStatus>{RecordingStatus::loading, RecordingStatus::loading,
                                                          RecordingStatus::ready}));
    // Once it ended, a reload runs.
    ASSERT_TRUE(w.initialize());
    EXPECT_EQ(requestsTo(kResourcesPath), 2u);
}

TEST_F(RecordingCubitTest, AReviewLeftWhileItsPlayersStartClosesThemWhenTheyAreMadeAndEmitsNothing) {
    serve({{"r1", "learner"}, {"r2", "coach"}});
    // Both players wait in initialize until their gate is completed, which keeps the load in the
    // middle of its work while the review is closed.
    scripts["r1"] = scripts["r2"] = [](testsupport::ScriptedVideoPlayer& p) { p.holdInitialize = true; };
    make();
    auto load = w.startInitialize();
    // Both must have been made before the close; otherwise the test would cover a review left
    // during its requests.
    ASSERT_TRUE(testsupport::waitUntil([&] { return players.size() == 2; }));
    const std::size_t emitted = w.states.size();
    {
        async::Context::Scope scope(w.ctx());
        // The close finishes while both gates are still shut, so it does not wait for players that
        // are starting. The load has to dispose of them later.
        testsupport::runTask(w.cubit->closeAsync());
    }
    EXPECT_TRUE(w.cubit->isClosed());
    EXPECT_FALSE(allDisposed());  // still being made

    // One start succeeds and the other fails, both after the close; either way the player must be
    // disposed of.
    player("r1").initializeGate.complete();
    player("r2").initializeGate.completeError(std::make_exception_ptr(std::runtime_error("no media")));
    ASSERT_TRUE(testsupport::settle(load));
    EXPECT_TRUE(allDisposed());
    // No state may follow the close, although the load runs on to its end and one player failed.
    EXPECT_EQ(w.states.size(), emitted);
    EXPECT_TRUE(w.cubit->entries().empty());
    EXPECT_THAT(calls->calls, testing::Not(testing::Contains(HasSubstr("seekTo"))));
}

// ---- Queries ----------------------------------------------------------------------

TEST_F(RecordingCubitTest, TheQueriesAnswerFromTheTimelineAndTheEntries) {
    serve({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
    make();
    // Before a load there is neither a timeline nor an entry; the queries answer false, empty and
    // nullopt instead of failing.
    EXPECT_FALSE(w.cubit->hasPerspective(app::RecordingPerspective::studentCamera));
    EXPECT_TRUE(w.cubit->entriesForPerspective(app::RecordingPerspective::studentCamera).empty());
    EXPECT_EQ(w.cubit->activeResourceIdForPerspective(app::RecordingPerspective::studentCamera), std::nullopt);
    ASSERT_TRUE(w.initialize());
    // The teacher's camera is found through the coach's recording and the student's through the
    // learner's; no screen recording was served, so that perspective is missing.
    EXPECT_TRUE(w.cubit->hasPerspective(app::RecordingPerspective::teacherCamera));
    EXPECT_FALSE(w.cubit->hasPerspective(app::RecordingPerspective::screenShare));
    const auto coach = w.cubit->entriesForPerspective(app::RecordingPerspective::teacherCamera);
    ASSERT_EQ(coach.size(), 1u);
    EXPECT_EQ(coach[0]->resource.id, "r2");
    EXPECT_EQ(w.cubit->activeResourceIdForPerspective(app::RecordingPerspective::studentCamera), "r1");
    // At position 0 the coach's clip has not begun.
    EXPECT_EQ(w.cubit->activeResourceIdForPerspective(app::RecordingPerspective::teacherCamera), std::nullopt);
}

// ---- Synchronisation ----------------------------------------------------------

TEST_F(RecordingCubitTest, AForcedSynchronisationSeeksEveryTargetAndAnUnforcedOneLeavesPlayersInPlace) {
    loadTwoCameras();
    synchronize(20s, /*play=*/false, /*force=*/true);
    // Targets in the timeline's order of active clips: the later start first.
    EXPECT_EQ(calls->calls, (Calls{"r2 seekTo 10000", "r1 seekTo 20000"}));
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1", "r2"}));

    calls->calls.clear();
    // Same position, still paused, not forced: nothing differs from what the players already have,
    // so no command is sent.
    synchronize(20s, /*play=*/false, /*force=*/false);
    EXPECT_THAT(calls->calls, IsEmpty());

    // The players are in place and only stand still, so they are started without a seek.
    synchronize(20s, /*play=*/true, /*force=*/false);
    EXPECT_EQ(calls->calls, (Calls{"r2 play", "r1 play"}));
}

TEST_F(RecordingCubitTest, APlayingPlayerIsReseekedFromADriftOfOnePointTwoSecondsOrWhenCompleted) {
    struct Case {
        const char* name;
        std::function<void(testsupport::ScriptedVideoPlayer&)> move;
        Calls calls;
    };
    // Only r1 is sought, yet r2 is paused and started with it, so that the picture in place does
    // not run ahead while the other one seeks.
    const Calls reseek{"r2 pause", "r1 pause", "r1 seekTo 20000", "r2 play", "r1 play"};
    // The limit includes its own value and works in both directions. With 20 s expected, 21.1 s
    // and 18.9 s are left alone, while 21.2 s and 18.8 s are corrected. A completed player is
    // sought whatever its position.
    const Case cases[] = {
        {"1.1 s ahead", [](auto& p) { p.setPosition(21'100ms); }, {}},
        {"1.1 s behind", [](auto& p) { p.setPosition(18'900ms); }, {}},
        {"1.2 s ahead", [](auto& p) { p.setPosition(21'200ms); }, reseek},
        {"1.2 s behind", [](auto& p) { p.setPosition(18'800ms); }, reseek},
        {"completed", [](auto& p) { p.setCompleted(true); }, reseek},
    };
    loadTwoCameras();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both players back in place and playing, so each row starts from the same point and
        // not from the drift of the row before.
        synchronize(20s, /*play=*/true, /*force=*/true);
        // Cleared by hand so that the flag cannot cause a reseek in a row that is about drift.
        player("r1").setCompleted(false);
        calls->calls.clear();
        c.move(player("r1"));
        synchronize(20s, /*play=*/true, /*force=*/false);
        EXPECT_EQ(calls->calls, c.calls);
    }
}

TEST_F(RecordingCubitTest, AClipThatBecomesActiveIsSeekedWhileTheOthersPauseAndOneThatEndsIsPaused) {
    loadTwoCameras();
    // One second before the coach's clip begins, so only the learner is a target.
    synchronize(9s, /*play=*/true, /*force=*/true);
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1"}));
    calls->calls.clear();

    // Moves the learner along as if it had played on. Left at 9 s it would be 1.5 s off, past the
    // 1.2 s limit, and would be sought too.
    player("r1").setPosition(10'500ms);
    synchronize(10'500ms, /*play=*/true, /*force=*/false);
    // The coach enters half a second into its clip: 10.5 - 10 gives 500 ms. The learner is in
    // place and only pauses until that seek has settled.
    EXPECT_EQ(calls->calls, (Calls{"r1 pause", "r2 seekTo 500", "r2 play", "r1 play"}));
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1", "r2"}));

    calls->calls.clear();
    // Again keeps the learner free of drift, so the log shows the ended clip alone.
    player("r1").setPosition(40'500ms);
    synchronize(40'500ms, /*play=*/true, /*force=*/false);
    // The coach's clip ended at 40 s. Pausing it needs no seek, so the learner plays on without a
    // command.
    EXPECT_EQ(calls->calls, (Calls{"r2 pause"}));
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1"}));
}

TEST_F(RecordingCubitTest, AMutedHolderSilencesTheTargetsAndOnlyChangedVolumesAreWritten) {
    serve({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
    auto& cubit = make();
    ASSERT_TRUE(w.initialize());
    cubit.adjust(/*muted=*/true, 1.0);
    calls->calls.clear();
    synchronize(0s, /*play=*/false, /*force=*/false);
    // At 0 s only the learner is a target; the coach, whose clip starts at 10 s, keeps its volume
    // for now.
    EXPECT_EQ(calls->calls, (Calls{"r1 setVolume 0"}));
    calls->calls.clear();
    // The volume written last time already matches, so the second run is silent.
    synchronize(0s, /*play=*/false, /*force=*/false);
    EXPECT_THAT(calls->calls, IsEmpty());
}

TEST_F(RecordingCubitTest, AFailedSynchronisationGivesEveryReadyPlayerBackWhatItHadAndThrowsOn) {
    using testsupport::SeekOutcome;
    struct Case {
        const char* name;
        // How the seeks of this player end during the failing run, and during the rollback too,
        // since nothing resets it in between.
        SeekOutcome r1;
        SeekOutcome r2;
        // True where one seek stalls, so the outcome may not be done before 8 s have passed.
        bool waitsForTheTimeLimit;
        std::string error;
        Calls calls;
        // Players whose restoring itself fails; each of them adds one line to the log.
        std::size_t restoreFailures;
    };
    // For 25 s the coach goes to 25 - 10 = 15 s and the learner to 25 s.
    const Calls pauseAndSeek{"r2 pause", "r1 pause", "r2 seekTo 15000", "r1 seekTo 25000"};
    // Restoring writes speed, volume, position and play in this order, with the values held at 20
    // s. Players are restored r1 first, unlike the targets, where r2 comes first.
    const Calls restoreR1{"r1 setPlaybackSpeed 1", "r1 setVolume 1", "r1 seekTo 20000", "r1 play"};
    const Calls restoreR2{"r2 setPlaybackSpeed 1", "r2 setVolume 1", "r2 seekTo 10000", "r2 play"};
    // The seek back throws as well, so play is not reached for r2. The learner is restored in full
    // all the same.
    const Calls restoreR2Failing{"r2 setPlaybackSpeed 1", "r2 setVolume 1", "r2 seekTo 10000"};
    const auto join = [](std::initializer_list<Calls> parts) {
        Calls out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // One failure does not cut the other seeks short: in the last row r2 throws at once, yet the
    // run waits out the stalled r1. What it then throws is r2's error, not the timeout. A stalled
    // seek during the rollback does not hold up the play after it.
    const Case cases[] = {
        {"a throwing seek", SeekOutcome::settle, SeekOutcome::fail, false, "seek failed",
         join({pauseAndSeek, restoreR1, restoreR2Failing}), 1},
        {"a seek that never settles", SeekOutcome::settle, SeekOutcome::stall, true,
         "Timed out waiting for video player to settle", join({pauseAndSeek, restoreR1, restoreR2}), 0},
        {"a throwing seek waits for one that never settles", SeekOutcome::stall, SeekOutcome::fail, true,
         "seek failed", join({pauseAndSeek, restoreR1, restoreR2Failing}), 1},
    };
    loadTwoCameras();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcomes of the previous row are still set and would make the forced synchronisation
        // below fail.
        player("r1").seekOutcome = SeekOutcome::settle;
        player("r2").seekOutcome = SeekOutcome::settle;
        synchronize(20s, /*play=*/true, /*force=*/true);
        // The log and the states grow over all rows, so what was there before is noted and only
        // the difference is judged.
        const auto before = w.cubit->activeResourceIds();
        const std::size_t emitted = w.states.size();
        const std::size_t debugBefore = debugLines().size();
        calls->calls.clear();

        player("r1").seekOutcome = c.r1;
        player("r2").seekOutcome = c.r2;
        auto outcome = w.startSynchronize(25s, /*play=*/true, /*force=*/true);
        // Lets everything that needs no time happen first, such as the throwing seek, so that
        // afterwards only the time limit can be pending.
        w.time().runUntilIdle();
        if (c.waitsForTheTimeLimit) {
            // One millisecond short of the limit nothing may have ended; the next step makes it
            // exactly 8 s.
            w.time().advance(7'999ms);
            EXPECT_FALSE(outcome->done);
            w.time().advance(1ms);
        }
        ASSERT_TRUE(testsupport::settle(outcome));
        EXPECT_EQ(outcome->errorMessage(), c.error);
        EXPECT_EQ(calls->calls, c.calls);
        // The active set changes only with a synchronisation that succeeds, and a failed one emits
        // no state.
        EXPECT_EQ(w.cubit->activeResourceIds(), before);
        EXPECT_EQ(w.states.size(), emitted);

        const auto all = debugLines();
        // The lines this row added. The cast is there because iterator offsets are signed.
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(debugBefore), all.end());
        // One line for the rollback, and one more for each player that could not be restored: two
        // where r2 throws, one where it only stalls.
        ASSERT_EQ(lines.size(), 1 + c.restoreFailures);
        EXPECT_THAT(lines[0], StartsWith("Failed to synchronize recording playback, rolling back: "));
        EXPECT_THAT(lines[0], HasSubstr(c.error));
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_THAT(lines[i], StartsWith("Failed to restore recording playback snapshot: "));
        // Back at 20 s and playing, also in the row where r1's own seek stalled.
        EXPECT_EQ(player("r1").value().position, 20'000ms);
        EXPECT_TRUE(player("r1").value().isPlaying);
    }
}

}  // namespace
