#pragma once
// The content pane of the running session: what a participant other than the
// coach looks at right of the side panel.
//
// Panes by role (contentPaneForRole):
//   student, auditor, guardian  the learner's pane
//   consultant                  the consultant's pane
//   teacher                     none (the coach's frame has no content pane)
//
// Both panes always show the player; over it (contentPaneOverlay):
//   learner's pane     no remote share: the coach-left dialog (no close
//                      button) while the coach is absent, else the waiting
//                      view; a remote share: nothing.
//   consultant's pane  the coach-left dialog (with a close button) while the
//                      coach is absent, nobody else shares, the local share
//                      is off and the dialog was not dismissed; otherwise,
//                      while nobody else shares, the share card.
// The consultant's dismissed flag goes back to false whenever the coach is
// present, so the coach leaving again shows the dialog again.
//
// The player (ClassroomOngoingContentPlayerView) gives its area as
// playerArea and takes playerSize. Its native view of the remote share is
// made anew for each sharer and reports shareViewCreated(user id, view id)
// and shareViewDisposed(user id, view id); the model attaches it to the media
// holder while that user is the active sharer. When the sharer changes (or
// stops) the attached view is detached at once, before the next sharer's
// view can be attached, and the old view's later disposal does nothing
// more. The attached view is detached too when the scope changes and when
// the model goes.
//
// The consultant's share card runs toggleShare(): screen sharing on or off
// through the session's toolbar holder (one toggle at a time); once sharing
// started, the shared training-app layout becomes the desktop ratio (1.6)
// and the sub-stream profile that of a 1280 x 720 source. A failure is
// logged at debug and toasted while the pane is mounted.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feature/apis/tavrin_user_type.h"
#include "feature/components/view_controller.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class ClassroomTrtcCubit;
class LocaleSettings;
class Logger;

enum class ContentPane { none, learner, consultant };
enum class ContentOverlay { none, memberLeft, waiting, shareCard };

ContentPane contentPaneForRole(TavrinUserType role);
// "none", "learner", "consultant".
QString contentPaneName(ContentPane pane);
// "none", "memberLeft", "waiting", "shareCard".
QString contentOverlayName(ContentOverlay overlay);

struct ContentPaneInputs {
    TavrinUserType role = TavrinUserType::student;
    bool coachPresent = false;
    std::string localUserId;
    bool localShareOn = false;
    // The local user while it shares, else the first sharing remote user.
    std::optional<std::string> screenShareUserId;
    // The first sharing remote user.
    std::optional<std::string> activeRemoteShareUserId;
    bool memberLeftDismissed = false;

    bool operator==(const ContentPaneInputs&) const = default;
};

// Somebody other than the local user shares its screen.
bool contentSomebodyElseShares(const ContentPaneInputs& in);
// The consultant's coach-left dialog shows.
bool contentShowMemberLeft(const ContentPaneInputs& in);
// What lies over the player of the role's pane.
ContentOverlay contentPaneOverlay(const ContentPaneInputs& in);

// The player's size inside available: the share's own ratio fitted when both
// its sides are positive, else the viewport of the shared training-app
// layout. Nothing when the result has a side of zero or less.
std::optional<QSizeF> contentPlayerTargetSize(QSizeF available, const std::optional<TrtcSize>& shareSize,
                                              ClassroomTrainingAppSize layout, double ratio);

