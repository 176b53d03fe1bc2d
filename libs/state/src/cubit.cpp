/*
 * Rethrows a stored exception to recover its text, then logs that under the holder's name.
 */
#include "state/cubit.h"
#include "state/persisted_cubit.h"

#include <QtGlobal>

namespace state::detail {

void reportUnobserved(const std::string& holderName, std::exception_ptr error) {
    // Stays as the text for a null error or one not derived from std::exception.
    std::string message = "unknown error";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    qWarning("%s: unobserved error: %s", holderName.c_str(), message.c_str());
}

}  // namespace state::detail
