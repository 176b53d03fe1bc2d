/*
 * Joins the fields of a local date-time into one text, padding each of them but the year.
 */
#include "feature/parts/settings/utils/upload_log_formatters.h"

#include "core/libraries/local_log_store/log_persistor.h"

namespace app {

std::string formatUploadLogDateTime(const LocalDateTime& t) {
    return std::to_string(t.year) + "." + pad2(t.month) + "." + pad2(t.day) + " " + pad2(t.hour) + ":" +
           pad2(t.minute);
}

}  // namespace app
