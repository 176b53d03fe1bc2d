// The review's playback on the local back end's recorded training, its
// players over Qt Multimedia in real time: the pictures each player shows
// after a seek and when a clip joins, the sound of a screen share beside its
// user's camera, the end of the timeline, and a seek into media that never
// arrives. Later moments are reached by seeks and a few seconds of play.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feature/parts/recording/player/network_video_player.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/recording_frame_code.h"
#include "testsupport/recording_media_review.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingCubit;
using testsupport::frameCode;
using Operation = std::function<QCoro::Task<void>(RecordingCubit&)>;

// Bounds that only stop a broken test; they hold in the sanitizer build. A
// wait that must outlast the players' 8 s settle limit gets that much more.
constexpr int kBoundMs = testsupport::RecordingMediaReview::kBoundMs;
constexpr int kSettleBoundMs = kBoundMs + 8'000;
constexpr int kFrameMs = 40;  // the fixture's 25 pictures a second

// A player that writes each call to a shared log before passing it on.
class LoggedPlayer final : public app::NetworkVideoPlayer {
public:
    LoggedPlayer(std::shared_ptr<app::NetworkVideoPlayer> inner, std::string name,
                 std::shared_ptr<std::vector<std::string>> log)
        : inner_(std::move(inner)), name_(std::move(name)), log_(std::move(log)) {}
    QCoro::Task<void> initialize() override { return inner_->initialize(); }
    QCoro::Task<void> play() override { return logged("play", inner_->play()); }
    QCoro::Task<void> pause() override { return logged("pause", inner_->pause()); }
    QCoro::Task<void> seekTo(std::chrono::milliseconds p) override {
        return logged("seekTo " + std::to_string(p.count()), inner_->seekTo(p));
    }
    QCoro::Task<void> setPlaybackSpeed(double s) override { return inner_->setPlaybackSpeed(s); }
    QCoro::Task<void> setVolume(double v) override { return inner_->setVolume(v); }
    QCoro::Task<void> setLooping(bool l) override { return inner_->setLooping(l); }
    QCoro::Task<void> dispose() override { return inner_->dispose(); }
    app::NetworkVideoPlayerValue value() const override { return inner_->value(); }
    async::Subscription addListener(std::function<void()> l) override { return inner_->addListener(std::move(l)); }
    app::NetworkVideoSurface& surface() override { return inner_->surface(); }

private:
    QCoro::Task<void> logged(const std::string& call, QCoro::Task<void> task) {
        log_->push_back(name_ + " " + call);
        return task;
    }
    std::shared_ptr<app::NetworkVideoPlayer> inner_;
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

class RecordingPlaybackMediaTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string started = review.start();
        ASSERT_TRUE(started.empty()) << started;
        review.make([this](std::shared_ptr<app::NetworkVideoPlayer> player, const QUrl& url) {
            return std::make_shared<LoggedPlayer>(std::move(player), testsupport::recordingMediaName(url), calls);
        });
        ASSERT_TRUE(review.load());
    }
    // The players go first, while the back end still answers.
    void TearDown() override { review.close(); }

    std::shared_ptr<testsupport::Outcome<void>> start(const Operation& op) {
        async::Context::Scope scope(w.ctx());
        return testsupport::watch(op(*w.cubit));
    }
    void perform(const Operation& op) {
        auto outcome = start(op);
        ASSERT_TRUE(testsupport::settle(outcome, kSettleBoundMs));
        ASSERT_EQ(outcome->error, nullptr) << outcome->errorMessage();
    }
    app::RecordingVideoPlayerController& controller(const std::string& id) { return review.controller(id); }
    int code(const std::string& id) { return frameCode(controller(id).player().surface().frame()).value_or(-1); }
    std::ptrdiff_t indexOf(const std::string& call) const {
        return std::find(calls->begin(), calls->end(), call) - calls->begin();
    }
    // A knob of one of the back end's media files.
    void setMediaKnob(const std::string& name, nlohmann::json knob) {
        knob["path"] = "/media/" + name;
        QNetworkRequest request(QUrl(QString::fromStdString(review.baseUrl() + "/__control/media")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(knob.dump()));
        ASSERT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }, kBoundMs));
        reply->deleteLater();
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    QNetworkAccessManager network;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    testsupport::RecordingMediaReview review;
    testsupport::RecordingCubitWindow& w = review.w;
};

