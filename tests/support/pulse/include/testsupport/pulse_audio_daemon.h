#pragma once
// A private PulseAudio daemon for tests: started in a temporary directory with
// a null sink (and any further modules), reachable through a socket of its
// own, stopped with this object. Starting and stopping need no event loop and
// no Qt application, so a test program can start one in main() before Qt
// Multimedia first looks for a sound server (it connects once per process and
// reads PULSE_SERVER then).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <sys/types.h>

class QTemporaryDir;

namespace testsupport {

class PulseAudioDaemon {
public:
    struct Options {
        QString sinkName = "velmora_null";
        // Further modules, one "name arg=value ..." each, loaded after the sink
        // (e.g. "module-null-source source_name=velmora_null_source").
        QStringList modules;
        int startTimeoutMs = 20000;
    };

    // Whether a pulseaudio program is on the PATH.
    static bool programAvailable();

    // Starts the daemon and waits until it takes connections (its modules are
    // loaded by then). See running() and log() for the outcome.
    explicit PulseAudioDaemon(Options options);
    PulseAudioDaemon() : PulseAudioDaemon(Options{}) {}
    ~PulseAudioDaemon();  // stop()
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // Up and taking connections.
    bool running() const;
    // What went wrong when it is not running, then the daemon's own output (at most 8 KB).
    QString log() const;

    const Options& options() const { return options_; }
    QString socketPath() const;
    // A client's environment: PULSE_SERVER at the socket, PULSE_COOKIE a file of its own.
    std::map<QByteArray, QByteArray> clientEnvironment() const;
    // Puts clientEnvironment() into this process's environment.
    void exportClientEnvironment() const;

    // Terminates the daemon and waits for it (killed when it does not go).
    void stop();

private:
    bool waitUntilAccepting();
    bool childAlive();

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
    QString problem_;
};

// The sound server of the device tests: a null sink (the speaker), a null
// source (a silent microphone) and a source that records what the sink plays
// (Qt lists no monitor sources, so a remapped one stands for the monitor).
struct DeviceTestSoundServer {
    static constexpr const char* kSink = "velmora_null";
    static constexpr const char* kSource = "velmora_null_source";
    static constexpr const char* kSinkEcho = "velmora_null_echo";

    // Started by the program's process set-up, before Qt looks for a sound
    // server, with the client environment exported when it came up. Null
    // when there is no pulseaudio program.
    static PulseAudioDaemon* daemon();
    // Qt learns a sound server's devices some time after it first looks:
    // waits (turning the event loop, at most `timeoutMs`) until Qt's lists
    // hold the sink and both sources. False when they never showed.
    static bool waitUntilQtListsDevices(int timeoutMs = 20000);
};

}  // namespace testsupport
