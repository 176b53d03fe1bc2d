#pragma once
#include <cstdint>
#include <string>

namespace app {

// From the most to the least severe.
enum class LogLevel { critical, error, warning, info, debug, verbose };

// One record of the window's logger as its sinks see it.
struct LogRecord {
    LogLevel level = LogLevel::info;
    std::string title;    // the level name or "exception", "http-request", "route", ...
    std::string message;
    std::string error;    // text of the attached error or exception; empty when none
    std::string stack;
    std::int64_t timeMicros = 0;
};

}  // namespace app
