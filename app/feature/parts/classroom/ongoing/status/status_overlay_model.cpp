/*
 * Reduces the chat and media room states of a session to one overlay row, and carries out the
 * overlay's leave and retry actions. Attaching to a scope subscribes to both holders; each
 * emission runs update, which gathers the inputs, picks the row and passes it to QML and to the
 * automation registry. Media states go through the latch first, because the row depends on what it
 * remembers. The actions run as static coroutines on weak or guarded pointers, so the scope or the
 * model may go while they wait.
 */
#include "feature/parts/classroom/ongoing/status/status_overlay_model.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/classroom_enter_room_options.h"
#include "feature/utils/automation_registry.h"
#include "feature/parts/classroom/screen/classroom_view_leave.h"

namespace app {

// The order of the tests is the priority. The three endings come before the connected test, so
// they show even while the media room works.
StatusOverlayRow statusOverlayRow(const StatusOverlayInputs& in) {
    if (in.kickedOut) return StatusOverlayRow::kickedOut;
    if (in.roomDismissed) return StatusOverlayRow::roomDismissed;
    // A student in a closed trial falls through to the connection tests and sees no overlay while
    // connected; a teacher in the same trial gets trainingClosed.
    if (in.trainingClosed && (!in.isTrial || in.userType == TavrinUserType::teacher))
        return StatusOverlayRow::trainingClosed;
    if (in.status == TrtcEngineConnectionStatus::connected) return StatusOverlayRow::none;
    // Tested before connecting, so a latched failure wins over whatever unconnected status the
    // room reports.
    if (in.connectErrorLatched) return StatusOverlayRow::connectFailed;
    if (in.status == TrtcEngineConnectionStatus::connecting) return StatusOverlayRow::connecting;
    return StatusOverlayRow::reconnecting;
}

QString statusOverlayRowName(StatusOverlayRow row) {
    switch (row) {
        case StatusOverlayRow::none: return QStringLiteral("none");
        case StatusOverlayRow::kickedOut: return QStringLiteral("kickedOut");
        case StatusOverlayRow::roomDismissed: return QStringLiteral("roomDismissed");
        case StatusOverlayRow::trainingClosed: return QStringLiteral("trainingClosed");
        case StatusOverlayRow::connectFailed: return QStringLiteral("connectFailed");
        case StatusOverlayRow::connecting: return QStringLiteral("connecting");
        case StatusOverlayRow::reconnecting: return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new row has no name.
    return QStringLiteral("none");
}

// For example, a flagged `disconnected` latches that status, a further `disconnected` without the
// flag keeps it, and `connecting` releases it. A new flagged state replaces the remembered status.
void ConnectErrorLatch::update(const ClassroomTrtcCubitState& state) {
    if (state.isConnectError) {
        latchedStatus_ = state.status;
    } else if (latchedStatus_ && *latchedStatus_ != state.status) {
        latchedStatus_.reset();
    }
}

StatusOverlayModel::StatusOverlayModel(QObject* parent) : StatusOverlayModel(ViewServices(), parent) {}

StatusOverlayModel::StatusOverlayModel(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

// Unmounting here lets the attach clean-up run while the subscriptions and the registry are still
// members of a live object.
StatusOverlayModel::~StatusOverlayModel() { unmount(); }

void StatusOverlayModel::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> StatusOverlayModel::attach(ClassroomScope& scope) {
    if (!scope.isMounted()) return [] {};
    logger_ = &scope.logger();
    locale_ = &scope.locale();
    // A failure latched in an earlier scope must not show in this one. The media room's present
    // state is then fed in, so a failure still flagged at attach time is not missed.
    latch_ = ConnectErrorLatch();
    ClassroomTrtcCubit& trtc = scope.trtc();
    latch_.update(trtc.state());
    // Taken before the first update, so that the row found at attach time reaches the registry
    // too.
    registry_ = scope.windowServices().automation;
    imChanges_ = scope.im().listen([this](const ClassroomImCubitState&) { update(); });
    trtcChanges_ = trtc.listen([this](const ClassroomTrtcCubitState& state) {
        latch_.update(state);
        update();
    });
    update();
    return [this] {
        // The subscriptions go first, so no later emission can set the overlay again after it is
        // cleared. The logger and locale pointers stay, since leave still uses them.
        imChanges_ = {};
        trtcChanges_ = {};
        if (registry_) registry_->clearOverlay(this);
        registry_.reset();
    };
}

void StatusOverlayModel::update() {
    // An unmounted scope's holders are closed: nothing to read.
    if (!scope_ || !scope_->isMounted()) return;
    const ClassroomImCubitState& im = scope_->im().state();
    const ClassroomTrtcCubitState& trtc = scope_->trtc().state();
    const ClassroomParams& params = scope_->params();
    StatusOverlayInputs inputs;
    // A flag the chat state has no value for yet counts as false.
    inputs.kickedOut = im.isKickedOut.value_or(false);
    inputs.trainingClosed = im.state.isTrainingClosed.value_or(false);
    inputs.roomDismissed = trtc.isRoomDismissed;
    inputs.connectErrorLatched = latch_.latched();
    inputs.status = trtc.status;
    inputs.isTrial = params.isTrial;
    inputs.userType = params.userType;
    const StatusOverlayRow row = statusOverlayRow(inputs);
    // Sent before the equality test: at attach the row may equal the stored one, for example
    // `none`, and the registry still has to learn it.
    if (registry_) registry_->setOverlay(this, statusOverlayRowName(row).toStdString());
    if (row == row_) return;
    row_ = row;
    Q_EMIT rowChanged();
}

void StatusOverlayModel::leave() {
    // A logger means that attach has run and set the locale as well. The scope is not checked
    // here; its guarded pointer is handed on as it is.
    if (logger_)
        launch(&leaveClassroomFromView, scope_, logger_, std::function<QString()>([locale = locale_] {
                   return locale->t().classroom_ongoing.actions.leaveClassroomFailed();
               }));
}

void StatusOverlayModel::retry() {
    // The scope's holders are closed once it has been unmounted.
    if (!scope_ || !scope_->isMounted() || !logger_ || !isMounted()) return;
    SettingsCubit* settings = scope_->windowServices().settings;
    // Parameters, room info and settings are passed as they stand now, so the coroutine does not
    // have to read the scope for them after an await. Without a settings holder the default
    // settings are used.
    launch(&connect, scope_->trtc().weak_from_this(), scope_, logger_, scope_->params(),
           scope_->classroom().state().roomInfo, settings ? settings->state() : SettingsCubitState{});
}

QCoro::Task<void> StatusOverlayModel::connect(ViewHandle view, std::weak_ptr<ClassroomTrtcCubit> trtc,
                                              QPointer<ClassroomScope> scope, Logger* logger, ClassroomParams params,
                                              std::optional<ClassroomRoomInfo> roomInfo, SettingsCubitState settings) {
    // Without room info there is no room to enter, so the retry ends without a log entry.
    if (!roomInfo) co_return;
    // The holder for starting one call; the call's task is awaited without
    // keeping the holder (its close ends what it runs).
    const auto holder = [&trtc]() -> std::shared_ptr<ClassroomTrtcCubit> {
        // Locked anew for each call, because the holder may close during the first await. The
        // throw then lands in the catch below, like a failed entry.
        std::shared_ptr<ClassroomTrtcCubit> media = trtc.lock();
        if (!media) throw std::runtime_error("The media room holder has closed.");
        return media;
    };
    try {
        QCoro::Task<void> initializing = holder()->initialize();
        co_await std::move(initializing);
        ClassroomTrtcEnterRoomOptions options = makeClassroomEnterRoomOptions(params, *roomInfo, settings);
        QCoro::Task<void> entering = holder()->enterRoom(std::move(options));
        co_await std::move(entering);
        // Marked only after enterRoom has finished without throwing. The scope is checked again
        // because it may have been unmounted or destroyed during the awaits.
        if (scope && scope->isMounted()) scope->classroom().markRoomEntered();
    } catch (...) {
        // The logger belongs to the window, so it is used only while the window is open.
        if (view.services().open())
            logger->handle(std::current_exception(), currentStackTrace(), "Failed to enter the TRTC room.");
    }
}

}  // namespace app
