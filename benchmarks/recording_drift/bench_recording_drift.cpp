// bench_recording_drift: the spread of the pictures a review shows at once.
// The review of the local back end's recorded training plays from 12 s, where
// the learner's camera, the coach's camera and the coach's screen share are
// all on screen, for a few seconds at 1x and at 2x. Every 100 ms the picture
// each player shows is read (its frame number, 25 a second) and turned into
// the timeline position it belongs to; the spread is the latest minus the
// earliest of the three. Prints the median and the largest spread in
// milliseconds for each rate.
//
//   bench_recording_drift [seconds]   (default 6 of play per rate; run with
//                                      QT_QPA_PLATFORM=offscreen or under a display)
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/parts/recording/player/network_video_player.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/recording_frame_code.h"
#include "recording_bench_window.h"

using namespace std::chrono_literals;

namespace {

// Where each recording's media starts on the timeline (the back end's fixture).
const std::map<std::string, std::chrono::milliseconds> kMediaStart = {
    {"r1", 0ms}, {"r2", -5000ms}, {"r3", 10'000ms}};

void runFor(std::chrono::milliseconds d) {
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;

    // The back end on a thread of its own, as the client meets it.
    std::atomic<int> port{0};
    std::atomic<bool> stop{false};
    QThread* backendThread = QThread::create([&] {
        backend::Backend backend;
        if (!backend.listen(0)) {
            port = -1;
            return;
        }
        port = backend.port();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stop) loop.quit();
        });
        poll.start(50);
        loop.exec();
    });
    backendThread->start();
    while (port == 0) QThread::msleep(10);
    if (port < 0) {
        std::fprintf(stderr, "the back end did not start\n");
        return 1;
    }

    int status = 0;
    {
        bench::RecordingBenchWindow w(bench::RecordingBenchWindow::Time::realTime);
        std::map<std::string, std::shared_ptr<app::RecordingVideoPlayerController>> players;
        app::RecordingParams params;
        params.appId = "app-1";
        params.bizId = "rec-2001";
        params.durationMinutes = 1;
        params.teacherId = "coach-rec";
        params.studentId = "learner-rec";
        params.token = "bench";
        auto& cubit = w.make(params, "http://127.0.0.1:" + std::to_string(port.load()), [&](const QUrl& url) {
            auto c = std::make_shared<app::RecordingVideoPlayerController>(app::createNetworkVideoPlayer(url),
                                                                           *w.scheduler);
            players[url.fileName().section('-', 2).section('.', 0, 0).toStdString()] = c;
            return c;
        });
        if (!w.finish(cubit.initialize()) || cubit.state().status != app::RecordingStatus::ready) {
            std::fprintf(stderr, "the review did not load\n");
            status = 1;
        }
        std::printf("recording drift, r1 + r2 + r3 from 12 s, %d s per rate (milliseconds)\n", seconds);
        for (const double rate : {1.0, 2.0}) {
            if (status) break;
            if (!w.finish(cubit.setPlaybackRate(rate)) || !w.finish(cubit.seek(12s)) || !w.finish(cubit.play())) {
                std::fprintf(stderr, "the review did not play at %gx\n", rate);
                status = 1;
                break;
            }
            std::vector<double> spreads;
            std::optional<double> first, last;  // the earliest picture's position, first and last sample
            const int samples = seconds * 10;
            for (int i = 0; i < samples; ++i) {
                runFor(100ms);
                std::optional<double> earliest, latest;
                for (const auto& [id, start] : kMediaStart) {
                    const auto code = testsupport::frameCode(players.at(id)->player().surface().frame());
                    if (!code) continue;
                    const double at = static_cast<double>(*code * 40 + start.count());
                    earliest = earliest ? std::min(*earliest, at) : at;
                    latest = latest ? std::max(*latest, at) : at;
                }
                if (!earliest) continue;
                spreads.push_back(*latest - *earliest);
                if (!first) first = earliest;
                last = earliest;
            }
            w.finish(cubit.pause());
            double largest = 0;
            for (double s : spreads) largest = std::max(largest, s);
            std::printf("  %.1fx  median %6.0f  max %6.0f  (%zu samples, pictures from %.0f to %.0f)\n", rate,
                        bench::percentile(spreads, 0.5), largest, spreads.size(), first.value_or(-1),
                        last.value_or(-1));
        }
    }
    stop = true;
    backendThread->wait();
    delete backendThread;
    return status;
}
