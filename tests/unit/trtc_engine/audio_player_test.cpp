// Background music through the engine and the audio players over it: the
// SDK calls a play makes, its result, the download fallback, pre-caching and
// the manager's serialisation of plays and stops.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "audio_fixture.h"
#include "testsupport/error_text.h"

namespace trtcenginetest {
namespace {

using app::TrtcAudioPlayResult;
using app::TrtcEngineExternalAudioMode;

TEST_F(EngineTest, BgmOperationsFailWithoutAnSdkInstance) {
    // Each call is wrapped in a lambda so that its task is created only when the loop reaches it.
    // The test never calls initialized(), and the error is read from the task's outcome.
    const std::vector<std::pair<std::string, std::function<QCoro::Task<void>()>>> calls = {
        {"startBgm", [&] { return engine->startBgm(1, "/tmp/a.wav"); }},
        {"stopBgm", [&] { return engine->stopBgm(1); }},
        {"setBgmPlayoutVolume", [&] { return engine->setBgmPlayoutVolume(1, 50); }},
        {"setBgmPublishVolume", [&] { return engine->setBgmPublishVolume(1, 50); }},
        {"setBgmSpeedRate", [&] { return engine->setBgmSpeedRate(1, 1.0); }},
    };
    for (const auto& [name, call] : calls) {
        auto out = run(call());
        EXPECT_EQ(out->errorMessage(), "TRTCCloud is not initialized") << name;
    }
    auto duration = run(engine->getBgmDurationMs("/tmp/a.wav"));
    EXPECT_EQ(duration->errorMessage(), "TRTCCloud is not initialized");
}

TEST_F(EngineTest, StartBgmLogsItsParametersAndAnnouncesTheStartResult) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    run(engine->startBgm(7, "https://h/x.wav"));
    EXPECT_TRUE(log.has("TrtcEngineNative.startBgm: id=7, path=https://h/x.wav, loopCount=0, publish=true, "
                             "isShortFile=false, startTimeMs=0, endTimeMs=0"));
    // The order is part of the expectation: the observer is attached before the music starts, so
    // the start report has someone to reach.
    const std::vector<std::string> expected = {
        R"(TXAudioEffectManager.setMusicObserver {"id":7,"observer":true})",
        R"(TXAudioEffectManager.startPlayMusic {"id":7,"path":"https://h/x.wav","loopCount":0,"publish":true,)"
        R"("isShortFile":false,"startTimeMS":0,"endTimeMS":0})",
    };
    EXPECT_EQ(sdkCalls(), expected);
    // Running the scheduler delivers the SDK's queued start report, which the listener hears as id
    // 7 with result 0.
    window.scheduler.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"onBgmPlayStarted(7, 0)"});

    // A music the engine did not start keeps its observer untouched on stop.
    trtc::test::clearCallLog();
    run(engine->stopBgm(7));
    run(engine->stopBgm(8));
    const std::vector<std::string> stops = {
        R"(TXAudioEffectManager.stopPlayMusic {"id":7})",
        R"(TXAudioEffectManager.setMusicObserver {"id":7,"observer":false})",
        R"(TXAudioEffectManager.stopPlayMusic {"id":8})",
    };
    EXPECT_EQ(sdkCalls(), stops);
    EXPECT_TRUE(log.has("TrtcEngineNative.stopBgm: id=8"));
}

