// Links of later launches over the per-user local socket: a link a second
// launch hands over arrives, and the running instance refuses peers of other
// users, oversize and slow messages, and too many waiting connections; a
// socket file left by an instance that is gone is replaced, a live one is not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_link_delivery.h"
#include "app_link_socket.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using host::AppLinkHandOver;
using host::AppLinkSocketServer;
using namespace std::chrono_literals;

// Hands a link over from another thread, as a second launch does from its
// own process: the instance answers from this thread's event loop.
host::AppLinkHandOverResult handOverFromAnotherThread(const QString& socketPath, const std::string& link) {
    auto result = std::async(std::launch::async,
                             [socketPath, link] { return host::handOverAppLink(socketPath, link, 20s); });
    testsupport::waitUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 30000);
    return result.get();
}

// A running instance's socket in a folder of its own.
struct Instance {
    explicit Instance(AppLinkSocketServer::Options options = {}) : server(scheduler, std::move(options)) {
        server.setHandlers([this](std::string link) { links.push_back(std::move(link)); },
                           [this](std::exception_ptr e) {
                               try {
                                   std::rethrow_exception(e);
                               } catch (const std::exception& error) {
                                   errors.push_back(error.what());
                               }
                           });
    }
    AppLinkSocketServer::StartResult start() { return server.start(socketPath(), &startError); }
    QString socketPath() const { return host::appLinkSocketPath(dir.path()); }

    QTemporaryDir dir;
    async::VirtualScheduler scheduler;
    AppLinkSocketServer server;
    std::vector<std::string> links;
    std::vector<std::string> errors;
    QString startError;
};

TEST(AppLinkSocketTest, ALinkHandedOverArrivesWhole) {
    Instance instance;
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening) << instance.startError.toStdString();

    // Up to the largest link a launch may hand over.
    const std::vector<std::string> links = {"tavrin://x/app-link-test?b=2", "tavrin://x/\xE4\xBD\xA0?q=" +
                                            std::string(host::kMaxAppLinkBytes - 19, 'q')};
    for (const auto& link : links) {
        ASSERT_LE(link.size(), host::kMaxAppLinkBytes);
        const auto result = handOverFromAnotherThread(instance.socketPath(), link);
        EXPECT_EQ(result.outcome, AppLinkHandOver::delivered) << result.detail.toStdString();
    }
    EXPECT_EQ(instance.links, links);
    EXPECT_TRUE(instance.errors.empty());
    EXPECT_EQ(instance.server.pendingCount(), 0u);
}

TEST(AppLinkSocketTest, NothingListeningMeansThisLaunchIsTheInstance) {
    QTemporaryDir dir;
    const auto result = host::handOverAppLink(host::appLinkSocketPath(dir.path()), "tavrin://x/y", 5s);
    EXPECT_EQ(result.outcome, AppLinkHandOver::noInstance);
}

TEST(AppLinkSocketTest, APeerOfAnotherUserIsClosedWithoutAnAnswer) {
    Instance instance({.peerUid = [](qintptr) { return std::optional<uid_t>(geteuid() + 4242); }});
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);

    const auto result = handOverFromAnotherThread(instance.socketPath(), "tavrin://x/app-link-test");
    EXPECT_EQ(result.outcome, AppLinkHandOver::failed);
    EXPECT_TRUE(instance.links.empty());
    ASSERT_EQ(instance.errors.size(), 1u);
    EXPECT_EQ(instance.errors[0], "App link connection refused: the sender runs as user " +
                                      std::to_string(geteuid() + 4242) + ", not as user " +
                                      std::to_string(geteuid()));
}

// Without the test's seam: a process that really runs as another user.
TEST(AppLinkSocketTest, AProcessOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
    Instance instance;
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);
    // Let the other user reach the socket at all.
    ASSERT_EQ(chmod(QFile::encodeName(instance.dir.path()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(instance.socketPath()).constData(), 0777), 0);

    const QByteArray path = QFile::encodeName(instance.socketPath());
    const QByteArray frame = host::appLinkFrame("tavrin://x/app-link-test");
    constexpr uid_t kNobody = 65534;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on. Exit 0: closed without an answer.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
        if (send(fd, frame.constData(), static_cast<std::size_t>(frame.size()), MSG_NOSIGNAL) != frame.size()) _exit(0);
        char answer = 0;
        _exit(read(fd, &answer, 1) == 1 ? 12 : 0);
    }
    int status = 0;
    testsupport::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(instance.links.empty());
    ASSERT_EQ(instance.errors.size(), 1u);
    EXPECT_EQ(instance.errors[0], "App link connection refused: the sender runs as user 65534, not as user 0");
}

