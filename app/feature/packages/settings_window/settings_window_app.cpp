/*
 * Builds the window's parts in an order that matters: the stored argument supplies the snapshot
 * for the initial state, and the screen is then made from both.
 */
#include "settings_window_app.h"

#include <utility>

namespace app {

SettingsWindowApp::SettingsWindowApp(const SettingsWindowChildScreen::Services& services,
                                     SettingsWindowLaunchArguments argument)
    : argument_(std::move(argument)),
      initialState_(SettingsCubitState::fromSyncJson(argument_.initialSettingsState, services.logger)),
      screen_(std::make_unique<SettingsWindowChildScreen>(services, argument_, initialState_)) {}

SettingsWindowApp::~SettingsWindowApp() = default;

QObject* SettingsWindowApp::screenObject() const { return screen_.get(); }

}  // namespace app
