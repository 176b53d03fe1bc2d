#include "feature/parts/classroom/ongoing/content/content_pane_model.h"

#include <utility>

#include "feature/parts/classroom/classroom_training_app_size.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

namespace app {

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

bool contentSomebodyElseShares(const ContentPaneInputs& in) {
    return in.screenShareUserId && *in.screenShareUserId != in.localUserId;
}

bool contentShowMemberLeft(const ContentPaneInputs& in) {
    return in.role == TavrinUserType::consultant && !in.coachPresent && !contentSomebodyElseShares(in) &&
           !in.localShareOn && !in.memberLeftDismissed;
}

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

ContentShareSizes contentShareSizes(double cardWidth, bool phone) {
    if (phone) return {16, 12, 12, 0.35, 12, 280, 30, 220};
    if (cardWidth < kContentShareNarrowWidth) return {16, 12, 12, 0.42, 8, 240, 16, 220};
    return {20, 16, 14, 0.5, 12, 280, 40, 285};
}

std::optional<QSizeF> contentPlayerTargetSize(QSizeF available, const std::optional<TrtcSize>& shareSize,
                                              ClassroomTrainingAppSize layout, double ratio) {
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
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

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
    // A new scope is a new pane: nothing dismissed yet, everything read anew.
    inputs_ = ContentPaneInputs{};
    imChanges_ = scope.im().listen([this](const ClassroomImCubitState&) { update(); });
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    update(true);
    return [this] {
        imChanges_ = {};
        trtcChanges_ = {};
    };
}

void ContentPaneModel::update(bool always) {
    if (!scope_) return;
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
    std::optional<TrtcSize> shareSize;
    if (in.activeRemoteShareUserId)
        if (const ClassroomTrtcRemoteUserState* sharer = trtc.remoteUsers.find(*in.activeRemoteShareUserId))
            shareSize = sharer->screenShareSize;
    const ClassroomTrainingAppSize layout = im.state.trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    const double ratio = im.state.trainingAppSizeAspectRatioOrDefault();
    // The holders emit for much the pane does not show.
    if (!always && in == inputs_ && shareSize == shareSize_ && layout == layout_ && ratio == ratio_) return;
    shareSize_ = shareSize;
    layout_ = layout;
    ratio_ = ratio;
    apply(std::move(in));
}

void ContentPaneModel::apply(ContentPaneInputs in) {
    inputs_ = std::move(in);
    pane_ = contentPaneForRole(inputs_.role);
    overlay_ = contentPaneOverlay(inputs_);
    Q_EMIT changed();
}

void ContentPaneModel::dismissMemberLeft() {
    if (!showMemberLeft()) return;
    ContentPaneInputs in = inputs_;
    in.memberLeftDismissed = true;
    apply(std::move(in));
}

QSizeF ContentPaneModel::playerTarget(QSizeF available) const {
    return contentPlayerTargetSize(available, shareSize_, layout_, ratio_).value_or(QSizeF(0, 0));
}

}  // namespace app
