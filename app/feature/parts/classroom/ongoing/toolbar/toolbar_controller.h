#pragma once
// The running session's toolbar (ClassroomOngoingToolbarViewForTablet.qml):
// which of its buttons a role gets, how each looks, and what a press does.
//
// Buttons, in order, each shown by the role's capabilities
// (ClassroomOngoingCapabilities): microphone, camera, screen share, and
// always "More Settings". A button is active while its device is on and
// pending while its toggle is in flight (ClassroomOngoingCubit); its label
// follows the device, never the press.
//
// Presses (none awaited by QML; a toggle already in flight makes its
// request do nothing):
//   microphone, camera  turn the device the other way; a failure is logged
//                       at debug ("Failed to toggle microphone: " or
//                       "Failed to toggle camera: ", the error and the
//                       stack) and, while mounted, toasted with the media
//                       failure text.
//   screen share        nothing unless the role may share and sharing may
//                       start: the coach starts only once the training
//                       window has given its capture id (stopping is always
//                       allowed). The coach shares that window, the others
//                       no particular source. After the request, when it
//                       was a start: the consultant switches the shared
//                       layout to the custom size at the desktop ratio and
//                       sets the screen-share stream profile for a
//                       1280 x 720 source (not awaited); everyone else
//                       sends its local layout to the peers. The follow-up
//                       also runs after a press the holder skipped, so a
//                       double press sends the layout twice. Failures as
//                       above ("Failed to toggle screen share: ").
//   more settings       the settings dialog for the session's user; a
//                       failure is logged at debug ("Failed to open the
//                       settings dialog: ").
//
// The toolbar keeps one settings-window manager of its window for its whole
// life (made at mount when the window offers one) and closes its window when
// it goes, in a task that owns the manager.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/classroom_ongoing_capabilities.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class LocaleSettings;
class Logger;
class SettingsWindowManager;

// What the toolbar shows; derived from the session's holders.
struct ToolbarLook {
    ClassroomOngoingCapabilities capabilities;
    bool microphoneOn = false;
    bool cameraOn = false;
    bool screenShareOn = false;
    // The press may start or stop sharing (see above).
    bool shareAllowed = false;
    bool microphonePending = false;
    bool cameraPending = false;
    bool screenSharePending = false;

    bool operator==(const ToolbarLook&) const = default;
};

ToolbarLook toolbarLook(const ClassroomParams& params, const ClassroomTrtcLocalUserState& localUser,
                        const ClassroomOngoingCubitState& toggles);

class ToolbarController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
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
    Q_PROPERTY(QString microphoneLabel READ microphoneLabel NOTIFY changed)
    Q_PROPERTY(QString cameraLabel READ cameraLabel NOTIFY changed)
    Q_PROPERTY(QString screenShareLabel READ screenShareLabel NOTIFY changed)
    Q_PROPERTY(QString moreSettingsLabel READ moreSettingsLabel NOTIFY changed)

public:
    // The sub-stream source a consultant's share is profiled for.
    // Created by QML: the window's services come from its engine.
    explicit ToolbarController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit ToolbarController(ViewServices services, QObject* parent = nullptr);
    ~ToolbarController() override;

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
    QString microphoneLabel() const;
    QString cameraLabel() const;
    QString screenShareLabel() const;
    QString moreSettingsLabel() const;

    // The window's settings-window manager this toolbar keeps, if any.
    SettingsWindowManager* settingsWindowManager() const { return settingsWindows_.get(); }

    Q_INVOKABLE void pressMicrophone();
    Q_INVOKABLE void pressCamera();
    Q_INVOKABLE void pressScreenShare();
    Q_INVOKABLE void pressMoreSettings();

Q_SIGNALS:
    void scopeChanged();
    void changed();

private:
    std::function<void()> attach(ClassroomScope& scope);
    void update();
    bool usable() const;
    void pressLocalMedia(ClassroomTrtcLocalMediaType type);

    static QCoro::Task<void> openSettings(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                          std::string userId);
    static QCoro::Task<void> closeSettingsWindow(std::unique_ptr<SettingsWindowManager> manager);

    QPointer<ClassroomScope> scope_;
    // The window's, kept from the scope: a press still reports its failure
    // once the scope has gone.
    Logger* logger_ = nullptr;
    const LocaleSettings* locale_ = nullptr;
    ToolbarLook look_;
    std::unique_ptr<SettingsWindowManager> settingsWindows_;
    state::Subscription trtcChanges_;
    state::Subscription toggleChanges_;
    async::Subscription localeChanges_;
};

}  // namespace app
