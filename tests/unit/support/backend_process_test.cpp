/*
 * Runs the back end as a child process and checks it from outside, by its HTTP answers, its output
 * and its exit codes. The fixture starts a new process for each test; send() turns a request into
 * a blocking call, and control() builds on it to post JSON. Faults and the list of requests are
 * kept by the running process, so the order of requests within a test matters until a reset clears
 * them. The port test starts the program directly, since there it is expected to exit by itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

#include "testsupport/backend_process.h"
#include "testsupport/test_main.h"
#include "testsupport/paths.h"

using nlohmann::ordered_json;
using testing::HasSubstr;

namespace {

// Runs velmora-backend on a free port for one test.
class BackendProcessTest : public testing::Test {
protected:
    // start() returns an error text, empty on success. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override { ASSERT_EQ(backend.start(), ""); }

    struct Reply {
        // Stays 0 when no HTTP answer came, for instance after a timeout, so a caller's status
        // check fails.
        int status = 0;
        QByteArray body;
    };

    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(pathAndQuery)));
        // Aborts a stalled transfer after five seconds, which also finishes the reply and ends the
        // wait below.
        request.setTransferTimeout(5000);
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
        testsupport::waitUntil([&] { return reply->isFinished(); });
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    Reply control(const char* path, const ordered_json& body) {
        return send("POST", path, QByteArray::fromStdString(body.dump()));
    }

    testsupport::BackendProcess backend;
    QNetworkAccessManager nam;
};

TEST_F(BackendProcessTest, ServesHealthAndAppliesFaultsSetThroughControl) {
    Reply health = send("GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
    EXPECT_THAT(send("GET", "/").body.toStdString(), HasSubstr("<title>Velmora fixture web app</title>"));

    // This fault changes only the status: the body is still "ok". It is set for the bare path and
    // must also apply when a query follows, as in /health?probe=1.
    EXPECT_EQ(control("/__control/fault", {{"path", "/health"}, {"mode", "status"}, {"status", 503}}).status, 200);
    health = send("GET", "/health?probe=1");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, "ok");

    EXPECT_EQ(control("/__control/fault", {{"path", "/health"}, {"mode", "body"}, {"body", "{oops"}}).status, 200);
    EXPECT_EQ(send("GET", "/health").body, "{oops");

    const Reply listed = send("GET", "/__control/requests?path=/health");
    ASSERT_EQ(listed.status, 200);
    const ordered_json requests = ordered_json::parse(listed.body.toStdString());
    // The plain request, the one with the probe query and the one with the replaced body. The
    // filter leaves out "/" and the control posts, so index 1 is the probe request.
    ASSERT_EQ(requests.size(), 3) << requests.dump(2);
    EXPECT_EQ(requests[1]["method"], "GET");
    EXPECT_EQ(requests[1]["path"], "/health");
    EXPECT_EQ(requests[1]["query"], "probe=1");
    EXPECT_EQ(requests[1]["body"], "");
    EXPECT_TRUE(requests[1]["headers"].contains("Host")) << requests[1].dump();

    EXPECT_EQ(control("/__control/reset", ordered_json::object()).status, 200);
    health = send("GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
    // Only the /health request after the reset is listed; neither the reset nor this listing
    // request counts.
    EXPECT_EQ(ordered_json::parse(send("GET", "/__control/requests").body.toStdString()).size(), 1);

    // One log line per request.
    testsupport::waitUntil([&] { return backend.output().contains("GET /__control/requests -> 200"); });
    // The last request's line has been waited for, so the lines of the earlier requests have
    // arrived as well.
    EXPECT_THAT(backend.output().toStdString(), HasSubstr("GET /health?probe=1 -> 503\n"));
    EXPECT_THAT(backend.output().toStdString(), HasSubstr("POST /__control/reset -> 200\n"));
}

TEST_F(BackendProcessTest, RejectsMalformedControlRequests) {
    // Each body breaks a rule: not an object, a missing or unknown member, a path without its
    // slash, a status of 99 or 503.5, a wrong type, a negative delay, or a control path as target.
    const QByteArray cases[] = {
        "not json",
        "[]",
        R"({"mode": "stall"})",
        R"({"path": "health", "mode": "stall"})",
        R"({"path": "/health"})",
        R"({"path": "/health", "mode": "nap"})",
        R"({"path": "/health", "mode": "status"})",
        R"({"path": "/health", "mode": "status", "status": 99})",
        R"({"path": "/health", "mode": "status", "status": 503.5})",
        R"({"path": "/health", "mode": "body", "body": 5})",
        R"({"path": "/health", "mode": "delay", "delayMs": -1})",
        R"({"path": "/__control/reset", "mode": "stall"})",
    };
    for (const QByteArray& body : cases) {
        SCOPED_TRACE(body.toStdString());
        const Reply reply = send("POST", "/__control/fault", body);
        EXPECT_EQ(reply.status, 400);
        // Parsing without exceptions gives a discarded value for bad JSON; contains() is then
        // false and the check fails with the body shown.
        const ordered_json error = ordered_json::parse(reply.body.toStdString(), nullptr, false);
        EXPECT_TRUE(error.contains("error")) << reply.body.toStdString();
    }
    // Many of the refused bodies name /health, so a fault applied in spite of the 400 would show
    // here.
    const Reply health = send("GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
}

class BackendSignalTest : public BackendProcessTest, public testing::WithParamInterface<int> {};

TEST_P(BackendSignalTest, ExitsCleanly) {
    ASSERT_EQ(send("GET", "/health").status, 200);
    QProcess& process = backend.process();
    ::kill(pid_t(process.processId()), GetParam());
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process ended by a signal's default action counts as a crash exit, so this holds only if
    // the program handles the signal and exits itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_THAT(backend.output().toStdString(), HasSubstr("velmora-backend stopped"));
}

INSTANTIATE_TEST_SUITE_P(Signals, BackendSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

TEST(BackendArgumentsTest, RejectsBadPortsWithAMessage) {
    // Port 0 lets the system choose a free port, which stays occupied until the end of the test
    // for the last case.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    // Exit code 2 stands for an unusable value, such as 70000, above the highest port 65535; 1
    // stands for a valid port that cannot be listened on.
    const struct {
        QString port;
        int exitCode;
        const char* message;
    } cases[] = {
        {"abc", 2, "invalid --port value"},
        {"70000", 2, "invalid --port value"},
        {QString::number(taken.serverPort()), 1, "cannot listen on 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        QProcess process;
        process.start(testsupport::builtProgram("velmora-backend"), {"--port", c.port});
        // A program that accepted the port would keep running, and the test would fail here after
        // ten seconds.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_THAT(process.readAllStandardError().toStdString(), HasSubstr(c.message));
    }
}

}  // namespace
