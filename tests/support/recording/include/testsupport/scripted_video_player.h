#pragma once
// A network video player the test scripts: its value is what the test sets
// (each change notifies the listeners at once), its calls go to a log, and
// its initialisation and seeks end as the test says.
//
//     auto log = std::make_shared<testsupport::PlayerCallLog>();
//     auto player = std::make_shared<testsupport::ScriptedVideoPlayer>("r1", log);
//     player->seekOutcome = testsupport::SeekOutcome::stall;  // lands, keeps buffering
//     ...
//     EXPECT_EQ(log->calls, (std::vector<std::string>{"r1 initialize", "r1 seekTo 13000"}));
//
// Seeks land at their target unless the test says otherwise; play() and
// pause() only switch isPlaying, and the position moves when the test moves
// it, or, given a clock (`runOn`), with that clock's time at the player's
// speed while it plays, stopping completed at the media's end.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/parts/recording/player/network_video_player.h"

namespace testsupport {

// One log for any number of players, in call order.
struct PlayerCallLog {
    std::vector<std::string> calls;
};

// What a seek does to the value.
enum class SeekOutcome {
    settle,  // position at the target, not buffering
    stall,   // position at the target, buffering (as a player whose media does not arrive)
    ignore,  // nothing changes
    fail,    // seekTo throws std::runtime_error(seekError)
};

class ScriptedVideoPlayer final : public app::NetworkVideoPlayer {
public:
    explicit ScriptedVideoPlayer(std::string name = "player", std::shared_ptr<PlayerCallLog> log = nullptr)
        : name_(std::move(name)), log_(log ? std::move(log) : std::make_shared<PlayerCallLog>()) {}

    // --- the script ------------------------------------------------------
    std::chrono::milliseconds mediaDuration{60'000};  // the duration initialize() reports
    // initialize() throws std::runtime_error with this text (the value keeps no error).
    std::optional<std::string> initializeError;
    // initialize() waits until the test completes (or fails) this gate.
    bool holdInitialize = false;
    async::Completer<void> initializeGate;
    SeekOutcome seekOutcome = SeekOutcome::settle;
    std::string seekError = "seek failed";
    // setPlaybackSpeed() / setVolume() throw std::runtime_error with this text.
    std::optional<std::string> speedError;
    std::optional<std::string> volumeError;

    // From now on the position runs with clock's steady time while playing.
    void runOn(const async::Clock& clock) {
        clock_ = &clock;
        since_ = clock.steadyMicros();
    }

    // Changes the value and notifies; the test's way to move the player.
    void update(const std::function<void(app::NetworkVideoPlayerValue&)>& change) {
        value_ = value();
        if (clock_) since_ = clock_->steadyMicros();
        change(value_);
        notify();
    }
    void setPosition(std::chrono::milliseconds p) {
        update([&](auto& v) { v.position = p; });
    }
    void setBuffering(bool b) {
        update([&](auto& v) { v.isBuffering = b; });
    }
    void setCompleted(bool c) {
        update([&](auto& v) { v.isCompleted = c; });
    }
    void setError(std::optional<std::string> e) {
        update([&](auto& v) { v.errorDescription = std::move(e); });
    }

    // --- what happened ----------------------------------------------------
    const std::vector<std::string>& calls() const { return log_->calls; }
    int disposeCount() const { return disposeCount_; }
    bool isDisposed() const { return disposeCount_ > 0; }
    std::size_t listenerCount() const { return changes_.listenerCount(); }

    // --- the player -------------------------------------------------------
    QCoro::Task<void> initialize() override {
        record("initialize");
        if (holdInitialize) {
            auto gate = initializeGate.future();
            co_await std::move(gate);
        }
        if (initializeError) throw std::runtime_error(*initializeError);
        update([&](auto& v) {
            v.isInitialized = true;
            v.duration = mediaDuration;
        });
    }
    QCoro::Task<void> play() override {
        record("play");
        update([](auto& v) { v.isPlaying = true; });
        co_return;
    }
    QCoro::Task<void> pause() override {
        record("pause");
        update([](auto& v) { v.isPlaying = false; });
        co_return;
    }
    QCoro::Task<void> seekTo(std::chrono::milliseconds position) override {
        record("seekTo " + std::to_string(position.count()));
        switch (seekOutcome) {
            case SeekOutcome::settle:
                update([&](auto& v) {
                    v.position = position;
                    v.isBuffering = false;
                });
                break;
            case SeekOutcome::stall:
                update([&](auto& v) {
                    v.position = position;
                    v.isBuffering = true;
                });
                break;
            case SeekOutcome::ignore:
                break;
            case SeekOutcome::fail:
                throw std::runtime_error(seekError);
        }
        co_return;
    }
    QCoro::Task<void> setPlaybackSpeed(double speed) override {
        record("setPlaybackSpeed " + number(speed));
        if (speedError) throw std::runtime_error(*speedError);
        update([&](auto& v) { v.playbackSpeed = speed; });
        co_return;
    }
    QCoro::Task<void> setVolume(double volume) override {
        record("setVolume " + number(volume));
        if (volumeError) throw std::runtime_error(*volumeError);
        update([&](auto& v) { v.volume = volume; });
        co_return;
    }
    QCoro::Task<void> setLooping(bool looping) override {
        record(looping ? "setLooping true" : "setLooping false");
        update([&](auto& v) { v.isLooping = looping; });
        co_return;
    }
    QCoro::Task<void> dispose() override {
        record("dispose");
        if (disposeCount_++ == 0) changes_.close();
        co_return;
    }
    app::NetworkVideoPlayerValue value() const override {
        if (!clock_ || !value_.isPlaying || value_.isBuffering) return value_;
        app::NetworkVideoPlayerValue v = value_;
        const auto elapsedMs = (clock_->steadyMicros() - since_) / 1000;
        v.position += std::chrono::milliseconds(static_cast<std::int64_t>(elapsedMs * v.playbackSpeed));
        if (v.duration > std::chrono::milliseconds{0} && v.position >= v.duration) {
            v.position = v.duration;
            v.isPlaying = false;
            v.isCompleted = true;
        }
        return v;
    }
    async::Subscription addListener(std::function<void()> listener) override {
        return changes_.listen([listener = std::move(listener)](const std::monostate&) { listener(); });
    }
    app::NetworkVideoSurface& surface() override { return surface_; }

private:
    void notify() { changes_.publish(std::monostate{}); }
    void record(const std::string& call) { log_->calls.push_back(name_ + " " + call); }
    static std::string number(double d) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", d);
        return text;
    }

    std::string name_;
    std::shared_ptr<PlayerCallLog> log_;
    const async::Clock* clock_ = nullptr;
    std::int64_t since_ = 0;  // steady time of the last change
    app::NetworkVideoPlayerValue value_;
    async::Broadcast<std::monostate> changes_;
    int disposeCount_ = 0;
    app::NetworkVideoSurface surface_;
};

}  // namespace testsupport
