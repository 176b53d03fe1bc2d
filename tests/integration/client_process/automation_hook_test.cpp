// The automation hook of a real client on its home screen: there only when
// VELMORA_AUTOMATION names its socket, the socket owner-only, `state` showing
// the route and the main window, clicks refused on a hidden or disabled item,
// and every bad request answered with an error while the hook goes on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/automation_client.h"
#include "testsupport/client_process.h"

namespace {

using namespace clientprocess;
using Json = nlohmann::json;

constexpr const char* kLaunchLine = "_runApp: launching app.";

// The file-system paths of the Unix sockets the process holds (bound or
// accepted), from /proc: its socket inodes matched with the kernel's table.
QSet<QString> socketPathsOf(qint64 pid) {
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[128] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QString link = QString::fromLatin1(target, n > 0 ? n : 0);
        if (link.startsWith(QLatin1String("socket:["))) inodes << link.mid(8).chopped(1);
    }
    QSet<QString> paths;
    for (const QString& line : readText(QStringLiteral("/proc/net/unix")).split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // Num RefCount Protocol Flags Type St Inode Path
        if (fields.size() >= 8 && inodes.contains(fields[6]) && fields[7].startsWith(QLatin1Char('/')))
            paths << fields[7];
    }
    return paths;
}

class AutomationHookTest : public ClientProcessTest {
protected:
    // Paths under the client's runtime folder (its app-link socket) left out.
    QSet<QString> ownSocketsBesideAppLinks() const {
        QSet<QString> out;
        const QString runtime = home.filePath(QStringLiteral("runtime")) + QLatin1Char('/');
        for (const QString& path : socketPathsOf(client.processId()))
            if (!path.startsWith(runtime)) out << path;
        return out;
    }
};

TEST_F(AutomationHookTest, WithoutTheVariableTheClientHoldsNoHookSocket) {
    startUntil(QLatin1String(kLaunchLine));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ownSocketsBesideAppLinks().isEmpty())
        << QStringList(ownSocketsBesideAppLinks().values()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(AutomationHookTest, AnswersOnTheHomeScreenAndOutlivesBadRequests) {
    const QString socket = home.filePath(QStringLiteral("hook.sock"));
    QProcessEnvironment env = client.processEnvironment();
    env.insert(QStringLiteral("VELMORA_AUTOMATION"), socket);
    client.setProcessEnvironment(env);
    startUntil(QLatin1String(kLaunchLine));
    if (HasFatalFailure()) return;

    testsupport::AutomationClient hook;
    ASSERT_EQ(hook.connect(socket, [&] { return client.state() == QProcess::Running; }), "") << launch.report();

    // Owner-only, and the client's own.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ownSocketsBesideAppLinks().contains(socket));

    const std::optional<Json> shown = hook.waitForState([](const Json& s) { return s["route"] == "/"; });
    ASSERT_TRUE(shown) << hook.lastState().dump() << "\n" << launch.report();
    ASSERT_TRUE((*shown)["windows"].is_array());
    ASSERT_EQ((*shown)["windows"].size(), 1u) << shown->dump();
    const Json& main = (*shown)["windows"][0];
    EXPECT_EQ(main["id"], 0);
    EXPECT_EQ(main["main"], true);
    EXPECT_GT(main["rect"][2].get<double>(), 0);
    EXPECT_GT(main["rect"][3].get<double>(), 0);
    EXPECT_TRUE((*shown)["step"].is_null());
    EXPECT_EQ((*shown)["cards"], Json::array());
    EXPECT_TRUE((*shown)["trainingMemberLeft"].is_null());
    EXPECT_TRUE((*shown)["overlay"].is_null());

    // Every bad request gets an error line; the hook answers the next one.
    const struct {
        const char* name;
        std::string line;
        const char* error;  // the reply's error, or empty: any error
    } bad[] = {
        {"hidden and disabled item", R"({"command":"click","objectName":"homeVersionView"})", "hidden"},
        {"unknown objectName", R"({"command":"click","objectName":"noSuchItem"})", "not found"},
        {"text of an unknown objectName", R"({"command":"text","objectName":"noSuchItem"})", "not found"},
        {"unknown command", R"({"command":"fly"})", "unknown command"},
        {"no objectName", R"({"command":"click"})", ""},
        {"not JSON", "click homeVersionView", ""},
        {"not an object", "[1, 2]", "a request is a JSON object"},
        {"nested too deep", R"({"command":"state","x":[[[[[[[[[[[[1]]]]]]]]]]]]})", ""},
        {"relative grab path", R"({"command":"grab","windowId":0,"file":"shot.png"})", ""},
        {"grab to no PNG", R"({"command":"grab","windowId":0,"file":"/tmp/shot.txt"})", ""},
        {"grab of no window", R"({"command":"grab","windowId":99,"file":"/tmp/x.png"})", "no such window"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const Json reply = hook.requestLine(c.line);
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        ASSERT_TRUE(reply["error"].is_string()) << reply.dump();
        if (*c.error) EXPECT_EQ(reply["error"], c.error);
        EXPECT_EQ(hook.state()["ok"], true) << "the hook stopped answering";
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/shot.txt")));

    // An over-long line ends that connection only.
    const Json cut = hook.requestLine(std::string(70 * 1024, 'x'));
    EXPECT_EQ(cut["error"], "the line is too long") << cut.dump();
    testsupport::AutomationClient again;
    ASSERT_EQ(again.connect(socket), "");
    EXPECT_EQ(again.state()["route"], "/");

    // A grab of the main window.
    const QString shot = home.filePath(QStringLiteral("main.png"));
    const Json grabbed = again.grab(0, shot);
    EXPECT_EQ(grabbed["ok"], true) << grabbed.dump();
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), grabbed["width"].get<int>());
}

}  // namespace
