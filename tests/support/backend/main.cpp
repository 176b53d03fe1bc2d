// velmora-backend [--port N]: runs the local back end on 127.0.0.1 until
// SIGTERM or SIGINT, then exits with status 0.
#include "backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to element 1 and the event loop reads from element 0. They are global because
// a signal handler receives nothing but the signal number.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: wake the event loop through the pipe.
void onSignal(int) {
    const char byte = 1;
    // The result is ignored on purpose: the write end does not block, and if the buffer is full,
    // the bytes already in it will wake the loop anyway.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return false;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are restarted where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-backend"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Local back end for Velmora development and tests."));
    options.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on at 127.0.0.1 (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("18080"));
    options.addOption(portOption);
    options.process(app);

    bool ok = false;
    const uint port = options.value(portOption).toUInt(&ok);
    // toUInt() clears ok for empty, negative or non-numeric text. The upper bound keeps the later
    // cast to quint16 from wrapping: 65536 would become 0, which means any free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "velmora-backend: invalid --port value \"%s\"\n", qPrintable(options.value(portOption)));
        return 2;
    }

    // This comes before listening, so a signal during startup leaves its byte in the socket and
    // ends the loop as soon as it runs.
    if (!installSignalHandlers()) {
        std::perror("velmora-backend: cannot install signal handlers");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    backend::Backend server;
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "velmora-backend: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // The port is asked of the server because with --port 0 the number actually bound differs from
    // the option.
    std::fprintf(stderr, "velmora-backend listening on http://127.0.0.1:%u\n", unsigned(server.port()));

    const int status = app.exec();
    std::fprintf(stderr, "velmora-backend stopped\n");
    return status;
}
