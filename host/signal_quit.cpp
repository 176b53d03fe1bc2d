#include "signal_quit.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Written by the handler, read on the GUI thread.
int gPipe[2] = {-1, -1};
// Set by the first signal. Both signals are blocked while the handler runs,
// so handlers never overlap.
volatile std::sig_atomic_t gReceived = 0;

void setAction(int signalNumber, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, previous);
}

// What each signal did before; restored at the end.
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};

// Only async-signal-safe calls here.
void onSignal(int signalNumber) {
    if (gReceived) {
        // Already quitting: the default action ends the process once this
        // handler returns and the signal is unblocked.
        setAction(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    gReceived = 1;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalQuit::SignalQuit() {
    if (gPipe[0] != -1) throw std::logic_error("SignalQuit: already installed in this process");
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        qWarning("SignalQuit: no pipe (%s): SIGTERM and SIGINT keep their default action", std::strerror(errno));
        return;
    }
    gReceived = 0;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::readPipe);
    for (int i = 0; i < kSignalCount; ++i) {
        // A signal the parent chose to ignore (a job started in the
        // background by a shell) stays ignored.
        struct sigaction current {};
        sigaction(kSignals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        setAction(kSignals[i], onSignal, &gPrevious[i]);
        gInstalled[i] = true;
    }
}

SignalQuit::~SignalQuit() {
    if (gPipe[0] == -1) return;
    for (int i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
    delete notifier_;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void SignalQuit::readPipe() {
    unsigned char byte = 0;
    int signalNumber = 0;
    while (read(gPipe[0], &byte, 1) == 1) signalNumber = byte;
    if (signalNumber == 0 || emitted_) return;
    emitted_ = true;
    Q_EMIT quitRequested(signalNumber);
}

}  // namespace host
