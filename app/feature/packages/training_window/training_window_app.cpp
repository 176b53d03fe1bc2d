/*
 * Keeps the launch argument first, then builds the window's screen from the services and a copy of
 * it.
 */
#include "training_window_app.h"

#include <utility>

namespace app {

TrainingWindowApp::TrainingWindowApp(TrainingWindowChildScreen::Services services, TrainingWindowLaunchArguments args)
    : args_(std::move(args)) {
    screen_ = std::make_unique<TrainingWindowChildScreen>(std::move(services), args_);
}

TrainingWindowApp::~TrainingWindowApp() = default;

}  // namespace app