TEST_F(AudioTest, PlayClampsRateAndVolumeAndPlaysTheDownloadedFile) {
    struct Case {
        double rate, volume;
        int speedText100;  // speed × 100
        int level;
    };
    // The rate is held between 0.5 and 2.0, so 3.0 gives 2.0 and 0.1 gives 0.5. The volume is
    // capped at 1.0 and scaled to a whole level out of 100: 1.5 gives 100 and 0.333 gives 33.
    const Case cases[] = {{3.0, 1.5, 200, 100}, {0.1, 0.333, 50, 33}, {1.25, 0.5, 125, 50}};
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    int n = 0;
    for (const Case& c : cases) {
        const std::string sound = url("/audio/s" + std::to_string(n++) + ".wav");
        // The log has to hold this play's calls alone, because the checks below take the first
        // entry of each name and expect exactly one playout volume call.
        trtc::test::clearCallLog();
        auto out = finish(manager->play(sound, c.rate, c.volume));
        ASSERT_TRUE(out->value && out->value->ok) << (out->value && out->value->error ? *out->value->error : "");
        // n was already incremented while the URL was built, so it equals the id expected here:
        // the first case plays s0.wav and gets id 1. Each new URL takes the next id.
        EXPECT_EQ(out->value->id, n);
        EXPECT_DOUBLE_EQ(out->value->durationSeconds, backend::kSilentWavMs / 1000.0);
        const auto playout = callsNamed("TXAudioEffectManager.setMusicPlayoutVolume");
        const auto publish = callsNamed("TXAudioEffectManager.setMusicPublishVolume");
        ASSERT_EQ(playout.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(playout[0])["volume"], c.level);
        EXPECT_EQ(nlohmann::json::parse(publish.at(0))["volume"], c.level);
        const auto speed = nlohmann::json::parse(callsNamed("TXAudioEffectManager.setMusicSpeedRate").at(0));
        // Comparing rounded hundredths keeps the check independent of how the double survives the
        // trip through JSON text.
        EXPECT_EQ(std::lround(speed["speedRate"].get<double>() * 100), c.speedText100);
        const auto started = nlohmann::json::parse(callsNamed("TXAudioEffectManager.startPlayMusic").at(0));
        const std::string path = started["path"];
        // A path inside the scratch directory shows that the SDK was given the cached file and not
        // the URL.
        EXPECT_TRUE(QString::fromStdString(path).startsWith(dir.path())) << path;
    }
}

TEST_F(AudioTest, AnMp3PlaysForItsOwnDurationAndABrokenOneForTheFallback) {
    QFile tone(QStringLiteral(":/assets/audios/device_test_tone.mp3"));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QByteArray mp3 = tone.readAll();
    // The handler keeps its own copy of the bytes, since the server is a fixture member and
    // outlives this test body.
    server.route("GET", "/sounds/tone.mp3", [mp3](const testsupport::Request&) {
        return testsupport::Response::text(mp3, 200, "audio/mpeg");
    });
    // Only the first 300 bytes are served. The download itself succeeds, so what fails later is
    // reading a duration from the file, not fetching it.
    server.route("GET", "/sounds/broken.mp3", [mp3](const testsupport::Request&) {
        return testsupport::Response::text(mp3.left(300), 200, "audio/mpeg");
    });
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    // 247 frames of 1152 samples at 48 kHz.
    auto played = finish(manager->play(url("/sounds/tone.mp3"), 1.0, 1.0));
    ASSERT_TRUE(played->value && played->value->ok);
    // 247 × 1152 = 284,544 samples, and divided by 48,000 per second that is 5.928 seconds.
    EXPECT_DOUBLE_EQ(played->value->durationSeconds, 5.928);

    auto broken = finish(manager->play(url("/sounds/broken.mp3"), 1.0, 1.0));
    ASSERT_TRUE(broken->value && broken->value->ok);
    // An unreadable duration does not fail the play: the result stays ok and carries the fallback
    // of 2 seconds.
    EXPECT_DOUBLE_EQ(broken->value->durationSeconds, 2.0);
    const std::string warning =
        "TrtcAudioPlayer: failed to resolve BGM duration, fallback to 2s. url=" + url("/sounds/broken.mp3") + ",";
    // rfind with position 0 matches only at the start of the message. The warning is compared up
    // to the comma after the URL, because the rest of the line is not fixed by this test.
    EXPECT_TRUE(std::any_of(log.records.begin(), log.records.end(),
                            [&](const app::LogRecord& r) { return r.message.rfind(warning, 0) == 0; }));
}

