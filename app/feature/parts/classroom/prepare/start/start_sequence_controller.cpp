/*
 * Drives the classroom start step for a view: it turns session, presence and role changes into
 * runs of the StartSequence operations, and derives from the same state what the view shows.
 * Effects keyed on the current scope attach the listeners and fire the role's trigger; a listener
 * notice re-evaluates those keys and then announces hintsChanged. Each operation goes through
 * start(), which packs a fresh StartRun. The running tasks and this object share state_, so
 * progress, errors and the timeout come back through its onChange hook.
 */
#include "feature/parts/classroom/prepare/start/start_sequence_controller.h"

#include <exception>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/parts/classroom/prepare/clock/classroom_start_confirm_dialog.h"

namespace app {
namespace {

std::string text(bool value) { return value ? "true" : "false"; }

// An absent time becomes an invalid QVariant, so the view can tell "unknown" from 0. Epoch
// milliseconds such as 1700000000000 lie far below 2^53, so the double holds them exactly.
QVariant msValue(const std::optional<std::int64_t>& ms) { return ms ? QVariant(double(*ms)) : QVariant(); }

}  // namespace

StartSequenceController::StartSequenceController(QObject* parent) : StartSequenceController(ViewServices(), parent) {}

// The first effect returns a cleanup that drops the listeners; the other two only react.
// bothPresent() belongs to both trigger keys though neither trigger reads it: its change is meant
// to run the trigger again, for example when the second participant joins.
StartSequenceController::StartSequenceController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The session: its holders, and the initial room lookup.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
    // The coach's trigger.
    effect([this] { return std::make_tuple(scope_.data(), isPresenter(), bothPresent(), isAllowedToEnterRoom(),
                                           trialClosed()); },
           [this] { presenterTrigger(); });
    // The other roles' trigger.
    effect([this] { return std::make_tuple(scope_.data(), isAudience(), bothPresent(), isAllowedToEnterRoom(),
                                           isTrainingStarted()); },
           [this] { audienceTrigger(); });
}

StartSequenceController::~StartSequenceController() {
    // Tasks may still hold state_ after this object is gone, and onChange captures `this`, so the
    // hook has to be cleared here.
    state_->onChange = nullptr;
    unmount();
}

void StartSequenceController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    Q_EMIT hintsChanged();
    refresh();
}

// Without a context nothing is subscribed and no lookup starts. The returned cleanup resets the
// three subscriptions, whose callbacks capture `this`; onChange is left in place until the
// destructor.
std::function<void()> StartSequenceController::attach(ClassroomScope& scope) {
    if (!services().context()) return {};
    ClassroomCubit& classroom = scope.classroom();
    ClassroomImCubit& im = scope.im();
    imChanges_ = im.listen([this](const ClassroomImCubitState&) { holdersChanged(); });
    classroomChanges_ = classroom.listen([this](const ClassroomCubitState&) { holdersChanged(); });
    // startError is rendered in the language of the moment.
    localeChanges_ = scope.windowServices().locale
                         ? const_cast<LocaleSettings&>(scope.locale()).getLocaleStream(
                               [this](AppLocale) { Q_EMIT hintsChanged(); })
                         : async::Subscription();
    // Set before the lookup starts, so that a change the lookup makes to state_ already reaches
    // the view.
    state_->onChange = [this] { Q_EMIT hintsChanged(); };
    Q_EMIT hintsChanged();
    start(&StartSequence::initialRoomLookup);
    return [this] {
        imChanges_ = {};
        classroomChanges_ = {};
        localeChanges_ = {};
    };
}

void StartSequenceController::holdersChanged() {
    // The refresh comes first because a trigger it runs may alter state_, for instance set
    // startError; the notice that follows then covers both changes.
    refresh();
    Q_EMIT hintsChanged();
}

// Null while there is no scope or its IM holder does not exist yet; the predicates below then
// answer false. The pointer is borrowed from the holder, so use it at once and do not store it.
const ClassroomImCubitState* StartSequenceController::imState() const {
    return scope_ && scope_->hasIm() ? &scope_->im().state() : nullptr;
}

bool StartSequenceController::isPresenter() const { return scope_ && StartSequence::isPresenter(scope_->params()); }

// Not simply the negation of isPresenter(): without a scope both are false, so neither trigger
// acts.
bool StartSequenceController::isAudience() const { return scope_ && !StartSequence::isPresenter(scope_->params()); }

// An unset isTrainingClosed counts as open.
bool StartSequenceController::trialClosed() const {
    const ClassroomImCubitState* im = imState();
    return im && scope_->params().isTrial && isPresenter() && im->state.isTrainingClosed.value_or(false);
}

bool StartSequenceController::bothPresent() const {
    const ClassroomImCubitState* im = imState();
    return im && im->teacher() && im->student();
}

bool StartSequenceController::isAllowedToEnterRoom() const {
    const ClassroomImCubitState* im = imState();
    return im && im->isAllowedToEnterRoom();
}

bool StartSequenceController::isTrainingStarted() const {
    const ClassroomImCubitState* im = imState();
    return im && im->state.isTrainingStarted.value_or(false);
}

