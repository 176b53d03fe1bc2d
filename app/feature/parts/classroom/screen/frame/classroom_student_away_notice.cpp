/*
 * Shows a lasting toast while the student's app is in the background and a success toast when the
 * student returns. Changes in the session or IM holder, the scope or the layout size all lead to a
 * refresh; readValues then collects the inputs in values_, and decide runs if the compared part
 * differs. Two members carry over between decisions: awayToastId_ names the toast to take down,
 * and wasAway_ says whether a return should be announced.
 */
#include "feature/parts/classroom/screen/frame/classroom_student_away_notice.h"

#include <algorithm>
#include <utility>

#include "core/components/toast/toast.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/components/kit/responsive/responsive.h"

namespace app {

namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string ClassroomStudentAwayNoticeController::Values::describe() const {
    return std::string("ClassroomStudentAwayNotice: student presence is ") +
           (studentPresence ? appPresenceName(*studentPresence) : "unknown") + " (isStudentAway=" +
           flag(isStudentAway()) + ", isEnabled=" + flag(isEnabled()) + ", studentJoined=" + flag(studentJoined) +
           ", isTrainingClosed=" + flag(isTrainingClosed) + ", isNoticeEnabled=" + flag(isNoticeEnabled) +
           ", isNoticeHandledByTrainingWindow=" + flag(isNoticeHandledByTrainingWindow) + ").";
}

ClassroomStudentAwayNoticeController::ClassroomStudentAwayNoticeController(QObject* parent) : ViewController(parent) {
    init();
}

ClassroomStudentAwayNoticeController::ClassroomStudentAwayNoticeController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    init();
}

// The cleanups use the subscriptions and the toast id of this class, so they run before those
// members are destroyed.
ClassroomStudentAwayNoticeController::~ClassroomStudentAwayNoticeController() { unmount(); }

void ClassroomStudentAwayNoticeController::init() {
    // The holders the notice reads, followed while mounted; the flag is read
    // once per notice.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> {
               ClassroomScope* scope = scope_;
               if (!scope || !scope->isMounted()) return {};
               // The test is for a stored value, not for true: a flag that was read as false is
               // not read again when the scope changes.
               if (!noticeEnabled_) noticeEnabled_ = readPresenceNoticeEnabledFlag(scope->flags());
               // Listening to both holders is cheap: a refresh compares the key below, and a state
               // that leaves it unchanged leads to no new decision.
               classroomSub_ = scope->classroom().listen([this](const ClassroomCubitState&) { refresh(); });
               imSub_ = scope->im().listen([this](const ClassroomImCubitState&) { refresh(); });
               return [this] {
                   classroomSub_ = {};
                   imSub_ = {};
               };
           });
    // The decision, whenever what it rests on changed.
    effect(
        [this] {
            // Reading inside the key function means decide() works on the very values that were
            // compared. The inputs that only matter through isEnabled() are compared as that one
            // result.
            readValues();
            return std::make_tuple(scope_.isNull(), values_.isEnabled(), values_.studentJoined,
                                   values_.isTrainingClosed, values_.studentPresence);
        },
        [this] { decide(); });
    // The away toast goes with the notice.
    effect([this] { return [this] { dismissAwayToast(); }; });
}

void ClassroomStudentAwayNoticeController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

void ClassroomStudentAwayNoticeController::setLayoutSize(const QString& size) {
    if (layoutSize_ == size) return;
    layoutSize_ = size;
    Q_EMIT layoutSizeChanged();
    // The size decides whether the training window handles the notice, so a resize alone can
    // change the outcome.
    refresh();
}

void ClassroomStudentAwayNoticeController::readValues() {
    ClassroomScope* scope = scope_;
    // A screen that has gone keeps the last values: its holders are closed.
    if (!scope || !scope->isMounted()) return;
    const ClassroomImCubitState& room = scope->im().state();
    values_.isTeacher = scope->params().userType == TavrinUserType::teacher;
    values_.isOngoing = scope->classroom().state().step == ClassroomStep::ongoing;
    // One student among the users is enough; an empty room gives false.
    values_.studentJoined = std::any_of(room.users.begin(), room.users.end(), [](const ClassroomImUser& u) {
        return u.type == TavrinUserType::student;
    });
    values_.studentPresence = room.state.studentPresence;
    values_.isTrainingClosed = room.state.isTrainingClosed.value_or(false);
    // A size name that does not parse counts as desktop, which means the notice is taken to be
    // handled by the training window.
    values_.isNoticeHandledByTrainingWindow =
        responsiveSizeFromName(layoutSize_).value_or(ResponsiveSize::desktop) == ResponsiveSize::desktop;
    // Counts as enabled as long as no flag value has been stored.
    values_.isNoticeEnabled = noticeEnabled_.value_or(true);
}

void ClassroomStudentAwayNoticeController::decide() {
    ClassroomScope* scope = scope_;
    if (!scope) return;
    // Logged ahead of the early returns, so a decision that shows nothing leaves a trace too.
    scope->logger().info(values_.describe());
    if (!values_.isEnabled() || !values_.studentJoined || values_.isTrainingClosed) {
        // Forgets the absence together with its toast. A student who left the room while away and
        // later joins again in the foreground is therefore not announced as back.
        wasAway_ = false;
        dismissAwayToast();
        return;
    }
    // Unknown presence changes nothing. If it goes from background to unknown to foreground, the
    // away toast stays up through the gap and the back toast still follows.
    if (!values_.studentPresence) return;
    const auto& texts = scope->locale().t().classroom_ongoing.member;
    if (*values_.studentPresence == AppPresence::background) {
        wasAway_ = true;
        // One away toast at a time: an earlier one would stay for good.
        dismissAwayToast();
        awayToastId_ = toast().persistent(texts.studentAwayMessage());
        return;
    }
    dismissAwayToast();
    // Only a return after an absence seen here is announced; a student whose first known presence
    // is foreground causes no toast.
    if (wasAway_) {
        wasAway_ = false;
        toast().success(texts.studentBackMessage());
    }
}

void ClassroomStudentAwayNoticeController::dismissAwayToast() {
    // The id is cleared as it is taken, so a second call finds nothing to dismiss. That lets
    // decide() and the unmount cleanup call this without checking whether a toast is up.
    const std::optional<std::int64_t> id = std::exchange(awayToastId_, std::nullopt);
    // The window's toaster itself: at unmount the view's toasts are already dropped.
    if (Toaster* toaster = services().toaster(); id && toaster) Toast::dismiss(*toaster, *id);
}

}  // namespace app
