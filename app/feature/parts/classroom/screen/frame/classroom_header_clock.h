#pragma once
// The training clock of the classroom header: the time since the training
// started, as the header shows it.
#include <QString>

#include <cstdint>
#include <optional>

namespace app {

// "HH:MM:SS" of nowMs − startMs (epoch milliseconds): the whole hours modulo
// 24, the whole minutes and seconds modulo 60, each at least two digits. None
// without a start time. A start after now (the server clock behind the
// room's start) reads "00:00:00".
std::optional<QString> formatHeaderElapsed(std::optional<std::int64_t> startMs, std::int64_t nowMs);

}  // namespace app
