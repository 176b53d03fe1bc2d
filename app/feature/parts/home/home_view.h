#pragma once
// The home screen of the main window (HomeView.qml, the page of the route
// "/"): the training web app full size through `TrainingView`, the invisible
// version checker once the web view exists, and the terms of service over
// everything until they are accepted. The logic of the web app's requests
// is HomeScreen's; this controller holds the layers and what they need.
//
// QML reads, as the properties of its `view`:
//     training      the web app's view
//     showTraining  whether it is on screen (false from the exit on)
//     versionView   the version checker's controller once a web view was
//                   created, else null
//     tos           the terms view's controller; `tos.terms.shown`: the
//                   terms are not accepted yet
// and calls back() for the mouse's Back button and Alt+Left.
//
// The view is created by the home route's page at its first build and
// mounted there; it keeps its `TrainingView` (and so its web view) through
// every later build. The locale of the settings state is the web app's; a
// change of it reaches the page.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feature/components/view_controller.h"
#include "feature/packages/webview/training_view.h"
#include "feature/parts/home/home_screen.h"
#include "feature/parts/home/home_tos_view.h"

namespace app {

class HomeUiCubit;
class HomeVersionCubit;
class HomeVersionViewController;
class LocaleSettings;
class SettingsCubit;
class SystemUrlLauncher;

class HomeView final : public ViewController {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeViewController)
    QML_UNCREATABLE("The home view is made by the home route's page.")
    Q_PROPERTY(app::TrainingView* training READ training CONSTANT)
    Q_PROPERTY(bool showTraining READ showTraining NOTIFY layersChanged)
    Q_PROPERTY(QObject* versionView READ versionView NOTIFY layersChanged)
    Q_PROPERTY(QObject* tos READ tos CONSTANT)

public:
    struct Services {
        ViewServices view;
        // Everything but the version holder, which the view owns.
        HomeScreen::Services screen;
        // Everything but the minimize manager and the URL launcher when not
        // given: the view then owns its own.
        TrainingView::Services training;
        HomeUiCubit* homeUi = nullptr;
        SettingsCubit* settings = nullptr;
        const LocaleSettings* localeSettings = nullptr;
        // The web app's scheme and host, without a path.
        std::string webAppOrigin;
        HomeTosActions tosActions;
        std::function<std::unique_ptr<HomeVersionCubit>()> makeVersion;
    };

    // The services must outlive the view. Throws std::invalid_argument when
    // one it needs is missing.
    HomeView(Services services, std::optional<std::string> trainingPath, QObject* parent = nullptr);
    ~HomeView() override;

    TrainingView* training() const { return training_.get(); }
    bool showTraining() const { return trainingShown_; }
    QObject* versionView() const;
    QObject* tos() const;
    // The terms are not accepted yet.
    bool termsShown() const;

    using ViewController::unmount;

    // The page was built again: the view reads its inputs again.
    void rebuild() { refresh(); }

    // The mouse's Back button or Alt+Left. Never leaves the home page.
    Q_INVOKABLE void back();

    HomeScreen& screen() { return *screen_; }
    // Created on the first call, closed with the view.
    HomeVersionCubit& version();
    const std::string& entryUrl() const { return entryUrl_; }

Q_SIGNALS:
    void layersChanged();

private:
    void screenChanged();

    Services services_;
    std::string entryUrl_;
    std::unique_ptr<DesktopWebViewMinimizeManager> ownMinimizeManager_;
    std::unique_ptr<SystemUrlLauncher> ownUrlLauncher_;
    std::unique_ptr<HomeVersionCubit> version_;
    std::unique_ptr<HomeScreen> screen_;
    std::unique_ptr<HomeTosViewController> tos_;
    std::unique_ptr<HomeVersionViewController> versionView_;
    std::unique_ptr<TrainingView> training_;
    bool trainingShown_ = true;
};

}  // namespace app
