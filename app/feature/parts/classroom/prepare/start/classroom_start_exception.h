#pragma once
// What the start sequence tells the user when it gives up: a text the server
// sent (shown as it came) or one of the sequence's own messages, rendered in
// the window's current language each time it is shown.
#include <QString>

#include <stdexcept>
#include <string>

#include "core/i18n/app_locale.h"

namespace app {

struct StartMessage {
    enum class Kind {
        server,                // `serverText`, as the server sent it
        startTrainingFailed,   // the coach's default
        enterClassroomFailed,  // the other roles' default
        trialClosed,           // the trial session has ended
        trainingNotStarted,    // the coach has not started the training yet
    };

    Kind kind = Kind::startTrainingFailed;
    std::string serverText;

    static StartMessage server(std::string text) { return {Kind::server, std::move(text)}; }
    static StartMessage of(Kind kind) { return {kind, {}}; }

    QString render(const Translations& texts) const;
    // The text in English (log lines), or the server's text.
    std::string logText() const;

    bool operator==(const StartMessage&) const = default;
};

// A failed start attempt carrying the message for the user. Any other error
// of an attempt is shown with the role's default message.
class ClassroomStartException : public std::runtime_error {
public:
    explicit ClassroomStartException(StartMessage message)
        : std::runtime_error(message.logText()), message_(std::move(message)) {}

    const StartMessage& message() const { return message_; }
    // The message as log lines carry it.
    std::string msg() const { return what(); }

private:
    StartMessage message_;
};

}  // namespace app
