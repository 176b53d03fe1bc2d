/*
 * Keeps a classroom session's device checks, its countdown and its QML state in step. Two effects
 * drive it: one follows the scope and runs attach(), the other follows allGranted() and runs the
 * countdown. Changes in the holder or the scope call refresh(), which lets the effects look at
 * their values again. The asynchronous work is in static coroutines that get what they need as
 * arguments, so they can finish after the controller is gone; each looks up the holder it works on
 * when it needs it and stops quietly if there is none.
 */
#include "feature/parts/classroom/permission/permission_step_controller.h"

#include <QVariantMap>

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/classroom/permission/permission_tip_dialog.h"
#include "feature/plugins/classroom_media_permissions.h"

namespace app {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString nameOf(std::string_view name) { return QString::fromLatin1(name.data(), qsizetype(name.size())); }

// The device's name in the texts' language: "Camera", "摄像头".
QString displayName(const Translations& texts, ClassroomDeviceType device) {
    // There is no default case; a value outside the three devices falls through to the empty
    // string below.
    switch (device) {
        case ClassroomDeviceType::speaker: return texts.classroom.device.speaker();
        case ClassroomDeviceType::microphone: return texts.classroom.device.microphone();
        case ClassroomDeviceType::camera: return texts.classroom.device.camera();
    }
    return {};
}

// Log lines name the device in English, whatever the window's language.
std::string logName(ClassroomDeviceType device) { return displayName(buildSync(AppLocale::en), device).toStdString(); }

QString requestFailedText(const Translations& texts, ClassroomDeviceType device) {
    switch (device) {
        case ClassroomDeviceType::speaker: return texts.classroom.permission.checkSpeakerFailed();
        case ClassroomDeviceType::microphone: return texts.classroom.permission.requestMicrophoneFailed();
        case ClassroomDeviceType::camera: return texts.classroom.permission.requestCameraFailed();
    }
    return {};
}

// Uses find() because the state is const. Reading a missing entry as waiting keeps allGranted()
// false until the holder has reported on the device.
ClassroomPermissionStatus statusOf(const DevicePermissionState& state, ClassroomDeviceType device) {
    auto it = state.deviceStatuses.find(device);
    return it == state.deviceStatuses.end() ? ClassroomPermissionStatus::waiting : it->second;
}

// Null both when the scope has been destroyed and when it has no permission holder, so callers
// must test the result, and must ask again after a co_await.
DevicePermissionCubit* holderOf(const QPointer<ClassroomScope>& scope) {
    return scope && scope->hasDevicePermission() ? &scope->devicePermission() : nullptr;
}

// Compares against the listed statuses one by one; a status missing from
// kClassroomPermissionStatuses would not be recognised, and a card showing it could not request
// anything.
std::optional<ClassroomPermissionStatus> permissionStatusFromName(const QString& name) {
    for (ClassroomPermissionStatus status : kClassroomPermissionStatuses) {
        if (name == nameOf(classroomPermissionStatusName(status))) return status;
    }
    return std::nullopt;
}

}  // namespace

PermissionStepController::PermissionStepController(QObject* parent) : PermissionStepController(ViewServices(), parent) {}

PermissionStepController::PermissionStepController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The session: its holders, the automatic check after the first frame,
    // the lifecycle re-checks and the countdown.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
    // Everything granted starts the countdown; anything else cancels it.
    effect([this] { return allGranted(); },
           [this] {
               // The countdown exists only between attach() and its clean-up, while this effect
               // can also run outside that time.
               if (!countdown_) return;
               if (allGranted())
                   countdown_->start();
               else
                   countdown_->cancel();
           });
}

// The clean-up from attach() uses members of this class, which are already destroyed when the base
// destructor runs, so the unmount has to happen here.
PermissionStepController::~PermissionStepController() { unmount(); }

void PermissionStepController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    // Must follow the assignment: the first effect compares scope_ to decide whether to attach.
    refresh();
}