Operation seek(app::RecordingPosition p) {
    return [p](RecordingCubit& c) { return c.seek(p); };
}
const Operation play = [](RecordingCubit& c) { return c.play(); };
const Operation pause = [](RecordingCubit& c) { return c.pause(); };

TEST_F(RecordingPlaybackMediaTest, ThePlayersShowThePlayheadsPicturesAndAClipJoinsAtItsBeginning) {
    // From 2 s: the learner's camera at its second 2, the coach's (5 s
    // earlier) at its second 7.
    perform(seek(2s));
    perform(play);
    EXPECT_NEAR(code("r1"), 2'000 / kFrameMs, 1);
    EXPECT_NEAR(code("r2"), 7'000 / kFrameMs, 1);

    // The coach's screen share starts at 10 s: the tick that reaches it
    // pauses the others, seeks the share to where the playhead is in it,
    // and starts them all together.
    std::optional<std::pair<app::RecordingPosition, int>> joined;
    auto watching = w.cubit->listen([&](const app::RecordingCubitState& s) {
        if (!joined && w.cubit->activeResourceIds().contains("r3")) joined.emplace(s.currentPosition, code("r3"));
    });
    perform(seek(8s));
    calls->clear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return joined.has_value(); }, kBoundMs));
    watching.cancel();
    EXPECT_NEAR(joined->second, (joined->first - 10s).count() / kFrameMs, 1);
    const auto shareSeek = std::find_if(calls->begin(), calls->end(), [](const std::string& c) {
        return c.starts_with("r3 seekTo");
    });
    ASSERT_NE(shareSeek, calls->end());
    EXPECT_LT(indexOf("r1 pause"), shareSeek - calls->begin());
    EXPECT_LT(indexOf("r2 pause"), shareSeek - calls->begin());

    // Paused at 30 s every picture is the playhead's.
    perform(pause);
    perform(seek(30s));
    EXPECT_FALSE(w.state().isPlaying);
    EXPECT_NEAR(code("r1"), 30'000 / kFrameMs, 1);
    EXPECT_NEAR(code("r2"), 35'000 / kFrameMs, 1);
    EXPECT_NEAR(code("r3"), 20'000 / kFrameMs, 1);
}

TEST_F(RecordingPlaybackMediaTest, TheSharesSoundIsSilentWhileItsUsersCameraSoundsAndTheEndStopsPlayback) {
    perform(seek(20s));
    EXPECT_EQ(controller("r3").value().volume, 0.0);
    EXPECT_EQ(controller("r2").value().volume, 1.0);
    perform(seek(37s));
    EXPECT_EQ(controller("r3").value().volume, 1.0);

    perform(seek(58s));
    perform(play);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w.state().isPlaying; }, kBoundMs));
    EXPECT_EQ(w.state().currentPosition, 60s);
    EXPECT_FALSE(w.cubit->isTicking());
    for (const auto& entry : w.cubit->entries())
        if (entry->isPlayable()) EXPECT_FALSE(entry->controller->value().isPlaying) << entry->resource.id;

    perform(play);
    EXPECT_EQ(w.state().currentPosition, 0s);
    EXPECT_TRUE(w.state().isPlaying);
    // The learner's camera shows its first seconds again.
    EXPECT_TRUE(testsupport::waitUntil([&] { return code("r1") >= 0 && code("r1") < 2'000 / kFrameMs; }, kBoundMs))
        << code("r1");
}

TEST_F(RecordingPlaybackMediaTest, ASeekIntoMediaThatNeverArrivesGivesThePlayersBackAndKeepsThePosition) {
    perform(seek(12s));
    const auto before = controller("r2").value().position;
    // The learner's file's first 300 000 bytes (about its first half) come;
    // nothing after them.
    setMediaKnob("rec-2001-r1.mp4", {{"stallFromByte", 300'000}});
    auto seeking = start(seek(50s));
    ASSERT_TRUE(testsupport::settle(seeking, kSettleBoundMs));
    EXPECT_EQ(seeking->errorMessage(), "Timed out waiting for video player to settle");
    EXPECT_EQ(w.state().currentPosition, 12s);
    EXPECT_FALSE(w.state().isPlaying);
    // Back where they stood, paused.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return app::RecordingVideoPlayerController::isPlayable(controller("r2").value(), before); }, kBoundMs));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return app::RecordingVideoPlayerController::isPlayable(controller("r1").value(), 12s); }, kBoundMs));
    for (const std::string id : {"r1", "r2", "r3"}) EXPECT_FALSE(controller(id).value().isPlaying) << id;
}

}  // namespace
