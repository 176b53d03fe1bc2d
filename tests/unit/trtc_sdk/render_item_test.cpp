// The video item shows the frames drawn into its view id.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include "sdk_fixture.h"
#include "testsupport/screenshot.h"
#include "trtc_sdk/video_render_item.h"
#include "testsupport/paths.h"

namespace test = trtc::test;

// Grabs the same window twice, before any frame and after 500 ms of remote video. The item's
// viewId() is the one link between the SDK and the item.
TEST_F(SdkTest, RenderItemShowsThePatternWithTheUserIdAndBlackWithoutFrames) {
    QQuickWindow window;
    window.resize(640, 400);
    trtc::VideoRenderItem item(window.contentItem());
    item.setSize(QSizeF(640, 400));
    window.show();

    const QString emptyPath = testsupport::screenshotDir() + QStringLiteral("/trtc_sdk/no_frame.png");
    ASSERT_TRUE(testsupport::grabWindowPng(window, emptyPath));
    const QImage empty(emptyPath);
    EXPECT_EQ(empty.pixelColor(320, 200), QColor(Qt::black));

    test::addRemoteUser("coach-42");
    test::setRemoteVideo("coach-42", true);
    enter();
    cloud->startRemoteView("coach-42", trtc::TRTCVideoStreamType::big, item.viewId());
    advanceMs(500);
    ASSERT_TRUE(item.hasFrame());

    const QString path = testsupport::screenshotDir() + QStringLiteral("/trtc_sdk/remote_frame.png");
    ASSERT_TRUE(testsupport::grabWindowPng(window, path));
    const QImage shot(path);
    // 480x300 scaled to fit 640x400: the frame fills the item exactly.
    int white = 0;
    // Every second pixel is sampled both ways: a 640x400 shot gives 64,000 samples, and the bound
    // of 32,000 asks for half of them. A near-white pixel has too little saturation to count as
    // coloured, so the two counts do not overlap.
    int coloured = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
            if (c.saturation() > 60) ++coloured;
        }
    }
    EXPECT_GT(coloured, shot.width() * shot.height() / 8) << "the pattern covers the frame";
    EXPECT_GT(white, 50) << "the label text and the moving square are drawn";

    // No time passes between the stop and the check: stopping has to clear the item's frame at
    // once.
    cloud->stopRemoteView("coach-42", trtc::TRTCVideoStreamType::big);
    EXPECT_FALSE(item.hasFrame());
}
