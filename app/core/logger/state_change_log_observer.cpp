/*
 * Forwards state-holder errors to the window's logger.
 */
#include "state_change_log_observer.h"

#include "core/logger/logger.h"

namespace app {

void StateChangeLogObserver::onError(const std::string& holderName, std::exception_ptr error) {
    // A null error is swapped for a runtime_error, so the record still carries an exception.
    logger_->error(holderName, error ? error : std::make_exception_ptr(std::runtime_error("unknown error")));
}

std::unique_ptr<state::StateObserver> createStateChangeLogObserver(Logger& logger) {
    return std::make_unique<StateChangeLogObserver>(logger);
}

}  // namespace app
