/*
 * Builds the whole record as one text, then cuts it at the newlines and wraps each piece in the
 * level's colour and a reset, so that no colour runs across a line break.
 */
#include "console_formatter.h"

namespace app {

const char* CustomLoggerFormatter::colourOf(LogLevel level) {
    switch (level) {
    case LogLevel::critical: return "\x1b[1;91m";  // bright red, bold
    case LogLevel::error: return "\x1b[31m";       // red
    case LogLevel::warning: return "\x1b[33m";     // yellow
    case LogLevel::info: return "\x1b[36m";        // cyan
    case LogLevel::debug: return "\x1b[37m";       // grey
    case LogLevel::verbose: return "\x1b[90m";     // dark grey
    }
    // A value outside the enumeration gets no colour; format still adds the reset.
    return "";
}

std::string CustomLoggerFormatter::format(LogLevel level, std::string_view title, std::string_view timeOfDay,
                                          std::string_view messagePart) const {
    static constexpr std::string_view kReset = "\x1b[0m";
    const std::string_view colour = colourOf(level);
    std::string text;
    text.reserve(title.size() + timeOfDay.size() + messagePart.size() + 32);
    text.push_back('[');
    text.append(title);
    text.append("] | ");
    text.append(timeOfDay);
    text.append(" | ");
    text.append(messagePart);

    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    for (;;) {
        // For "a\nb" the first pass cuts off "a"; the second finds no newline, takes the rest and
        // ends the loop. A text ending in a newline gives one last empty piece, colour and reset
        // only.
        const std::size_t end = text.find('\n', start);
        const std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        out.append(colour);
        out.append(line);
        out.append(kReset);
        if (end == std::string::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace app
