#pragma once
// The phone toolbars of the running session
// (ClassroomOngoingToolbarViewForPhone.qml and
// ClassroomOngoingToolbarViewForPhoneLandscape.qml): their buttons, what a
// press does and how the collapsed toolbar brings the controls back.
//
// Buttons, in order, each shown by the role's capabilities
// (ClassroomOngoingCapabilities): microphone ("Mute" / "Unmute"), camera
// ("Stop Video" / "Start Video"), screen share ("Stop Sharing" / "Share
// Screen"). Each looks pending while its toggle is in flight and is always
// pressable; its icon and label follow the device, never the press. So the
// coach and the consultant have three, the learner two, the inspector the
// microphone, a guardian two in a trial and none otherwise.
//
// Presses (local_media_toolbar.h; none awaited by QML): the microphone and
// the camera turn the other way; the screen share, for a role that may
// share, starts or stops sharing (the coach shares its capture view when it
// has one) and, after a start, tells the peers the layout.
//
// Showing the controls: showControls() (a tap on the collapsed arrow or on
// the portrait toolbar outside its buttons) shows them and starts their
// 10-s automatic hide again; so does swipeEnded() for an upward swipe
// faster than kShowSwipeVelocity, and nothing for a slower one.
//
// Hidden, the portrait toolbar slides down by hiddenSlide of its height: a
// quarter stays on screen for the roles that share, the others' leaves it.
//
// All on the window's thread.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "feature/parts/classroom/ongoing/toolbar/local_media_toolbar.h"

namespace app {

class PhoneToolbarController : public LocalMediaToolbarController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(QString microphoneLabel READ microphoneLabel NOTIFY changed)
    Q_PROPERTY(double hiddenSlide READ hiddenSlide NOTIFY changed)

public:
    // px/s, negative upwards: a swipe must end faster than this.
    static constexpr double kShowSwipeVelocity = -300;
    // The portrait toolbar's slide, in its heights, while the controls are hidden.
    static constexpr double kSharerHiddenSlide = 0.75;
    static constexpr double kOtherHiddenSlide = 1.2;

    // Created by QML: the window's services come from its engine.
    explicit PhoneToolbarController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit PhoneToolbarController(ViewServices services, QObject* parent = nullptr);
    ~PhoneToolbarController() override;

    bool controlsVisible() const { return controlsVisible_; }
    // "Mute" / "Unmute", in the window's current language; empty before mount.
    QString microphoneLabel() const;
    double hiddenSlide() const { return showScreenShare() ? kSharerHiddenSlide : kOtherHiddenSlide; }

    Q_INVOKABLE void showControls();
    // The end of a vertical drag on the toolbar or its arrow.
    Q_INVOKABLE void swipeEnded(double velocityY);

protected:
    bool readMore(ClassroomScope& scope) override;

private:
    bool controlsVisible_ = true;
};

}  // namespace app
