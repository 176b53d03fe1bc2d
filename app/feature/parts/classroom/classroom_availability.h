#pragma once
// Until when a session may run: the scheduled minutes, the extra time the
// coach granted, an hour more for a trial that may go on after the training
// closed, and five minutes of grace.
#include <chrono>
#include <cstdint>
#include <optional>

#include "feature/parts/classroom/classroom_params.h"

namespace app {

// params.duration minutes + extraDurationSeconds + 3600 s when the session
// may go on after the training closed + 300 s.
std::chrono::milliseconds getClassroomAvailableDuration(const ClassroomParams& params,
                                                        std::int64_t extraDurationSeconds);

// The training start plus the available duration, in epoch milliseconds;
// none without a start. Comparing it with the server's time is the caller's.
std::optional<std::int64_t> getClassroomLatestAvailableEndTime(const ClassroomParams& params,
                                                               std::int64_t extraDurationSeconds,
                                                               std::optional<std::int64_t> trainingStartMillis);

}  // namespace app