TEST_F(AudioTest, SecondPlayOfAUrlKeepsItsIdStopsTheFirstAndDoesNotDownloadAgain) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    const std::string sound = url("/audio/again.wav");
    auto first = finish(manager->play(sound, 1.0, 1.0));
    ASSERT_TRUE(first->value && first->value->ok);
    // Clearing here makes the first logged call below the first one of the second play.
    trtc::test::clearCallLog();
    auto second = finish(manager->play(sound, 1.0, 1.0));
    ASSERT_TRUE(second->value && second->value->ok) << testing::PrintToString(sdkCalls());
    EXPECT_EQ(second->value->id, first->value->id);
    const auto calls = sdkCalls();
    ASSERT_FALSE(calls.empty());
    // The running music is stopped before anything else is done for the new play. Both plays use
    // id 1 because the player belongs to the URL.
    EXPECT_EQ(calls.front(), R"(TXAudioEffectManager.stopPlayMusic {"id":1})");
    EXPECT_EQ(requestsFor("/audio/again.wav"), 1);
}

TEST_F(AudioTest, FailedPlaysReportTheirErrorInTheResult) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    struct Case {
        std::string url;
        std::int64_t id;
        std::string error;
    };
    // The three rows are an unsupported scheme, a missing host and no scheme at all. They are
    // turned down before a player exists, so the result carries id 0.
    const std::vector<Case> invalid = {
        {"ftp://127.0.0.1/a.wav", 0, "Audio url is invalid."},
        {"https:///a.wav", 0, "Audio url is invalid."},
        {"a.wav", 0, "Audio url is invalid."},
    };
    for (const Case& c : invalid) {
        auto out = finish(manager->play(c.url, 1.0, 1.0));
        ASSERT_TRUE(out->value) << c.url;
        EXPECT_FALSE(out->value->ok);
        EXPECT_EQ(out->value->id, c.id);
        EXPECT_EQ(out->value->error, c.error) << c.url;
    }

    // The SDK refuses the start: the music is released again.
    trtc::test::setMusicStartError(-1);
    // The forced start error stays in effect after this play, and the product-facing player below
    // relies on it to fail in the same way.
    trtc::test::clearCallLog();
    auto refused = finish(manager->play(url("/audio/refused.wav"), 1.0, 1.0));
    ASSERT_TRUE(refused->value);
    EXPECT_FALSE(refused->value->ok);
    // The id is 1 although three plays came before it, so the rejected URLs used up no ids.
    EXPECT_EQ(refused->value->id, 1);
    EXPECT_EQ(refused->value->error, "BGM start failed with errorCode=-1");
    EXPECT_EQ(callsNamed("TXAudioEffectManager.stopPlayMusic"), std::vector<std::string>{R"({"id":1})"});
    EXPECT_TRUE(log.has("TrtcAudioPlayer.play failed: url=" + url("/audio/refused.wav")));

    // The product-facing player throws the result's text.
    app::TavrinAudioPlayer player(manager);
    auto thrown = finish(player.play(url("/audio/refused.wav")));
    EXPECT_EQ(thrown->errorMessage(), "BGM start failed with errorCode=-1");
    // An empty URL has its own message, distinct from the one for a malformed URL.
    auto empty = finish(player.play(""));
    EXPECT_EQ(empty->errorMessage(), "Audio url is empty.");
    auto bad = finish(player.play("ftp://127.0.0.1/a.wav"));
    EXPECT_EQ(bad->errorMessage(), "Audio url is invalid.");
}

