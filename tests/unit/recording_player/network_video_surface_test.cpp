// A player's video surface hands its pictures to the sinks of the views that
// attached: the latest at once, then every new one, never to a sink that
// detached or went away.
#include <gtest/gtest.h>

#include <memory>

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include "feature/parts/recording/player/network_video_player.h"

namespace {

QVideoFrame picture(int width) {
    return QVideoFrame(QVideoFrameFormat(QSize(width, 2), QVideoFrameFormat::Format_RGBA8888));
}

TEST(NetworkVideoSurface, AttachedSinksGetTheLatestPictureAndEachLaterOne) {
    app::NetworkVideoSurface surface;
    int changes = 0;
    QObject::connect(&surface, &app::NetworkVideoSurface::frameChanged, [&changes] { ++changes; });
    surface.present(picture(4));

    QVideoSink early;
    surface.attach(&early);
    EXPECT_EQ(early.videoFrame().width(), 4);

    auto gone = std::make_unique<QVideoSink>();
    QVideoSink left;
    surface.attach(gone.get());
    surface.attach(&left);
    surface.detach(&left);
    gone.reset();
    surface.present(picture(6));

    EXPECT_EQ(early.videoFrame().width(), 6);
    EXPECT_EQ(left.videoFrame().width(), 4);
    EXPECT_EQ(surface.frameSize(), QSize(6, 2));
    EXPECT_EQ(changes, 2);
}

}  // namespace
