/*
 * Connects a CoachContentPane to a classroom session and to the view. Setting a scope makes the
 * effect run attach(), which builds the pane's Port from the session and window services,
 * subscribes to the IM and TRTC states and, for a coach, creates the web view. State changes and
 * pane notifications all meet in update(), which recomputes the overlay and the web view's
 * parameters and emits changed(). The function attach() returns takes everything down again.
 */
#include "coach_content_pane_controller.h"

#include <QScopeGuard>

#include <stdexcept>
#include <utility>

#include "core/growthbook/growthbook_flags.h"
#include "core/i18n/locale_settings.h"
#include "core/libraries/window_frames/window_frames.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "feature/packages/webview/training_view.h"
#include "feature/parts/classroom/setup/training_window_setup_controller.h"
#include "feature/parts/settings/settings_dialog.h"

namespace app {

namespace {

QCoro::Task<void> openUploadLogs(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger) {
    try {
        // The scope is tested here because it may have closed by the time this runs.
        if (!scope || !scope->isMounted()) co_return;
        QCoro::Task<void> dialog =
            showDesktopSettingsDialog(scope->dialogs(), SettingsDialogRequest{SettingsSection::uploadLog, std::nullopt});
        co_await std::move(dialog);
    } catch (...) {
        // A failure stays in this coroutine, and is logged only while the window's services are
        // open.
        if (view.services().open())
            logger->debug("Failed to open the settings dialog: " + Logger::describe(std::current_exception()) + "\n" +
                          currentStackTrace());
    }
}

QCoro::Task<void> toggleShareWith(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                  const LocaleSettings* locale) {
    auto toggling = toggleCoachScreenShare(view, scope, *logger, *locale);
    co_await std::move(toggling);
}

}  // namespace

CoachContentPaneController::CoachContentPaneController(QObject* parent)
    : CoachContentPaneController(ViewServices(), parent) {}

CoachContentPaneController::CoachContentPaneController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The first function gives the effect's key, the scope's address; the second attaches to that
    // scope. A null scope has nothing to clean up.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

// The cleanup uses pane_ and training_, so it has to run before the members are destroyed.
CoachContentPaneController::~CoachContentPaneController() { unmount(); }

void CoachContentPaneController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> CoachContentPaneController::attach(ClassroomScope& scope) {
    // An unmounted scope's holders are closed: nothing to read.
    if (!scope.isMounted()) return {};
    const ClassroomWindowServices& window = scope.windowServices();
    const bool coach = scope.params().userType == TavrinUserType::teacher;
    CoachContentPane::Port port;
    const QPointer<ClassroomScope> session = &scope;
    // The ports can be called after the session ends, so they test both that the scope exists and
    // that it is mounted.
    const auto open = [session] { return session && session->isMounted(); };
    // Throws on a closed session, so the web app's callback fails instead of looking delivered;
    // the ratio and profile ports below just do nothing. The delta sets extraDuration alone.
    port.syncExtraDuration = [session, open](std::int64_t seconds) {
        if (!open()) throw std::runtime_error("The session has closed.");
        ClassroomImState delta;
        delta.extraDuration = seconds;
        session->im().syncState(delta);
    };
    port.markTrainingClosed = [session, open] {
        if (!open()) throw std::runtime_error("The session has closed.");
        session->im().markTrainingClosed();
    };
    port.screenShareEnabled = [session, open] { return open() && session->trtc().state().localUser.screenShareEnabled; };
    port.setTrainingAppSizeCustom = [session, open](bool sync, double ratio) {
        if (open()) session->im().setTrainingAppSizeCustom(sync, ratio);
    };
    const async::Context* context = window.view.context();
    // The cubit takes bitrate, fps, size, the reverse of the port's order; the two integers could
    // be swapped without a compile error.
    port.setSubStreamProfile = [session, open, context](TrtcSize size, std::int64_t fps, std::int64_t bitrate) {
        if (open() && context) async::spawn(*context, session->trtc().setSubStreamProfile(bitrate, fps, size));
    };
    SettingsCubit* settings = window.settings;
    // Settings are read at each call, so a changed resolution or frame rate counts from the next
    // handled resize. Without a settings cubit the defaults of SettingsCubitState apply.
    port.subStreamMaximumPixels = [settings] {
        return static_cast<double>((settings ? settings->state() : SettingsCubitState{}).subStreamResolutionMaximumPixels());
    };
    port.subStreamFps = [settings] { return (settings ? settings->state() : SettingsCubitState{}).subStreamFps(); };
    port.setRemoteLogUserId = [f = window.setRemoteLogUserId](const std::string& id) {
        if (f) f(id);
    };
    port.updateLogUserId = [f = window.updateLogUserId](const std::string& id) {
        if (f) f(id);
    };
    port.uploadLogs = window.uploadLogs;
    if (AppLocaleSync* sync = window.localeSync) {
        port.bindLocale = [sync](TavrinSdk& sdk) { sync->bindSdk(sdk); };
        port.unbindLocale = [sync](TavrinSdk& sdk) { sync->unbindSdk(sdk); };
    }
    port.openUploadLog = [this] { launch(&openUploadLogs, scope_, &scope_->logger()); };
    WindowFrames* frames = window.view.frames();
    if (frames) port.nextFrame = [frames] { return app::nextFrame(*frames); };

    pane_ = std::make_unique<CoachContentPane>(
        CoachContentPane::Services{context, window.logger, window.exitManager, window.resize}, std::move(port),
        scope.params().bizId, coach);
    pane_->setChangeListener([this] { update(); });
    pane_->mount();
    imChanges_ = scope.im().listen([this](const ClassroomImCubitState&) { update(); });
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    // Has to come before params(), which reads the locale_ and player_ set here. The web view does
    // not exist yet, so this call cannot update it.
    update();
    if (coach && window.makeTrainingView && !training_) training_ = window.makeTrainingView(params());
    Q_EMIT changed();
    // The subscriptions go first, so session changes no longer reach update(). The web view is
    // disposed while the pane still exists, because onSdkDisposed needs the pane's state to unbind
    // the locale. Unmounting the pane then answers a waiting finish request.
    return [this] {
        imChanges_ = {};
        trtcChanges_ = {};
        if (training_) training_->dispose();
        training_.reset();
        if (pane_) pane_->unmount();
        pane_.reset();
        Q_EMIT changed();
    };
}

// Needs both scope_ and pane_, and uses the locale and player last stored by update().
TrainingParams CoachContentPaneController::params() const {
    const ClassroomWindowServices& window = scope_->windowServices();
    return pane_->trainingParams(locale_, coachPaneLandingUrl(window.webAppOrigin),
                                 readFinishConfirmDialogEnabledFlag(scope_->flags()), player_);
}

void CoachContentPaneController::update() {
    // setLearnerPresent() below can notify the pane's listener, which is this method; updating_
    // turns that nested call away, and the outer one finishes with the new values.
    if (!pane_ || !scope_ || !scope_->isMounted() || updating_) return;
    updating_ = true;
    const auto done = qScopeGuard([this] { updating_ = false; });
    const ClassroomImCubitState& im = scope_->im().state();
    const ClassroomTrtcCubitState& trtc = scope_->trtc().state();
    CoachPaneInputs in;
    in.learnerPresent = im.student().has_value();
    in.localUserId = trtc.localUser.userId;
    in.screenShareUserId = trtc.screenShareUserId();
    in.localShareOn = trtc.localUser.screenShareEnabled;
    // Presence is reported before the dismissal is read. When the learner returns after a
    // dismissal, the pane clears it here, and inputs_ gets false, not the old true.
    pane_->setLearnerPresent(in.learnerPresent);
    in.memberLeftDismissed = pane_->isMemberLeftDialogDismissed();
    inputs_ = std::move(in);
    overlay_ = pane_->isCoach() ? coachPaneOverlay(inputs_) : CoachPaneOverlay::none;
    const ClassroomWindowServices& window = scope_->windowServices();
    const AppLocale locale = window.settings ? window.settings->state().appLocale(*window.locale)
                                             : window.locale->currentLocale();
    // The web app's native audio: the session's player in the bgm mode.
    std::shared_ptr<TavrinAudioPlayer> player = pane_->isCoach() ? scope_->trtc().audioPlayer() : nullptr;
    // Compared before the members are overwritten. A learner joining changes the overlay but
    // neither of these, so the web view is left alone.
    const bool paramsChanged = locale != locale_ || player != player_;
    locale_ = locale;
    player_ = std::move(player);
    if (training_ && paramsChanged) training_->update(params());
    Q_EMIT changed();
}

void CoachContentPaneController::resolveFinishConfirm(bool answer) {
    if (pane_) pane_->resolveFinishConfirm(answer);
}

void CoachContentPaneController::dismissMemberLeft() {
    if (pane_) pane_->dismissMemberLeftDialog();
}

void CoachContentPaneController::toggleShare() {
    if (!isCoach() || !scope_ || !scope_->isMounted()) return;
    launch(&toggleShareWith, scope_, &scope_->logger(), &scope_->locale());
}

void CoachContentPaneController::reportSize(QSizeF logical, QSizeF physical) {
    // pane_ is used without a test, so isCoach() has to be false while there is no pane.
    if (isCoach()) pane_->handleResizeDebounced(logical, physical);
}

}  // namespace app
