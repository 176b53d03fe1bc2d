#pragma once
// A state observer that keeps what the holders reported.
#include <exception>
#include <string>
#include <vector>

#include "state/state_observer.h"
#include "testsupport/error_text.h"

namespace testsupport {

// Errors as "<holder>: <message>", changes as "<holder>: <before> -> <after>".
class RecordingObserver : public state::StateObserver {
public:
    std::vector<std::string> errors;
    std::vector<std::string> changes;

    void onError(const std::string& holderName, std::exception_ptr error) override {
        errors.push_back(holderName + ": " + messageOf(error));
    }

    void onChange(const std::string& holderName, const std::string& before, const std::string& after) override {
        changes.push_back(holderName + ": " + before + " -> " + after);
    }
};

}  // namespace testsupport
