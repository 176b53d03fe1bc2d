/*
 * Turns a start message into text, in the given translations for the user and in English for log
 * lines, while a server's text passes through both unchanged.
 */
#include "feature/parts/classroom/prepare/start/classroom_start_exception.h"

namespace app {

QString StartMessage::render(const Translations& texts) const {
    const auto& start = texts.classroom_prepare.start;
    switch (kind) {
        case Kind::server: return QString::fromStdString(serverText);
        case Kind::startTrainingFailed: return start.startTrainingFailed();
        case Kind::enterClassroomFailed: return start.enterClassroomFailed();
        case Kind::trialClosed: return start.trialClosed();
        case Kind::trainingNotStarted: return start.trainingNotStarted();
    }
    // Reached only when kind holds none of the listed values.
    return {};
}

std::string StartMessage::logText() const {
    return kind == Kind::server ? serverText : render(buildSync(AppLocale::en)).toStdString();
}

}  // namespace app
