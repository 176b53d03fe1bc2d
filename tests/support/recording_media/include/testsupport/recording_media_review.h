#pragma once
// The review of the local back end's recorded training "rec-2001" over the Qt
// players, in real time: the back end a program of its own on a free port (its
// media reach the players' threads whatever the test's thread does), the
// review's holder made from the training's review link on a window of real
// time. The window goes before the back end, so the players close while it
// still answers.
//
//     testsupport::RecordingMediaReview review;
//     ASSERT_EQ(review.start(), "");
//     review.make();
//     ASSERT_TRUE(review.load());
//     review.controller("r1").player().surface().frame();
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QUrl>

#include "feature/parts/recording/player/network_video_player.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/backend_process.h"
#include "testsupport/link_token.h"
#include "testsupport/recording_cubit_window.h"

namespace testsupport {

struct RecordingMediaReview {
    // Bounds that only stop a broken test; they hold in the sanitizer build.
    static constexpr int kBoundMs = 60'000;

    // What the holder drives in place of a Qt player (e.g. a wrapper that
    // logs its calls); the Qt player and its address given.
    using PlayerWrap = std::function<std::shared_ptr<app::NetworkVideoPlayer>(
        std::shared_ptr<app::NetworkVideoPlayer> player, const QUrl& url)>;

    ~RecordingMediaReview() { close(); }

    // Starts the back end: "" once it listens, else why not.
    std::string start() { return backend.start(); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(backend.port()); }

    // The holder of the review link on the window, its players over Qt
    // Multimedia (each passed through wrap when given).
    AdjustableRecordingCubit& make(PlayerWrap wrap = {}) {
        auto params = app::RecordingParams::tryParse("/recording?token=" + recordedTrainingReviewToken(),
                                                      w.log->logger);
        if (!params) throw std::runtime_error("the review link does not parse");
        return w.make(*params, baseUrl(), [this, wrap = std::move(wrap)](const QUrl& url) {
            std::shared_ptr<app::NetworkVideoPlayer> player = app::createNetworkVideoPlayer(url);
            if (wrap) player = wrap(std::move(player), url);
            return std::make_shared<app::RecordingVideoPlayerController>(std::move(player), w.scheduler());
        });
    }
    // Loads the review: true once it is ready.
    bool load() { return w.initialize(kBoundMs) && w.state().status == app::RecordingStatus::ready; }

    // The controller of a resource ("r1").
    app::RecordingVideoPlayerController& controller(const std::string& id) const {
        for (const auto& entry : w.cubit->entries())
            if (entry->resource.id == id) return *entry->controller;
        throw std::out_of_range(id);
    }

    // Closes the holder and its players (again: nothing).
    void close() {
        w.sub.cancel();
        if (w.cubit) {
            std::shared_ptr<Outcome<void>> closing;
            {
                async::Context::Scope scope(w.ctx());
                closing = watch(w.cubit->closeAsync());
            }
            settle(closing, kBoundMs);
            w.cubit.reset();
        }
        drainEvents();
    }

    BackendProcess backend;
    RecordingCubitWindow w{RecordingCubitWindow::Time::realTime};
};

// The media file's recording ("rec-2001-r3.mp4" is "r3").
inline std::string recordingMediaName(const QUrl& url) {
    return url.fileName().section('-', 2).section('.', 0, 0).toStdString();
}

}  // namespace testsupport
