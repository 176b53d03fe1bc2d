#include "settings_window_app.h"

namespace app {

QCoro::Task<void> runSettingsWindowApp(AppRuntime& rt, SettingsWindowLaunchArguments args) {
    rt.multiWindow().setMethodHandler([](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
        if (call.method == "settings_window.should_show") co_return true;
        throw embedder::NotImplemented{};
    });
    rt.window().control().setBounds(args.initialBounds);
    rt.window().setRoot(QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/SettingsWindowRoot.qml")));
    co_return;
}

}  // namespace app
