/*
 * Assembles the home screen and keeps its layers in step: the training web view, the terms overlay
 * and the version checker. The constructor fills in missing helpers, then builds the screen logic
 * before the web view, whose parameters come from it. After mounting, settings changes pass a new
 * locale to the web view, and the screen's change notices remove the training layer or add the
 * checker. The screen and the checker share one version holder, so what the check finds reaches
 * the screen's listener.
 */
#include "feature/parts/home/home_view.h"

#include <QQmlEngine>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/parts/home/home_version_view.h"
#include "feature/parts/home/training_entry_url.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"

namespace app {

HomeView::HomeView(Services services, std::optional<std::string> trainingPath, QObject* parent)
    : ViewController(services.view, parent), services_(std::move(services)) {
    // Keeps the QML engine from garbage-collecting an object whose lifetime C++ controls; the
    // child controllers below get the same setting.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (!services_.homeUi || !services_.settings || !services_.localeSettings || !services_.makeVersion)
        throw std::invalid_argument("The home view needs its window's holders.");
    entryUrl_ = buildTrainingEntryUrl(services_.webAppOrigin, trainingPath);

    // A supplied helper is used as it is. Otherwise this view owns one and puts its address in the
    // services, which must happen before the training view receives them below.
    if (!services_.training.minimizeManager) {
        ownMinimizeManager_ = std::make_unique<DesktopWebViewMinimizeManager>();
        services_.training.minimizeManager = ownMinimizeManager_.get();
    }
    if (!services_.training.urlLauncher) {
        ownUrlLauncher_ = std::make_unique<SystemUrlLauncher>();
        services_.training.urlLauncher = ownUrlLauncher_.get();
    }

    HomeScreen::Services screen = services_.screen;
    // Creates the holder on first use; the checker made later gets the same one through version().
    screen.version = &version();
    screen_ = std::make_unique<HomeScreen>(std::move(screen));
    screen_->setChangeListener([this] { screenChanged(); });

    tos_ = std::make_unique<HomeTosViewController>(services_.view, *services_.homeUi, *services_.screen.logger,
                                                   services_.webAppOrigin, services_.tosActions);
    QQmlEngine::setObjectOwnership(tos_.get(), QQmlEngine::CppOwnership);

    const AppLocale locale = services_.settings->state().appLocale(*services_.localeSettings);
    training_ = std::make_unique<TrainingView>(services_.training, screen_->trainingParams(locale, entryUrl_));
    QQmlEngine::setObjectOwnership(training_.get(), QQmlEngine::CppOwnership);

    // Once, at the first build: the exit unloader and the version check,
    // and the terms' controller with it.
    effect([this] {
        screen_->mount();
        tos_->mount();
        return [this] { screen_->unmount(); };
    });
    // The web app follows the locale of the settings.
    effect([this] { return services_.settings->state().appLocale(*services_.localeSettings); },
           [this, last = locale]() mutable {
               // An unrelated settings change leaves the locale equal and stops here. So does any
               // change after the training layer has been disposed of, since it must not be
               // updated any more.
               const AppLocale now = services_.settings->state().appLocale(*services_.localeSettings);
               if (now == last || !trainingShown_) return;
               last = now;
               training_->update(screen_->trainingParams(now, entryUrl_));
           });
    refreshOn(*services_.settings);
}

HomeView::~HomeView() {
    unmount();
    // The web view's logic first: it hears nothing of the screen from now on.
    if (training_) training_->dispose();
    // Released explicitly, so that both go before the helpers and the version holder they point
    // to, whatever the order of the members.
    training_.reset();
    versionView_.reset();
}

QObject* HomeView::versionView() const { return versionView_.get(); }
QObject* HomeView::tos() const { return tos_.get(); }
bool HomeView::termsShown() const { return tos_->shown(); }

HomeVersionCubit& HomeView::version() {
    if (!version_) version_ = services_.makeVersion();
    return *version_;
}

void HomeView::back() {
    // The platform's own back (HomeScreen::Back::toPlatform) has nothing to
    // do on the desktop: the home page is the window's first page.
    screen_->back(termsShown());
}

void HomeView::screenChanged() {
    bool changed = false;
    // The flag is cleared before dispose(), so a change notice raised during disposal would not
    // dispose of the layer a second time.
    if (trainingShown_ && !screen_->showTraining()) {
        // The web view and its page SDK go with the layer.
        trainingShown_ = false;
        training_->dispose();
        changed = true;
    }
    // The checker is made once, and only while mounted, because mounting it starts the check at
    // once.
    if (screen_->webViewCreated() && !versionView_ && isMounted()) {
        versionView_ = std::make_unique<HomeVersionViewController>(services_.view, version());
        QQmlEngine::setObjectOwnership(versionView_.get(), QQmlEngine::CppOwnership);
        versionView_->mount();
        changed = true;
    }
    // Sent after both steps, so one notice covers both changes and its receivers see the finished
    // layers.
    if (changed) Q_EMIT layersChanged();
}

}  // namespace app
