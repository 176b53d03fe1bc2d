#pragma once
// The application delegate of Velmora: sets up the main window (its engine's
// channels, its menu bar, the callback for every later window), answers the
// application menu's two actions, quits when the last window closes, and
// does the one clean-up at termination.
//
// Channels per window, in registration order: the multi-window facility's
// own; then "tavrin_window_manager", "tavrin_permission", "tavrin_app_menu",
// "tavrin_device_manager", "tavrin_glimmer" for the main window, and
// "tavrin_window_manager", "tavrin_permission", "tavrin_device_manager" for
// every window created later. The app-menu and updater plugins are single
// instances of the process and always belong to the main window.
#include <QObject>

#include <functional>
#include <memory>

#include "shell/host_services.h"

class QGuiApplication;

namespace embedder {
class WindowEngine;
class WindowRegistry;
}  // namespace embedder

namespace host {

class TavrinAppMenuPlugin;
class TavrinGlimmerPlugin;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The main window's frame before the app fits it to its display.
    static constexpr int kMainWindowWidth = 1280;
    static constexpr int kMainWindowHeight = 800;

    // services outlive the delegate. stopSystemAudioLoopback is the media
    // engine's clean-up at termination (may be empty).
    AppDelegate(HostServices& services, std::function<void()> stopSystemAudioLoopback);
    ~AppDelegate() override;

    // Hooks the delegate into the application (quit after the last window,
    // termination, no session restore) and into the registry: the main
    // window is set up before the app's entry runs in it.
    void install(QGuiApplication& application, embedder::WindowRegistry& registry);

    // Menu actions. Each does nothing until the main window has registered
    // its plugins.
    Q_INVOKABLE void showPreferences();
    Q_INVOKABLE void checkForUpdates();

    // A later launch without a link: the main window, no longer minimised,
    // comes to the front and takes the focus. Nothing before install(), nor
    // once the main window is hidden on its way out or gone.
    void bringMainWindowToFront();

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Stops the media engine's system-audio loop-back, whether or not a
    // session runs; only the first call does anything.
    void applicationWillTerminate();

    // The single instances (null before the main window's set-up).
    TavrinAppMenuPlugin* appMenu() const { return appMenu_.get(); }
    TavrinGlimmerPlugin* glimmer() const { return glimmer_.get(); }

private:
    void setUpMainWindow(embedder::WindowRegistry& registry, embedder::WindowEngine& window);
    void setUpCreatedWindow(embedder::WindowRegistry& registry, embedder::WindowEngine& window);

    HostServices& services_;
    embedder::WindowRegistry* registry_ = nullptr;
    std::function<void()> stopSystemAudioLoopback_;
    bool terminated_ = false;
    std::shared_ptr<TavrinAppMenuPlugin> appMenu_;
    std::shared_ptr<TavrinGlimmerPlugin> glimmer_;
};

}  // namespace host
