// The Qt Multimedia player on the local back end's recorded media, served over
// loopback with HTTP ranges, in real time: opening media (and failing to),
// settling after a seek on the picture actually shown, seeks into media that
// stall or ignore ranges, and pictures still in flight when the player goes.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/async.h"
#include "feature/parts/recording/player/qt_network_video_player.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/recording_frame_code.h"
#include "testsupport/backend_process.h"
#include "testsupport/outcome.h"
#include "testsupport/real_time_window.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::NetworkVideoPlayerValue;
using app::QtNetworkVideoPlayer;
using app::RecordingPlayerSettleTimeout;
using app::RecordingVideoPlayerController;
using testsupport::frameCode;

// Bounds that only stop a broken test; they hold in the sanitizer build. A
// wait that must outlast the controller's 8 s limit gets that much more.
constexpr int kBoundMs = 30'000;
constexpr int kSettleBoundMs = kBoundMs + 8'000;

class RecordingMediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string started = backend.start();
        ASSERT_TRUE(started.empty()) << started;
    }
    void TearDown() override {
        // The players go first, while the back end still answers.
        controllers.clear();
        players.clear();
        testsupport::drainEvents();
    }

    QUrl media(const QString& name) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/media/%2").arg(backend.port()).arg(name));
    }

    // A knob of one media file of the back end.
    void setMediaKnob(const QString& name, const nlohmann::json& knob) {
        nlohmann::json body = knob;
        body["path"] = "/media/" + name.toStdString();
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/media").arg(backend.port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
        ASSERT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }, kBoundMs));
        reply->deleteLater();
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
            << reply->readAll().toStdString();
    }

    QtNetworkVideoPlayer& open(const QString& name) {
        players.push_back(std::make_shared<QtNetworkVideoPlayer>(media(name)));
        return *players.back();
    }
    RecordingVideoPlayerController& controllerOf(const QString& name) {
        open(name);
        controllers.push_back(std::make_unique<RecordingVideoPlayerController>(players.back(), *window.scheduler));
        return *controllers.back();
    }

    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> run(QCoro::Task<T> task, int boundMs = kBoundMs) {
        auto outcome = testsupport::watch(std::move(task));
        testsupport::settle(outcome, boundMs);
        return outcome;
    }
    std::shared_ptr<testsupport::Outcome<void>> initialize(RecordingVideoPlayerController& controller) {
        async::Context::Scope scope(window.ctx);
        return run(controller.initialize());
    }
    std::shared_ptr<testsupport::Outcome<void>> prepare(RecordingVideoPlayerController& controller,
                                                        std::chrono::milliseconds target) {
        async::Context::Scope scope(window.ctx);
        return run(controller.prepareForPlayback(target), kSettleBoundMs);
    }

    testsupport::BackendProcess backend;
    QNetworkAccessManager network;
    testsupport::RealTimeWindow window;
    std::vector<std::shared_ptr<QtNetworkVideoPlayer>> players;
    std::vector<std::unique_ptr<RecordingVideoPlayerController>> controllers;
};

TEST_F(RecordingMediaPlayerTest, OpensMediaWithItsDuration) {
    struct Case {
        QString name;
        QSize pictureSize;  // empty: sound only
    };
    const std::vector<Case> cases = {
        {QStringLiteral("rec-2001-r1.mp4"), QSize(320, 240)},
        {QStringLiteral("rec-2001-r4.m4a"), QSize()},
    };
    for (const auto& c : cases) {
        auto& controller = controllerOf(c.name);
        auto opened = initialize(controller);
        ASSERT_TRUE(opened->done) << c.name.toStdString();
        ASSERT_FALSE(opened->error) << c.name.toStdString() << ": " << opened->errorMessage();
        const NetworkVideoPlayerValue v = controller.value();
        EXPECT_TRUE(controller.isReady()) << c.name.toStdString();
        EXPECT_EQ(v.duration, 60s) << c.name.toStdString();
        EXPECT_EQ(v.position, 0ms) << c.name.toStdString();
        EXPECT_FALSE(v.isPlaying) << c.name.toStdString();
        EXPECT_EQ(v.naturalSize, c.pictureSize) << c.name.toStdString();
        EXPECT_EQ(frameCode(controller.player().surface().frame()).value_or(-1),
                  c.pictureSize.isEmpty() ? -1 : 0)
            << c.name.toStdString();
    }
}

