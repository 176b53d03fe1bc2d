/*
 * Decides what a participant sees over the shared content, how large the player is, and which
 * native view shows the remote share. The free functions are pure rules over one ContentPaneInputs
 * value; the model fills that value from the chat and media holders on their states and publishes
 * the results when something relevant changed. The share view's create and dispose calls are
 * matched against the active sharer, so at most one view is attached. Toggling the local share
 * runs in static coroutines that hold weak handles, since the pane, scope or media holder may go
 * while they wait.
 */
#include "feature/parts/classroom/ongoing/content/content_pane_model.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/ongoing/consultant_share_layout.h"
#include "feature/parts/classroom/classroom_training_app_size.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

namespace app {

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a new role here.
ContentPane contentPaneForRole(TavrinUserType role) {
    switch (role) {
        case TavrinUserType::student:
        case TavrinUserType::auditor:
        case TavrinUserType::guardian: return ContentPane::learner;
        case TavrinUserType::consultant: return ContentPane::consultant;
        case TavrinUserType::teacher: return ContentPane::none;
    }
    return ContentPane::none;
}

QString contentPaneName(ContentPane pane) {
    switch (pane) {
        case ContentPane::none: return QStringLiteral("none");
        case ContentPane::learner: return QStringLiteral("learner");
        case ContentPane::consultant: return QStringLiteral("consultant");
    }
    return QStringLiteral("none");
}

QString contentOverlayName(ContentOverlay overlay) {
    switch (overlay) {
        case ContentOverlay::none: return QStringLiteral("none");
        case ContentOverlay::memberLeft: return QStringLiteral("memberLeft");
        case ContentOverlay::waiting: return QStringLiteral("waiting");
        case ContentOverlay::shareCard: return QStringLiteral("shareCard");
    }
    return QStringLiteral("none");
}

// With local user "a", a share by "b" gives true, while a share by "a" or no share at all gives
// false.
bool contentSomebodyElseShares(const ContentPaneInputs& in) {
    return in.screenShareUserId && *in.screenShareUserId != in.localUserId;
}

bool contentShowMemberLeft(const ContentPaneInputs& in) {
    return in.role == TavrinUserType::consultant && !in.coachPresent && !contentSomebodyElseShares(in) &&
           !in.localShareOn && !in.memberLeftDismissed;
}

// For the consultant the dialog is tested before the share card. With the coach away and nobody
// sharing, memberLeft shows first and shareCard once it is dismissed. A local share also gives
// shareCard, so the card stays there to stop it.
ContentOverlay contentPaneOverlay(const ContentPaneInputs& in) {
    switch (contentPaneForRole(in.role)) {
        case ContentPane::none: return ContentOverlay::none;
        case ContentPane::learner:
            if (in.activeRemoteShareUserId) return ContentOverlay::none;
            return in.coachPresent ? ContentOverlay::waiting : ContentOverlay::memberLeft;
        case ContentPane::consultant:
            if (contentShowMemberLeft(in)) return ContentOverlay::memberLeft;
            return contentSomebodyElseShares(in) ? ContentOverlay::none : ContentOverlay::shareCard;
    }
    return ContentOverlay::none;
}

std::optional<QSizeF> contentPlayerTargetSize(QSizeF available, const std::optional<TrtcSize>& shareSize,
                                              ClassroomTrainingAppSize layout, double ratio) {
    // A share size that is missing or has a zero side uses the layout instead, which also keeps
    // the ratio from dividing by zero.
    const QSizeF target = shareSize && shareSize->width > 0 && shareSize->height > 0
                              ? fitClassroomTrainingAppSize(available, shareSize->width / shareSize->height)
                              : resolveClassroomTrainingAppViewportSize(available, layout, ratio);
    // Not-a-number sides fail both comparisons and count as nothing too.
    if (!(target.width() > 0) || !(target.height() > 0)) return std::nullopt;
    return target;
}

ContentPaneModel::ContentPaneModel(QObject* parent) : ContentPaneModel(ViewServices(), parent) {}

ContentPaneModel::ContentPaneModel(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The scope pointer is what the effect depends on, and attach() returns the function that
    // undoes its work.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

// Unmounting here rather than leaving it to the base destructor lets the cleanup from attach() run
// while trtc_, attachedShare_ and the subscriptions still exist.
ContentPaneModel::~ContentPaneModel() { unmount(); }

void ContentPaneModel::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

QString ContentPaneModel::activeShareUserId() const {
    return inputs_.activeRemoteShareUserId ? QString::fromStdString(*inputs_.activeRemoteShareUserId) : QString();
}

std::function<void()> ContentPaneModel::attach(ClassroomScope& scope) {
    // An unmounted scope's holders are closed: nothing to read.
    if (!scope.isMounted()) return {};
    // A new scope is a new pane: nothing dismissed yet, everything read anew.
    inputs_ = ContentPaneInputs{};
    // Held weakly so that the pane does not prolong the media holder's life; each use locks it
    // first.
    trtc_ = scope.trtc().weak_from_this();
    imChanges_ = scope.im().listen([this](const ClassroomImCubitState&) { update(); });
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    // Forced, because the inputs were just reset: a new scope whose values equal the defaults
    // would otherwise count as unchanged and leave the previous scope's pane and overlay showing.
    update(true);
    // The order matters. The subscriptions go first, so the state emitted by the detach does not
    // come back into update(); trtc_ goes last, because detachShare() needs it.
    return [this] {
        imChanges_ = {};
        trtcChanges_ = {};
        detachShare();
        trtc_.reset();
    };
}

void ContentPaneModel::update(bool always) {
    if (!scope_ || !scope_->isMounted()) return;
    const ClassroomImCubitState& im = scope_->im().state();
    const ClassroomTrtcCubitState& trtc = scope_->trtc().state();
    ContentPaneInputs in;
    in.role = scope_->params().userType;
    in.coachPresent = im.teacher().has_value();
    in.localUserId = trtc.localUser.userId;
    in.localShareOn = trtc.localUser.screenShareEnabled;
    in.screenShareUserId = trtc.screenShareUserId();
    in.activeRemoteShareUserId = trtc.activeRemoteScreenShareUserId();
    // The dismissal holds only while the coach stays away.
    in.memberLeftDismissed = inputs_.memberLeftDismissed && !in.coachPresent;
    // Stays empty when there is no active remote sharer or the sharer is not among the remote
    // users; the player then follows the layout.
    std::optional<TrtcSize> shareSize;
    if (in.activeRemoteShareUserId)
        if (const ClassroomTrtcRemoteUserState* sharer = trtc.remoteUsers.find(*in.activeRemoteShareUserId))
            shareSize = sharer->screenShareSize;
    const ClassroomTrainingAppSize layout = im.state.trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    const double ratio = im.state.trainingAppSizeAspectRatioOrDefault();
    // The holders emit for much the pane does not show.
    if (!always && in == inputs_ && shareSize == shareSize_ && layout == layout_ && ratio == ratio_) return;
    // Stored before apply(), whose updatePlayerSize() reads all three through playerTarget().
    shareSize_ = shareSize;
    layout_ = layout;
    ratio_ = ratio;
    // The view of a sharer who is no longer the active one goes before the
    // next sharer's view is made (the media holder pulls one share at a time).
    if (attachedShare_ && attachedShare_->userId != in.activeRemoteShareUserId) detachShare();
    apply(std::move(in));
}

// Shared by update() and dismissMemberLeft(). Pane and overlay are derived before the signal, so
// whoever reacts to it reads values that belong to the same inputs.
void ContentPaneModel::apply(ContentPaneInputs in) {
    inputs_ = std::move(in);
    pane_ = contentPaneForRole(inputs_.role);
    overlay_ = contentPaneOverlay(inputs_);
    Q_EMIT changed();
    updatePlayerSize();
}

void ContentPaneModel::setPlayerArea(QSizeF area) {
    if (area == playerArea_) return;
    playerArea_ = area;
    Q_EMIT playerAreaChanged();
    updatePlayerSize();
}

// Runs after a change of either the area or the inputs, and signals only when the resulting size
// differs.
void ContentPaneModel::updatePlayerSize() {
    const QSizeF size = playerTarget(playerArea_);
    if (size == playerSize_) return;
    playerSize_ = size;
    Q_EMIT playerSizeChanged();
}

void ContentPaneModel::shareViewCreated(const QString& userId, qint64 viewId) {
    const std::string id = userId.toStdString();
    // A view made for a sharer who has stopped (or been followed by another)
    // meanwhile shows nothing.
    if (id.empty() || inputs_.activeRemoteShareUserId != id) return;
    std::shared_ptr<ClassroomTrtcCubit> trtc = trtc_.lock();
    if (!trtc) return;
    // Detaching goes by user id, not view id, so it has to come before the attach; done
    // afterwards, it would take the new view off when the same sharer's view is replaced.
    if (attachedShare_) detachShare();
    attachedShare_ = AttachedShare{id, viewId};
    trtc->attachRemoteVideoView(id, TrtcVideoSource::screenShare, viewId);
}

// Both ids must match. If view 7 of a sharer was replaced by view 9, the late disposal of 7
// changes nothing and 9 stays attached.
void ContentPaneModel::shareViewDisposed(const QString& userId, qint64 viewId) {
    // Already detached when its sharer stopped; or a newer view is attached.
    if (!attachedShare_ || attachedShare_->userId != userId.toStdString() || attachedShare_->viewId != viewId) return;
    detachShare();
}

void ContentPaneModel::detachShare() {
    // Cleared first: the holder's detach emits a state, which reaches update().
    const std::optional<AttachedShare> attached = std::exchange(attachedShare_, std::nullopt);
    if (!attached) return;
    // When the holder has gone, clearing the record above is all that remains to do.
    if (std::shared_ptr<ClassroomTrtcCubit> trtc = trtc_.lock())
        trtc->detachRemoteVideoView(attached->userId, TrtcVideoSource::screenShare);
}

void ContentPaneModel::toggleShare() {
    // The scope's holders are closed once it has been unmounted.
    if (!scope_ || !scope_->isMounted() || !isMounted()) return;
    if (scope_->params().userType != TavrinUserType::consultant) return;
    SettingsCubit* settings = scope_->windowServices().settings;
    // Without a settings holder the default settings apply. The values are read at the press, so a
    // later settings change does not affect a toggle already running.
    const SettingsCubitState values = settings ? settings->state() : SettingsCubitState{};
    const SubStream subStream{static_cast<double>(values.subStreamResolutionMaximumPixels()), values.subStreamFps()};
    // The target is fixed here as the opposite of the current share state, and is not worked out
    // again while the task runs.
    launch(&toggleShareTask, scope_, scope_->trtc().weak_from_this(), &scope_->logger(), &scope_->locale(),
           !scope_->trtc().state().localUser.screenShareEnabled, subStream);
}

// Static, with everything passed by value or as a pointer, so the coroutine never touches the
// model, which may be destroyed while it is suspended.
QCoro::Task<void> ContentPaneModel::toggleShareTask(ViewHandle view, QPointer<ClassroomScope> scope,
                                                    std::weak_ptr<ClassroomTrtcCubit> trtc, Logger* logger,
                                                    const LocaleSettings* locale, bool target, SubStream subStream) {
    // The check for a lost scope throws inside the try, so it is logged and toasted like a failure
    // of the toggle itself.
    try {
        if (!scope || !scope->isMounted()) throw std::logic_error("The classroom screen went before the toggle.");
        // The lambda is no coroutine itself: it passes copies of its captures to shareAction(),
        // whose frame keeps them even if the lambda is destroyed first.
        QCoro::Task<void> toggling = scope->ongoing().requestToggleScreenShare(
            [view, scope, trtc, target, subStream] { return shareAction(view, scope, trtc, target, subStream); });
        co_await std::move(toggling);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The logger and the language are the window's: nothing once it has gone.
        if (!view.services().open()) co_return;
        logger->debug("Failed to toggle screen share: " + Logger::describe(error) + "\n" + currentStackTrace());
        // Logging needs only the window's services, while the toast also needs the pane to be
        // alive.
        if (view.alive())
            view.toast().error(getClassroomTrtcLocalMediaFailureMessage(target, error,
                                                                        ClassroomTrtcLocalMediaType::screenShare, *locale));
    }
}

QCoro::Task<void> ContentPaneModel::shareAction(ViewHandle view, QPointer<ClassroomScope> scope,
                                                std::weak_ptr<ClassroomTrtcCubit> trtc, bool target,
                                                SubStream subStream) {
    // The holder for starting one call; the call's task is awaited without
    // keeping the holder (its close ends what it runs).
    const auto holder = [&trtc]() -> std::shared_ptr<ClassroomTrtcCubit> {
        std::shared_ptr<ClassroomTrtcCubit> media = trtc.lock();
        if (!media) throw std::runtime_error("The media room holder has closed.");
        return media;
    };
    // Starting the call and awaiting it are separate statements on purpose. The temporary strong
    // pointer from holder() dies at the end of this one; in a single co_await expression it would
    // live through the suspension and keep the holder alive.
    QCoro::Task<void> switching = holder()->setLocalScreenShareEnabled(target);
    co_await std::move(switching);
    // Switching the share off leaves the layout and the stream profile as they are.
    if (!target) co_return;
    // Checked again because the scope may have been unmounted during the await.
    if (!scope || !scope->isMounted()) throw std::logic_error("The classroom screen went while the share started.");
    const async::Context* context = view.services().context();
    if (!context) co_return;
    // The media holder is locked anew after the await, and this throws if it has closed meanwhile.
    applyConsultantShareLayout(scope->im(), *holder(), subStream.maximumPixels, subStream.fps, *context);
}

// Does nothing unless the dialog is showing, so a dismissal cannot be set in advance. The flag
// goes through apply() to refresh the overlay at once, and update() carries it on until the coach
// is present.
void ContentPaneModel::dismissMemberLeft() {
    if (!showMemberLeft()) return;
    ContentPaneInputs in = inputs_;
    in.memberLeftDismissed = true;
    apply(std::move(in));
}

// Uses the share size, layout and ratio from the last update(), so QML can ask about an area other
// than the stored one.
QSizeF ContentPaneModel::playerTarget(QSizeF available) const {
    return contentPlayerTargetSize(available, shareSize_, layout_, ratio_).value_or(QSizeF(0, 0));
}

}  // namespace app