TEST(AppLinkSocketTest, AnOversizeLinkIsRefusedFromItsLength) {
    Instance instance;
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);

    // A launch never sends more than the length of a link too long...
    const auto result =
        handOverFromAnotherThread(instance.socketPath(), "tavrin://x/?" + std::string(host::kMaxAppLinkBytes, 'q'));
    EXPECT_EQ(result.outcome, AppLinkHandOver::refused);
    // ... and the instance answers a length it does not take at once (a
    // minute later, so that it reports it too).
    instance.scheduler.advance(60s);
    QLocalSocket raw;
    raw.connectToServer(instance.socketPath());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write(QByteArray("\x7f\xff\xff\xff", 4));
    ASSERT_TRUE(testsupport::waitUntil([&] { return raw.bytesAvailable() > 0 || raw.state() != QLocalSocket::ConnectedState; }));
    EXPECT_EQ(raw.read(1), QByteArray(1, host::kAppLinkRefused));

    EXPECT_TRUE(instance.links.empty());
    EXPECT_EQ(instance.errors, (std::vector<std::string>{
                                   "App link refused: " + std::to_string(host::kMaxAppLinkBytes + 12) +
                                       " bytes, at most " + std::to_string(host::kMaxAppLinkBytes),
                                   "App link refused: 2147483647 bytes, at most " +
                                       std::to_string(host::kMaxAppLinkBytes),
                               }));
}

TEST(AppLinkSocketTest, AMessageThatIsNotTextIsRefused) {
    Instance instance;
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);
    const auto result = handOverFromAnotherThread(instance.socketPath(), "tavrin://x/\xff\xfe");
    EXPECT_EQ(result.outcome, AppLinkHandOver::refused);
    EXPECT_TRUE(instance.links.empty());
    EXPECT_EQ(instance.errors, std::vector<std::string>{"App link refused: the link is not UTF-8 text"});
}

TEST(AppLinkSocketTest, IdleConnectionsNeitherHoldBackNorKeepOutALaterLink) {
    Instance instance({.maxPending = 3, .receiveLimit = 5s});
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);

    // One sender that stops after two bytes of the length, then more that
    // send nothing than may wait.
    std::vector<std::unique_ptr<QLocalSocket>> slow;
    auto closed = [&] {
        std::vector<int> out;
        for (int i = 0; i < static_cast<int>(slow.size()); ++i)
            if (slow[i]->state() == QLocalSocket::UnconnectedState) out.push_back(i);
        return out;
    };
    for (int i = 0; i < 7; ++i) {
        slow.push_back(std::make_unique<QLocalSocket>());
        slow.back()->connectToServer(instance.socketPath());
        ASSERT_TRUE(slow.back()->waitForConnected(5000));
        if (i == 0) {
            slow.back()->write(QByteArray(2, '\0'));
            ASSERT_TRUE(slow.back()->waitForBytesWritten(5000));
        }
        // Taken in: waiting, or in place of an older one.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return i < 3 ? instance.server.pendingCount() == static_cast<std::size_t>(i + 1)
                         : closed().size() == static_cast<std::size_t>(i - 2);
        }));
    }
    // The oldest of those that sent nothing gave their places away.
    EXPECT_EQ(closed(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(instance.server.pendingCount(), 3u);

    // Time stands still: a link handed over now arrives at once.
    const auto result = handOverFromAnotherThread(instance.socketPath(), "tavrin://x/after");
    EXPECT_EQ(result.outcome, AppLinkHandOver::delivered) << result.detail.toStdString();
    EXPECT_EQ(instance.links, std::vector<std::string>{"tavrin://x/after"});
    EXPECT_EQ(instance.server.pendingCount(), 2u);

    // The rest wait no longer than the receive limit.
    instance.scheduler.advance(4999ms);
    EXPECT_EQ(instance.server.pendingCount(), 2u);
    instance.scheduler.advance(1ms);
    EXPECT_EQ(instance.server.pendingCount(), 0u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed().size() == slow.size(); }));

    // Seven connections dropped: the first is reported, the others in one
    // report when the minute is over.
    EXPECT_EQ(instance.errors, std::vector<std::string>{
                                   "App link not received: the connection gave its place to a later one after "
                                   "sending nothing"});
    instance.scheduler.advance(55s);
    EXPECT_EQ(instance.errors.size(), 2u);
    EXPECT_EQ(instance.errors.back(), "App link: 6 more connections of user " + std::to_string(geteuid()) +
                                          " refused or dropped in the last 60 s");
}

