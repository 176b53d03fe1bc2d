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
// It gives the router the screens of the home, classroom, recording and settings routes and
// attaches it (pages are built from then on; the router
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
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "async/broadcast.h"
#include "feature/components/view_controller.h"
#include "feature/parts/home/home_view.h"
#include "feature/telemetry/umeng_bootstrap.h"

class QQuickWindow;

namespace state {
class PersistedStore;
}

namespace app {

class AppLocaleSync;
class AppRouter;
class ClassroomErrorScope;
class ClassroomViewController;
struct ClassroomParams;
struct RecordingParams;
class AutoLogCubit;
class Growthbook;
class HomeUiCubit;
class LocaleSettings;
class Logger;
class SettingsCubit;

class TavrinAppController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(QObject* router READ routerObject CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr const char* kTitle = "维莫拉";
    static constexpr const char* kFontFamily = "PingFang SC";  // kAppFontFamily
    static constexpr const char* kRootView = "qrc:/qt/qml/Velmora/App/feature/pages/TavrinApp.qml";
    // The backdrop every routed page lies on (TavrinApp.qml's background).
    static constexpr QRgb kBackdrop = 0x101216;

    // What the controller uses of its window; all of it outlives the controller.
    struct Services {
        ViewServices view;
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        Growthbook* growthbook = nullptr;
        LocaleSettings* localeSettings = nullptr;
        AppLocaleSync* localeSync = nullptr;
        state::StateObserver* observer = nullptr;
        // The automatic log upload over the store, at the interval asked for.
        std::function<std::unique_ptr<AutoLogCubit>(state::PersistedStore* store,
                                                    std::chrono::microseconds requestedInterval)>
            makeAutoLog;
        // A home view's services but for the root view's holders, which the
        // controller adds; called for every home view.
        std::function<HomeView::Services()> homeView;
        // The classroom screen of a session, whose role the window's
        // settings take and whose training window uploads through the
        // automatic log upload; and the error view of a link without a
        // usable token. Null: the classroom route's interim page.
        std::function<std::unique_ptr<ClassroomViewController>(const ClassroomParams& params,
                                                               SettingsCubit& settings, AutoLogCubit& autoLog)>
            classroomView;
        std::function<std::unique_ptr<ClassroomErrorScope>()> classroomErrorView;
        // The recording review of a link. Null: the route's interim page.
        std::function<std::unique_ptr<ViewController>(const RecordingParams& params)> recordingView;
        std::function<std::unique_ptr<ViewController>()> recordingErrorView;
    };

    // The store must be open and, like the router, outlive the controller.
    // Throws state::StorageNotFound for a store that is not open.
    TavrinAppController(Services services, state::PersistedStore& store, AppRouter& router,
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

    Services services_;
    state::PersistedStore* store_;
    AppRouter* router_;
    std::unique_ptr<AutoLogCubit> autoLog_;
    std::unique_ptr<SettingsCubit> settings_;
    std::unique_ptr<HomeUiCubit> homeUi_;
    UmengBootstrap bootstrap_;
    QString fontFamily_;
    async::Subscription localeChanges_;
};

}  // namespace app
