/*
 * Asks for confirmation before a recording review is left and, once confirmed, moves the router
 * back or home. The confirm callback starts leave() with its own copies of the handles, and
 * failures of both steps meet in report().
 */
#include "feature/parts/recording/view/recording_leave.h"

#include <QColor>
#include <QPointer>

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "router/router.h"

namespace app {

namespace {

void report(const ViewHandle& view, const RecordingLeaveServices& s, const char* what, const QString& toast,
            std::exception_ptr error) {
    // Closed services end the report before the logger is touched; a view that has gone only loses
    // the toast.
    if (!view.services().open()) return;
    if (s.logger) s.logger->debug(what + Logger::describe(error) + "\n" + currentStackTrace());
    if (view.alive()) view.toast().error(toast);
}

// Runs after the dialog has gone, maybe after the view: weak handles only.
QCoro::Task<void> leave(ViewHandle view, RecordingLeaveServices s, QPointer<router::Router> nav) {
    try {
        // The QPointer turns null when the router is destroyed; throwing sends that case through
        // the same report as a failed navigation.
        if (!nav) throw std::logic_error("The window's router went before the recording review was left.");
        if (nav->canPop())
            nav->pop();
        else
            nav->go(router::Location::parse("/"));
    } catch (...) {
        report(view, s, "Failed to leave recording: ", s.locale->t().recording.exitFailed(),
               std::current_exception());
    }
    // The body's only coroutine keyword; without it this would be an ordinary function that
    // returns no task.
    co_return;
}

}  // namespace

QCoro::Task<void> askToLeaveRecording(ViewHandle view, RecordingLeaveServices s) {
    try {
        if (!s.dialogs || !s.locale || !s.router) throw std::logic_error("The recording review has no dialogs.");
        const auto& texts = s.locale->t();
        ConfirmDialogOptions options;
        options.title = texts.recording.exitDialog.title();
        options.message = texts.recording.exitDialog.description();
        options.confirmText = texts.recording.exitDialog.confirm();
        options.cancelText = texts.common.cancel();
        options.confirmColor = QColor::fromRgba(kRecordingLeaveConfirmColor);
        options.onConfirm = [view, s, nav = QPointer<router::Router>(s.router)] { return leave(view, s, nav); };
        auto asking = ConfirmDialog::show(*s.dialogs, std::move(options));
        co_await std::move(asking);
    } catch (...) {
        // Without a locale there is no text for the toast, so this case ends without a report.
        if (!s.locale) co_return;
        report(view, s, "Failed to open recording leave dialog: ", s.locale->t().recording.openExitDialogFailed(),
               std::current_exception());
    }
}

}  // namespace app
