#pragma once
// The settings window's application: it holds the launch argument, reads the
// initial settings state from the argument's snapshot and shows its one
// screen, SettingsWindowChildScreen, in the window's root page
// (SettingsWindowRoot.qml, which gets the app as its property `app` and
// reads `app.screen`).
#include <QObject>

#include <memory>

#include "feature/components/child_window_app.h"
#include "feature/cubits/settings_cubit_state.h"
#include "settings_window_child_screen.h"
#include "settings_window_launch_arguments.h"

namespace app {

class SettingsWindowApp : public ChildWindowApp {
    Q_OBJECT
    Q_PROPERTY(QObject* screen READ screenObject CONSTANT)

public:
    static constexpr const char* kRootPage = "qrc:/qt/qml/Velmora/App/feature/pages/SettingsWindowRoot.qml";

    // The services are the window's and outlive the app. A snapshot value of
    // the wrong kind is dropped with a warning in the window's log.
    SettingsWindowApp(const SettingsWindowChildScreen::Services& services, SettingsWindowLaunchArguments argument);
    ~SettingsWindowApp() override;

    const SettingsWindowLaunchArguments& argument() const { return argument_; }
    const SettingsCubitState& initialState() const { return initialState_; }
    SettingsWindowChildScreen& screen() { return *screen_; }
    QObject* screenObject() const;

private:
    SettingsWindowLaunchArguments argument_;
    SettingsCubitState initialState_;
    std::unique_ptr<SettingsWindowChildScreen> screen_;
};

}  // namespace app