TEST_F(RecordingMediaPlayerTest, TheFirstPreparationShowsThePictureAtItsTarget) {
    auto& controller = controllerOf(QStringLiteral("rec-2001-r2.mp4"));
    ASSERT_FALSE(initialize(controller)->error);
    auto prepared = prepare(controller, 5s);
    ASSERT_TRUE(prepared->done);
    ASSERT_FALSE(prepared->error) << prepared->errorMessage();
    // 25 pictures a second: the one shown is number 125.
    const auto code = frameCode(controller.player().surface().frame());
    ASSERT_TRUE(code);
    EXPECT_NEAR(*code, 125, 1);
    EXPECT_FALSE(controller.value().isBuffering);
}

TEST_F(RecordingMediaPlayerTest, MediaThatAnswers404CannotBeOpened) {
    auto& controller = controllerOf(QStringLiteral("rec-2001-r5.mp4"));
    auto opened = initialize(controller);
    ASSERT_TRUE(opened->done);
    ASSERT_TRUE(opened->error);
    EXPECT_FALSE(opened->errorMessage().empty());
    // The address stays out of the text (it is kept and shown as the entry's error).
    EXPECT_EQ(opened->errorMessage().find("/media/"), std::string::npos) << opened->errorMessage();
    EXPECT_FALSE(controller.isReady());
}

TEST_F(RecordingMediaPlayerTest, ASeekWhoseMediaNeverArrivesFailsAlthoughThePositionReadsTheTarget) {
    // The file's first 300 000 bytes (about its first half) come; nothing after them.
    setMediaKnob(QStringLiteral("rec-2001-r1.mp4"), {{"stallFromByte", 300'000}});
    auto& controller = controllerOf(QStringLiteral("rec-2001-r1.mp4"));
    ASSERT_FALSE(initialize(controller)->error);
    auto prepared = prepare(controller, 50s);
    ASSERT_TRUE(prepared->done);
    EXPECT_TRUE(prepared->errorAs<RecordingPlayerSettleTimeout>()) << prepared->errorMessage();
    EXPECT_EQ(controller.value().position, 50s);
    EXPECT_TRUE(controller.value().isBuffering);
}

TEST_F(RecordingMediaPlayerTest, ASeekIntoMediaThatIgnoresRangesFails) {
    setMediaKnob(QStringLiteral("rec-2001-r1.mp4"), {{"ignoreRange", true}});
    auto& controller = controllerOf(QStringLiteral("rec-2001-r1.mp4"));
    ASSERT_FALSE(initialize(controller)->error);
    auto prepared = prepare(controller, 50s);
    ASSERT_TRUE(prepared->done);
    EXPECT_TRUE(prepared->error);
    EXPECT_FALSE(RecordingVideoPlayerController::isPlayable(controller.value(), 50s));
}

TEST_F(RecordingMediaPlayerTest, PicturesInFlightOutliveAPlayerThatGoes) {
    auto& player = open(QStringLiteral("rec-2001-r1.mp4"));
    {
        async::Context::Scope scope(window.ctx);
        ASSERT_FALSE(run(player.initialize())->error);
        ASSERT_FALSE(run(player.setPlaybackSpeed(4.0))->error);
        ASSERT_FALSE(run(player.play())->error);
    }
    // Playing fast, so that pictures are on their way when the player goes.
    int shown = 0;
    QObject::connect(&player.surface(), &app::NetworkVideoSurface::frameChanged, [&shown] { ++shown; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown >= 10; }, kBoundMs));
    const QVideoFrame kept = player.surface().frame();
    players.clear();  // the player goes now, pictures still queued for it
    testsupport::drainEvents();
    // A picture taken from it stays whole.
    const auto code = frameCode(kept);
    ASSERT_TRUE(code);
    EXPECT_GT(*code, 0);
}

}  // namespace
