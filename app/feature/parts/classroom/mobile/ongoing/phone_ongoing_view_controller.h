#pragma once
// The controller of the phone views of the running session
// (ClassroomOngoingViewForPhone.qml, ClassroomOngoingViewForPhoneLandscape.qml):
// their scrim, the content's insets and the controls' visibility, read from
// the session's holders (phone_ongoing_layout.h gives the rules).
//
// Visibility bridge: at mount and whenever the controls' visibility or the
// handler changes, the handler hears the visibility; by default it is the
// frame's (handlePhoneControlsVisibilityChanged on the scope's header
// holder), so the phone header hides and shows with the toolbar, and a view
// mounted anew (phone <-> phone landscape) changes nothing.
//
// toggleControls() shows hidden controls and hides shown ones
// (ClassroomOngoingCubit::toggleControlsVisible, which starts the 10-s
// automatic hide when it shows them). The scrims call it on a tap or the
// start of a drag.
//
// Without a mounted scope nothing shows and nothing happens. All on the
// window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/mobile/ongoing/phone_ongoing_layout.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class PhoneOngoingViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool landscape READ landscape WRITE setLandscape NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool contentInteractive READ contentInteractive NOTIFY changed)
    // "none", "passThrough" (learner, inspector, guardian) or "blocking".
    Q_PROPERTY(QString scrim READ scrimName NOTIFY changed)
    Q_PROPERTY(double contentLeft READ contentLeft NOTIFY changed)
    Q_PROPERTY(double contentTop READ contentTop NOTIFY changed)
    Q_PROPERTY(double contentRight READ contentRight NOTIFY changed)
    Q_PROPERTY(double contentBottom READ contentBottom NOTIFY changed)

public:
    using VisibilityHandler = std::function<void(bool visible)>;

    // Created by QML: the window's services come from its engine.
    explicit PhoneOngoingViewController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit PhoneOngoingViewController(ViewServices services, QObject* parent = nullptr);
    ~PhoneOngoingViewController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    bool landscape() const { return landscape_; }
    void setLandscape(bool landscape);
    // Null: the frame's handler.
    void setVisibilityHandler(VisibilityHandler handler);

    const PhoneOngoingInputs& inputs() const { return inputs_; }
    bool controlsVisible() const { return attached_ && inputs_.controlsVisible; }
    bool contentInteractive() const { return attached_ && phoneContentInteractive(inputs_); }
    PhoneScrim scrim() const { return attached_ ? phoneScrim(inputs_) : PhoneScrim::none; }
    QString scrimName() const { return phoneScrimName(scrim()); }
    QMarginsF contentInsets() const { return phoneContentInsets(inputs_.role, landscape_); }
    double contentLeft() const { return contentInsets().left(); }
    double contentTop() const { return contentInsets().top(); }
    double contentRight() const { return contentInsets().right(); }
    double contentBottom() const { return contentInsets().bottom(); }

    Q_INVOKABLE void toggleControls();

Q_SIGNALS:
    void scopeChanged();
    void changed();

private:
    bool usable() const { return scope_ && scope_->isMounted(); }
    std::function<void()> attach(ClassroomScope& scope);
    void update();

    QPointer<ClassroomScope> scope_;
    bool landscape_ = false;
    bool attached_ = false;
    PhoneOngoingInputs inputs_;
    VisibilityHandler handler_;
    int handlerRevision_ = 0;
    state::Subscription ongoingChanges_;
    state::Subscription trtcChanges_;
    state::Subscription imChanges_;
};

}  // namespace app
