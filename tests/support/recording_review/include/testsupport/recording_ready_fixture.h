#pragma once
// A review over scripted players on virtual time (testsupport's scripted
// review) whose players can refuse operations, with the view services (frames
// and toaster) of its window for the ready view's and the bar's controllers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/components/toast/toaster.h"
#include "feature/components/view_controller.h"
#include "testsupport/forwarding_video_player.h"
#include "testsupport/scripted_recording_review.h"
#include "testsupport/virtual_frames.h"

namespace recording_ready {

// A scripted player whose named operations ("play", "pause", "setVolume",
// "setPlaybackSpeed") throw, as a player refusing them.
class RefusingVideoPlayer final : public testsupport::ForwardingVideoPlayer {
public:
    using ForwardingVideoPlayer::ForwardingVideoPlayer;
    std::set<std::string> refused;

    QCoro::Task<void> play() override { return allowed("play") ? inner().play() : refuse(); }
    QCoro::Task<void> pause() override { return allowed("pause") ? inner().pause() : refuse(); }
    QCoro::Task<void> setPlaybackSpeed(double s) override {
        return allowed("setPlaybackSpeed") ? inner().setPlaybackSpeed(s) : refuse();
    }
    QCoro::Task<void> setVolume(double v) override { return allowed("setVolume") ? inner().setVolume(v) : refuse(); }

private:
    bool allowed(const std::string& call) const { return !refused.contains(call); }
    static QCoro::Task<void> refuse() {
        throw std::runtime_error("refused");
        co_return;
    }
};

class RecordingReadyFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(review.listening); }

    void serve(const std::vector<testsupport::RecordingMedia>& media) { review.serve(media); }
    void setRoomSeconds(std::int64_t seconds) { (*review.room)["endTime"] = testsupport::kRecordingT0 + seconds * 1000; }

    // Loads the served records; every player named in `failing` fails to open.
    void load(const std::vector<std::string>& failing = {}) {
        for (const auto& name : failing) review.scripts[name] = [](auto& p) { p.initializeError = "unsupported"; };
        auto scripted = review.factory(w);
        w.make(testsupport::recordingParams(), review.server.baseUrl().toStdString(), [this, scripted](const QUrl& url) {
            scripted(url);  // makes and registers the scripted player
            const std::string name = url.fileName().section('.', 0, 0).toStdString();
            auto refusing = std::make_shared<RefusingVideoPlayer>(review.players.at(name));
            refusers[name] = refusing;
            // The holder drives the refusing wrapper; the scripted player stays the one the test moves.
            return std::make_shared<app::RecordingVideoPlayerController>(refusing, w.scheduler());
        });
        ASSERT_TRUE(w.initialize());
        ASSERT_EQ(w.state().status, app::RecordingStatus::ready);
    }

    app::ViewServices view() { return app::ViewServices(w.ctx(), &frames, &toaster, nullptr); }
    std::function<const app::Translations&()> texts() {
        return [this]() -> const app::Translations& { return w.locale.t(); };
    }
    // The seeks the named player was asked for ("r1 seekTo 12401").
    std::vector<std::string> seeksOf(const std::string& player) const {
        std::vector<std::string> out;
        for (const auto& call : calls->calls)
            if (call.starts_with(player + " seekTo")) out.push_back(call);
        return out;
    }
    // Runs the window's due work until pred holds.
    bool until(const std::function<bool()>& pred) {
        return testsupport::waitUntil([&] {
            w.time().runUntilIdle();
            return pred();
        });
    }
    std::vector<QString> toasts() const {
        std::vector<QString> out;
        for (const auto& t : toaster.toasts()) out.push_back(t.item.message);
        return out;
    }

    testsupport::ScriptedRecordingReview review;
    std::shared_ptr<testsupport::PlayerCallLog>& calls = review.calls;
    std::map<std::string, std::shared_ptr<testsupport::ScriptedVideoPlayer>>& players = review.players;
    std::map<std::string, std::shared_ptr<RefusingVideoPlayer>> refusers;
    testsupport::RecordingCubitWindow w;
    testsupport::VirtualFrames frames{w.scheduler()};
    app::Toaster toaster{w.ctx(), frames};
};

}  // namespace recording_ready
