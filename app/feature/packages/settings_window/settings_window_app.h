#pragma once
#include <qcoro/qcorotask.h>

#include "runtime/app_runtime.h"
#include "settings_window_launch_arguments.h"

namespace app {

// Runs a settings window: its inter-window handler and its root view.
QCoro::Task<void> runSettingsWindowApp(AppRuntime& rt, SettingsWindowLaunchArguments args);

}  // namespace app
