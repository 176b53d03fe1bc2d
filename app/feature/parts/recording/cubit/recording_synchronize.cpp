// The agreement of the players with one timeline position, and its rollback.
#include <algorithm>
#include <utility>

#include "core/logger/logger.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"

namespace app {

namespace {

// Awaits every task (all already under way), then throws the first failure
// in their order: a failing one does not cut the wait for the others short.
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks) {
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Where in its media the clip plays at the timeline position.
RecordingPosition expectedSourcePosition(const RecordingTimelineClip& clip, RecordingPosition position) {
    return clip.sourceOffset + std::max(RecordingPosition{0}, position - clip.start);
}

std::string errorWithStack(std::exception_ptr error) {
    return Logger::describe(std::move(error)) + "\n" + currentStackTrace();
}

}  // namespace

double RecordingCubit::volumeFor(const RecordingTimelineClip& clip, RecordingPosition position) const {
    if (state().isMuted) return 0.0;
    const auto& timeline = state().timeline;
    if (timeline && timeline->isPlaybackAudioRedundant(clip, position)) return 0.0;
    return 1.0;
}

std::vector<RecordingCubit::Snapshot> RecordingCubit::captureSnapshots() const {
    std::vector<Snapshot> out;
    for (const auto& entry : entries_) {
        if (!entry->isPlayable()) continue;
        const RecordingPlaybackControllerValue value = entry->controller->playbackValue();
        out.push_back({entry, value.position, value.isPlaying, value.volume});
    }
    return out;
}

QCoro::Task<void> RecordingCubit::restoreSnapshots(std::vector<Snapshot> snapshots) {
    // Read now: nothing of the holder is touched after the first wait.
    const double rate = state().playbackRate;
    Logger* logger = services_.logger;
    for (const Snapshot& snapshot : snapshots) {
        if (snapshot.entry->controller->isClosed()) continue;
        try {
            RecordingVideoPlayerController& controller = *snapshot.entry->controller;
            co_await controller.setPlaybackSpeed(rate);
            co_await controller.setVolume(snapshot.volume);
            co_await controller.player().seekTo(snapshot.position);
            if (snapshot.isPlaying)
                co_await controller.player().play();
            else
                co_await controller.pause();
        } catch (...) {
            logger->debug("Failed to restore recording playback snapshot: " + errorWithStack(std::current_exception()));
        }
    }
}

QCoro::Task<void> RecordingCubit::synchronizeTo(RecordingPosition position, bool play, bool force) {
    const std::shared_ptr<const RecordingTimeline> timeline = state().timeline;
    if (!timeline) co_return;
    const std::vector<RecordingTimelineClip> clips = timeline->activePlaybackClipsAt(position);
    const std::set<std::string> previous = activeIds_;

    std::vector<Target> targets;
    for (const auto& clip : clips) {
        const auto it = entryMap_.find(clip.resource->id);
        if (it == entryMap_.end() || !it->second->isPlayable()) continue;
        targets.push_back({it->second, clip});
    }
    std::set<std::string> next;
    std::set<const RecordingPlaybackEntry*> targeted;
    for (const auto& t : targets) {
        next.insert(t.entry->resource.id);
        targeted.insert(t.entry.get());
    }

    struct Seek {
        std::shared_ptr<RecordingVideoPlayerController> controller;
        RecordingPosition target;
    };
    std::vector<Seek> seeks;
    for (const auto& t : targets) {
        const RecordingPosition expected = expectedSourcePosition(t.clip, position);
        const RecordingPlaybackControllerValue value = t.entry->controller->playbackValue();
        const auto drift = value.position > expected ? value.position - expected : expected - value.position;
        if (force || !previous.contains(t.entry->resource.id) || drift >= kDriftLimit || value.isCompleted)
            seeks.push_back({t.entry->controller, expected});
    }

    std::vector<Snapshot> snapshots = captureSnapshots();

    // What the steps use, taken now: the steps touch nothing of the holder.
    std::vector<double> volumes;
    for (const auto& t : targets) volumes.push_back(volumeFor(t.clip, position));
    const std::vector<std::shared_ptr<const RecordingPlaybackEntry>> entries = entries_;
    const std::weak_ptr<void> alive = life_.weak();

    std::exception_ptr failure;
    try {
        // a. the targets' volumes, where they differ
        for (std::size_t i = 0; i < targets.size(); ++i) {
            RecordingVideoPlayerController& c = *targets[i].entry->controller;
            if (c.playbackValue().volume != volumes[i]) co_await c.setVolume(volumes[i]);
        }
        // b. every other ready player that plays pauses
        for (const auto& entry : entries) {
            if (!entry->isPlayable() || targeted.contains(entry.get())) continue;
            if (entry->controller->playbackValue().isPlaying) co_await entry->controller->pause();
        }
        // c. the targets pause while stopped or while any of them seeks
        if (!play || !seeks.empty()) {
            for (const auto& t : targets)
                if (t.entry->controller->playbackValue().isPlaying) co_await t.entry->controller->pause();
        }
        // d. every seek at once, each settling at its target
        std::vector<QCoro::Task<void>> preparing;
        for (const auto& s : seeks) preparing.push_back(s.controller->prepareForPlayback(s.target));
        co_await awaitAll(std::move(preparing));
        // A review left meanwhile has closed its players: none starts.
        if (!async::stillAlive(alive) || isClosed()) co_return;
        // e. every target that is not playing starts, all at once
        if (play) {
            std::vector<QCoro::Task<void>> starting;
            for (const auto& t : targets)
                if (!t.entry->controller->isClosed() && !t.entry->controller->playbackValue().isPlaying)
                    starting.push_back(t.entry->controller->player().play());
            co_await awaitAll(std::move(starting));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // f. the new active set
        if (async::stillAlive(alive)) activeIds_ = std::move(next);
        co_return;
    }
    if (!async::stillAlive(alive)) std::rethrow_exception(failure);
    services_.logger->debug("Failed to synchronize recording playback, rolling back: " + errorWithStack(failure));
    co_await restoreSnapshots(std::move(snapshots));
    std::rethrow_exception(failure);
}

}  // namespace app
