// The ready review's view with its transport bar, built from the app's QML
// over the review of the local back end's recorded training with its real
// players, paused at 12 s, in both languages, and their pictures: the
// learner's and the coach's cameras and the coach's shared screen each show
// their media's picture of that moment, the guardian's card that its media
// failed to load.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/components/toast/toaster.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/view_controller.h"
#include "feature/parts/recording/controls/recording_controls_view.h"
#include "feature/parts/recording/ready/recording_ready_view.h"
#include "testsupport/own_x_server.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/recording_frame_code.h"
#include "testsupport/recording_media_review.h"
#include "testsupport/screenshot.h"
#include "testsupport/virtual_frames.h"

namespace {

using namespace std::chrono_literals;
constexpr int kBoundMs = testsupport::RecordingMediaReview::kBoundMs;
constexpr int kFrameMs = 40;  // the fixture's 25 pictures a second
constexpr auto kAt = 12s;

// Each player visible at 12 s, the frame its media shows then (the learner's
// camera from 0 s, the coach's from −5 s, the coach's screen share from 10 s)
// and that picture's grey (the media's luma on the video range, as RGB).
struct Shown {
    std::string id;
    int frame;
    int grey;
};
const std::vector<Shown> kShown = {
    {"r1", 12'000 / kFrameMs, 51}, {"r2", 17'000 / kFrameMs, 121}, {"r3", 2'000 / kFrameMs, 191}};

// The picture a player item's video output holds (none before its first).
QVideoFrame shownFrame(QQuickItem* player) {
    for (QQuickItem* child : player->childItems()) {
        if (!child->inherits("QQuickVideoOutput")) continue;
        auto* sink = qobject_cast<QVideoSink*>(child->property("videoSink").value<QObject*>());
        return sink ? sink->videoFrame() : QVideoFrame();
    }
    return {};
}

class RecordingReadyPictureTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string started = review.start();
        ASSERT_TRUE(started.empty()) << started;
    }
    void TearDown() override { review.close(); }

    void picture(app::AppLocale locale, const char* name, const QString& loadFailed) {
        w.locale.setLocaleSync(locale);
        review.make();
        ASSERT_TRUE(review.load());
        std::shared_ptr<testsupport::Outcome<void>> seek;
        {
            async::Context::Scope scope(w.ctx());
            seek = testsupport::watch(w.cubit->seek(kAt));
        }
        // A seek waits up to 8 s for the players to settle.
        ASSERT_TRUE(testsupport::settle(seek, kBoundMs + 8'000));
        ASSERT_EQ(seek->error, nullptr) << seek->errorMessage();

        testsupport::VirtualFrames frames{w.scheduler()};
        app::Toaster toaster{w.ctx(), frames};
        const app::ViewServices view(w.ctx(), &frames, &toaster, nullptr);
        const auto texts = [this]() -> const app::Translations& { return w.locale.t(); };
        app::RecordingReadyViewController ready(view, w.cubit, texts);
        app::RecordingControlsController controls(view, w.cubit, texts);
        ready.mount();
        controls.mount();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, w.locale);
        app::ViewServices::install(engine, view);
        engine.rootContext()->setContextProperty(QStringLiteral("readyView"), &ready);
        engine.rootContext()->setContextProperty(QStringLiteral("controlsView"), &controls);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Velmora.App
Rectangle {
    color: "#FF05070C"
    RecordingReadyView { width: parent.width; height: parent.height - 96; view: readyView }
    RecordingControlsView { y: parent.height - 96; width: parent.width; height: 96; controls: controlsView; timelineShown: true }
})",
                          QUrl(QStringLiteral("qrc:/recording_ready_test/Page.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        QQuickWindow quick;
        quick.resize(1280, 720);
        ASSERT_TRUE(testsupport::showFilling(quick, *root));

        auto* position = testsupport::findItem(root.get(), QStringLiteral("recordingPositionText"));
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->property("text").toString(), "00:00:12");
        auto* side = testsupport::findItem(root.get(), QStringLiteral("recordingSideColumn"));
        ASSERT_NE(side, nullptr);
        EXPECT_DOUBLE_EQ(side->width(), 216);

        // Exactly the learner's and coach's cameras and the shared screen are
        // visible; the guardian's media failed to load.
        std::set<std::string> visible;
        for (const std::string id : {"r1", "r2", "r3", "r4", "r5"}) {
            std::vector<QQuickItem*> items;
            testsupport::findItems(root.get(), QStringLiteral("recordingVideoPlayer_") + QString::fromStdString(id),
                                   items);
            for (QQuickItem* item : items)
                if (item->isVisible()) visible.insert(id);
        }
        EXPECT_EQ(visible, (std::set<std::string>{"r1", "r2", "r3"}));
        auto* guardian = testsupport::findItem(root.get(), QStringLiteral("recordingCameraCard_guardian"));
        ASSERT_NE(guardian, nullptr);
        auto* failed = testsupport::findItem(guardian, QStringLiteral("recordingPlaceholderMessage"));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->property("text").toString(), loadFailed);

        // Every visible player shows the picture of 12 s before the grab.
        std::map<std::string, QQuickItem*> players;
        for (const Shown& s : kShown)
            players[s.id] =
                testsupport::findItem(root.get(), QStringLiteral("recordingVideoPlayer_") + QString::fromStdString(s.id));
        const auto codes = [&] {
            std::map<std::string, int> out;
            for (const Shown& s : kShown)
                out[s.id] = players[s.id] ? testsupport::frameCode(shownFrame(players[s.id])).value_or(-1) : -1;
            return out;
        };
        const bool shown = testsupport::waitUntil(
            [&] {
                const auto now = codes();
                for (const Shown& s : kShown)
                    if (std::abs(now.at(s.id) - s.frame) > 1) return false;
                return true;
            },
            kBoundMs);
        EXPECT_TRUE(shown) << "frames shown: r1 " << codes()["r1"] << ", r2 " << codes()["r2"] << ", r3 "
                           << codes()["r3"];
        ASSERT_TRUE(testsupport::frameShown(quick));

        const QString path = testsupport::screenshotDir() + "/recording_ready/" + name;
        ASSERT_TRUE(testsupport::grabWindowPng(quick, path));
        const QImage image(path);
        EXPECT_EQ(image.size(), quick.size());
        for (const Shown& s : kShown) {
            ASSERT_NE(players[s.id], nullptr) << s.id;
            const QQuickItem* item = players[s.id];
            const QColor c =
                testsupport::middleColour(image, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
            EXPECT_NEAR(c.red(), s.grey, 10) << s.id;
            EXPECT_NEAR(c.green(), s.grey, 10) << s.id;
            EXPECT_NEAR(c.blue(), s.grey, 10) << s.id;
        }
        root.reset();
    }

    testsupport::RecordingMediaReview review;
    testsupport::RecordingCubitWindow& w = review.w;
};

TEST_F(RecordingReadyPictureTest, InEnglish) {
    picture(app::AppLocale::en, "recording-ready-en.png", QStringLiteral("Failed to load resource"));
}

TEST_F(RecordingReadyPictureTest, InChinese) {
    picture(app::AppLocale::zhHans, "recording-ready-zh.png", QStringLiteral("资源加载失败"));
}

}  // namespace
