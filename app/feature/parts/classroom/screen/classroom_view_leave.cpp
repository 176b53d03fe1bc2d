/*
 * Runs a scope's leave as a coroutine and turns a failure before or during the await into a log
 * entry and a toast.
 */
#include "feature/parts/classroom/screen/classroom_view_leave.h"

#include <exception>
#include <stdexcept>

#include "core/logger/logger.h"

namespace app {

QCoro::Task<void> leaveClassroomFromView(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                         std::function<QString()> failureText) {
    try {
        // The pointer is null once the scope is destroyed; throwing sends that case through the
        // same handler as a failed leave.
        if (!scope) throw std::logic_error("The classroom screen went before its leave started.");
        QCoro::Task<void> leaving = scope->leaveClassroom();
        co_await std::move(leaving);
    } catch (...) {
        // The logger and the language are the window's: nothing once it has gone.
        if (view.services().open()) {
            logger->debug("Failed to leave classroom: " + Logger::describe(std::current_exception()) + "\n" +
                          currentStackTrace());
            if (view.alive()) view.toast().error(failureText());
        }
    }
}

}  // namespace app
