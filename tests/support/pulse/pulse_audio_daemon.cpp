/*
 * Runs a pulseaudio process as a child, with its home, runtime directory, socket and log inside
 * one temporary directory. The constructor builds the environment and arguments, spawns the
 * process, then polls until the socket accepts a connection or the child ends. Failures are not
 * thrown: they leave ready_ false and a text in problem_, which log() puts before the daemon's
 * output. pid_ is positive only while there is a child still to be reaped, and stop() relies on
 * that.
 */
#include "testsupport/pulse_audio_daemon.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;
constexpr qint64 kMaxLogBytes = 8 * 1024;

// Probes the socket by connecting and closing again at once. The path must be shorter than
// sun_path so that the zeroed address still ends it with a null byte: with 108 bytes there, at
// most 107 can be used.
bool acceptsConnections(const QByteArray& path) {
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool PulseAudioDaemon::programAvailable() { return !QStandardPaths::findExecutable("pulseaudio").isEmpty(); }

PulseAudioDaemon::PulseAudioDaemon(Options options)
    : options_(std::move(options)), dir_(std::make_unique<QTemporaryDir>()) {
    const QString program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty()) {
        problem_ = "no pulseaudio program";
        return;
    }
    if (!dir_->isValid()) {
        problem_ = "no temporary directory";
        return;
    }
    QDir(dir_->path()).mkpath("home");
    QDir(dir_->path()).mkpath("run");
    QFile::setPermissions(dir_->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The daemon's own home and runtime directories: nothing of the user's is read or written.
    std::vector<QByteArray> env;
    const std::map<QByteArray, QByteArray> replaced = {{"HOME", dir_->filePath("home").toUtf8()},
                                                       {"XDG_RUNTIME_DIR", dir_->filePath("run").toUtf8()},
                                                       {"XDG_CONFIG_HOME", dir_->filePath("home/.config").toUtf8()}};
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        // Replaced names are skipped here and added once below, so no name appears with two
        // values. The inherited PULSE_ settings belong to another server and are dropped.
        if (replaced.count(name) || name == "PULSE_SERVER" || name == "PULSE_COOKIE" || name == "DISPLAY") continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : replaced) env.push_back(name + "=" + value);

    // "-n" keeps the default start-up script from loading, so the modules come from this list
    // alone. Without daemonizing, the spawned process is the server itself and pid_ stays the
    // right one to signal and wait for.
    QStringList args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                        "-L", "module-null-sink sink_name=" + options_.sinkName};
    for (const QString& module : options_.modules) args << "-L" << module;
    // The socket last: once it takes connections every module above is loaded.
    args << "-L" << "module-native-protocol-unix socket=" + socketPath() + " auth-anonymous=1";

    std::vector<QByteArray> argBytes{program.toLocal8Bit()};
    for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
    // argv and envp only point into argBytes and env, so both must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray logPath = dir_->filePath("daemon.log").toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added: stdout must already be the log file when
    // stderr is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argBytes[0].constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(spawned) and not errno. pid_ is
    // unspecified after a failure, so it is reset.
    if (spawned != 0) {
        pid_ = -1;
        problem_ = QString("cannot start pulseaudio: ") + std::strerror(spawned);
        return;
    }
    // After a timeout the child may still be running; pid_ is kept so that stop() can end it.
    ready_ = waitUntilAccepting();
}

PulseAudioDaemon::~PulseAudioDaemon() { stop(); }

// Reaps the child if it has ended and records how. pid_ is then cleared, because the system may
// give the number to another process that stop() must not signal.
bool PulseAudioDaemon::childAlive() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) {
        problem_ = WIFEXITED(status) ? QString("pulseaudio exited with status %1").arg(WEXITSTATUS(status))
                                     : QString("pulseaudio ended by signal %1").arg(WTERMSIG(status));
    } else {
        problem_ = QString("pulseaudio cannot be waited for: ") + std::strerror(errno);
    }
    pid_ = -1;
    return false;
}

bool PulseAudioDaemon::waitUntilAccepting() {
    const QByteArray path = QFile::encodeName(socketPath());
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.startTimeoutMs);
    // Checking the child first ends the wait as soon as the daemon exits, for instance over a
    // module it cannot load, instead of using up the whole timeout.
    while (childAlive()) {
        if (acceptsConnections(path)) return true;
        if (Clock::now() > deadline) {
            problem_ = QString("pulseaudio took no connection in %1 ms").arg(options_.startTimeoutMs);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool PulseAudioDaemon::running() const { return ready_ && pid_ > 0; }

QString PulseAudioDaemon::log() const {
    QString text = problem_;
    QFile file(dir_->filePath("daemon.log"));
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        // Keeps the end of the output, where the latest messages are: of 20000 bytes, reading
        // starts at 11808.
        if (size > kMaxLogBytes) file.seek(size - kMaxLogBytes);
        text += "\n" + QString::fromLocal8Bit(file.read(kMaxLogBytes));
    }
    return text;
}

QString PulseAudioDaemon::socketPath() const { return dir_->filePath("sock"); }

std::map<QByteArray, QByteArray> PulseAudioDaemon::clientEnvironment() const {
    return {{"PULSE_SERVER", "unix:" + QFile::encodeName(socketPath())},
            {"PULSE_COOKIE", QFile::encodeName(dir_->filePath("client-cookie"))}};
}

void PulseAudioDaemon::exportClientEnvironment() const {
    for (const auto& [name, value] : clientEnvironment()) qputenv(name.constData(), value);
}

// Asks with SIGTERM, polls for up to five seconds, then kills. A second call returns early because
// pid_ is already -1, so the destructor may follow an explicit stop().
void PulseAudioDaemon::stop() {
    ready_ = false;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        // Zero means still running. Both a reaped child and an error, such as no such child, leave
        // nothing more to wait for.
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // SIGKILL cannot be caught or ignored, so the wait before this could block without a time
    // limit.
    pid_ = -1;
}

}  // namespace testsupport
