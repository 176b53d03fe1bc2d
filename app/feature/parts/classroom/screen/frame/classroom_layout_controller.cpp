/*
 * Feeds the classroom header its network quality and training clock, and carries out its Leave
 * button. The header holder's changes arrive in showHeader, which updates the quality name and, on
 * a new start time, restarts the ticker that calls tick. A click goes from leave to requestLeave,
 * which launches one coroutine for the dialog; confirming starts a second one for the leave
 * itself. Both coroutines work from handles and pointers instead of the controller, because they
 * may outlive it.
 */
#include "feature/parts/classroom/screen/frame/classroom_layout_controller.h"

#include <QColor>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/components/kit/dialogs/confirm_dialog.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/screen/frame/classroom_header_clock.h"

namespace app {

namespace {

// A leave dialog that could not be asked for. Logged while the window lives
// (the logger is the window's), toasted while the frame is mounted.
void reportOpenFailure(const ViewHandle& frame, Logger* logger, const LocaleSettings* locale,
                       std::exception_ptr error) {
    // leave() has no logger or locale to pass when the scope is missing, so Qt's own warning
    // output is all that is left.
    if (!logger) {
        qWarning("ClassroomLayout: the leave dialog could not be opened: %s", Logger::describe(error).c_str());
        return;
    }
    if (!frame.services().open()) return;
    logger->debug("Failed to open leave dialog: " + Logger::describe(error) + "\n" + currentStackTrace());
    if (frame.alive() && locale) frame.toast().error(locale->t().classroom.layout.openLeaveConfirmFailed());
}

// The confirmed leave: it may run after the frame went, so it keeps weak
// handles only and touches the scope only before its one await.
QCoro::Task<void> leaveConfirmed(ViewHandle frame, QPointer<ClassroomFrameScope> scope, Logger* logger,
                                 const LocaleSettings* locale) {
    try {
        if (!scope) throw std::logic_error("The classroom screen went before its leave started.");
        auto leaving = scope->leaveClassroom();
        co_await std::move(leaving);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // logger and locale are raw pointers to objects of the window, so nothing below may run
        // once it has closed.
        if (!frame.services().open()) co_return;
        logger->debug("Failed to leave classroom: " + Logger::describe(error) + "\n" + currentStackTrace());
        if (frame.alive()) frame.toast().error(locale->t().classroom.layout.leaveFailed());
    }
}

QCoro::Task<void> askToLeave(ViewHandle frame, DialogService* dialogs, ConfirmDialogOptions options, Logger* logger,
                             const LocaleSettings* locale) {
    try {
        auto asking = ConfirmDialog::show(*dialogs, std::move(options));
        co_await std::move(asking);
    } catch (...) {
        // The leave's own failure is handled by leaveConfirmed: this is the dialog's.
        reportOpenFailure(frame, logger, locale, std::current_exception());
    }
}

}  // namespace

ClassroomLayoutController::ClassroomLayoutController(QObject* parent) : ViewController(parent) { init(); }

ClassroomLayoutController::ClassroomLayoutController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    init();
}

// The effect's cleanup uses headerSub_ and clock_, so it has to run while these members still
// exist.
ClassroomLayoutController::~ClassroomLayoutController() { unmount(); }

void ClassroomLayoutController::init() {
    // The header's holder of the scope (created by this first read), followed
    // while mounted; its clock stops with it.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               ClassroomFrameScope* scope = scope_;
               if (!scope) return {};
               ClassroomLayoutCubit& header = scope->layout();
               headerSub_ = header.listen([this](const ClassroomLayoutCubitState&) { showHeader(); });
               // Makes the showHeader call below treat the start time as new even if it equals the
               // previous scope's. Otherwise it would return early and the ticker stopped by the
               // last cleanup would stay stopped.
               clockKnown_ = false;
               showHeader();
               return [this] {
                   headerSub_ = {};
                   clock_.stop();
               };
           });
}

void ClassroomLayoutController::setScope(ClassroomFrameScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    // The scope pointer is the effect's key, so this refresh ends the subscription to the old
    // scope's header and starts one on the new scope.
    refresh();
}

void ClassroomLayoutController::showHeader() {
    ClassroomFrameScope* scope = scope_;
    if (!scope || !scope->hasLayout()) return;
    const ClassroomLayoutCubitState& s = scope->layout().state();
    QString quality;
    if (s.networkQuality) {
        const std::string_view n = name(*s.networkQuality);
        quality = QString::fromLatin1(n.data(), qsizetype(n.size()));
    }
    // The holder also reports changes that do not touch the quality; comparing first keeps QML
    // from being notified for those.
    if (quality != networkQuality_) {
        networkQuality_ = quality;
        Q_EMIT headerChanged();
    }
    // A new start time: `now` anew, then every second.
    if (clockKnown_ && s.trainingStartTime == startMs_) return;
    // Tells "nothing read yet" apart from "read, and there is no start time"; startMs_ is empty in
    // both cases.
    clockKnown_ = true;
    startMs_ = s.trainingStartTime;
    clock_.stop();
    // Shows the new time at once instead of one period later. Without a start time this call
    // empties the clock text, and the ticker is then not started again.
    tick();
    if (startMs_) clock_.start(services(), std::chrono::milliseconds(kClockPeriodMs), [this] { tick(); });
}

void ClassroomLayoutController::tick() {
    ClassroomFrameScope* scope = scope_;
    // Each tick computes the time afresh from the server clock instead of adding a second, so late
    // or missed ticks do not add up to an error.
    std::optional<QString> next = scope ? formatHeaderElapsed(startMs_, scope->serverNowMs()) : std::nullopt;
    if (next == elapsed_) return;
    elapsed_ = std::move(next);
    Q_EMIT elapsedChanged();
}

void ClassroomLayoutController::leave() {
    try {
        requestLeave();
    } catch (...) {
        // A missing scope is itself one of the failures caught here, so the logger and locale can
        // be null.
        ClassroomFrameScope* scope = scope_;
        reportOpenFailure(handle(), scope ? &scope->logger() : nullptr, scope ? &scope->locale() : nullptr,
                          std::current_exception());
    }
}

void ClassroomLayoutController::requestLeave() {
    ClassroomFrameScope* scope = scope_;
    if (!scope) throw std::logic_error("The classroom frame has no scope.");
    // Checked before the dialog is built, so that a frame that is unmounted or whose window has
    // closed fails here, inside leave()'s try block.
    if (!isMounted() || !services().context()) throw std::logic_error("The classroom frame is not on an open window.");
    const Translations& t = scope->locale().t();
    ConfirmDialogOptions options;
    options.title = t.classroom.layout.leaveTitle();
    options.message = t.classroom.layout.leaveDescription();
    options.confirmText = t.classroom.layout.leaveConfirm();
    options.cancelText = t.common.cancel();
    options.confirmColor = QColor::fromRgba(kLeaveConfirmColor);
    // The button may be pressed after this controller has gone, so the callback does not capture
    // `this`. leaveConfirmed tests the weak scope before the leave and the window before it uses
    // logger or locale.
    options.onConfirm = [frame = handle(), weakScope = QPointer<ClassroomFrameScope>(scope), logger = &scope->logger(),
                         locale = &scope->locale()] { return leaveConfirmed(frame, weakScope, logger, locale); };
    // launch supplies the view handle that askToLeave takes first. The dialog's outcome comes
    // after this method has returned, too late for the catch in leave(), which is why askToLeave
    // reports its own failures.
    launch(&askToLeave, &scope->dialogs(), std::move(options), &scope->logger(), &scope->locale());
}

}  // namespace app
