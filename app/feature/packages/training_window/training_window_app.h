#pragma once
// The training window's application: the child-window frame
// (ChildWindowFrame.qml: the window's locale, the supported locales, the
// Material style with a 200 ms theme change, the application's font) whose
// only screen is TrainingWindowChildScreen for the launch argument.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

#include "feature/components/child_window_app.h"
#include "feature/packages/training_window/training_window_child_screen.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "runtime/app_runtime.h"

namespace app {

class TrainingWindowApp : public ChildWindowApp {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The training window's application is made by its start-up.")
    Q_PROPERTY(app::TrainingWindowChildScreen* screen READ screen CONSTANT)

public:
    // What a test replaces of the screen (see TrainingWindowChildScreen::Services);
    // the runtime is always the window's.
    struct Options {
        std::function<std::unique_ptr<TrainingWindowHost>(TrainingParams)> makeHost;
        std::function<double()> devicePixelRatio;
    };

    // The runtime must outlive the application.
    TrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args, Options options = {});
    ~TrainingWindowApp() override;

    const TrainingWindowLaunchArguments& arguments() const { return args_; }
    TrainingWindowChildScreen* screen() const { return screen_.get(); }

private:
    TrainingWindowLaunchArguments args_;
    std::unique_ptr<TrainingWindowChildScreen> screen_;
};

// Runs the training window: makes its application (kept by the window's
// runtime), loads its root view and mounts its screen, which then sets the
// window up. Throws std::runtime_error when the view cannot be loaded.
QCoro::Task<void> runTrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args,
                                       TrainingWindowApp::Options options = {});

}  // namespace app
