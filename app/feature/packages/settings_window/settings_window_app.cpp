#include "settings_window_app.h"

#include <QUrl>
#include <QVariant>

#include <stdexcept>
#include <utility>

#include "runtime/app_runtime.h"
#include "settings_window_child_screen.h"

namespace app {

namespace {
const QUrl kRootPage(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/SettingsWindowRoot.qml"));
}  // namespace

SettingsWindowApp::SettingsWindowApp(AppRuntime& runtime, SettingsWindowLaunchArguments argument)
    : argument_(std::move(argument)),
      initialState_(SettingsCubitState::fromSyncJson(argument_.initialSettingsState, &runtime.logger())),
      screen_(std::make_unique<SettingsWindowChildScreen>(runtime, argument_, initialState_)) {}

SettingsWindowApp::~SettingsWindowApp() = default;

QObject* SettingsWindowApp::screenObject() const { return screen_.get(); }

QCoro::Task<void> runSettingsWindowApp(AppRuntime& rt, SettingsWindowLaunchArguments args) {
    if (rt.childWindowApp()) throw std::logic_error("runSettingsWindowApp: the window runs its app already");
    auto made = std::make_shared<SettingsWindowApp>(rt, std::move(args));
    SettingsWindowApp& app = *made;
    rt.setChildWindowApp(std::move(made));
    if (!rt.window().setRoot(kRootPage, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)}}))
        throw std::runtime_error("runSettingsWindowApp: the root page could not be loaded");
    app.screen().mount();
    co_return;
}

}  // namespace app
