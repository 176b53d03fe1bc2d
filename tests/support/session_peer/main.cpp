// velmora-session-peer: one participant of a live session in a process of
// its own (the media SDK is one per process), for tests that let two sessions
// meet through the local back end.
//
//   velmora-session-peer --backend http://127.0.0.1:<port> --token <link token> [--lang en|zh-Hans] [--x <px>]
//
// Commands come one per line on standard input (see session_peer.h); end of
// input quits. Standard output carries only the JSON reports, one per line;
// the window's log goes to standard error. The first report is
// {"event":"ready",...}, or {"event":"failed","command":"start",...} and exit
// status 2 when the arguments are unusable. Remote videos show in a window of
// its own at x (no window manager needed).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "embedder/window.h"
#include "feature/parts/classroom/classroom_params.h"
#include "runtime/app_runtime.h"
#include "session_peer.h"

namespace {

using sessionpeer::Json;

std::FILE* protocol = nullptr;

void report(const Json& line) {
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), protocol);
    std::fflush(protocol);
}

// Reads standard input without blocking the event loop and hands over whole
// lines; end of input counts as "quit".
class LineReader {
public:
    explicit LineReader(std::function<void(std::string)> onLine)
        : onLine_(std::move(onLine)), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readAvailable(); });
    }

private:
    static constexpr std::size_t kMaxLine = 4096;

    void readAvailable() {
        char chunk[1024];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n > 0) {
                pending_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                notifier_.setEnabled(false);
                flushLines();
                if (!pending_.empty()) onLine_(std::exchange(pending_, {}));
                onLine_("quit");
                return;
            }
            if (errno == EINTR) continue;
            break;  // EAGAIN: all read for now
        }
        flushLines();
    }
    void flushLines() {
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            onLine_(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        // A line without an end that grew too long is taken as it is.
        if (pending_.size() > kMaxLine) onLine_(std::exchange(pending_, {}));
    }

    std::function<void(std::string)> onLine_;
    QSocketNotifier notifier_;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    // The reports keep the real standard output; the logger's console lines
    // (written to stdout) go to standard error.
    const int protocolFd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    protocol = ::fdopen(protocolFd, "w");
    if (protocol == nullptr) return 3;

    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("VelmoraSessionPeer"));
    QGuiApplication application(argc, argv);

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("backend"), QStringLiteral("The local back end's address."), QStringLiteral("url")});
    parser.addOption({QStringLiteral("token"), QStringLiteral("The session's link token."), QStringLiteral("token")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("The window's language."), QStringLiteral("tag"),
                      QStringLiteral("en")});
    parser.addOption({QStringLiteral("x"), QStringLiteral("The window's left edge."), QStringLiteral("px"),
                      QStringLiteral("0")});
    parser.process(application);
    const QUrl backend(parser.value(QStringLiteral("backend")));
    const std::string token = parser.value(QStringLiteral("token")).toStdString();
    const auto failStart = [](const std::string& why) {
        report({{"event", "failed"}, {"command", "start"}, {"error", why}});
        return 2;
    };
    if (!backend.isValid() || backend.scheme() != QLatin1String("http") || backend.port() <= 0)
        return failStart("--backend wants http://<host>:<port>");
    if (token.empty()) return failStart("--token is required");

    QTemporaryDir home;
    if (!home.isValid()) return failStart("no temporary directory");
    app::StartOptions options;
    options.appSupportDir = home.path();
    const std::string base = backend.toString(QUrl::RemovePath | QUrl::StripTrailingSlash).toStdString();
    const std::string socketBase = "ws://" + backend.host().toStdString() + ":" + std::to_string(backend.port());
    options.services.apiBaseUrl = base;
    options.services.webAppOrigin = base;
    options.services.slsEndpoint = base + "/sls";
    options.services.imEndpoint = socketBase;
    options.services.roomRelay = socketBase + "/relay";
    options.services.flagsApiHost.clear();  // no flag client: every switch has its default
    options.services.connectivityControl.clear();

    embedder::WindowRegistry registry;
    registry.setPluginRegistrant([&registry](embedder::WindowEngine& w) { registry.registerMultiWindowChannel(w); });
    registry.setEntry([&options](embedder::WindowEngine& w) {
        w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
    });
    embedder::WindowEngine& window = registry.createMainWindow();
    app::AppRuntime& runtime = *app::AppRuntime::of(window);
    runtime.async().setUncaughtHandler([&runtime](std::exception_ptr e) {
        runtime.logger().error("Uncaught app exception", e);
        report({{"event", "uncaught"}, {"error", app::Logger::describe(e)}});
    });
    // As a window's start-up does first: the remote log client gets ready.
    async::spawn(runtime.async(), [&runtime] { return runtime.startRemoteLog(); });
    try {
        runtime.localeSettings().setLocaleSync(app::AppLocaleUtils::parse(parser.value(QStringLiteral("lang"))));
    } catch (...) {
        return failStart("--lang: " + app::Logger::describe(std::current_exception()));
    }

    std::optional<app::ClassroomParams> params =
        app::ClassroomParams::tryParse("/classroom?token=" + token, runtime.logger());
    if (!params) return failStart("the token is not a usable link token");

    window.view().setColor(QColor(QStringLiteral("#101216")));
    window.control().setTitle(QStringLiteral("Session peer ") + QString::fromStdString(params->userId));
    window.control().setBounds(QRectF(parser.value(QStringLiteral("x")).toInt(), 0, 1000, 340));

    auto peer = std::make_unique<sessionpeer::SessionPeer>(runtime, *params, report);
    report({{"event", "ready"},
            {"userId", params->userId},
            {"userType", std::string(params->userType.name())},
            {"roomId", params->bizId}});

    // One command at a time, in the order they came.
    std::deque<std::string> queue;
    bool draining = false;
    bool ending = false;
    const auto end = [&] {
        ending = true;
        // After the command's task has returned: the peer, then the window go.
        QTimer::singleShot(0, &application, [&] {
            peer.reset();
            QObject::connect(&registry, &embedder::WindowRegistry::windowDestroyed, &application,
                             [] { QCoreApplication::exit(0); });
            registry.destroyWindow(window.id());
        });
    };
    std::function<QCoro::Task<void>()> drain = [&]() -> QCoro::Task<void> {
        draining = true;
        while (!queue.empty() && !ending) {
            const std::string line = queue.front();
            queue.pop_front();
            auto running = peer->run(line);
            co_await std::move(running);
            if (peer->wantsQuit()) end();
        }
        draining = false;
    };
    LineReader reader([&](std::string line) {
        if (ending) return;
        queue.push_back(std::move(line));
        if (!draining) async::spawn(runtime.async(), drain);
    });
    return application.exec();
}
