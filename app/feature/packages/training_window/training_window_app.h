#pragma once
// The training window's application: the child-window frame
// (ChildWindowFrame.qml: the window's locale, the supported locales, the
// Material style with a 200 ms theme change, the application's font) whose
// only screen is TrainingWindowChildScreen for the launch argument.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "feature/components/child_window_app.h"
#include "feature/packages/training_window/training_window_child_screen.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"

namespace app {

class TrainingWindowApp : public ChildWindowApp {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The training window's application is made by its start-up.")
    Q_PROPERTY(app::TrainingWindowChildScreen* screen READ screen CONSTANT)

public:
    static constexpr const char* kRootView = "qrc:/qt/qml/Velmora/App/feature/pages/TrainingWindowRoot.qml";

    // What a test replaces of the screen (see TrainingWindowChildScreen::Services);
    // the rest is always the window's.
    struct Options {
        std::function<std::unique_ptr<TrainingWindowHost>(TrainingParams)> makeHost;
        std::function<double()> devicePixelRatio;
    };

    // The services are the window's and outlive the application.
    TrainingWindowApp(TrainingWindowChildScreen::Services services, TrainingWindowLaunchArguments args);
    ~TrainingWindowApp() override;

    const TrainingWindowLaunchArguments& arguments() const { return args_; }
    TrainingWindowChildScreen* screen() const { return screen_.get(); }

private:
    TrainingWindowLaunchArguments args_;
    std::unique_ptr<TrainingWindowChildScreen> screen_;
};

}  // namespace app
