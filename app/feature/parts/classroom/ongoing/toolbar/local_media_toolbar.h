#pragma once
// What the running session's toolbars share (the side panel's,
// ToolbarController, and the phones', PhoneToolbarController): the role's
// microphone, camera and screen-share buttons, how they look and what a press
// does (local_media_toggles.h).
//
// Buttons, in order, each shown by the role's capabilities
// (ClassroomOngoingCapabilities): microphone, camera, screen share. A button
// is active while its device is on and pending while its toggle is in
// flight (ClassroomOngoingCubit); its label follows the device, never the
// press (the microphone's label is each toolbar's own).
//
// Presses (none awaited by QML; a toggle already in flight makes its
// request do nothing): the microphone and the camera turn the other way;
// the screen share, for a role that may share and when the toolbar lets it
// (shareMayToggle), starts or stops sharing: the coach shares its capture
// view, the others no particular source.
//
// A subclass hears of its scope once attached (attached()), may read more of
// the holders at every change (readMore()) and calls unmount() first thing
// in its destructor. All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "async/async.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/classroom_ongoing_capabilities.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class LocaleSettings;
class Logger;

// What the toolbar shows; derived from the session's holders.
struct ToolbarLook {
    ClassroomOngoingCapabilities capabilities;
    bool microphoneOn = false;
    bool cameraOn = false;
    bool screenShareOn = false;
    // The coach may start sharing only with a capture view (stopping is
    // always allowed); every other role always.
    bool shareAllowed = false;
    bool microphonePending = false;
    bool cameraPending = false;
    bool screenSharePending = false;

    bool operator==(const ToolbarLook&) const = default;
};

ToolbarLook toolbarLook(const ClassroomParams& params, const ClassroomTrtcLocalUserState& localUser,
                        const ClassroomOngoingCubitState& toggles);

class LocalMediaToolbarController : public ViewController {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool showMicrophone READ showMicrophone NOTIFY changed)
    Q_PROPERTY(bool showCamera READ showCamera NOTIFY changed)
    Q_PROPERTY(bool showScreenShare READ showScreenShare NOTIFY changed)
    Q_PROPERTY(bool microphoneOn READ microphoneOn NOTIFY changed)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
    Q_PROPERTY(bool screenShareOn READ screenShareOn NOTIFY changed)
    Q_PROPERTY(bool microphonePending READ microphonePending NOTIFY changed)
    Q_PROPERTY(bool cameraPending READ cameraPending NOTIFY changed)
    Q_PROPERTY(bool screenSharePending READ screenSharePending NOTIFY changed)
    Q_PROPERTY(QString cameraLabel READ cameraLabel NOTIFY changed)
    Q_PROPERTY(QString screenShareLabel READ screenShareLabel NOTIFY changed)

public:
    ~LocalMediaToolbarController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    const ToolbarLook& look() const { return look_; }
    bool showMicrophone() const { return look_.capabilities.canUseMicrophone; }
    bool showCamera() const { return look_.capabilities.canUseCamera; }
    bool showScreenShare() const { return look_.capabilities.canShareScreen; }
    bool microphoneOn() const { return look_.microphoneOn; }
    bool cameraOn() const { return look_.cameraOn; }
    bool screenShareOn() const { return look_.screenShareOn; }
    bool microphonePending() const { return look_.microphonePending; }
    bool cameraPending() const { return look_.cameraPending; }
    bool screenSharePending() const { return look_.screenSharePending; }
    // In the window's current language; empty before mount.
    QString cameraLabel() const;
    QString screenShareLabel() const;

    Q_INVOKABLE void pressMicrophone();
    Q_INVOKABLE void pressCamera();
    Q_INVOKABLE void pressScreenShare();

Q_SIGNALS:
    void scopeChanged();
    void changed();

protected:
    explicit LocalMediaToolbarController(ViewServices services, QObject* parent = nullptr);

    // Once attached to a mounted scope, before the first read of its holders.
    virtual void attached(ClassroomScope&) {}
    // Whether a share press of a role that may share toggles now.
    virtual bool shareMayToggle(const ToolbarLook&) const { return true; }
    // Reads what the subclass shows besides the look; true when it changed.
    virtual bool readMore(ClassroomScope&) { return false; }

    bool usable() const;
    // The window's, kept from the scope: a press still reports its failure
    // once the scope has gone. Null before the first attach.
    Logger* logger() const { return logger_; }
    const LocaleSettings* locale() const { return locale_; }

private:
    std::function<void()> attach(ClassroomScope& scope);
    void update();
    void pressLocalMedia(ClassroomTrtcLocalMediaType type);

    QPointer<ClassroomScope> scope_;
    Logger* logger_ = nullptr;
    const LocaleSettings* locale_ = nullptr;
    ToolbarLook look_;
    state::Subscription trtcChanges_;
    state::Subscription toggleChanges_;
    async::Subscription localeChanges_;
};

}  // namespace app
