#pragma once
// Console rendering of a record: "[title] | HH:MM:SS.mmm | message part",
// every text line coloured separately with the colour of the record's level.
#include <string>
#include <string_view>

#include "core/logger/log_record.h"

namespace app {

class CustomLoggerFormatter {
public:
    static const char* colourOf(LogLevel level);
    std::string format(LogLevel level, std::string_view title, std::string_view timeOfDay,
                       std::string_view messagePart) const;
};

}  // namespace app
