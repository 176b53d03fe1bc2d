#pragma once
// The root view of the main window (TavrinApp.qml) and its controller.
//
// The controller provides the three application-wide holders of the main
// window and keeps them for the window's life (none is closed before it
// ends):
//   - AutoLogCubit: created at once with the interval the window's flag client
//     gives (resolveAutoLogUploadInterval) and started;
//   - SettingsCubit: created at once; it restores its persisted state;
//   - HomeUiCubit: created on first use; it restores its persisted state.
// It attaches the window's router (pages are built from then on; the router
// goes to "/" unless a link put a page there first), builds the pages again
// when the window's locale changes (the holders stay), and runs the telemetry
// bootstrap after the first frame of the window.
//
// TavrinApp.qml gets the controller as its required property `app`:
//     app.router     the window's router (pages, location, canPop)
//     app.title      "维莫拉"
//     app.fontFamily "PingFang SC", or an installed Simplified Chinese face
//                    when that one is missing
// and draws every routed page on a full-window dark backdrop, without page
// transitions, in the Material style following the system's theme.
//
// As a view controller it mounts once the root view is loaded: its effects
// then wait for the window's next frame to run the telemetry bootstrap, and
// build the pages again whenever the window's locale differs from the one of
// their last build.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "async/broadcast.h"
#include "feature/components/view_controller.h"
#include "feature/telemetry/umeng_bootstrap.h"

class QQuickWindow;

namespace state {
class PersistedStore;
}

namespace app {

class AppRouter;
class AppRuntime;
class AutoLogCubit;
class HomeUiCubit;
class SettingsCubit;

class TavrinAppController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(QObject* router READ routerObject CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr const char* kTitle = "维莫拉";
    static constexpr const char* kFontFamily = "PingFang SC";  // kAppFontFamily

    // The store must be open and, like the router, outlive the controller.
    // Throws state::StorageNotFound for a store that is not open.
    TavrinAppController(AppRuntime& runtime, state::PersistedStore& store, AppRouter& router,
                        UmengBootstrap::Start startTelemetry = &UmengTelemetry::start);
    ~TavrinAppController() override;

    AutoLogCubit& autoLog() { return *autoLog_; }
    SettingsCubit& settings() { return *settings_; }
    // Created on the first call.
    HomeUiCubit& homeUi();
    bool hasHomeUi() const { return homeUi_ != nullptr; }
    AppRouter& router() { return *router_; }
    UmengBootstrap& bootstrap() { return bootstrap_; }

    QObject* routerObject() const;
    QString title() const { return QString::fromUtf8(kTitle); }
    QString fontFamily() const { return fontFamily_; }


private:
    static QCoro::Task<void> afterFirstFrame(ViewHandle view, QPointer<TavrinAppController> app);

    AppRuntime* runtime_;
    state::PersistedStore* store_;
    AppRouter* router_;
    std::unique_ptr<AutoLogCubit> autoLog_;
    std::unique_ptr<SettingsCubit> settings_;
    std::unique_ptr<HomeUiCubit> homeUi_;
    UmengBootstrap bootstrap_;
    QString fontFamily_;
    async::Subscription localeChanges_;
};

// Runs the root view in the main window: creates its controller (kept by the
// window's runtime), attaches the window's router, sets the window's title
// and makes TavrinApp.qml the window's root. Call it once, from the window's
// start-up. Throws std::logic_error when the window runs it already,
// state::StorageNotFound for a store that is not open and std::runtime_error
// when the view cannot be loaded.
TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store);

}  // namespace app
