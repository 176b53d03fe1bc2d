// bench_media_frames: CPU share of the media SDK stand-in's synthetic video.
// Five remote users publish camera video at 15 fps; each stream is drawn into
// its own view. Measured over a few seconds of real time on the real
// scheduler, as process CPU time (user + system) per wall time, in percent of
// one core:
//   sinks   the frames are produced and handed to plain sinks (generation only)
//   items   the frames go to five VideoRenderItems in a shown window (with painting)
//
//   bench_media_frames [seconds]   (default 4; run with QT_QPA_PLATFORM=offscreen
//                                   or under a display)
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"
#include "trtc_sdk/video_render_item.h"
#include "trtc_sdk/video_view.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct KeepingSink : trtc::VideoSink {
    void presentFrame(const QImage& f) override {
        last = f;
        ++frames;
    }
    QImage last;
    long frames = 0;
};

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Enters a room with five publishing users and shows each in viewIds[i].
void startStreams(const std::vector<std::int64_t>& viewIds) {
    trtc::test::reset();
    for (int i = 0; i < 5; ++i) {
        const std::string id = "user-" + std::to_string(i + 1);
        trtc::test::addRemoteUser(id);
        trtc::test::setRemoteVideo(id, true);
    }
    auto* cloud = trtc::TRTCCloud::sharedInstance();
    trtc::TRTCParams p;
    p.userId = "bench";
    p.strRoomId = "bench-room";
    trtc::test::scriptEnterRoom({.delayMs = 0});
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    runFor(0.2);
    for (int i = 0; i < 5; ++i) {
        cloud->startRemoteView("user-" + std::to_string(i + 1), trtc::TRTCVideoStreamType::big, viewIds[i]);
    }
}

double measure(double seconds) {
    runFor(0.5);  // warm up: first frames, label images
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    runFor(seconds);
    const double cpu = cpuSeconds() - cpu0;
    return 100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;

    std::vector<std::unique_ptr<KeepingSink>> sinks;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        sinks.push_back(std::make_unique<KeepingSink>());
        ids.push_back(trtc::newVideoViewId());
        trtc::registerVideoView(ids.back(), sinks.back().get());
    }
    startStreams(ids);
    const double sinkShare = measure(seconds);
    long frames = 0;
    for (const auto& s : sinks) frames += s->frames;
    for (int i = 0; i < 5; ++i) trtc::unregisterVideoView(ids[i], sinks[i].get());
    std::printf("sinks: 5 streams x 15 fps into plain sinks: %.1f %% of one core (%ld frames)\n", sinkShare,
                frames);

    QQuickWindow window;
    window.resize(1000, 400);
    std::vector<std::unique_ptr<trtc::VideoRenderItem>> items;
    ids.clear();
    for (int i = 0; i < 5; ++i) {
        auto item = std::make_unique<trtc::VideoRenderItem>(window.contentItem());
        item->setPosition(QPointF(200 * i, 0));
        item->setSize(QSizeF(192, 120));
        ids.push_back(item->viewId());
        items.push_back(std::move(item));
    }
    window.show();
    startStreams(ids);
    const double itemShare = measure(seconds);
    std::printf("items: 5 streams x 15 fps into 5 VideoRenderItems (192x120, shown): %.1f %% of one core\n",
                itemShare);
    trtc::test::reset();
    return 0;
}
