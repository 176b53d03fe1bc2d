/*
 * Tells the student how far the training has run, then warns the user before the latest end time
 * and offers to leave once it is reached. Room info changes trigger a refresh that re-reads the
 * start time for the toast, while a one-second ticker works out the end time afresh from the
 * parameters, the extra duration and the start. Each notice remembers the end time it was shown
 * for, so it does not repeat every second but can return when the end moves. Times are compared
 * with the scope's server clock.
 */
#include "feature/parts/classroom/ongoing/timer/end_of_training_watcher.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "async/async.h"
#include "core/i18n/locale_settings.h"
#include "core/sls/sls_log.h"
#include "feature/components/kit/dialogs/notify_dialog.h"
#include "feature/parts/classroom/classroom_availability.h"
#include "feature/parts/classroom/screen/classroom_view_leave.h"

namespace app {
namespace {

constexpr std::chrono::seconds kTickPeriod{1};
constexpr std::int64_t kMillisPerMinute = 60000;

}  // namespace

EndOfTrainingWatcher::EndOfTrainingWatcher(QObject* parent) : EndOfTrainingWatcher(ViewServices(), parent) {}

EndOfTrainingWatcher::EndOfTrainingWatcher(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The session: its room info's changes re-read the start.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               if (!scope_) return {};
               classroomChanges_ = scope_->classroom().listen([this](const ClassroomCubitState&) { refresh(); });
               return [this] { classroomChanges_ = {}; };
           });
    // Keyed on the start time as well as the scope, because the room info may arrive after the
    // scope is set.
    effect([this] { return std::make_pair(scope_.data(), startTime()); }, [this] { showStartToast(); });
    effect([this]() -> std::function<void()> {
        // Runs whether or not a scope is set; tick returns early until there is a mounted one.
        ticker_.start(this->services(), kTickPeriod, [this] { tick(); });
        return [this] { ticker_.stop(); };
    });
}

EndOfTrainingWatcher::~EndOfTrainingWatcher() { unmount(); }

void EndOfTrainingWatcher::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::optional<std::int64_t> EndOfTrainingWatcher::startTime() const {
    if (!scope_ || !scope_->isMounted()) return std::nullopt;
    const std::optional<ClassroomRoomInfo>& info = scope_->classroom().state().roomInfo;
    // Empty both when there is no room info and when the info has no start time.
    return info ? info->startTime : std::nullopt;
}

void EndOfTrainingWatcher::showStartToast() {
    const std::optional<std::int64_t> start = startTime();
    if (!scope_ || scope_->params().userType != TavrinUserType::student || !start || startToastShown_) return;
    // Set before the toast is shown, so a later change of the start time does not bring up a
    // second one.
    startToastShown_ = true;
    // Whole minutes, rounded down: 150000 ms after the start gives 2, and a duration of 60 leaves
    // 58. The clamps give 0 elapsed before the start and 0 remaining once the duration is used up.
    const std::int64_t elapsed = std::max<std::int64_t>(0, (scope_->serverNowMs() - *start) / kMillisPerMinute);
    const std::int64_t remaining = std::max<std::int64_t>(0, scope_->params().duration - elapsed);
    toast().info(scope_->locale().t().classroom_ongoing.timer.started(
        {.elapsedMinutes = QString::number(elapsed), .remainingMinutes = QString::number(remaining)}));
}

void EndOfTrainingWatcher::tick() {
    if (!scope_ || !scope_->isMounted()) return;
    // Read on each tick, so an extension granted during the session moves the end within about a
    // second.
    const std::int64_t extra = scope_->im().state().state.extraDuration.value_or(0);
    const std::optional<std::int64_t> end = getClassroomLatestAvailableEndTime(scope_->params(), extra, startTime());
    if (!end) return;
    // Division drops the fraction: 1999 ms left gives 1, not yet exceeded, while 999 ms gives 0
    // and counts as the end.
    const std::int64_t remaining = (*end - scope_->serverNowMs()) / 1000;
    if (remaining < 1) {
        // Kept apart from the test above, so an end already reported does not fall into the
        // warning branch.
        if (end != lastExceededEndTime_) showExceeded(*end);
    } else if (remaining <= kWarningSeconds && end != lastWarnedEndTime_) {
        // Remembering the end time instead of a plain flag lets an extended training warn again as
        // its new end comes near.
        lastWarnedEndTime_ = end;
        showWarning();
    }
}

void EndOfTrainingWatcher::showExceeded(std::int64_t end) {
    // Recorded before the dialog opens, as the next tick comes while it may still be showing.
    lastExceededEndTime_ = end;
    const ClassroomParams& params = scope_->params();
    // Tracking is optional; without a track function the dialog still appears.
    if (const auto& track = scope_->windowServices().track) {
        SlsLog event;
        event.event = kExceededEvent;
        event.extra = {{"bizId", params.bizId},
                       {"userType", std::string(params.userType.name())},
                       {"stage", "ongoing"},
                       {"latestEndTime", end}};
        track(std::move(event));
    }
    const auto& texts = scope_->locale().t().classroom_ongoing;
    NotifyDialogOptions options;
    options.title = texts.timer.timeoutTitle();
    options.message = texts.timer.timeoutDescription();
    options.buttonText = texts.actions.leaveClassroom();
    // Holds only weak handles and the window's logger and language.
    options.onConfirm = [view = handle(), scope = scope_, logger = &scope_->logger(), locale = &scope_->locale()] {
        return leaveClassroomFromView(view, scope, logger, [locale] {
            return locale->t().classroom_ongoing.actions.leaveClassroomFailed();
        });
    };
    // The dialog is spawned, not awaited, so the tick returns at once and the ticker carries on
    // while it is open.
    async::spawn(*services().context(), NotifyDialog::show(scope_->dialogs(), std::move(options)));
}

void EndOfTrainingWatcher::showWarning() {
    const auto& t = scope_->locale().t();
    NotifyDialogOptions options;
    options.title = t.classroom_ongoing.timer.timeoutSoonTitle();
    options.message = t.classroom_ongoing.timer.timeoutSoonDescription();
    options.buttonText = t.common.gotIt();
    async::spawn(*services().context(), NotifyDialog::show(scope_->dialogs(), std::move(options)));
}

}  // namespace app
