#pragma once
// SIGTERM and SIGINT as a request to quit on the event loop.
//
// The handler only writes the signal's number into a pipe; a socket notifier
// on the other end turns it into quitRequested() on the GUI thread, where the
// host ends the client through its orderly quit. A second of these signals
// after the first ends the process at once, by the signal's default action.
// A signal that was ignored when the process started stays ignored.
#include <QObject>

class QSocketNotifier;

namespace host {

class SignalQuit : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process. Without a pipe it
    // warns and installs nothing.
    SignalQuit();
    // Puts the previous actions back.
    ~SignalQuit() override;

    SignalQuit(const SignalQuit&) = delete;
    SignalQuit& operator=(const SignalQuit&) = delete;

signals:
    // Emitted once, for the first SIGTERM or SIGINT; signalNumber tells which.
    void quitRequested(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
    bool emitted_ = false;
};

}  // namespace host
