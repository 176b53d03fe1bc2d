#pragma once
// The media room holder's rule violations (a guardian starting a screen
// share, a second screen share): errors whose message is written for the
// user and is shown as it is.
#include <stdexcept>
#include <string>
#include <utility>

namespace app {

class ClassroomTrtcCubitError : public std::runtime_error {
public:
    explicit ClassroomTrtcCubitError(std::string message)
        : std::runtime_error("ClassroomTrtcCubitError: " + message), message_(std::move(message)) {}

    // The user-facing text, in the language it was made in.
    const std::string& message() const noexcept { return message_; }
    // "ClassroomTrtcCubitError: " followed by the message; the same as what().
    std::string toString() const { return what(); }

private:
    std::string message_;
};

}  // namespace app