TEST_F(AudioTest, APlayWithoutAStartReportWithinFiveSecondsFailsAndReleasesTheMusic) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    // start() is used in place of finish(), which would keep running the scheduler until the play
    // ended. The play must stay pending here so that the test can move the clock itself.
    auto out = start(manager->play(url("/audio/silent.wav"), 1.0, 1.0));
    // The download ends on the network's and the worker's events; the SDK's
    // start report waits on virtual time and is taken away before it is due.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !callsNamed("TXAudioEffectManager.startPlayMusic").empty(); }));
    trtc::TRTCCloud::sharedInstance()->getAudioEffectManager()->setMusicObserver(1, nullptr);
    // Virtual time has not moved since the SDK was asked to start, so the wait is measured from
    // zero: after 4999 ms the play is still pending, and one more millisecond reaches the limit of
    // 5000.
    advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(out->done);
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(out->value);
    EXPECT_FALSE(out->value->ok);
    EXPECT_EQ(out->value->id, 1);
    EXPECT_TRUE(out->value->error && !out->value->error->empty());
    // A timed-out play must also stop its music, because the SDK had already accepted the start.
    EXPECT_EQ(callsNamed("TXAudioEffectManager.stopPlayMusic"), std::vector<std::string>{R"({"id":1})"});
}

TEST_F(AudioTest, AFailedDownloadPlaysTheRemoteUrlWithTheFallbackDuration) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    const std::string missing = url("/audio/missing.mp3");
    auto out = finish(manager->play(missing, 1.0, 1.0));
    ASSERT_TRUE(out->value && out->value->ok) << (out->value && out->value->error ? *out->value->error : "");
    EXPECT_DOUBLE_EQ(out->value->durationSeconds, 2.0);
    const auto started = nlohmann::json::parse(callsNamed("TXAudioEffectManager.startPlayMusic").at(0));
    // Without a cached file the player hands the SDK the original URL, which is why the log line
    // below shows the same text as url and as path. There is also no local file to take a duration
    // from, hence the 2 seconds.
    EXPECT_EQ(started["path"], missing);
    EXPECT_TRUE(log.has("TrtcAudioPlayer.precache failed: url=" + missing));
    EXPECT_TRUE(log.has("TrtcAudioPlayer: failed to resolve BGM duration, fallback to 2s. url=" + missing +
                             ", path=" + missing));
}

TEST_F(AudioTest, AStopWaitsForTheRunningPlayAndThenStopsItsMusic) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    std::vector<std::string> ended;
    // The lambda captures nothing and takes its state as parameters, because a coroutine copies
    // its parameters into its frame while captures stay in the lambda object. The order pointer
    // refers to a local vector, which must outlive both tasks.
    auto playing = [](std::shared_ptr<app::TrtcAudioManager> m, std::string u,
                      std::vector<std::string>* order) -> QCoro::Task<TrtcAudioPlayResult> {
        auto task = m->play(u, 1.0, 1.0);
        auto result = co_await std::move(task);
        order->push_back("play");
        co_return result;
    };
    auto stopping = [](std::shared_ptr<app::TrtcAudioManager> m, std::vector<std::string>* order) -> QCoro::Task<void> {
        // The id can be named before the play has returned it, because the first player of a new
        // manager gets id 1.
        auto task = m->stopById(1);
        co_await std::move(task);
        order->push_back("stop");
    };
    std::shared_ptr<testsupport::Outcome<TrtcAudioPlayResult>> play;
    std::shared_ptr<testsupport::Outcome<void>> stop;
    {
        // Both tasks are started in this order before the event loop runs, so the stop is
        // requested while the play is still downloading and has to queue behind it.
        async::Context::Scope scope(window.ctx);
        play = testsupport::watch(playing(manager, url("/audio/serial.wav"), &ended));
        stop = testsupport::watch(stopping(manager, &ended));
    }
    testsupport::waitUntil([&] {
        window.scheduler.runUntilIdle();
        return play->done && stop->done;
    });
    ASSERT_TRUE(play->value && play->value->ok);
    EXPECT_EQ(ended, (std::vector<std::string>{"play", "stop"}));
    // The music the play started is the one the stop ended.
    const auto calls = sdkCalls();
    // The size is checked first because size() - 2 is unsigned and would wrap to a huge index on a
    // shorter list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], R"(TXAudioEffectManager.stopPlayMusic {"id":1})");
    EXPECT_EQ(calls.back(), R"(TXAudioEffectManager.setMusicObserver {"id":1,"observer":false})");

    // A later play of that URL is a new player with a new id; unknown ids do nothing.
    auto again = finish(manager->play(url("/audio/serial.wav"), 1.0, 1.0));
    ASSERT_TRUE(again->value && again->value->ok);
    EXPECT_EQ(again->value->id, 2);
    trtc::test::clearCallLog();
    finish(manager->stopById(99));
    EXPECT_TRUE(sdkCalls().empty());
}