class ContentPaneModel : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString pane READ paneName NOTIFY changed)
    Q_PROPERTY(QString overlay READ overlayName NOTIFY changed)
    Q_PROPERTY(bool coachPresent READ coachPresent NOTIFY changed)
    Q_PROPERTY(QString activeShareUserId READ activeShareUserId NOTIFY changed)
    Q_PROPERTY(bool somebodyElseShares READ somebodyElseShares NOTIFY changed)
    Q_PROPERTY(bool localShareOn READ localShareOn NOTIFY changed)
    Q_PROPERTY(bool showMemberLeft READ showMemberLeft NOTIFY changed)
    Q_PROPERTY(bool memberLeftDismissed READ memberLeftDismissed NOTIFY changed)
    // The player's area, and the size it shows inside it (zero: nothing).
    Q_PROPERTY(QSizeF playerArea READ playerArea WRITE setPlayerArea NOTIFY playerAreaChanged)
    Q_PROPERTY(QSizeF playerSize READ playerSize NOTIFY playerSizeChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit ContentPaneModel(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit ContentPaneModel(ViewServices services, QObject* parent = nullptr);
    ~ContentPaneModel() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    ContentPane pane() const { return pane_; }
    QString paneName() const { return contentPaneName(pane_); }
    ContentOverlay overlay() const { return overlay_; }
    QString overlayName() const { return contentOverlayName(overlay_); }
    bool coachPresent() const { return inputs_.coachPresent; }
    QString activeShareUserId() const;
    bool somebodyElseShares() const { return contentSomebodyElseShares(inputs_); }
    bool localShareOn() const { return inputs_.localShareOn; }
    bool showMemberLeft() const { return contentShowMemberLeft(inputs_); }
    bool memberLeftDismissed() const { return inputs_.memberLeftDismissed; }

    // The consultant's close button on the coach-left dialog.
    Q_INVOKABLE void dismissMemberLeft();
    // The player's size inside available; the zero size when nothing shows.
    Q_INVOKABLE QSizeF playerTarget(QSizeF available) const;
    QSizeF playerArea() const { return playerArea_; }
    void setPlayerArea(QSizeF area);
    QSizeF playerSize() const { return playerSize_; }

    // The remote share's native view of userId.
    Q_INVOKABLE void shareViewCreated(const QString& userId, qint64 viewId);
    Q_INVOKABLE void shareViewDisposed(const QString& userId, qint64 viewId);

    // The consultant's share card: screen sharing on when off, off when on.
    // Nothing for any other role.
    Q_INVOKABLE void toggleShare();

Q_SIGNALS:
    void scopeChanged();
    void changed();
    void playerAreaChanged();
    void playerSizeChanged();

private:
    struct AttachedShare {
        std::string userId;
        std::int64_t viewId = 0;
    };
    // The sub-stream settings the toggle's profile is computed from.
    struct SubStream {
        double maximumPixels = 0;
        std::int64_t fps = 0;
    };

    std::function<void()> attach(ClassroomScope& scope);
    // Reads the holders into the inputs; emits when they changed (or always).
    void update(bool always = false);
    void apply(ContentPaneInputs inputs);
    void updatePlayerSize();
    // Detaches the attached share view, if any.
    void detachShare();

    static QCoro::Task<void> toggleShareTask(ViewHandle view, QPointer<ClassroomScope> scope,
                                             std::weak_ptr<ClassroomTrtcCubit> trtc, Logger* logger,
                                             const LocaleSettings* locale, bool target, SubStream subStream);
    static QCoro::Task<void> shareAction(ViewHandle view, QPointer<ClassroomScope> scope,
                                         std::weak_ptr<ClassroomTrtcCubit> trtc, bool target, SubStream subStream);

    QPointer<ClassroomScope> scope_;
    ContentPaneInputs inputs_;
    ContentPane pane_ = ContentPane::none;
    ContentOverlay overlay_ = ContentOverlay::none;
    std::optional<TrtcSize> shareSize_;
    ClassroomTrainingAppSize layout_ = ClassroomTrainingAppSize::tabletPortrait;
    double ratio_ = 0;
    QSizeF playerArea_;
    QSizeF playerSize_{0, 0};
    std::weak_ptr<ClassroomTrtcCubit> trtc_;
    std::optional<AttachedShare> attachedShare_;
    state::Subscription imChanges_;
    state::Subscription trtcChanges_;
};

}  // namespace app
