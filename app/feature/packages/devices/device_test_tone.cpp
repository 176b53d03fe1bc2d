/*
 * Looks up the test tone's level in a fixed table by elapsed time, so the meter can follow the
 * tone without measuring any audio.
 */
#include "feature/packages/devices/device_test_tone.h"

#include <array>
#include <cstdint>

namespace app {
namespace {

// One value per 50 ms of the tone: two rings of bursts, a softer third and a
// fading fourth.
constexpr std::array<double, 118> kToneLevels = {
    0.75, 0.87, 0.35, 0.99, 0.54, 0.77, 0.88, 0.36, 0.99, 0.54, 0.77, 0.88, 0.36, 1.00, 0.54, 0.77, 0.88, 0.35,
    0.99, 0.54, 0.04, 0.01, 0.33, 0.98, 0.54, 0.77, 0.88, 0.36, 0.99, 0.54, 0.77, 0.88, 0.11, 0.03, 0.03, 0.02,
    0.01, 0.00, 0.00, 0.00, 0.77, 0.88, 0.35, 0.99, 0.54, 0.77, 0.88, 0.36, 0.99, 0.54, 0.77, 0.88, 0.36, 1.00,
    0.54, 0.77, 0.88, 0.35, 0.99, 0.54, 0.04, 0.01, 0.33, 0.98, 0.54, 0.77, 0.88, 0.36, 0.98, 0.54, 0.77, 0.88,
    0.11, 0.03, 0.03, 0.02, 0.01, 0.00, 0.00, 0.00, 0.75, 0.84, 0.33, 0.89, 0.47, 0.65, 0.72, 0.27, 0.76, 0.41,
    0.55, 0.61, 0.23, 0.64, 0.34, 0.46, 0.50, 0.19, 0.51, 0.27, 0.01, 0.00, 0.14, 0.38, 0.20, 0.26, 0.28, 0.10,
    0.26, 0.13, 0.16, 0.17, 0.02, 0.00, 0.00, 0.00, 0.00, 0.00,
};

}  // namespace

double deviceTestToneLevelAt(std::chrono::microseconds elapsed) {
    // Whole 50 ms steps, rounded down: 1100 to 1149 ms give step 22, which is 0.33.
    const std::int64_t step = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 50;
    // Equal to the table's first value, so the two have to change together.
    if (step <= 0) return 0.75;
    // The 118 values cover 5900 ms; from there on the index would run past the table.
    if (step >= static_cast<std::int64_t>(kToneLevels.size())) return kToneLevels.back();
    return kToneLevels[static_cast<std::size_t>(step)];
}

}  // namespace app