TEST_F(AudioTest, PrecacheCountsTheUrlsThatDownloadedWithAtMostThreeAtOnce) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    app::TavrinAudioPlayer player(manager);
    // Four of the five URLs are sounds the server has; none.txt fails. One failure lowers the
    // count to 4 without failing the whole precache or stopping the URLs after it.
    const std::vector<std::string> urls = {url("/audio/p1.wav"), url("/audio/p2.wav"), url("/audio/none.txt"),
                                           url("/audio/p3.wav"), url("/audio/p4.wav")};
    auto out = finish(player.precache(urls));
    ASSERT_TRUE(out->value) << out->errorMessage();
    EXPECT_EQ(*out->value, 4);
    // cache() returns a pointer that is dereferenced next, so a null one must end the test here.
    ASSERT_NE(manager->cache(), nullptr);
    // The peak has to be exactly 3: the limit holds, and the downloads really do overlap.
    EXPECT_EQ(manager->cache()->mostDownloadsInFlight(), 3);
    EXPECT_TRUE(log.has("TrtcAudioManager.precache failed: url=" + url("/audio/none.txt")));

    // An empty list is valid input and yields 0, not an error.
    auto none = finish(player.precache({}));
    EXPECT_EQ(none->value, 0);
}

TEST_F(AudioTest, LogLinesShowALongUrlCut) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    // The URL is longer than 3000 characters, and its download is expected to fail so that a log
    // line containing it is written.
    const std::string longUrl = url("/audio/" + std::string(3000, 'x') + ".txt");
    auto out = finish(manager->precache(longUrl));
    ASSERT_TRUE(out->done);
    // Passes when the outcome holds false and also when it holds no value, so the test does not
    // depend on how the failure is reported.
    EXPECT_FALSE(out->value && *out->value);
    // The expected text is the first kMaxLoggedUrl characters, then three dots and the full length
    // of the URL in brackets.
    EXPECT_TRUE(log.has("TrtcAudioManager.precache failed: url=" + longUrl.substr(0, app::kMaxLoggedUrl) + "... (" +
                        std::to_string(longUrl.size()) + " characters)"))
        << testing::PrintToString(log.messages());
}

TEST_F(AudioTest, DisposedManagerAnswersWithTheDisposedResult) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    manager = makeManager();
    auto played = finish(manager->play(url("/audio/d.wav"), 1.0, 1.0));
    ASSERT_TRUE(played->value && played->value->ok);
    trtc::test::clearCallLog();
    // Disposing stops the music that is still playing, with one stop call for id 1.
    finish(manager->dispose());
    EXPECT_EQ(callsNamed("TXAudioEffectManager.stopPlayMusic"), std::vector<std::string>{R"({"id":1})"});
    // play() reports the disposed state inside its result, with id 0, while playerFor() below
    // returns no such result and throws instead.
    auto after = finish(manager->play(url("/audio/d.wav"), 1.0, 1.0));
    ASSERT_TRUE(after->value);
    EXPECT_EQ(after->value->error, "TrtcAudioManager has been disposed.");
    EXPECT_EQ(after->value->id, 0);
    EXPECT_THROW(manager->playerFor(url("/audio/d.wav")), app::TrtcAudioStateError);
    trtc::test::clearCallLog();
    // A second dispose must be harmless: it finishes without making a single SDK call.
    finish(manager->dispose());
    EXPECT_TRUE(sdkCalls().empty());
}

}  // namespace
}  // namespace trtcenginetest
