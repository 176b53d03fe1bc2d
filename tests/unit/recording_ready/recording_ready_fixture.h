/*
 * Answers the review's two requests from data the test sets, and builds a scripted player for each
 * media the review opens. A test calls serve() and adjusts the room length or the scripts first,
 * then load(), which initialises the review and requires it to be ready. The media's id links
 * everything: it becomes the file name in the served record, and load() takes it back from there
 * as the key for scripts, players and refusers. The review reaches each scripted player through a
 * wrapper that can refuse calls, while the test keeps hold of both layers.
 */
#pragma once
// A review's holder on virtual time over scripted players, its room and
// media records answered by a loopback server, with the view services (frames
// and toaster) of its window for the ready view's and the bar's controllers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/components/toast/toaster.h"
#include "feature/components/view_controller.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "state/state_observer.h"
#include "testsupport/http_server.h"
#include "testsupport/link_token.h"
#include "testsupport/recording_cubit_window.h"
#include "testsupport/scripted_video_player.h"
#include "testsupport/virtual_frames.h"

namespace recording_ready {

using Json = nlohmann::ordered_json;

// The room's start, in milliseconds. Media times are added to it after conversion from seconds:
// startS = 5 gives 1'700'000'005'000.
inline constexpr std::int64_t kT0 = 1'700'000'000'000;

// One media record, in seconds from the room's start.
struct Media {
    // Also names the player, so it must be unique among the served media and contain no dot: the
    // name is cut at the first one, and "a.b" would become "a".
    std::string id;
    std::string user;
    std::int64_t startS = 0;
    std::int64_t endS = 60;
    std::string mediaId = "main";
};

// A scripted player whose named operations ("play", "pause", "setVolume",
// "setPlaybackSpeed") throw, as a player refusing them.
class RefusingVideoPlayer final : public app::NetworkVideoPlayer {
public:
    // The scripted player is shared with the test, which can go on changing it directly behind the
    // wrapper.
    explicit RefusingVideoPlayer(std::shared_ptr<testsupport::ScriptedVideoPlayer> inner) : inner_(std::move(inner)) {}
    // Looked up on every call, so a test can change it at any moment. Other names have no effect:
    // opening, seeking, looping and disposing are passed on whatever it holds.
    std::set<std::string> refused;

    QCoro::Task<void> initialize() override { return inner_->initialize(); }
    // A refused call never reaches the scripted player, so it neither changes the player nor
    // appears in its call log.
    QCoro::Task<void> play() override { return check("play") ? inner_->play() : refuse(); }
    QCoro::Task<void> pause() override { return check("pause") ? inner_->pause() : refuse(); }
    QCoro::Task<void> seekTo(std::chrono::milliseconds p) override { return inner_->seekTo(p); }
    QCoro::Task<void> setPlaybackSpeed(double s) override {
        return check("setPlaybackSpeed") ? inner_->setPlaybackSpeed(s) : refuse();
    }
    QCoro::Task<void> setVolume(double v) override { return check("setVolume") ? inner_->setVolume(v) : refuse(); }
    QCoro::Task<void> setLooping(bool l) override { return inner_->setLooping(l); }
    QCoro::Task<void> dispose() override { return inner_->dispose(); }
    app::NetworkVideoPlayerValue value() const override { return inner_->value(); }
    // Listeners are placed on the scripted player itself, so its changes reach them with no step
    // in between.
    async::Subscription addListener(std::function<void()> l) override { return inner_->addListener(std::move(l)); }
    app::NetworkVideoSurface& surface() override { return inner_->surface(); }

private:
    bool check(const std::string& call) const { return !refused.contains(call); }
    // The co_return is never reached, but it makes this a coroutine. The exception is then kept in
    // the task and appears when the caller awaits it, as with a player that fails asynchronously;
    // a plain function would throw at the call.
    static QCoro::Task<void> refuse() {
        throw std::runtime_error("refused");
        co_return;
    }
    std::shared_ptr<testsupport::ScriptedVideoPlayer> inner_;
};

class RecordingReadyFixture : public testing::Test {
protected:
    // The handlers read the records and the room when a request arrives, so a test can set both
    // after this has run. The server must be listening before load() asks for its address.
    void SetUp() override {
        server.route("GET", QStringLiteral("/customer/training-room/vedio-resource"),
                     [this](const testsupport::Request&) { return testsupport::Response::json(envelope(records)); });
        server.route("GET", QStringLiteral("/customer/training-room"),
                     [this](const testsupport::Request&) { return testsupport::Response::json(envelope(room())); });
        ASSERT_TRUE(server.listen());
    }

    // Replaces what was served before; an empty list gives a review without media. A media from 0
    // to 60 s is stamped kT0 and kT0 + 60'000.
    void serve(const std::vector<Media>& media) {
        records = Json::array();
        for (const auto& m : media)
            records.push_back(Json{{"id", m.id},
                                   {"videoResource", "http://media.test/" + m.id + ".mp4"},
                                   {"roomId", "room-1"},
                                   {"trainingOrderId", "order-1"},
                                   {"extra",
                                    {{"userId", m.user},
                                     {"trackType", "audioVideo"},
                                     {"mediaId", m.mediaId},
                                     {"startTimeStamp", kT0 + m.startS * 1000},
                                     {"endTimeStamp", kT0 + m.endS * 1000}}}});
    }

