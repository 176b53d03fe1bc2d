#pragma once
// Watches the audio output while the media room is connected: one sample at
// start, then one a second (a tick during a sample is skipped). Every change
// of the output's state is logged as an "AudioOutputState: " line, and the
// callback runs when the output becomes muted. A sample may take at most
// 3 s; read failures are logged once until a sample succeeds again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"

namespace app {

class Logger;

struct ClassroomAudioOutputLogMonitorServices {
    const async::Context* context = nullptr;  // its scheduler runs the timer
    Logger* logger = nullptr;
};

class ClassroomAudioOutputLogMonitor {
public:
    // The output's state as a JSON object, or none when there is nothing to read.
    using Sampler = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()>;

    static constexpr std::chrono::seconds kInterval{1};
    static constexpr std::chrono::seconds kSampleLimit{3};
    // Longer state lines are cut.
    static constexpr std::size_t kMaxLineBytes = 8192;

    // Throws std::invalid_argument without a callback, a sampler, a context or a logger.
    ClassroomAudioOutputLogMonitor(std::function<void()> onMuted, Sampler sampler,
                                   ClassroomAudioOutputLogMonitorServices services);
    ~ClassroomAudioOutputLogMonitor();
    ClassroomAudioOutputLogMonitor(const ClassroomAudioOutputLogMonitor&) = delete;
    ClassroomAudioOutputLogMonitor& operator=(const ClassroomAudioOutputLogMonitor&) = delete;

    // Takes the first sample and waits for it; no effect while running.
    QCoro::Task<void> start();
    // A sample in progress ends without effect. The last state is kept.
    void stop();
    bool isRunning() const;

    // Muted: deviceMuted is true or deviceVolume is 0.
    static bool isMuted(const std::optional<nlohmann::ordered_json>& state);
    // Equal maps whatever the order of their keys.
    static bool sameState(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace app