// Connects to socketPath, sends bytes and closes, with system calls only (for
// a thread without an event loop). False when the connection failed; the
// sending may fail when the instance closed the connection first.
bool sendAndClose(const QByteArray& socketPath, const QByteArray& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()) + 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected) (void)send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
    ::close(fd);
    return connected;
}

TEST(AppLinkSocketTest, RefusalsAreReportedOncePerSenderAMinute) {
    // The first 1000 connections come from this user, the next 1000 from
    // another one, then this user again.
    const uid_t own = geteuid();
    const uid_t other = own + 4242;
    int accepted = 0;
    Instance instance({.peerUid = [&](qintptr) {
        const int n = accepted++;
        return std::optional<uid_t>(n >= 1000 && n < 2000 ? other : own);
    }});
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);

    // 2000 connections that send a length no link has, then a real link:
    // once it is in, every connection before it has been handled.
    const QByteArray path = QFile::encodeName(instance.socketPath());
    const QString socketPath = instance.socketPath();
    auto sender = std::async(std::launch::async, [path, socketPath] {
        int sent = 0;
        for (int i = 0; i < 2000; ++i) sent += sendAndClose(path, QByteArray("\x7f\xff\xff\xff", 4)) ? 1 : 0;
        return std::pair(sent, host::handOverAppLink(socketPath, "tavrin://x/after", 20s));
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return sender.wait_for(0s) == std::future_status::ready; }, 60000));
    const auto [sent, last] = sender.get();
    EXPECT_EQ(sent, 2000);
    EXPECT_EQ(last.outcome, AppLinkHandOver::delivered) << last.detail.toStdString();
    EXPECT_EQ(instance.links, std::vector<std::string>{"tavrin://x/after"});
    // Every connection before the link was taken in before it; once none
    // waits, every one has been handled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return instance.server.pendingCount() == 0; }));

    // One report for each user, however many connections it made.
    const std::string limit = std::to_string(host::kMaxAppLinkBytes);
    EXPECT_EQ(instance.errors, (std::vector<std::string>{
                                   "App link refused: 2147483647 bytes, at most " + limit,
                                   "App link connection refused: the sender runs as user " + std::to_string(other) +
                                       ", not as user " + std::to_string(own),
                               }));
    // When the minute is over, one report each of how many more there were;
    // a quiet minute after that reports nothing.
    instance.scheduler.advance(60s);
    EXPECT_EQ(instance.errors.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(instance.errors.begin() + 2, instance.errors.end()),
              (std::vector<std::string>{
                  "App link: 999 more connections of user " + std::to_string(own) + " refused or dropped in the last 60 s",
                  "App link: 999 more connections of user " + std::to_string(other) +
                      " refused or dropped in the last 60 s",
              }));
    instance.scheduler.advance(60s);
    EXPECT_EQ(instance.errors.size(), 4u);

    // After that, the next refusal is reported at once.
    ASSERT_TRUE(sendAndClose(path, QByteArray("\x7f\xff\xff\xff", 4)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return instance.errors.size() == 5u; }));
    EXPECT_EQ(instance.errors.back(), "App link refused: 2147483647 bytes, at most " + limit);
}

TEST(AppLinkSocketTest, ASenderThatLeavesEarlyIsReported) {
    Instance instance;
    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening);
    {
        QLocalSocket sender;
        sender.connectToServer(instance.socketPath());
        sender.write(host::appLinkFrame("tavrin://x/app-link-test").left(10));
        ASSERT_TRUE(testsupport::waitUntil([&] { return instance.server.pendingCount() == 1; }));
        sender.abort();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !instance.errors.empty(); }));
    EXPECT_EQ(instance.errors, std::vector<std::string>{"App link not received: the sender closed the connection early"});
    EXPECT_EQ(instance.server.pendingCount(), 0u);
    EXPECT_TRUE(instance.links.empty());
}

