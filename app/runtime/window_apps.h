#pragma once
// The root view of each kind of window, run by the window's start-up on the
// services of its runtime, which keeps it for the window's life.
#include <qcoro/qcorotask.h>

#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_app.h"
#include "velmora/build_config.h"
#if VELMORA_DEV_HOOKS
#include "feature/packages/trtc/media_check/media_check_request.h"
#endif

namespace state {
class PersistedStore;
}

namespace app {

class AppRuntime;
class TavrinAppController;

// What the QML of every window may use besides the application's module
// (the media engine's video view, as "Velmora.Media" TrtcVideoView) and the
// design's font family standing for the installed one. Once per process;
// each window's runtime calls it when it starts.
void registerWindowTypes();

// Runs the root view in the main window: creates its controller (kept by the
// window's runtime), attaches the window's router, sets the window's title
// and makes TavrinApp.qml the window's root. Call it once, from the window's
// start-up. Throws std::logic_error when the window runs it already,
// state::StorageNotFound for a store that is not open and std::runtime_error
// when the view cannot be loaded.
TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store);

#if VELMORA_DEV_HOOKS
// Puts the diagnostics page into the main window as its root view and starts it.
void runMediaCheck(AppRuntime& runtime, const MediaCheckRequest& request);
#endif

// Runs the training window: makes its application (kept by the window's
// runtime), loads its root view and mounts its screen, which then sets the
// window up. Throws std::runtime_error when the view cannot be loaded.
QCoro::Task<void> runTrainingWindowApp(AppRuntime& runtime, TrainingWindowLaunchArguments args,
                                       TrainingWindowApp::Options options = {});

// Runs the settings window: makes its application (kept by the window's
// runtime), loads its root page and mounts its screen. Throws
// std::logic_error when the window runs an application already and
// std::runtime_error when the page cannot be loaded.
QCoro::Task<void> runSettingsWindowApp(AppRuntime& runtime, SettingsWindowLaunchArguments args);

}  // namespace app
