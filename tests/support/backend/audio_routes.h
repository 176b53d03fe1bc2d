#pragma once
// Audio files for the download cache and the players:
//   GET /audio/<name>.wav  a short silent WAV (8 kHz, 16-bit mono, 250 ms)
//   anything else under /audio/: 404
// Also installed on an in-process server by tests that download sounds.
#include "testsupport/http_server.h"

namespace backend {

// The WAV served for every name, and its duration in milliseconds.
QByteArray silentWav();
inline constexpr int kSilentWavMs = 250;

void installAudioRoutes(testsupport::HttpServer& server);

}  // namespace backend
