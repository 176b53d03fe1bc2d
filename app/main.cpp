// Start-up of every window: the guarded zone, the window kind from the launch
// argument, and the window's root view.
#include "main.h"

#include <QColor>
#include <QQuickItem>

#include <string_view>

#include "feature/packages/settings_window/settings_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "core/logger/log_line.h"
#include "feature/apis/tavrin_public_api.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/utils/emulator_detection.h"
#include "feature/pages/app_router.h"
#include "feature/pages/root_page_controller.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/telemetry/umeng_telemetry.h"
#include "feature/plugins/tavrin_app_menu.h"
#include "feature/utils/desktop_app_links.h"
#include "feature/utils/desktop_window_geometry.h"
#include "feature/utils/launch_argument_json.h"
#include "json/strict.h"
#include "runtime/window_apps.h"
#include "velmora/build_config.h"

namespace app {

namespace {

constexpr const char* kMainWindowTitle = "维莫拉";

// The window's launch-argument text; none when the window has no
// multi-window channel or the platform fails.
QCoro::Task<std::optional<std::string>> currentLaunchArgument(AppRuntime& rt) {
    try {
        auto current = co_await rt.multiWindow().currentWindow();
        co_return current.arguments.toStdString();
    } catch (const embedder::MissingPluginException&) {
        co_return std::nullopt;
    } catch (const embedder::PlatformException&) {
        co_return std::nullopt;
    }
}

// The child kind that an unusable launch argument names, if it names one.
std::optional<std::string> refusedChildKind(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::optional<std::string> kind = launchArgumentKind(*text);
    if (kind != TrainingWindowLaunchArguments::kKind && kind != SettingsWindowLaunchArguments::kKind)
        return std::nullopt;
    return kind;
}

// A child window that cannot read its argument: it says so and goes, before
// anything of a main window (store, menu, app links) is set up in it.
void closeRefusedChildWindow(AppRuntime& rt, const std::string& kind) {
    rt.logger().warning("_runApp: the " + kind + " launch argument is unusable, closing this window.");
    // The window is deleted on a later turn; nothing here runs after this.
    rt.window().control().destroy();
}

// The stored locale of a settings snapshot: the locale whose name equals the
// snapshot's "locale" text exactly.
std::optional<AppLocale> snapshotLocale(const nlohmann::ordered_json& snapshot) {
    const auto name = json::Reader(snapshot).ifString("locale");
    if (!name) return std::nullopt;
    return appLocaleFromName(QString::fromStdString(*name));
}

// Tracks one uncaught error with the remote log service once it is ready.
// Like every task of the window it never resumes once the window is gone, so
// it may hold the runtime across its awaits.
QCoro::Task<void> trackUncaught(AppRuntime& rt, std::string message, std::string stack) {
    co_await rt.sls().initialize();
    rt.logger().info(slsIdsLine(rt.sls()));
    SlsLog log;
    log.event = "uncaught_exception";
    log.title = "Uncaught app exception";
    log.message = std::move(message);
    log.stack = std::move(stack);
    rt.sls().track(std::move(log));
}

// The guarded zone's handler: logs and reports the error; the window goes on
// showing what it showed.
void uncaughtError(AppRuntime& rt, std::exception_ptr error) {
    // The error carries no trace of its own: the best there is, the stack
    // that caught it, goes with it everywhere.
    std::string stack = currentStackTrace();
    rt.logger().handle(error, stack, "Uncaught app exception");
    // What leaves the window past the logger is cut and masked as a log text is.
    std::string text = Logger::describe(error);
    prepareLogText(text);
    prepareLogText(stack);
    UmengTelemetry::reportError(text, stack);
    // Not spawned on the context: an error in the report itself must not
    // come back here. Still inside the window's context, wherever the error
    // came from.
    async::Context::Scope scope(rt.async());
    [](AppRuntime& rt, std::string message, std::string stack) -> QCoro::Task<void> {
        try {
            co_await trackUncaught(rt, std::move(message), std::move(stack));
        } catch (...) {
        }
    }(rt, std::move(text), std::move(stack));
}

// The app-information log of every window; started without waiting for it.
QCoro::Task<void> logAppInfoOnLaunch(AppRuntime& rt) {
    rt.logger().info("_runApp: launching app.");
    const DeviceProfile profile = co_await rt.deviceProfileLoader().load();
    rt.logger().info("_logAppInfo: device profile, " + profile.mapText());
    try {
        co_await rt.growthbook().addGrowthbookAttributes(profile.map());
    } catch (...) {
        rt.logger().handle(std::current_exception());
    }
}

// The locale stored by the settings holder, read through a holder that is
// closed again at once; none when nothing is stored.
std::optional<AppLocale> storedLocale(AppRuntime& rt) {
    SettingsCubit settings(rt.persistedStore(), rt.growthbook(), rt.localeSettings(), rt.logger(), rt.localeSync(),
                           &rt.stateObserver());
    std::optional<AppLocale> locale = settings.state().localLocale;
    settings.close();
    return locale;
}

// This platform runs no emulator check: the environment is always supported.
QCoro::Task<bool> showUnsupportedEnvironmentNoticeIfNeeded() {
    const EmulatorDetectionResult detected = detectEmulatorEnvironment();
    (void)detected;
    co_return false;
}

QCoro::Task<void> runMainWindow(AppRuntime& rt) {
    // Pulled into the visible area of its display before anything else is shown.
    co_await DesktopWindowGeometry::applyStartupBounds(rt.window(), rt.logger());
    // From here on the close button starts the orderly exit.
    co_await rt.exitManager().ensureInitialized();
    co_await rt.lifecycleLogger().ensureInitialized("main window");
    // The window waits for the first flag initialisation; the fetch is bounded,
    // so an unreachable flag service only means defaults.
    try {
        co_await rt.growthbook().initializeGrowthbook();
    } catch (...) {
        // Already reported by the flag module.
    }
    if (co_await showUnsupportedEnvironmentNoticeIfNeeded()) co_return;
    rt.window().control().setTitle(QString::fromUtf8(kMainWindowTitle));
    // A diagnostics run touches no stored state: two of them may run at once.
#if VELMORA_DEV_HOOKS
    if (rt.mediaCheck()) {
        runMediaCheck(rt, *rt.mediaCheck());
        co_return;
    }
#endif
    co_await rt.openPersistedStore();
    // The stored locale, never the system language; none stored keeps the base.
    if (auto locale = storedLocale(rt)) rt.localeSettings().setLocaleSync(*locale);
    TavrinAppMenu::registerHandler(rt.window().messenger(), [&rt]() -> router::Router& { return rt.router().router(); });
    // The window's app links (created on first use, holding the platform
    // delivery the window was started with). When this completes, a link that
    // started the application is already scheduled for routing.
    const DesktopAppLinks::Navigate go = [&rt](const std::string& location) {
        rt.router().router().go(router::Location::parse(location));
    };
    co_await rt.desktopAppLinks().initialize(go);
    runTavrinApp(rt, *rt.persistedStore());
}

QCoro::Task<void> runApp(AppRuntime& rt) {
    // Finished when runApp returns. The controller goes with the engine, after
    // the runtime: once the runtime's context is gone nothing feeds its holder,
    // so the holder never reaches the runtime's observer again.
    const auto rootPageStartup = RootPageController::followStartup(rt.window().qmlEngine(), rt.async(),
                                                                   rt.startupKind(), &rt.stateObserver());
    async::spawn(rt.async(), [](AppRuntime& rt) -> QCoro::Task<void> {
        try {
            co_await logAppInfoOnLaunch(rt);
        } catch (...) {
            rt.logger().error("_runApp: _logAppInfo failed", std::current_exception());
        }
    }(rt));
    // The server-time probe only corrects the server clock; it carries its own
    // 2 s limit and never holds up the start-up.
    async::spawn(rt.async(), [](AppRuntime& rt) -> QCoro::Task<void> {
        try {
            TavrinPublicApi api(rt.apiServices());
            co_await api.requestServerTime();
        } catch (...) {
            rt.logger().error("_runApp: requestServerTime failed", std::current_exception());
        }
    }(rt));
    // The remote log client is ready, and its ids logged, before anything
    // else of the window.
    co_await rt.startRemoteLog();
    const std::optional<std::string> argument = co_await currentLaunchArgument(rt);
    if (auto training = argument ? TrainingWindowLaunchArguments::tryParse(*argument) : std::nullopt) {
        rt.localeSettings().setLocaleSync(AppLocaleUtils::parse(QString::fromStdString(training->locale)));
        rt.startupKind().complete(WindowKind::training);
        co_await runTrainingWindowApp(rt, *training);
        co_return;
    }
    if (auto settings = argument ? SettingsWindowLaunchArguments::tryParse(*argument) : std::nullopt) {
        if (auto locale = snapshotLocale(settings->initialSettingsState))
            rt.localeSettings().setLocaleSync(*locale);
        rt.startupKind().complete(WindowKind::settings);
        co_await runSettingsWindowApp(rt, *settings);
        co_return;
    }
    if (auto kind = refusedChildKind(argument)) {
        rt.startupKind().complete(WindowKind::refusedChild);
        closeRefusedChildWindow(rt, *kind);
        co_return;
    }
    rt.startupKind().complete(WindowKind::main);
    co_await runMainWindow(rt);
}

}  // namespace

void main(embedder::WindowEngine& window, const StartOptions& options) {
    // The main window's frames before its root view is there show the root
    // view's backdrop, not the view's default white.
    if (window.launchArgument().isEmpty()) window.view().setColor(QColor::fromRgb(TavrinAppController::kBackdrop));
    auto runtime = std::make_shared<AppRuntime>(window, options);
    window.setRuntime(runtime);
    AppRuntime* rt = runtime.get();
    rt->async().setUncaughtHandler([rt](std::exception_ptr e) { uncaughtError(*rt, e); });
    // The guarded zone: whatever escapes the start-up, or any task spawned
    // later, reaches uncaughtError. The start-up runs inside the window's
    // context and ends with it.
    async::spawn(rt->async(), [rt] { return runApp(*rt); });
}

QCoro::Task<WindowKind> windowKindOf(embedder::WindowEngine& window) {
    auto* rt = AppRuntime::of(window);
    if (!rt) throw std::runtime_error("windowKindOf: the window has not entered the app");
    co_return co_await rt->startupKind().future();
}

}  // namespace app