std::function<void()> PermissionStepController::attach(ClassroomScope& scope) {
    const async::Context* context = services().context();
    // The countdown needs a context; without one nothing is bound, and the empty function means
    // there is nothing to clean up.
    if (!context) return {};
    scope.classroom();
    scope.im();
    DevicePermissionCubit& holder = scope.devicePermission();
    // A copy, so the names stay readable after the holder has gone.
    deviceTypes_ = holder.deviceTypes();
    // Bindings may still hold the old adapter until sessionChanged is emitted below, so it is
    // deleted later, from the event loop.
    if (permission_) permission_->deleteLater();
    permission_ = adapt(holder,
                        state::field("statuses",
                                     [](const DevicePermissionState& s) {
                                         // Only devices with a status get an entry: a lone denied
                                         // camera gives one pair, "camera" to "denied".
                                         QVariantMap statuses;
                                         for (const auto& [device, status] : s.deviceStatuses)
                                             statuses.insert(nameOf(classroomDeviceTypeName(device)),
                                                             nameOf(classroomPermissionStatusName(status)));
                                         return statuses;
                                     }),
                        state::field("activeDevice", [](const DevicePermissionState& s) {
                            return s.activeDeviceType ? nameOf(classroomDeviceTypeName(*s.activeDeviceType)) : QString();
                        }));
    // allGranted() has no signal of its own, so each change of the holder's state has to prompt
    // the effects here.
    holderChanges_ = holder.listen([this](const DevicePermissionState&) { refresh(); });

    countdown_ = std::make_unique<CountdownCallback>(*context, [this] { countdownEnded(); });
    connect(countdown_.get(), &CountdownCallback::changed, this, &PermissionStepController::countdownChanged);

    AppLifecycle& lifecycle = scope.lifecycle();
    // Recorded before any change arrives: a session attached while the app is hidden is then
    // checked again when the app comes back.
    lifecycleState_ = lifecycle.state();
    lifecycleChanges_ = lifecycle.observe([this](AppLifecycleState next) { lifecycleChanged(next); });

    // Emitted once the adapter, device list and countdown are all in place, since handlers read
    // them straight away.
    Q_EMIT sessionChanged();
    Q_EMIT countdownChanged();
    // The logger is fetched while the scope is at hand, because the coroutine's error path may run
    // when scope_ is already null.
    launch(&checkAfterNextFrame, scope_, &scope.logger());

    return [this] {
        // The subscriptions end first, so no change is delivered while the countdown and adapter
        // are being taken down.
        lifecycleChanges_ = {};
        holderChanges_ = {};
        countdown_.reset();
        // Unbound but not deleted: QML may still read this adapter, which stays until the next
        // attach() replaces it.
        if (permission_) permission_->unbind();
    };
}

QStringList PermissionStepController::deviceTypeNames() const {
    QStringList names;
    for (ClassroomDeviceType device : deviceTypes_) names.push_back(nameOf(classroomDeviceTypeName(device)));
    return names;
}

DevicePermissionCubit* PermissionStepController::holder() const { return holderOf(scope_); }

// With microphone granted and camera without a status the answer is false. No holder also gives
// false, but a holder with an empty device list gives true.
bool PermissionStepController::allGranted() const {
    const DevicePermissionCubit* permissions = holder();
    if (!permissions) return false;
    for (ClassroomDeviceType device : permissions->deviceTypes()) {
        if (statusOf(permissions->state(), device) != ClassroomPermissionStatus::granted) return false;
    }
    return true;
}

// QML cannot read a std::optional; an invalid QVariant arrives there as undefined.
QVariant PermissionStepController::countdownSecondsValue() const {
    const std::optional<int> seconds = countdownSeconds();
    return seconds ? QVariant(*seconds) : QVariant();
}

void PermissionStepController::lifecycleChanged(AppLifecycleState next) {
    // Stores the new state before the tests, so ignored changes count as well. Going from hidden
    // through two other states starts one check, at the first step out of hidden.
    const std::optional<AppLifecycleState> previous = std::exchange(lifecycleState_, next);
    if (previous != AppLifecycleState::hidden || next == AppLifecycleState::hidden || !scope_) return;
    launch(&checkAfterNextFrame, scope_, &scope_->logger());
}

void PermissionStepController::countdownEnded() {
    ClassroomScope* scope = scope_;
    const async::Context* context = services().context();
    if (!scope || !context || !isMounted()) return;
    try {
        // The handle and logger are taken before gotoStep(), which may destroy this controller.
        async::WeakHandle<ClassroomImCubit> im = scope->im().handle();
        Logger* logger = &scope->logger();
        // The step's view goes with the step: nothing of this controller is
        // used after this.
        scope->classroom().gotoStep(ClassroomStep::prepare);
        // The lambda refers to locals, so it must be called before this function returns;
        // connectIm() then keeps its own copies of both arguments.
        async::spawn(*context, [&] { return connectIm(im, logger); });
    } catch (...) {
        // An error from gotoStep() lands here too, and then no IM connection is started.
        context->reportUncaught(std::current_exception());
    }
}

void PermissionStepController::requestPermission(ClassroomDeviceType device, ClassroomPermissionStatus status) {
    if (!scope_) return;
    for (ClassroomDeviceType skipped : scope_->skippedDeviceTypes()) {
        if (skipped == device) return;
    }
    const DevicePermissionCubit* permissions = holder();
    // A request made while another device is being checked is dropped, not queued.
    if (!permissions || permissions->state().activeDeviceType) return;
    // This is the status the card passed in, not one read from the holder.
    if (status == ClassroomPermissionStatus::waiting || status == ClassroomPermissionStatus::checking) return;
    launch(&request, scope_, device);
}