    // Loads the served records; every player named in `failing` fails to open.
    void load(const std::vector<std::string>& failing = {}) {
        // Replaces a script the test had set for the same name, so a player listed here keeps
        // nothing but the opening error.
        for (const auto& name : failing) scripts[name] = [](auto& p) { p.initializeError = "unsupported"; };
        w.make(params(), server.baseUrl().toStdString(), [this](const QUrl& url) {
            // Takes the file name up to its first dot, so "r1.mp4" gives "r1", the id the record
            // was served with.
            const std::string name = url.fileName().section('.', 0, 0).toStdString();
            auto player = std::make_shared<testsupport::ScriptedVideoPlayer>(name, calls);
            // Runs before the controller exists, so an opening error or another scripted outcome
            // is in place when the player is first used.
            if (auto it = scripts.find(name); it != scripts.end()) it->second(*player);
            // A second player under the same name takes over the entry, and the test then sees the
            // newer one.
            players[name] = player;
            auto refusing = std::make_shared<RefusingVideoPlayer>(player);
            refusers[name] = refusing;
            return std::make_shared<app::RecordingVideoPlayerController>(refusing, w.scheduler());
        });
        ASSERT_TRUE(w.initialize());
        // Holds for failing players too: a media that can't be opened must still leave the review
        // ready. A failed assertion only leaves this function, not the test that called it.
        ASSERT_EQ(w.state().status, app::RecordingStatus::ready);
    }

    // The services point at the fixture's frames and toaster, so what is built from them must not
    // outlive the fixture.
    app::ViewServices view() { return app::ViewServices(w.ctx(), &frames, &toaster, nullptr); }
    std::function<const app::Translations&()> texts() {
        // The written return type matters: without it the lambda would return a copy, and the
        // reference handed on would point to a temporary. The texts are looked up on each call, so
        // a change of locale is seen.
        return [this]() -> const app::Translations& { return w.locale.t(); };
    }
    std::vector<QString> toasts() const {
        std::vector<QString> out;
        for (const auto& t : toaster.toasts()) out.push_back(t.item.message);
        return out;
    }

    // The room's length, independent of the media's. It is read when the room is requested, so a
    // change after load() does not reach a review that is already loaded.
    std::int64_t roomSeconds = 60;
    Json records = Json::array();
    std::shared_ptr<testsupport::PlayerCallLog> calls = std::make_shared<testsupport::PlayerCallLog>();
    std::map<std::string, std::function<void(testsupport::ScriptedVideoPlayer&)>> scripts;
    std::map<std::string, std::shared_ptr<testsupport::ScriptedVideoPlayer>> players;
    std::map<std::string, std::shared_ptr<RefusingVideoPlayer>> refusers;
    testsupport::HttpServer server;
    // The order of these three counts: the frames take this window's scheduler, and the toaster
    // takes its context and the frames.
    testsupport::RecordingCubitWindow w;
    testsupport::VirtualFrames frames{w.scheduler()};
    app::Toaster toaster{w.ctx(), frames};

private:
    static Json envelope(const Json& data) { return Json{{"code", "0"}, {"msg", "ok"}, {"data", data}}; }
    // Its ids must agree with params() and the served records: "room-1" and "order-1" tie the
    // media to the room, "coach" and "learner" are the teacher and student of the parameters. The
    // guardian is in the room but not in the parameters.
    Json room() const {
        return Json{{"id", "room-1"},
                    {"bizId", "order-1"},
                    {"appId", "app-1"},
                    {"startTime", kT0},
                    {"endTime", kT0 + roomSeconds * 1000},
                    {"userList",
                     Json::array({Json{{"userId", "coach"}, {"userType", "teacher"}, {"userName", "Lin"}},
                                  Json{{"userId", "learner"}, {"userType", "student"}, {"userName", "Mia"}},
                                  Json{{"userId", "guardian"}, {"userType", "guardian"}, {"userName", "Ann"}}})},
                    {"eventList", Json::array()}};
    }
    // The token repeats the app, the order and the 30 minutes given in the fields, so change them
    // together. The 30 minutes are separate from the room's own length, which is 60 s by default.
    static app::RecordingParams params() {
        app::RecordingParams p;
        p.appId = "app-1";
        p.bizId = "order-1";
        p.durationMinutes = 30;
        p.teacherId = "coach";
        p.studentId = "learner";
        p.teacherName = "Lin";
        p.studentName = "Mia";
        p.token = testsupport::unsignedLinkToken({{"appId", "app-1"}, {"bizId", "order-1"}, {"duration", 30}});
        return p;
    }
};

}  // namespace recording_ready