TEST(AppLinkSocketTest, ASocketLeftByAnInstanceThatIsGoneIsReplaced) {
    Instance instance;
    // What a crashed instance leaves: a bound socket file nobody listens on.
    const QByteArray path = QFile::encodeName(instance.socketPath());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(instance.socketPath()));
    EXPECT_EQ(host::handOverAppLink(instance.socketPath(), "tavrin://x/y", 5s).outcome, AppLinkHandOver::noInstance);

    ASSERT_EQ(instance.start(), AppLinkSocketServer::StartResult::listening) << instance.startError.toStdString();
    EXPECT_EQ(handOverFromAnotherThread(instance.socketPath(), "tavrin://x/y").outcome, AppLinkHandOver::delivered);
    EXPECT_EQ(instance.links, std::vector<std::string>{"tavrin://x/y"});
}

TEST(AppLinkSocketTest, ALiveInstanceKeepsItsSocketUntilItEnds) {
    QTemporaryDir dir;
    const QString socketPath = host::appLinkSocketPath(dir.path());
    async::VirtualScheduler scheduler;
    std::vector<std::string> links;
    auto first = std::make_unique<AppLinkSocketServer>(scheduler);
    first->setHandlers([&](std::string link) { links.push_back(std::move(link)); }, [](std::exception_ptr) {});
    ASSERT_EQ(first->start(socketPath), AppLinkSocketServer::StartResult::listening);
    {
        AppLinkSocketServer second(scheduler);
        EXPECT_EQ(second.start(socketPath), AppLinkSocketServer::StartResult::otherInstance);
        EXPECT_FALSE(second.isListening());
    }
    EXPECT_EQ(handOverFromAnotherThread(socketPath, "tavrin://x/first").outcome, AppLinkHandOver::delivered);
    EXPECT_EQ(links, std::vector<std::string>{"tavrin://x/first"});

    // The socket goes with its instance; the next one takes over.
    first.reset();
    EXPECT_FALSE(QFile::exists(socketPath));
    EXPECT_EQ(host::handOverAppLink(socketPath, "tavrin://x/y", 5s).outcome, AppLinkHandOver::noInstance);
    AppLinkSocketServer next(scheduler);
    EXPECT_EQ(next.start(socketPath), AppLinkSocketServer::StartResult::listening);
}

TEST(AppLinkDeliveryTest, TheLinkIsTheFirstArgumentThatIsNoOption) {
    const std::pair<QStringList, std::optional<std::string>> cases[] = {
        {{"Velmora"}, std::nullopt},
        {{"Velmora", "tavrin://x/app-link-test?a=1#f"}, "tavrin://x/app-link-test?a=1#f"},
        {{"Velmora", "--verbose", "", "tavrin://x/a", "tavrin://x/b"}, "tavrin://x/a"},
        {{"Velmora", "-v"}, std::nullopt},
    };
    for (const auto& [arguments, link] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(host::commandLineLink(arguments), link);
    }
}

