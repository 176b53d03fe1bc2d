// The automation hook's socket: what it does with whatever is at its path,
// the owner-only mode, and its JSON lines (in order, split across writes,
// bounded in length).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "automation/automation_server.h"

namespace {

using host::AutomationServer;

// An upper bound only: the waits end as soon as their condition holds.
constexpr int kBoundMs = 10'000;

// Takes the place of the real command handler, so that a reply shows exactly which text the server
// took for one line.
std::string echo(const std::string& request) { return "got " + request; }

std::string readAll(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

// lstat does not follow links, so a link is seen as itself and not as its target. 0 means that
// nothing is at the path, because an existing entry has its type bits set.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A socket file nobody listens on (as a crashed run leaves it).
void makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
    // never called, a connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The reply lines a connection has read so far, waiting (on the event loop)
// until there are `count`.
std::vector<std::string> waitForLines(QLocalSocket& socket, std::size_t count) {
    // Lines read here are gone from the socket, so a later call sees only newer ones. Whatever has
    // arrived is taken, even beyond `count`, and after a timeout the result is short; comparing
    // the whole list catches both.
    std::vector<std::string> lines;
    QTest::qWaitFor([&] {
        while (socket.canReadLine()) lines.push_back(socket.readLine().chopped(1).toStdString());
        return lines.size() >= count;
    }, kBoundMs);
    return lines;
}

// The name also becomes the suffix of the generated test's name, so it has to be unique and may
// hold no spaces.
struct PathCase {
    const char* name;
    std::function<void(const QString& path, QTemporaryDir& dir)> prepare;
    bool listens;
};

class AutomationServerPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AutomationServerPathTest, TakesOnlyAFreePathOrAStaleSocket) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hook.sock"));
    GetParam().prepare(path, dir);
    // Taken after the path is prepared and before the server touches it, as the measure for "left
    // alone".
    const mode_t before = modeOf(path);
    // Only a regular file has its content compared. For the link, modeOf reports the link itself,
    // so this stays empty.
    const std::string contentBefore = S_ISREG(before) ? readAll(path) : "";
    {
        // The inner block ends the server's life before the last check, which expects the socket
        // file to be gone.
        AutomationServer server(echo);
        const QString why = server.listen(path);
        if (!GetParam().listens) {
            EXPECT_FALSE(why.isEmpty());
            // Left exactly as it was.
            EXPECT_EQ(modeOf(path), before);
            if (S_ISREG(before)) EXPECT_EQ(readAll(path), contentBefore);
            // Skips that last check, since after a refusal the prepared entry must still be there.
            return;
        }
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_TRUE(S_ISSOCK(modeOf(path)));
        // The mask leaves the permission bits: read and write for the owner, nothing for group and
        // others.
        EXPECT_EQ(modeOf(path) & 0777, 0600u);

        QLocalSocket client;
        client.connectToServer(path);
        // Client and server share this thread's event loop, so the wait has to keep it running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }, kBoundMs));
        client.write("{\"command\":\"state\"}\n");
        EXPECT_EQ(waitForLines(client, 1), std::vector<std::string>{"got {\"command\":\"state\"}"});
    }
    // The server's own socket goes with it.
    EXPECT_EQ(modeOf(path), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AutomationServerPathTest,
    ::testing::Values(
        PathCase{"nothing", [](const QString&, QTemporaryDir&) {}, true},
        PathCase{"staleSocket", [](const QString& path, QTemporaryDir&) { makeStaleSocket(path); }, true},
        PathCase{"regularFile",
                 [](const QString& path, QTemporaryDir&) {
                     QFile f(path);
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                     f.write("keep me");
                 },
                 false},
        PathCase{"linkToAFile",
                 [](const QString& path, QTemporaryDir& dir) {
                     const QString target = dir.filePath(QStringLiteral("target"));
                     QFile f(target);
                     ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                     f.write("keep me");
                     // The path is now a symbolic link to an ordinary file, which must be refused
                     // and not followed.
                     ASSERT_TRUE(QFile::link(target, path));
                 },
                 false},
        PathCase{"directory", [](const QString& path, QTemporaryDir&) { ASSERT_TRUE(QDir().mkdir(path)); }, false}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(AutomationServerTest, LeavesASocketAnotherServerListensOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hook.sock"));
    QLocalServer other;
    ASSERT_TRUE(other.listen(path));
    AutomationServer server(echo);
    // The file is of the same kind as a stale socket. What sets it apart is that someone listens
    // on it, so it must not be taken over.
    EXPECT_FALSE(server.listen(path).isEmpty());
    QLocalSocket client;
    client.connectToServer(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.hasPendingConnections(); }, kBoundMs));
}

TEST(AutomationServerTest, AnswersLinesInOrderAndEndsOnlyAConnectionWithAnOverlongLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hook.sock"));
    AutomationServer server(echo);
    ASSERT_TRUE(server.listen(path).isEmpty());

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }, kBoundMs));
    // Two in one write, then the rest of a line that write began (with a CR LF ending).
    client.write("one\ntwo\nth");
    // "th" has no line end yet, so it must wait in the server and bring no reply.
    EXPECT_EQ(waitForLines(client, 2), (std::vector<std::string>{"got one", "got two"}));
    client.write("ree\r\n");
    // The kept "th" and the new "ree" make one line, and the CR goes along with the LF.
    EXPECT_EQ(waitForLines(client, 1), std::vector<std::string>{"got three"});

    // Ten bytes over the limit and without a line end: the server has to give up on the length
    // alone instead of waiting for the rest. The reply is its own error, not the echo.
    client.write(QByteArray(int(AutomationServer::kMaxLine) + 10, 'x'));
    EXPECT_EQ(waitForLines(client, 1), std::vector<std::string>{R"({"ok":false,"error":"the line is too long"})"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, kBoundMs));

    // Only the offending connection was ended; the server still accepts and answers new ones.
    QLocalSocket next;
    next.connectToServer(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.state() == QLocalSocket::ConnectedState; }, kBoundMs));
    next.write("four\n");
    EXPECT_EQ(waitForLines(next, 1), std::vector<std::string>{"got four"});
}

}  // namespace
