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
#include <QNetworkAccessManager>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/libraries/server_clock/server_clock.h"
#include "core/logger/logger.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/http_server.h"
#include "testsupport/recording_review_records.h"
#include "testsupport/scripted_video_player.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Window {
    Window() {
        scheduler.attachMicrotasks(&microtasks);
        locale.setLocaleSync(app::AppLocale::en);
    }
    ~Window() { ctx.close(); }
    async::MicrotaskQueue microtasks;
    async::VirtualScheduler scheduler;
    async::Context ctx{scheduler, microtasks};
    app::Logger logger{scheduler.clock(), app::LoggerOptions{false, QTimeZone::utc(), nullptr}};
    app::LocaleSettings locale;
};

// Runs the task to its end: real loopback I/O and the window's due work.
bool finish(Window& w, QCoro::Task<void> task) {
    bool done = false;
    async::spawn(w.ctx, [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    });
    const auto until = Clock::now() + 20s;
    while (!done && Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        w.scheduler.runUntilIdle();
    }
    return done;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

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

    Window w;
    std::vector<std::shared_ptr<testsupport::ScriptedVideoPlayer>> players;
    app::RecordingCubitServices services;
    services.context = &w.ctx;
    services.logger = &w.logger;
    services.api.scheduler = &w.scheduler;
    services.api.alive = w.ctx.alive();
    services.api.serverClock = std::make_shared<app::ServerClock>(w.scheduler.clock());
    services.api.network = std::make_shared<QNetworkAccessManager>();
    services.api.baseUrl = server.baseUrl().toStdString();
    services.texts = [&]() -> const app::Translations& { return w.locale.t(); };
    services.controllerFactory = [&](const QUrl& url) {
        auto player = std::make_shared<testsupport::ScriptedVideoPlayer>(url.fileName().toStdString());
        player->runOn(w.scheduler.clock());
        players.push_back(player);
        return std::make_shared<app::RecordingVideoPlayerController>(player, w.scheduler);
    };
    app::RecordingParams params;
    params.appId = "app-1";
    params.bizId = "order-1";
    params.durationMinutes = 30;
    params.token = "bench";
    auto cubit = std::make_shared<app::RecordingCubit>(params, services);

    if (!finish(w, cubit->initialize()) || cubit->state().status != app::RecordingStatus::ready ||
        players.size() != 6) {
        std::fprintf(stderr, "the review did not load\n");
        return 1;
    }

    // One series: from the start, ticks until 10 s before the end, then back.
    const auto series = [&](bool drift) {
        std::vector<double> micros;
        micros.reserve(static_cast<std::size_t>(ticks));
        while (static_cast<int>(micros.size()) < ticks) {
            if (!finish(w, cubit->seek(0ms)) || !finish(w, cubit->play())) std::exit(1);
            for (int i = 0; i < 200 && static_cast<int>(micros.size()) < ticks; ++i) {
                if (drift) players[2]->setPosition(cubit->positionFromClock() + 2s);
                const auto start = Clock::now();
                w.scheduler.advance(250ms);
                micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            if (!finish(w, cubit->pause())) std::exit(1);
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
    std::printf("  steady  median %8.1f  p99 %8.1f\n", percentile(steady, 0.5), percentile(steady, 0.99));
    std::printf("  reseek  median %8.1f  p99 %8.1f\n", percentile(reseek, 0.5), percentile(reseek, 0.99));

    finish(w, cubit->closeAsync());
    cubit.reset();
    return 0;
}