// Offers the manual start only to a connected presenter whose training has not begun. A startError
// hides the button until it is cleared, while isTimedOut hides it for the rest of the view's life.
bool StartSequenceController::showStartButton() const {
    const ClassroomImCubitState* im = imState();
    return isPresenter() && im && im->isGroupInitialized && im->status == ImConnectionStatus::connected &&
           !isTrainingStarted() && !state_->isStarting && !state_->startError && !state_->isTimedOut &&
           !trialClosed();
}

// Covers the wait between the two conditions: the training has started, but entry is not allowed
// yet.
bool StartSequenceController::showClockCard() const { return isTrainingStarted() && !isAllowedToEnterRoom(); }

// Rendered on each call instead of being stored as text, so the hintsChanged sent on a locale
// change yields the new language.
QString StartSequenceController::startErrorText() const {
    if (!state_->startError || !scope_) return {};
    return state_->startError->render(scope_->locale().t());
}

QVariant StartSequenceController::clockStartTime() const {
    if (!scope_ || !scope_->hasClassroom()) return {};
    const auto& info = scope_->classroom().state().roomInfo;
    return info ? msValue(info->startTime) : QVariant();
}

QVariant StartSequenceController::clockEndTime() const {
    if (!scope_ || !scope_->hasClassroom()) return {};
    const auto& info = scope_->classroom().state().roomInfo;
    return info ? msValue(info->endTime) : QVariant();
}

// Minutes to milliseconds: a duration of 25 gives 1500000. The cast comes before the
// multiplication, so the product is not computed in integers.
double StartSequenceController::totalDurationMs() const {
    return scope_ ? double(scope_->params().duration) * 60000.0 : 0.0;
}

// Requires a non-null scope_, which start() checks. Params and callbacks are copied, so a task
// keeps the values of its trigger; logger, scheduler and dialogs stay raw pointers to objects the
// run does not own. makeApi_ and confirm_, when set, replace the defaults.
std::shared_ptr<const StartRun> StartSequenceController::makeRun() const {
    auto run = std::make_shared<StartRun>();
    ClassroomScope& scope = *scope_;
    const ClassroomWindowServices& window = scope.windowServices();
    run->view = handle();
    run->state = state_;
    run->scope = scope_;
    run->logger = &scope.logger();
    run->scheduler = scope.scheduler();
    run->dialogs = &scope.dialogs();
    run->params = scope.params();
    run->makeApi = makeApi_ ? makeApi_ : tavrinStartApi(window.api);
    run->confirm = confirm_ ? confirm_ : ConfirmStart(&ClassroomStartConfirmDialog::show);
    run->track = window.track;
    run->refreshFlags = window.refreshFlags;
    run->serverNowMs = window.serverNowMs;
    return run;
}

// Silently does nothing when unmounted or without a context, scope or scheduler. The operation
// takes its Run by value, so the coroutine itself keeps the StartRun alive across awaits.
void StartSequenceController::start(QCoro::Task<void> (*operation)(StartSequence::Run)) {
    const async::Context* context = services().context();
    if (!context || !isMounted() || !scope_ || !scope_->scheduler()) return;
    async::spawn(*context, [&] { return operation(makeRun()); });
}

void StartSequenceController::presenterTrigger() {
    if (!isPresenter()) return;
    Logger& logger = scope_->logger();
    // Checked before the entry permission, so a closed trial shows its message and starts nothing
    // even if entry is allowed.
    if (trialClosed()) {
        logger.info("useEffect[teacher]: trial training already closed, skipping auto start.");
        state_->startError = StartMessage::of(StartMessage::Kind::trialClosed);
        state_->changed();
        return;
    }
    // Unlike the audience, the presenter does not wait for isTrainingStarted, since the
    // presenter's sequence can itself start the training.
    const bool allowed = isAllowedToEnterRoom();
    if (allowed) {
        logger.info("useEffect[presenter]: allowed to enter, triggering entry. isAllowedToEnterRoom=" + text(allowed));
        start(&StartSequence::doPresenterEnter);
    } else {
        logger.info("useEffect[presenter]: not allowed to enter yet, isAllowedToEnterRoom=" + text(allowed));
    }
}

void StartSequenceController::audienceTrigger() {
    if (!isAudience()) return;
    Logger& logger = scope_->logger();
    const bool allowed = isAllowedToEnterRoom();
    const bool started = isTrainingStarted();
    // Both are needed: permission alone leaves the audience waiting until the training is marked
    // started. Both values are in the effect's key, so whichever turns true last brings the
    // control back here.
    if (allowed && started) {
        logger.info("useEffect[audience]: isAllowedToEnterRoom=true && isTrainingStarted=true, triggering start");
        start(&StartSequence::doAudienceStart);
    } else {
        logger.info("useEffect[audience]: not ready to enter, isAllowedToEnterRoom=" + text(allowed) +
                    ", isTrainingStarted=" + text(started));
    }
}

void StartSequenceController::confirmManualStart() {
    if (!scope_) return;
    start(&StartSequence::confirmPresenterManualStart);
}

void StartSequenceController::retry() {
    if (!scope_) return;
    start(&StartSequence::handleRetryStart);
}

}  // namespace app
