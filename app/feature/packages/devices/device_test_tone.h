#pragma once
// The loudness of the device-test tone over time, which the speaker test's
// level meter shows while the tone plays.
#include <chrono>

namespace app {

// The asset played by the speaker test (about 6 s).
inline constexpr const char* kDeviceTestToneAsset = "assets/audios/device_test_tone.mp3";

// The tone's level 0..1 at `elapsed` since it started: one value per 50 ms,
// 0.75 before the start and the last value after the end.
double deviceTestToneLevelAt(std::chrono::microseconds elapsed);

}  // namespace app
