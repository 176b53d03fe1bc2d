#include "training_window_app.h"

namespace app {

QCoro::Task<void> runTrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args) {
    rt.multiWindow().setMethodHandler([](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
        if (call.method == "training_window.should_show") co_return true;
        throw embedder::NotImplemented{};
    });
    rt.window().control().setBounds(args.initialBounds);
    rt.window().setRoot(QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/TrainingWindowRoot.qml")));
    co_return;
}

}  // namespace app
