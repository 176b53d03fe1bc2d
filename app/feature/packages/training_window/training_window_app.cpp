#include "training_window_app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>

#include <stdexcept>
#include <utility>


namespace app {

namespace {
const QUrl kRootView(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/TrainingWindowRoot.qml"));
}  // namespace

TrainingWindowApp::TrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args, Options options)
    : args_(std::move(args)) {
    TrainingWindowChildScreen::Services services;
    services.runtime = &rt;
    services.makeHost = std::move(options.makeHost);
    services.devicePixelRatio = std::move(options.devicePixelRatio);
    screen_ = std::make_unique<TrainingWindowChildScreen>(std::move(services), args_);
}

TrainingWindowApp::~TrainingWindowApp() = default;

QCoro::Task<void> runTrainingWindowApp(AppRuntime& rt, TrainingWindowLaunchArguments args,
                                       TrainingWindowApp::Options options) {
    auto app = std::make_shared<TrainingWindowApp>(rt, std::move(args), std::move(options));
    rt.setChildWindowApp(app);
    QQuickItem* root = rt.window().setRoot(kRootView, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
    if (!root) throw std::runtime_error("The training window's view could not be loaded.");
    app->screen()->mount();
    co_return;
}

}  // namespace app
