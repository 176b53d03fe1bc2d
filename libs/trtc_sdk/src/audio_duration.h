#pragma once
// How long an audio file plays, read from the file itself: WAV from its
// chunk headers, MPEG audio (MP3, and layers I and II) from its frame
// headers. Bounded work whatever the file holds.
#include <cstdint>
#include <string>

namespace trtc::detail {

// Milliseconds; 0 for a file that cannot be read, is neither WAV nor MPEG
// audio, or is malformed.
std::int64_t audioFileDurationMs(const std::string& path);

}  // namespace trtc::detail