void PermissionStepController::requestPermission(const QString& device, const QString& status) {
    const std::optional<ClassroomDeviceType> type = classroomDeviceTypeFromName(device.toStdString());
    const std::optional<ClassroomPermissionStatus> shown = permissionStatusFromName(status);
    if (type && shown) requestPermission(*type, *shown);
}

QCoro::Task<void> PermissionStepController::checkAfterNextFrame(ViewHandle view, QPointer<ClassroomScope> scope,
                                                               Logger* logger) {
    try {
        QCoro::Task<void> frame = view.nextFrame();
        co_await std::move(frame);
        // Looked up only after the frame, because the view or the session may have closed during
        // the wait.
        DevicePermissionCubit* permissions = holderOf(scope);
        if (!view.alive() || !permissions) co_return;
        QCoro::Task<void> check = permissions->checkPermissionsInOrder();
        co_await std::move(check);
    } catch (...) {
        logger->warning(kCheckFailedMessage, std::current_exception());
    }
}

QCoro::Task<void> PermissionStepController::request(ViewHandle view, QPointer<ClassroomScope> scope,
                                                    ClassroomDeviceType device) {
    if (!scope) co_return;
    // Everything the later steps and the error path need is collected before the first co_await,
    // as the scope may be null afterwards. The shared pointer also keeps the channel alive for
    // openSettings().
    Logger* logger = &scope->logger();
    const LocaleSettings* locale = &scope->locale();
    DialogService* dialogs = &scope->dialogs();
    std::shared_ptr<MediaPermissionChannel> channel = scope->windowServices().mediaPermissions;
    const std::string name = logName(device);
    try {
        logger->info("Requesting the " + name + " permission.");
        DevicePermissionCubit* asked = holderOf(scope);
        if (!asked) co_return;  // the screen closed: nothing was asked
        QCoro::Task<void> check = asked->checkPermission(device);
        co_await std::move(check);
        // Success means that the check finished; the device may still have been denied, which the
        // status read below tells.
        logger->info("Requested the " + name + " permission successfully.");
        DevicePermissionCubit* permissions = holderOf(scope);
        if (permissions && view.alive() &&
            statusOf(permissions->state(), device) == ClassroomPermissionStatus::permanentlyDenied) {
            // Captured by value, since the callback is handed to the dialog. It spawns
            // openSettings() without awaiting it, and does nothing if the view has no context by
            // then.
            auto openAfterwards = [view, channel, logger, locale, device] {
                if (const async::Context* context = view.services().context())
                    async::spawn(*context, [&] { return openSettings(view, channel, logger, locale, device); });
            };
            QCoro::Task<void> tip =
                ClassroomPermissionTipDialog::show(*dialogs, displayName(locale->t(), device), openAfterwards);
            co_await std::move(tip);
        }
    } catch (...) {
        // Errors from the tip dialog also end here and are reported as a failed request.
        logger->handle(std::current_exception(), {}, "Failed to request the " + name + " permission.");
        view.toast().error(requestFailedText(locale->t(), device));
    }
}

QCoro::Task<void> PermissionStepController::openSettings(ViewHandle view,
                                                         std::shared_ptr<MediaPermissionChannel> channel,
                                                         Logger* logger, const LocaleSettings* locale,
                                                         ClassroomDeviceType device) {
    const std::string name = logName(device);
    logger->info("Opening the system settings for the " + name + " permission.");
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> opening = ClassroomMediaPermissions::openSettings(*channel, device);
        // A plain false becomes an exception, caught just below, so both kinds of failure share
        // one log entry and one toast.
        if (!co_await std::move(opening)) throw std::logic_error(kSettingsNotOpened);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logger->handle(failure, {}, "Failed to open the settings for the " + name + " permission.");
    // One set of texts serves both the message and the device name, so the toast is in a single
    // language.
    const Translations& texts = locale->t();
    view.toast().error(texts.classroom.permission.openSettingsFailed({displayName(texts, device)}));
}

QCoro::Task<void> PermissionStepController::connectIm(async::WeakHandle<ClassroomImCubit> im, Logger* logger) {
    // Null when the holder has gone before the connection starts. The pointer is not used after
    // the await; the error path needs only the logger.
    ClassroomImCubit* messaging = im.get();
    if (!messaging) co_return;
    try {
        QCoro::Task<void> connecting = messaging->connect();
        co_await std::move(connecting);
    } catch (...) {
        logger->handle(std::current_exception(), {}, kConnectFailedMessage);
    }
}

}  // namespace app
