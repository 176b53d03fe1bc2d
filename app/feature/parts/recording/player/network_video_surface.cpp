/*
 * Keeps the latest picture of a player and fans each new one out to the attached sinks, so a view
 * that joins between two pictures is not left blank.
 */
#include <algorithm>

#include "feature/parts/recording/player/network_video_player.h"

namespace app {

NetworkVideoSurface::NetworkVideoSurface(QObject* parent) : QObject(parent) {}

NetworkVideoSurface::~NetworkVideoSurface() = default;

void NetworkVideoSurface::attach(QVideoSink* sink) {
    if (!sink) return;
    std::erase_if(sinks_, [](const QPointer<QVideoSink>& s) { return s.isNull(); });
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.emplace_back(sink);
    if (frame_.isValid()) sink->setVideoFrame(frame_);
}

void NetworkVideoSurface::detach(QVideoSink* sink) {
    // Null as the argument only clears out entries whose sink has gone.
    std::erase_if(sinks_, [sink](const QPointer<QVideoSink>& s) { return s.isNull() || s == sink; });
}

void NetworkVideoSurface::present(const QVideoFrame& frame) {
    // Stored before the sinks run, so one attached during the loop gets this picture from
    // attach().
    frame_ = frame;
    // A sink may be destroyed by what it draws into: walk a copy.
    const auto sinks = sinks_;
    for (const auto& sink : sinks) {
        if (sink) sink->setVideoFrame(frame);
    }
    Q_EMIT frameChanged();
}

}  // namespace app
