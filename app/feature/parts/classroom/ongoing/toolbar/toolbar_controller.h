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
// Presses (local_media_toolbar.h; none awaited by QML; a toggle already in
// flight makes its request do nothing):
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

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/parts/classroom/ongoing/toolbar/local_media_toolbar.h"

namespace app {

class Logger;
class SettingsWindowManager;

class ToolbarController : public LocalMediaToolbarController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString microphoneLabel READ microphoneLabel NOTIFY changed)
    Q_PROPERTY(QString moreSettingsLabel READ moreSettingsLabel NOTIFY changed)

public:
    // Created by QML: the window's services come from its engine.
    explicit ToolbarController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit ToolbarController(ViewServices services, QObject* parent = nullptr);
    ~ToolbarController() override;

    // In the window's current language; empty before mount.
    QString microphoneLabel() const;
    QString moreSettingsLabel() const;

    // The window's settings-window manager this toolbar keeps, if any.
    SettingsWindowManager* settingsWindowManager() const { return settingsWindows_.get(); }

    Q_INVOKABLE void pressMoreSettings();

protected:
    void attached(ClassroomScope& scope) override;
    bool shareMayToggle(const ToolbarLook& look) const override { return look.shareAllowed; }

private:
    static QCoro::Task<void> openSettings(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                          std::string userId);
    static QCoro::Task<void> closeSettingsWindow(std::unique_ptr<SettingsWindowManager> manager);

    std::unique_ptr<SettingsWindowManager> settingsWindows_;
};

}  // namespace app
