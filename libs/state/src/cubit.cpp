#include "state/cubit.h"
#include "state/persisted_cubit.h"

#include <QtGlobal>

namespace state::detail {

void reportUnobserved(const std::string& holderName, std::exception_ptr error) {
    std::string message = "unknown error";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    qWarning("%s: unobserved error: %s", holderName.c_str(), message.c_str());
}

void warnUnreadable(const std::string& holderName, const std::string& storageKey, const std::string& reason) {
    qWarning("%s: stored state under \"%s\" is unreadable (%s); starting from the initial state",
             holderName.c_str(), storageKey.c_str(), reason.c_str());
}

}  // namespace state::detail
