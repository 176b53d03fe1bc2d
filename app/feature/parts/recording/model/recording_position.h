#pragma once
#include <chrono>

namespace app {

// A place on a recording's session axis: the time since the axis origin,
// to the millisecond.
using RecordingPosition = std::chrono::milliseconds;

}  // namespace app
