#pragma once
#include <qcoro/qcorotask.h>

#include "runtime/app_runtime.h"
#include "training_window_launch_arguments.h"

namespace app {

// Runs the training window: its inter-window handler and its root view.
QCoro::Task<void> runTrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args);

}  // namespace app