TEST(AppLinkDeliveryTest, TheSocketIsInTheUsersRuntimeDirectoryElseInTheApplicationData) {
    QTemporaryDir runtime;
    const QString appData = QStringLiteral("/nonexistent/app-data");
    QFile file(runtime.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::pair<QByteArray, QString> cases[] = {
        {QFile::encodeName(runtime.path()), runtime.path()},
        {QByteArray(), appData},
        {QByteArray("relative/dir"), appData},
        {QFile::encodeName(runtime.filePath(QStringLiteral("missing"))), appData},
        {QFile::encodeName(file.fileName()), appData},
    };
    for (const auto& [variable, dir] : cases) {
        SCOPED_TRACE(variable.toStdString());
        EXPECT_EQ(host::appLinkSocketDir(variable, appData), dir);
    }
    if (geteuid() == 0) {
        QTemporaryDir foreign;
        ASSERT_EQ(chown(QFile::encodeName(foreign.path()).constData(), 65534, 65534), 0);
        EXPECT_EQ(host::appLinkSocketDir(QFile::encodeName(foreign.path()), appData), appData);
    }
}

TEST(AppLinkDeliveryTest, ALaunchWithALinkEitherHandsItOverOrOpensItItself) {
    QTemporaryDir dir;
    async::VirtualScheduler scheduler;
    testsupport::VirtualWindow window;

    // No instance yet: this launch opens its link itself and listens.
    const std::string link = "tavrin://x/app-link-test?a=1#f";
    host::AppLinkStartup first = host::startAppLinkDelivery({"Velmora", QString::fromStdString(link)}, dir.path(), scheduler);
    ASSERT_FALSE(first.exitCode);
    ASSERT_TRUE(first.links);
    EXPECT_TRUE(first.links->server().isListening());
    EXPECT_EQ(testsupport::runTask(first.links->getInitialLink()), link);

    std::vector<std::string> heard;
    async::Context::Scope scope(window.ctx);
    auto subscription = first.links->listen([&](const std::string& l) { heard.push_back(l); },
                                            [&](std::exception_ptr) { heard.push_back("error"); });

    // A later launch hands its link over and ends with status 0.
    auto later = std::async(std::launch::async, [&dir] {
        async::VirtualScheduler itsOwn;
        return host::startAppLinkDelivery({"Velmora", "tavrin://x/app-link-test?b=2"}, dir.path(), itsOwn);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return later.wait_for(0s) == std::future_status::ready; }, 30000));
    const host::AppLinkStartup second = later.get();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.links);
    EXPECT_EQ(heard, std::vector<std::string>{"tavrin://x/app-link-test?b=2"});

    // A later launch without a link brings the running one to the front and
    // ends with status 0 too.
    int fronts = 0;
    first.links->server().setFrontHandler([&fronts] { ++fronts; });
    auto bare = std::async(std::launch::async, [&dir] {
        async::VirtualScheduler itsOwn;
        return host::startAppLinkDelivery({"Velmora"}, dir.path(), itsOwn);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return bare.wait_for(0s) == std::future_status::ready; }, 30000));
    const host::AppLinkStartup third = bare.get();
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_FALSE(third.links);
    EXPECT_EQ(third.messages,
              QStringList{QStringLiteral("a client already runs for this user: its main window comes to the front")});
    EXPECT_EQ(fronts, 1);
    EXPECT_EQ(heard, std::vector<std::string>{"tavrin://x/app-link-test?b=2"});
}

TEST(AppLinkDeliveryTest, ALaunchGivesUpOnAnInstanceThatDoesNotAnswer) {
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"Velmora"},
         "a client already runs for this user but does not answer: no answer from the running instance within "
         "300 ms; no second client starts"},
        {{"Velmora", "tavrin://x/app-link-test"},
         "the link could not be handed to the running instance: no answer from the running instance within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // An instance that hangs: it listens, and its thread (this one) is
        // busy with the launch until the launch ends.
        Instance hung;
        hung.server.setFrontHandler([] {});
        ASSERT_EQ(hung.start(), AppLinkSocketServer::StartResult::listening);
        async::VirtualScheduler scheduler;
        const host::AppLinkStartup launch =
            host::startAppLinkDelivery(c.arguments, hung.dir.path(), scheduler, 300ms);
        EXPECT_EQ(launch.exitCode, 1);
        EXPECT_FALSE(launch.links);
        ASSERT_EQ(launch.messages.size(), 1);
        EXPECT_EQ(launch.messages[0], c.message);
    }
}

TEST(AppLinkDeliveryTest, ALaunchDoesNotStartBesideAnInstanceThatHoldsTheLockWithoutListening) {
    QTemporaryDir dir;
    // An instance as it starts: the lock taken, the socket not there yet.
    const QByteArray lockPath = QFile::encodeName(host::appLinkSocketPath(dir.path()) + ".lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    async::VirtualScheduler scheduler;
    const host::AppLinkStartup launch = host::startAppLinkDelivery({"Velmora"}, dir.path(), scheduler, 300ms);
    ::close(lock);
    EXPECT_EQ(launch.exitCode, 1);
    EXPECT_FALSE(launch.links);
    EXPECT_EQ(launch.messages,
              QStringList{QStringLiteral("a client already runs for this user but takes no connection at %1 within "
                                         "300 ms; no second client starts")
                              .arg(host::appLinkSocketPath(dir.path()))});
}

}  // namespace
