#pragma once
// The one screen of the settings window and its window handling.
//
// Set-up, started when the screen mounts, in this order: fetch the own
// window's id and register the inbound calls with the window's method
// dispatcher; title "维莫拉 " and the localized settings title (set once);
// resizable; prevent closing (the close button becomes a close event for the
// screen); bounds to the argument's initial bounds, show, focus; bounds grown
// by 1 in width and height and back again (the content lays itself out
// anew); then listen to the window's close events.
//
// Inbound calls (from the window that opened this one):
//   "settings_window.set_bounds"    the argument itself as a rectangle; one
//                                   that is no rectangle leaves the window
//   "settings_window.close"         closes the device holder, allows closing
//                                   and closes the window
//   "settings_window.show_inactive" to the front without activating it
//   "settings_window.should_show"   replies true
// A close by the user is handled once: the first event closes the device
// holder, allows closing and closes the window; later events do nothing.
//
// At mount the view learns that the screen shows it (it reports the state the
// window opened with). Every state the view reports goes to the opener as
// "settings_window.sync_settings_state" with the state's sync map; a call
// that does not arrive (the opener gone, or without a handler) is dropped.
//
// End (the screen goes with its window): stops listening to the close
// events, removes the inbound calls and closes the device holder.
//
// Work in flight holds the screen's shared state only and stops at its next
// step once the screen or its window has gone.
//
// QML (SettingsWindowScreen.qml) reads `view`, the settings view.
#include <QObject>
#include <QRectF>

#include <memory>

#include "async/async.h"
#include "embedder/channel.h"
#include "feature/components/view_controller.h"
#include "settings_window_launch_arguments.h"

namespace embedder {
class MultiWindowClient;
class WindowControl;
}  // namespace embedder

namespace app {

class AssetFiles;
class DesktopWindowMethodDispatcher;
class DeviceCubit;
class LocaleSettings;
class Logger;
class SettingsCubitState;
class SettingsWindowView;

class SettingsWindowChildScreen : public ViewController {
    Q_OBJECT
    Q_PROPERTY(QObject* view READ viewObject CONSTANT)

public:
    // What the screen uses of its window; all of it outlives the screen.
    struct Services {
        ViewServices view;
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        LocaleSettings* localeSettings = nullptr;
        const embedder::MultiWindowClient* multiWindow = nullptr;
        embedder::WindowControl* control = nullptr;
        // The window's messenger, for the host's window channel.
        embedder::BinaryMessenger* messenger = nullptr;
        DesktopWindowMethodDispatcher* dispatcher = nullptr;
        AssetFiles* assets = nullptr;
        state::StateObserver* observer = nullptr;
    };

    SettingsWindowChildScreen(const Services& services, SettingsWindowLaunchArguments argument,
                              const SettingsCubitState& initialState, QObject* parent = nullptr);
    ~SettingsWindowChildScreen() override;

    SettingsWindowView& view() { return *view_; }
    QObject* viewObject() const;

    // The device holder the view handed over; null before.
    std::shared_ptr<DeviceCubit> deviceHolder() const;
    // A close by the user is under way.
    bool isClosing() const;
    // The set-up has run to its end (the window listens to its close events).
    bool isSetUp() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<SettingsWindowView> view_;
};

}  // namespace app
