#pragma once
// A recording review over scripted players: a loopback server answers the
// review's two requests with the media records the test lists, and every
// player the holder makes is a ScriptedVideoPlayer named after its media file
// ("r1" for http://media.test/r1.mp4), all writing to one call log.
//
//     testsupport::ScriptedRecordingReview review;
//     review.serve({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
//     auto& cubit = review.make(window);
//     ASSERT_TRUE(window.initialize());
//     EXPECT_EQ(review.calls->calls, ...);
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/http_server.h"
#include "testsupport/link_token.h"
#include "testsupport/recording_cubit_window.h"
#include "testsupport/recording_review_records.h"
#include "testsupport/scripted_video_player.h"

namespace testsupport {

// The link of a 30 minute trial-less session of order-1 between coach Lin and
// learner Mia.
inline app::RecordingParams recordingParams() {
    app::RecordingParams p;
    p.appId = "app-1";
    p.bizId = "order-1";
    p.durationMinutes = 30;
    p.teacherId = "coach";
    p.studentId = "learner";
    p.teacherName = "Lin";
    p.studentName = "Mia";
    p.token = unsignedLinkToken({{"appId", "app-1"}, {"bizId", "order-1"}, {"duration", 30}});
    return p;
}

struct ScriptedRecordingReview {
    inline static const QString kResourcesPath = QStringLiteral("/customer/training-room/vedio-resource");
    inline static const QString kRoomPath = QStringLiteral("/customer/training-room");

    ScriptedRecordingReview() {
        server.route("GET", kResourcesPath,
                     [this](const Request&) { return Response::json(recordingEnvelope(records)); });
        server.route("GET", kRoomPath, [this](const Request&) {
            return Response::json(recordingEnvelope(room.value_or(nlohmann::ordered_json())));
        });
        listening = server.listen();
    }

    void serve(const std::vector<RecordingMedia>& media) {
        records = nlohmann::ordered_json::array();
        for (const auto& m : media) records.push_back(recordingMediaRecord(m));
    }

    // Scripted players named after their media file, all writing to `calls`,
    // their waits on the window's time; with runningPlayers their positions
    // run with the window's time while they play.
    app::RecordingControllerFactory factory(RecordingCubitWindow& window) {
        return [this, scheduler = &window.scheduler()](const QUrl& url) {
            const std::string name = url.fileName().section('.', 0, 0).toStdString();
            auto player = std::make_shared<ScriptedVideoPlayer>(name, calls);
            if (runningPlayers) player->runOn(scheduler->clock());
            if (auto it = scripts.find(name); it != scripts.end()) it->second(*player);
            players[name] = player;
            return std::make_shared<app::RecordingVideoPlayerController>(player, *scheduler);
        };
    }
    AdjustableRecordingCubit& make(RecordingCubitWindow& window) {
        return window.make(recordingParams(), server.baseUrl().toStdString(), factory(window));
    }

    // The calls of one player, in order.
    std::vector<std::string> callsOf(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& c : calls->calls)
            if (c.starts_with(name + " ")) out.push_back(c);
        return out;
    }
    ScriptedVideoPlayer& player(const std::string& name) { return *players.at(name); }
    bool allDisposed() const {
        for (const auto& [name, player] : players)
            if (!player->isDisposed()) return false;
        return true;
    }

    HttpServer server;
    bool listening = false;
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    std::optional<nlohmann::ordered_json> room = recordingRoomRecord();
    std::shared_ptr<PlayerCallLog> calls = std::make_shared<PlayerCallLog>();
    std::map<std::string, std::function<void(ScriptedVideoPlayer&)>> scripts;
    std::map<std::string, std::shared_ptr<ScriptedVideoPlayer>> players;
    bool runningPlayers = false;
};

}  // namespace testsupport
