/*
 * Collects the errors and changes that state holders report and keeps them as text in the order
 * they arrive, so that a test can compare them with plain strings.
 */
#pragma once
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/state_observer.h"

namespace statetest {

// Keeps what the holders reported, errors as "<holder>: <message>".
class RecordingObserver : public state::StateObserver {
public:
    std::vector<std::string> errors;
    std::vector<std::string> changes;

    // Rethrowing is how the message is reached; an exception not derived from std::exception is
    // kept as "(unknown)". The pointer must not be null.
    void onError(const std::string& holderName, std::exception_ptr error) override {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(holderName + ": " + e.what());
        } catch (...) {
            errors.push_back(holderName + ": (unknown)");
        }
    }

    void onChange(const std::string& holderName, const std::string& before, const std::string& after) override {
        changes.push_back(holderName + ": " + before + " -> " + after);
    }
};

}  // namespace statetest
