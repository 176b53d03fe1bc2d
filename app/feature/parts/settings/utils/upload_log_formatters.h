#pragma once
// Date-time texts of the log upload.
#include <string>

#include "core/libraries/local_log_store/local_time.h"

namespace app {

// The local date-time's own fields as "YYYY.MM.DD HH:MM": the year as a plain
// number, month, day, hour and minute on two digits (9:05 on 7 March 2025
// gives "2025.03.07 09:05").
std::string formatUploadLogDateTime(const LocalDateTime& t);

}  // namespace app
