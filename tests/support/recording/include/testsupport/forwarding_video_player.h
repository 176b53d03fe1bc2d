#pragma once
// A network video player that passes every call to another one: the base of a
// test's wrapper that changes a few calls (logs them, refuses them) and
// leaves the rest to the wrapped player.
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "feature/parts/recording/player/network_video_player.h"

namespace testsupport {

class ForwardingVideoPlayer : public app::NetworkVideoPlayer {
public:
    explicit ForwardingVideoPlayer(std::shared_ptr<app::NetworkVideoPlayer> inner) : inner_(std::move(inner)) {}

    QCoro::Task<void> initialize() override { return inner_->initialize(); }
    QCoro::Task<void> play() override { return inner_->play(); }
    QCoro::Task<void> pause() override { return inner_->pause(); }
    QCoro::Task<void> seekTo(std::chrono::milliseconds p) override { return inner_->seekTo(p); }
    QCoro::Task<void> setPlaybackSpeed(double s) override { return inner_->setPlaybackSpeed(s); }
    QCoro::Task<void> setVolume(double v) override { return inner_->setVolume(v); }
    QCoro::Task<void> setLooping(bool l) override { return inner_->setLooping(l); }
    QCoro::Task<void> dispose() override { return inner_->dispose(); }
    app::NetworkVideoPlayerValue value() const override { return inner_->value(); }
    async::Subscription addListener(std::function<void()> l) override { return inner_->addListener(std::move(l)); }
    app::NetworkVideoSurface& surface() override { return inner_->surface(); }

protected:
    app::NetworkVideoPlayer& inner() const { return *inner_; }

private:
    std::shared_ptr<app::NetworkVideoPlayer> inner_;
};

}  // namespace testsupport
