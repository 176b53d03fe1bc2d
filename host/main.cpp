// Velmora: starts the application, owns the multi-window facility, creates the
// main window and gives every window its own engine entering the app. SIGTERM
// and SIGINT end it as closing its windows does.
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QQuickWindow>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "app_link_delivery.h"
#include "core/utils/startup_trace.h"
#include "embedder/window.h"
#include "main.h"
#include "shell/app_delegate.h"
#include "signal_quit.h"
#include "start_arguments.h"
#include "trtc_sdk/trtc_cloud.h"
#include "velmora/build_config.h"
#if VELMORA_DEV_HOOKS
#include "automation/automation_commands.h"
#include "automation/automation_server.h"
#include "feature/packages/trtc/media_check/media_check.h"
#endif

namespace {

// A malformed option (sysexits' EX_USAGE).
constexpr int kUsageError = 64;

void say(const QString& text) {
    std::fprintf(stderr, "velmora: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void prepareEnvironment() {
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        QByteArray dir = QByteArray("/tmp/velmora-runtime-") + QByteArray::number(geteuid());
        mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    // Qt Multimedia plays recordings through GStreamer (its FFmpeg back end
    // crashes with an audio output and no sound device); a setting of the
    // user's own stands.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // The scene graph packs small images into one texture per window, by
    // default as wide as the next power of two above the window (2048x1024,
    // 8 MB, at the main window's size) although a window holds a few icons;
    // a smaller one leaves larger images a texture of their own. A setting
    // of the user's own stands.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
}

// For the start-up benchmark: marks the main window's first frame on the
// thread that swapped it (the window's own thread may be busy long after).
void traceFirstFrame(QQuickWindow& window) {
    if (!app::startup_trace::enabled()) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [connection] {
        app::startup_trace::mark("first frame");
        QObject::disconnect(*connection);
    }, Qt::DirectConnection);
}

}  // namespace

int main(int argc, char** argv) {
    // Every console line leaves the process as soon as it is printed, also
    // into a file or a pipe; a buffer holds a log record of any ordinary size
    // (a stack trace among them), so that a record goes out in one write.
    static char stdoutBuffer[64 * 1024];
    static char stderrBuffer[64 * 1024];
    std::setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer);
    std::setvbuf(stderr, stderrBuffer, _IOLBF, sizeof stderrBuffer);
    app::startup_trace::mark("main");
    // The user's own runtime directory, before the environment gets a default.
    const QByteArray userRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    prepareEnvironment();
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QtWebEngineQuick::initialize();  // must precede the application object
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    app::startup_trace::mark("application");

    const host::ParsedStartArguments start = host::parseStartArguments(QCoreApplication::arguments());
    if (!start.error.isEmpty()) {
        say(start.error);
        return kUsageError;
    }
    bool diagnosticsRun = false;
#if VELMORA_DEV_HOOKS
    // A diagnostics run: the main window enters a media room instead of
    // showing the application ("room=<id>&user=<id>").
    std::optional<app::MediaCheckRequest> mediaCheck;
    if (qEnvironmentVariableIsSet("VELMORA_MEDIA_CHECK")) {
        mediaCheck = app::parseMediaCheckRequest(qEnvironmentVariable("VELMORA_MEDIA_CHECK"));
        if (!mediaCheck) say(QStringLiteral("VELMORA_MEDIA_CHECK wants \"room=<id>&user=<id>\""));
    }
    diagnosticsRun = mediaCheck.has_value();
#endif

    // One client per user: while one runs, a launch hands its link over to
    // it, or without a link brings its main window to the front, and ends.
    // A diagnostics run takes no part: several of them may run at once.
    const std::unique_ptr<async::Scheduler> appLinkScheduler = async::makeRealScheduler();
    host::AppLinkStartup appLinks;
    if (!diagnosticsRun) {
        appLinks = host::startAppLinkDelivery(
            QCoreApplication::arguments(),
            host::appLinkSocketDir(userRuntimeDir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
            *appLinkScheduler);
        for (const QString& message : appLinks.messages) say(message);
        if (appLinks.exitCode) return *appLinks.exitCode;
    }
    // Outlives the registry: a second signal while the windows are torn down
    // still ends the process at once.
    host::SignalQuit signalQuit;

    // The services and the delegate outlive every window.
    host::HostServices services = host::HostServices::createDefault();
    // The one clean-up at termination: the media SDK's system-audio
    // loop-back stops, whether or not a session runs.
    host::AppDelegate delegate(services, [] { trtc::TRTCCloud::sharedInstance()->stopSystemAudioLoopback(); });
    embedder::WindowRegistry registry;
    delegate.install(application, registry);
    if (appLinks.links) {
        appLinks.links->server().setFrontHandler([&delegate] {
            say(QStringLiteral("a later launch brings the main window to the front"));
            delegate.bringMainWindowToFront();
        });
    }
    host::WindowStartSettings windowSettings;
    windowSettings.roomRelay = start.arguments.roomRelay;
    windowSettings.appLinks = appLinks.links;
#if VELMORA_DEV_HOOKS
    windowSettings.mediaCheck = mediaCheck;
    // Every window in the layout class of a phone or tablet (development only).
    const host::ForcedLayout forcedLayout = host::parseForcedLayout(qEnvironmentVariable("VELMORA_FORCE_LAYOUT"));
    if (!forcedLayout.warning.isEmpty()) say(forcedLayout.warning);
    windowSettings.forcedLayout = forcedLayout.size;
    // The automation hook, only when a tester names its socket. Ends before
    // the registry it reads ends.
    std::unique_ptr<host::AutomationServer> automation;
    if (qEnvironmentVariableIsSet("VELMORA_AUTOMATION")) {
        automation = std::make_unique<host::AutomationServer>(
            [&registry](const std::string& request) { return host::automationReply(registry, request); });
        const QString why = automation->listen(qEnvironmentVariable("VELMORA_AUTOMATION"));
        if (why.isEmpty()) {
            windowSettings.automation = true;
        } else {
            say(QStringLiteral("the automation hook does not run: ") + why);
            automation.reset();
        }
    }
#endif
    registry.setEntry([&windowSettings](embedder::WindowEngine& window) {
        app::main(window, host::windowStartOptions(window.id(), windowSettings));
    });
    QObject::connect(&signalQuit, &host::SignalQuit::quitRequested, &registry, [&registry](int signalNumber) {
        std::fprintf(stderr, "velmora: quitting on %s\n", signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
        // Every window goes as when it is destroyed: its runtime ends
        // normally and writes its pending log records.
        const std::vector<std::int64_t> ids = registry.windowIds();
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) registry.destroyWindow(*it);
        // Not quit(): that asks every window to close first, and a window
        // that intercepts its close button would refuse.
        QCoreApplication::exit(0);
    });

    // Closing the last window quits (see the delegate); destroying the main
    // window, the last one at an orderly exit, ends the application too: the event loop ends and the windows, the main one first,
    // go with their runtimes, which write their pending log records. A child
    // window that outlived the exit's wait for it goes with them.
    QObject::connect(&registry, &embedder::WindowRegistry::windowDestroyed, &application, [](std::int64_t id) {
        if (id == 0) QCoreApplication::exit(0);
    });

    embedder::WindowEngine& mainWindow = registry.createMainWindow();
    app::startup_trace::mark("main window created");
    traceFirstFrame(mainWindow.view());

    // The windows the registry let go are deleted as the event loop ends.
    return application.exec();
}
