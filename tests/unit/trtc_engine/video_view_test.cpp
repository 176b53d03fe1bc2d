// The video view reports the native view id of the SDK's video item after a
// frame, and its disposal once, whether or not an id was reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include "feature/packages/trtc/trtc_video_view.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/video_view.h"

namespace {

using testing::ElementsAre;

class TrtcVideoViewTest : public ::testing::Test {
protected:
    void SetUp() override { trtc::test::reset(); }
    void TearDown() override { trtc::test::reset(); }

    std::unique_ptr<app::TrtcVideoView> makeView(QQuickItem* parent) {
        auto view = std::make_unique<app::TrtcVideoView>(parent);
        view->onViewCreated = [this](app::TrtcVideoView&, std::int64_t id) {
            events.push_back("created");
            createdId = id;
        };
        view->onViewDisposed = [this](app::TrtcVideoView&) { events.push_back("disposed"); };
        return view;
    }

    std::vector<std::string> events;
    std::int64_t createdId = 0;
};

TEST_F(TrtcVideoViewTest, ReportsTheNativeViewIdAfterAFrameThenItsDisposal) {
    QQuickWindow window;
    window.resize(320, 200);
    auto view = makeView(window.contentItem());
    view->setSize(QSizeF(320, 200));
    // Never during the build.
    EXPECT_TRUE(events.empty());
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.empty(); }));
    EXPECT_THAT(events, ElementsAre("created"));
    ASSERT_NE(createdId, 0);
    EXPECT_EQ(view->viewId(), createdId);
    // The SDK draws into this id.
    EXPECT_NE(trtc::findVideoView(createdId), nullptr);

    view.reset();
    EXPECT_THAT(events, ElementsAre("created", "disposed"));
    EXPECT_EQ(trtc::findVideoView(createdId), nullptr);
}

TEST_F(TrtcVideoViewTest, FramesThatEndBeforeTheReportRunsReportTheIdOnce) {
    QQuickWindow window;
    window.resize(320, 200);
    auto view = makeView(window.contentItem());
    int signalled = 0;
    QObject::connect(view.get(), &app::TrtcVideoView::viewCreated, [&] { ++signalled; });
    // A busy window: two frames end before the report they queued runs.
    Q_EMIT window.frameSwapped();
    Q_EMIT window.frameSwapped();
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_THAT(events, ElementsAre("created"));
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(view->viewId(), createdId);
}

TEST_F(TrtcVideoViewTest, AViewGoneBeforeItsFrameReportsOnlyItsDisposal) {
    QQuickWindow window;
    window.resize(320, 200);
    auto view = makeView(window.contentItem());
    view.reset();
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    window.show();
    // A frame, and what it queued: a view that still had one would report now.
    ASSERT_TRUE(testsupport::waitUntil([&] { return swapped; }));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_THAT(events, ElementsAre("disposed"));
}

}  // namespace
