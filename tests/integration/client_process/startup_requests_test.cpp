// A real client's start-up on the local back end, with its fixture web app as
// the home screen's page: every request of the start-up reaches the back end
// and every call of the app to the page reaches the page as often as the
// start-up makes it and no more (the back end's request log, the page's own
// record of the app's calls). The start-up trace of the benchmark names the
// moments of that start-up once each, in the order they come.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/backend_process.h"
#include "testsupport/client_process.h"
#include "testsupport/fixture_client.h"

namespace {

using namespace clientprocess;
using Json = nlohmann::ordered_json;

// The local preset's service address is compiled into the client.
constexpr quint16 kServicePort = 18080;

class StartupRequestsTest : public ClientProcessTest {
protected:
    void SetUp() override {
        ClientProcessTest::SetUp();
        {
            // A back end (or anything) of somebody else on the port is left
            // alone: the run fails naming it.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, kServicePort))
                << "port " << kServicePort << " is held by another process: " << probe.errorString().toStdString();
        }
        ASSERT_EQ(backEnd.start(kServicePort), "");
    }

    // The back end's requests as "METHOD path", counted.
    std::map<std::string, int> requests() {
        std::map<std::string, int> out;
        const Json log = Json::parse(fixture.send("GET", QStringLiteral("/__control/requests")).toStdString(),
                                     nullptr, false);
        if (!log.is_array()) {
            ADD_FAILURE() << "the back end's request log is unreadable";
            return out;
        }
        for (const Json& r : log) ++out[r.value("method", "") + " " + r.value("path", "")];
        return out;
    }

    // The app's calls the page recorded, by action.
    std::map<std::string, int> pageCalls() {
        std::map<std::string, int> out;
        for (const std::string& action : fixture.requestActions()) ++out[action];
        return out;
    }

    testsupport::BackendProcess backEnd;
    testsupport::FixtureClient fixture{[] { return kServicePort; }};
};

TEST_F(StartupRequestsTest, EachRequestAndPageCallOfTheStartupArrivesAsOftenAsItIsMade) {
    // The app's context goes to the page once when its SDK object is ready
    // and once more at the page's load stop; the two switches are pushed once
    // more on the first readiness.
    const std::map<std::string, int> contextCalls = {
        {"updateLocale", 2},
        {"setAppVersion", 2},
        {"setAppPlatform", 2},
        {"setNativeAudioPlayerSupported", 3},
        {"setClassroomFinishConfirmDialogEnabled", 3},
    };
    // The flags, the server-time probe, the configuration (the home view's
    // version check at its first build and again once its web view exists),
    // the page and its script.
    const std::map<std::string, int> startupRequests = {
        {"GET /flags/api/features/sdk-local-dev", 1},
        {"OPTIONS /", 1},
        {"GET /customer/global/configuration", 2},
        {"GET /", 1},
        {"GET /__fixture/app.js", 1},
    };

    launch.environment.insert(QStringLiteral("VELMORA_STARTUP_TRACE"), QStringLiteral("1"));
    client.setProcessEnvironment(launch.environment);
    client.start(testsupport::builtProgram("Velmora"));
    ASSERT_TRUE(client.waitForStarted(kQuitBoundMs)) << client.errorString().toStdString();
    const auto allArrived = [&] {
        const std::map<std::string, int> calls = pageCalls();
        for (const auto& [action, count] : contextCalls) {
            const auto it = calls.find(action);
            if (it == calls.end() || it->second < count) return false;
        }
        return calls.count("notifyNewVersionDetected") > 0;
    };
    ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning || allArrived(); }, kStartBoundMs))
        << "the page did not get the app's context; it recorded:\n"
        << Json(fixture.events()).dump(1) << "\n" << launch.report();
    ASSERT_EQ(client.state(), QProcess::Running) << launch.report();

    // Whatever the client still had under way has gone out once it has ended.
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(kQuitBoundMs)) << launch.report();

    const std::map<std::string, int> calls = pageCalls();
    for (const auto& [action, count] : contextCalls) {
        SCOPED_TRACE(action);
        const auto it = calls.find(action);
        EXPECT_EQ(it == calls.end() ? 0 : it->second, count);
    }
    // The newer version the configuration announces: once when the page's
    // SDK object is ready, and again for each version check that ends after
    // that.
    const auto announced = calls.find("notifyNewVersionDetected");
    ASSERT_NE(announced, calls.end());
    EXPECT_GE(announced->second, 1);
    EXPECT_LE(announced->second, 3);
    EXPECT_EQ(calls.size(), contextCalls.size() + 1) << "the page got calls of other actions";

    const std::map<std::string, int> seen = requests();
    for (const auto& [request, count] : startupRequests) {
        SCOPED_TRACE(request);
        const auto it = seen.find(request);
        EXPECT_EQ(it == seen.end() ? 0 : it->second, count);
    }

    // The trace: each moment once, in the start-up's order (the first frame
    // is drawn on a thread of its own, any time after the window exists; the
    // page's report that its document is parsed crosses the web channel and
    // may come after the load's end).
    std::vector<std::string> marks;
    std::vector<double> times;
    const std::string errors = launch.errors().toStdString();
    const std::regex line("velmora: startup (.+) at (\\d+\\.\\d+)");
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] == "first frame") continue;
        marks.push_back((*it)[1]);
        times.push_back(std::stod((*it)[2]));
    }
    const std::vector<std::string> expected = {"main", "application", "main window created", "root view set",
                                               "web view created", "load started", "page ready", "load finished",
                                               "page shown"};
    if (marks.size() == expected.size() && marks[6] == "load finished") std::swap(marks[6], marks[7]);
    EXPECT_EQ(marks, expected) << launch.report();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << launch.report();
    EXPECT_NE(errors.find("velmora: startup first frame at "), std::string::npos) << launch.report();
}

}  // namespace
