#pragma once
// Log-line helpers shared by the media room holder's source files.
#include <optional>
#include <string>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace app {

class Logger;

namespace classroom_trtc_detail {

inline std::string boolText(bool value) { return value ? "true" : "false"; }

template <typename T>
std::string optionalText(const std::optional<T>& value) {
    if (!value) return "null";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

std::string numberText(double value);

// Awaits an engine call that nobody waits for and logs its failure.
QCoro::Task<void> logFailure(QCoro::Task<void> call, Logger* logger, std::string line);

// Awaits a call that nobody waits for and drops its failure.
QCoro::Task<void> discard(QCoro::Task<void> call);

}  // namespace classroom_trtc_detail
}  // namespace app
