// bench_recording_tick: what one 250 ms playback tick costs the UI thread in a
// review of six scripted players (no media work: the tick's own bookkeeping,
// the synchronisation's checks and the state it emits). Virtual time, so only
// the work is measured. Two kinds of tick:
//   steady   every player where the clock expects it: nothing to send
//   reseek   one player drifted by 2 s: pause all, seek it, start all
// Prints the median and the 99th percentile in microseconds.
//
//   bench_recording_tick [ticks]   (default 4000 of each kind)
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "recording_bench_window.h"
#include "testsupport/http_server.h"
#include "testsupport/recording_review_records.h"
#include "testsupport/scripted_video_player.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int ticks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 4000;

    testsupport::HttpServer server;
    auto records = nlohmann::ordered_json::array();
    for (const char* user : {"learner", "coach", "guardian"}) {
        records.push_back(testsupport::recordingMediaRecord({std::string(user) + "-camera", user}));
        records.push_back(testsupport::recordingMediaRecord({std::string(user) + "-share", user, 0, 60, std::nullopt,
                                                             "aux"}));
    }
    server.route("GET", "/customer/training-room/vedio-resource", [&](const testsupport::Request&) {
        return testsupport::Response::json(testsupport::recordingEnvelope(records));
    });
    server.route("GET", "/customer/training-room", [](const testsupport::Request&) {
        return testsupport::Response::json(testsupport::recordingEnvelope(testsupport::recordingRoomRecord()));
    });
    if (!server.listen()) {
        std::fprintf(stderr, "no loopback server\n");
        return 1;
    }

    bench::RecordingBenchWindow w(bench::RecordingBenchWindow::Time::virtualTime);
    std::vector<std::shared_ptr<testsupport::ScriptedVideoPlayer>> players;
    app::RecordingParams params;
    params.appId = "app-1";
    params.bizId = "order-1";
    params.durationMinutes = 30;
    params.token = "bench";
    auto& cubit = w.make(params, server.baseUrl().toStdString(), [&](const QUrl& url) {
        auto player = std::make_shared<testsupport::ScriptedVideoPlayer>(url.fileName().toStdString());
        player->runOn(w.scheduler->clock());
        players.push_back(player);
        return std::make_shared<app::RecordingVideoPlayerController>(player, *w.scheduler);
    });
    if (!w.finish(cubit.initialize()) || cubit.state().status != app::RecordingStatus::ready || players.size() != 6) {
        std::fprintf(stderr, "the review did not load\n");
        return 1;
    }

    // One series: from the start, 200 ticks (50 s of the minute), then back.
    const auto series = [&](bool drift) {
        std::vector<double> micros;
        micros.reserve(static_cast<std::size_t>(ticks));
        while (static_cast<int>(micros.size()) < ticks) {
            if (!w.finish(cubit.seek(0ms)) || !w.finish(cubit.play())) std::exit(1);
            for (int i = 0; i < 200 && static_cast<int>(micros.size()) < ticks; ++i) {
                if (drift) players[2]->setPosition(cubit.positionFromClock() + 2s);
                const auto start = std::chrono::steady_clock::now();
                w.virtualTime->advance(250ms);
                micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            if (!w.finish(cubit.pause())) std::exit(1);
        }
        return micros;
    };
    const auto seeksOfThird = [&] {
        return std::count_if(players[2]->calls().begin(), players[2]->calls().end(),
                             [](const std::string& c) { return c.find(" seekTo ") != std::string::npos; });
    };
    const auto steady = series(false);
    const auto seeksBefore = seeksOfThird();
    const auto reseek = series(true);
    if (seeksOfThird() - seeksBefore < ticks) {
        std::fprintf(stderr, "the drifted player was not re-seeked at every tick\n");
        return 1;
    }
    std::printf("recording tick, 6 players, %d ticks each (microseconds)\n", ticks);
    std::printf("  steady  median %8.1f  p99 %8.1f\n", bench::percentile(steady, 0.5), bench::percentile(steady, 0.99));
    std::printf("  reseek  median %8.1f  p99 %8.1f\n", bench::percentile(reseek, 0.5), bench::percentile(reseek, 0.99));
    return 0;
}
