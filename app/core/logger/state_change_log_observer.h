#pragma once
// The observer of all state holders of a window: logs only the errors they
// report, as an error-level record whose message is the holder's type name
// with the error attached (stored and printed, not sent).
#include <memory>

#include "state/state_observer.h"

namespace app {

class Logger;

class StateChangeLogObserver final : public state::StateObserver {
public:
    explicit StateChangeLogObserver(Logger& logger) : logger_(&logger) {}
    void onError(const std::string& holderName, std::exception_ptr error) override;

private:
    Logger* logger_;
};

// The logger must outlive the observer.
std::unique_ptr<state::StateObserver> createStateChangeLogObserver(Logger& logger);

}  // namespace app
