#pragma once
// The per-user local socket on which the running instance receives the links
// of later launches.
//
// One message per connection. The sender writes the link's length in four
// bytes (big-endian), then the link in UTF-8 (1 to kMaxAppLinkBytes bytes);
// a length of zero, with nothing after it, asks the running instance to bring
// its main window to the front instead (a later launch without a link). The
// receiver answers one byte, kAppLinkAccepted or kAppLinkRefused, and closes.
// A peer of another user is closed without an answer.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "async/async.h"

class QLocalServer;
class QLocalSocket;

namespace host {

inline constexpr std::size_t kMaxAppLinkBytes = 64 * 1024;
inline constexpr char kAppLinkAccepted = 'A';
inline constexpr char kAppLinkRefused = 'R';

// The frame that carries one link.
QByteArray appLinkFrame(const std::string& link);

// A link that came in and was not taken: the message says why.
class AppLinkReceiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user id of the process at the other end of a connected local socket
// (SO_PEERCRED), or none when the system cannot tell.
std::optional<uid_t> localPeerUid(qintptr descriptor);

class AppLinkSocketServer : public QObject {
    Q_OBJECT
public:
    using PeerUidReader = std::function<std::optional<uid_t>(qintptr descriptor)>;

    struct Options {
        // Connections that have not delivered their link yet; more are closed at once.
        std::size_t maxPending = 8;
        // How long a connection may take to deliver its link.
        async::Micros receiveLimit = std::chrono::seconds(5);
        // Who is at the other end (null: localPeerUid); only ownUid may send.
        PeerUidReader peerUid;
        uid_t ownUid = geteuid();
        // Connections refused or dropped are reported once per sender's user
        // in this interval; the ones held back are counted in one report at
        // its end.
        async::Micros reportInterval = std::chrono::minutes(1);
    };

    enum class StartResult {
        listening,
        otherInstance,  // a live instance holds the socket: this one receives nothing
        failed,
    };

    // Times come from scheduler, which must outlive the server.
    explicit AppLinkSocketServer(async::Scheduler& scheduler, Options options);
    explicit AppLinkSocketServer(async::Scheduler& scheduler) : AppLinkSocketServer(scheduler, Options{}) {}
    ~AppLinkSocketServer() override;

    // Every link received; every connection refused or dropped (as
    // Options::reportInterval allows). Set them before start().
    void setHandlers(std::function<void(std::string link)> onLink, std::function<void(std::exception_ptr)> onError);
    // Every request to bring the main window to the front. Without one such
    // requests are refused.
    void setFrontHandler(std::function<void()> onFront) { onFront_ = std::move(onFront); }

    // Listens at socketPath unless a live instance does: the one that holds
    // the lock file beside it (socketPath + ".lock") for its whole life. A
    // socket file left by an instance that is gone is replaced. On failure,
    // error (when given) says why.
    StartResult start(const QString& socketPath, QString* error = nullptr);
    bool isListening() const;
    std::size_t pendingCount() const { return pending_.size(); }

private:
    // The sender's user; none when the system cannot tell.
    using Peer = std::optional<uid_t>;

    struct Pending {
        QByteArray received;
        std::optional<std::size_t> length;  // known once the four bytes are in
        async::TimerId deadline = 0;
        std::uint64_t order = 0;  // accepted after every connection of a lower order
        bool sentAnything = false;
    };

    // Reports of one sender's user held back until the interval ends.
    struct ReportWindow {
        async::TimerId end = 0;
        std::size_t held = 0;
    };

    void acceptConnections();
    // Makes room for one more connection: the oldest of those that sent
    // nothing yet goes, else the oldest.
    void dropOldestPending();
    void readFrom(QLocalSocket* socket);
    // Ends a pending connection: answer (when given), close, report.
    void finish(QLocalSocket* socket, std::optional<char> answer);
    void drop(QLocalSocket* socket, std::optional<char> answer, const std::string& why);
    void report(const Peer& peer, const std::string& why);
    void openReportWindow(const Peer& peer);
    void closeReportWindow(const Peer& peer);
    void emitError(const std::string& why);

    async::Scheduler* scheduler_;
    Options options_;
    QLocalServer* server_;
    int lockFd_ = -1;
    std::map<QLocalSocket*, Pending> pending_;
    std::uint64_t accepted_ = 0;
    std::map<Peer, ReportWindow> reportWindows_;
    std::function<void(std::string)> onLink_;
    std::function<void(std::exception_ptr)> onError_;
    std::function<void()> onFront_;
};

// How handing a link (or the request to come to the front) to the running
// instance went.
enum class AppLinkHandOver {
    delivered,   // the running instance took it
    noInstance,  // nothing listens at the socket
    refused,     // the running instance (or this side, for an empty link or one too long) refused it
    failed,      // no answer within the time limit, or a broken connection
};

struct AppLinkHandOverResult {
    AppLinkHandOver outcome;
    QString detail;  // why, for anything but delivered; never holds the link
};

// Sends link to the instance listening at socketPath and waits for its
// answer, all within timeout. Blocks: for a launch that has no window yet.
AppLinkHandOverResult handOverAppLink(const QString& socketPath, const std::string& link,
                                      std::chrono::milliseconds timeout);

// Asks the instance listening at socketPath to bring its main window to the
// front, and waits for its answer, all within timeout. Blocks as above.
AppLinkHandOverResult askInstanceToFront(const QString& socketPath, std::chrono::milliseconds timeout);

}  // namespace host
