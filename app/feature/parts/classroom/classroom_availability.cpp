/*
 * Adds up how long a session may run and turns that into an end time when the training start is
 * known.
 */
#include "feature/parts/classroom/classroom_availability.h"

namespace app {

std::chrono::milliseconds getClassroomAvailableDuration(const ClassroomParams& params,
                                                        std::int64_t extraDurationSeconds) {
    using namespace std::chrono;
    // For 60 minutes and 600 extra seconds this is 3600 + 600 + 300 = 4500 s. With the extended
    // session it becomes 8100 s, returned as 8,100,000 ms.
    seconds total = minutes(params.duration) + seconds(extraDurationSeconds) + seconds(300);
    if (params.allowsExtendedSessionAfterTrainingClosed()) total += seconds(3600);
    return duration_cast<milliseconds>(total);
}

std::optional<std::int64_t> getClassroomLatestAvailableEndTime(const ClassroomParams& params,
                                                               std::int64_t extraDurationSeconds,
                                                               std::optional<std::int64_t> trainingStartMillis) {
    if (!trainingStartMillis) return std::nullopt;
    return *trainingStartMillis + getClassroomAvailableDuration(params, extraDurationSeconds).count();
}

}  // namespace app
