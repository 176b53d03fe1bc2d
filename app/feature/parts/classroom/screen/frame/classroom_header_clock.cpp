/*
 * Turns a start time and the current time into the header's clock text.
 */
#include "feature/parts/classroom/screen/frame/classroom_header_clock.h"

namespace app {

std::optional<QString> formatHeaderElapsed(std::optional<std::int64_t> startMs, std::int64_t nowMs) {
    if (!startMs) return std::nullopt;
    // Unsigned: no overflow for any pair of times.
    const std::uint64_t seconds =
        *startMs >= nowMs ? 0 : (static_cast<std::uint64_t>(nowMs) - static_cast<std::uint64_t>(*startMs)) / 1000;
    const auto two = [](std::uint64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // For 3,909,000 ms, seconds is 3909: 3909 / 3600 % 24 = 1, 3909 / 60 % 60 = 5 and 3909 % 60 =
    // 9, giving "01:05:09".
    return two(seconds / 3600 % 24) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

}  // namespace app
