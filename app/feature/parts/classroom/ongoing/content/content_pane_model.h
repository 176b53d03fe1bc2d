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
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "feature/apis/tavrin_user_type.h"
#include "feature/components/view_controller.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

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

// The share card's sizes by its width: "narrow" under 420 px on a non-phone
// size; phone sizes have their own column.
struct ContentShareSizes {
    double titleSize = 0;
    double textSize = 0;
    double buttonTextSize = 0;
    double pictureWidthFraction = 0;  // of the card's width
    double gapPictureTitleText = 0;
    double textMaxWidth = 0;
    double gapTextButton = 0;
    double buttonWidth = 0;

    bool operator==(const ContentShareSizes&) const = default;
};
inline constexpr double kContentShareNarrowWidth = 420;
ContentShareSizes contentShareSizes(double cardWidth, bool phone);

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

Q_SIGNALS:
    void scopeChanged();
    void changed();

private:
    std::function<void()> attach(ClassroomScope& scope);
    // Reads the holders into the inputs; emits when they changed (or always).
    void update(bool always = false);
    void apply(ContentPaneInputs inputs);

    QPointer<ClassroomScope> scope_;
    ContentPaneInputs inputs_;
    ContentPane pane_ = ContentPane::none;
    ContentOverlay overlay_ = ContentOverlay::none;
    std::optional<TrtcSize> shareSize_;
    ClassroomTrainingAppSize layout_ = ClassroomTrainingAppSize::tabletPortrait;
    double ratio_ = 0;
    state::Subscription imChanges_;
    state::Subscription trtcChanges_;
};

}  // namespace app
