/*
 * Awaits the scope's leave and handles its failure here, so the exception does not reach the
 * caller.
 */
#include "feature/parts/classroom/ongoing/status/ongoing_leave.h"

#include <exception>
#include <stdexcept>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"

namespace app {

QCoro::Task<void> leaveOngoingClassroom(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                        const LocaleSettings* locale) {
    try {
        // Thrown inside the try, so a vanished scope is reported in the same way as a failed
        // leave.
        if (!scope) throw std::logic_error("The classroom screen went before its leave started.");
        QCoro::Task<void> leaving = scope->leaveClassroom();
        co_await std::move(leaving);
    } catch (...) {
        // The logger and the language are the window's: nothing once it has gone.
        if (view.services().open()) {
            logger->debug("Failed to leave classroom: " + Logger::describe(std::current_exception()) + "\n" +
                          currentStackTrace());
            // The window can outlive the view; the failure is then logged but not toasted.
            if (view.alive()) view.toast().error(locale->t().classroom_ongoing.actions.leaveClassroomFailed());
        }
    }
}

}  // namespace app
