/*
 * Wires the application's start, windows, menu actions and end together. install hooks into the
 * application and the registry; the registry then calls back for window 0, whose set-up registers
 * its channels and the callback for later windows. That set-up also creates the app-menu and
 * updater plugins, which the menu actions use and which stay null until then. Quitting runs the
 * loop-back clean-up once.
 */
#include "shell/app_delegate.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QSessionManager>
#include <QUrl>
#include <QVariantMap>

#include "embedder/window.h"
#include "plugins/tavrin_app_menu_plugin.h"
#include "plugins/tavrin_device_manager_plugin.h"
#include "plugins/tavrin_glimmer_plugin.h"
#include "plugins/tavrin_permission_plugin.h"
#include "plugins/tavrin_window_manager_plugin.h"

namespace host {
namespace {

const char* const kMenuBar = "qrc:/velmora/host/AppMenuBar.qml";

// The facilities every window's engine gets before the product's handlers.
// Of those the app reaches, only the multi-window facility is a channel here;
// the others (displays, window control, app links, web view, ...) are in
// process.
void registerPublishedPlugins(embedder::WindowRegistry& registry, embedder::WindowEngine& window) {
    registry.registerMultiWindowChannel(window);
}

}  // namespace

AppDelegate::AppDelegate(HostServices& services, std::function<void()> stopSystemAudioLoopback)
    : services_(services), stopSystemAudioLoopback_(std::move(stopSystemAudioLoopback)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::install(QGuiApplication& application, embedder::WindowRegistry& registry) {
    registry_ = &registry;
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&application, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
#ifndef QT_NO_SESSIONMANAGER
    // Windows are not restored by the desktop session.
    connect(&application, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
#endif
    // Only window 0 is handled here; later windows arrive through the created-window callback. The
    // lambda holds this, so the delegate must live as long as the registry may call it.
    registry.setPluginRegistrant([this, &registry](embedder::WindowEngine& window) {
        if (window.id() == 0) setUpMainWindow(registry, window);
    });
}

void AppDelegate::setUpMainWindow(embedder::WindowRegistry& registry, embedder::WindowEngine& window) {
    window.view().resize(kMainWindowWidth, kMainWindowHeight);
    registerPublishedPlugins(registry, window);
    registerTavrinWindowManagerPlugin(window);
    registerTavrinPermissionPlugin(window.messenger(), services_.permissions);
    appMenu_ = TavrinAppMenuPlugin::registerWith(window, services_.systemLog);
    registerTavrinDeviceManagerPlugin(window.messenger(), *services_.speakerVolume);
    // The updater channel holds only a weak reference, so glimmer_ is what keeps the plugin
    // answering.
    glimmer_ = TavrinGlimmerPlugin::registerWith(window, services_.makeUpdater);
    // Set during the main window's set-up, so a window created after it gets its channels through
    // setUpCreatedWindow.
    registry.setCreatedWindowCallback(
        [this, &registry](embedder::WindowEngine& created) { setUpCreatedWindow(registry, created); });

    // The delegate is handed to the menu bar's QML as a property; explicit C++ ownership keeps the
    // QML engine from ever deleting it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    window.setMenuBar(QUrl(QString::fromLatin1(kMenuBar)), QVariantMap{{QStringLiteral("appDelegate"),
                                                                         QVariant::fromValue<QObject*>(this)}});
}

// No app-menu or updater plugin is made here: replacing appMenu_ or glimmer_ would take them away
// from the main window.
void AppDelegate::setUpCreatedWindow(embedder::WindowRegistry& registry, embedder::WindowEngine& window) {
    registerPublishedPlugins(registry, window);
    registerTavrinWindowManagerPlugin(window);
    registerTavrinPermissionPlugin(window.messenger(), services_.permissions);
    registerTavrinDeviceManagerPlugin(window.messenger(), *services_.speakerVolume);
}

void AppDelegate::showPreferences() {
    // Two separate conditions: the plugin exists once the main window is set up, but its channel
    // is lost when that window is destroyed.
    if (appMenu_ && appMenu_->hasChannel()) appMenu_->openSettings();
}

void AppDelegate::checkForUpdates() {
    if (glimmer_) glimmer_->checkForUpdatesFromMenu();
}

void AppDelegate::bringMainWindowToFront() {
    // Looked up on each call and not stored, so a main window that has gone is seen as null.
    embedder::WindowEngine* main = registry_ ? registry_->find(0) : nullptr;
    if (!main) return;
    QQuickView& window = main->view();
    // The main window is hidden only on its way out: it stays so.
    if (!window.isVisible()) return;
    // Clears only the minimised bit: a window both maximised and minimised comes back maximised.
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.raise();
    // Raising changes only the stacking order; the keyboard focus has to be asked for separately.
    window.requestActivate();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    // Set before the callback runs, so a second call arriving during the clean-up returns at once.
    terminated_ = true;
    if (stopSystemAudioLoopback_) stopSystemAudioLoopback_();
}

}  // namespace host
