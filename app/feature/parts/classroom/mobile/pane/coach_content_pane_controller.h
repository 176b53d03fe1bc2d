#pragma once
// The controller of the coach's content pane (CoachContentPane.qml) in the
// phone and tablet layouts: the pane's logic (CoachContentPane) over the
// session's holders. When the scope comes it reads the viewer's role; a coach
// gets the training web app's view, made once and kept for the scope (its
// page survives the view's rebuilds), the exit unloader and the overlays;
// anybody else an empty pane. The web app's locale, the overlay inputs and
// the share state are read again on every change of the IM or media holder.
// The web app's "upload logs" screen opens the settings dialog on Upload
// Logs. All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/mobile/pane/coach_content_pane.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class TavrinAudioPlayer;
class TrainingView;

class CoachContentPaneController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool isCoach READ isCoach NOTIFY changed)
    Q_PROPERTY(app::TrainingView* training READ training NOTIFY changed)
    Q_PROPERTY(bool isTrainingVisible READ isTrainingVisible NOTIFY changed)
    Q_PROPERTY(QString overlay READ overlayName NOTIFY changed)
    Q_PROPERTY(bool screenShareEnabled READ screenShareEnabled NOTIFY changed)
    Q_PROPERTY(bool finishConfirmPending READ finishConfirmPending NOTIFY changed)
    Q_PROPERTY(bool finishCreateAntiForget READ finishCreateAntiForget NOTIFY changed)

public:
    // Created by QML: the window's services come from its engine.
    explicit CoachContentPaneController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit CoachContentPaneController(ViewServices services, QObject* parent = nullptr);
    ~CoachContentPaneController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    bool isCoach() const { return pane_ && pane_->isCoach(); }
    TrainingView* training() const { return training_.get(); }
    bool isTrainingVisible() const { return pane_ && pane_->isTrainingVisible(); }
    CoachPaneOverlay overlay() const { return overlay_; }
    QString overlayName() const { return QString::fromLatin1(coachPaneOverlayName(overlay_)); }
    bool screenShareEnabled() const { return inputs_.localShareOn; }
    bool finishConfirmPending() const { return pane_ && pane_->hasPendingFinishConfirm(); }
    bool finishCreateAntiForget() const { return pane_ && pane_->pendingCreateAntiForget(); }
    CoachContentPane* pane() const { return pane_.get(); }

    // The finish confirmation's answer (its confirm, its dismiss, a tap on
    // its barrier).
    Q_INVOKABLE void resolveFinishConfirm(bool answer);
    // The close button of the learner-left notice over the scrim.
    Q_INVOKABLE void dismissMemberLeft();
    // The share prompt's button.
    Q_INVOKABLE void toggleShare();
    // The web app's view size (logical, then physical pixels).
    Q_INVOKABLE void reportSize(QSizeF logical, QSizeF physical);

Q_SIGNALS:
    void scopeChanged();
    void changed();

private:
    std::function<void()> attach(ClassroomScope& scope);
    void update();
    TrainingParams params() const;

    QPointer<ClassroomScope> scope_;
    std::unique_ptr<CoachContentPane> pane_;
    std::unique_ptr<TrainingView> training_;
    CoachPaneInputs inputs_;
    CoachPaneOverlay overlay_ = CoachPaneOverlay::none;
    AppLocale locale_ = AppLocale::en;
    std::shared_ptr<TavrinAudioPlayer> player_;
    bool updating_ = false;
    state::Subscription imChanges_;
    state::Subscription trtcChanges_;
};

}  // namespace app
