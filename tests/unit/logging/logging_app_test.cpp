// Logging inside a running window of the app: start-up lines reach today's
// hourly file in the start-up's order, "VANTLE_TEST" keeps anything from
// being stored, and an uncaught error goes out with a stack.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "core/libraries/local_log_store/log_persistor.h"
#include "embedder/window.h"
#include "main.h"
#include "testsupport/http_server.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

namespace fs = std::filesystem;


class LoggingAppTest : public ::testing::Test {
protected:
    // Runs one main window of the app until its start-up has decided the
    // window's kind, then destroys it. Its time is virtual and never moves, so
    // the store's flush timer never fires: what is on disk afterwards was
    // written when the window closed.
    // prepare: what the test sets up on the registry first (its plugins).
    void runWindow(const std::function<void(embedder::WindowRegistry&)>& prepare = {}) {
        embedder::WindowRegistry registry;
        if (prepare) prepare(registry);
        app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
        registry.setEntry([&](embedder::WindowEngine& w) { app::main(w, options); });
        embedder::WindowEngine& window = registry.createMainWindow();
        testsupport::runTask(app::windowKindOf(window));
        ASSERT_TRUE(testsupport::destroyAndWait(&window, [&] { registry.destroyWindow(window.id()); }));
    }
    fs::path logs() const { return fs::path(dir.path().toStdString()) / "logs"; }
    // Every stored line, the hourly files in order.
    std::string stored() const {
        std::vector<fs::path> files;
        if (fs::exists(logs()))
            for (const auto& entry : fs::directory_iterator(logs())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::stringstream text;
        for (const auto& file : files) text << std::ifstream(file).rdbuf();
        return text.str();
    }

    QTemporaryDir dir;
};

TEST_F(LoggingAppTest, ClosingAWindowWritesItsStartUpLinesToTodaysHourlyFile) {
    const app::LocalTimeZone zone;
    const std::string before = app::buildLogPersistorBucketFileName(zone.startOfLocalHour(testsupport::wallMicros()), zone);
    runWindow();
    const std::string after = app::buildLogPersistorBucketFileName(zone.startOfLocalHour(testsupport::wallMicros()), zone);
    fs::path file = logs() / before;
    if (!fs::exists(file)) file = logs() / after;
    ASSERT_TRUE(fs::exists(file)) << before;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" | SLS sessionId: "), std::string::npos) << text.str();
    EXPECT_EQ(text.str().rfind("[info] | ", 0), 0u) << text.str();
}

TEST_F(LoggingAppTest, TheRemoteLogIdsComeAfterTheLaunchLineAndBeforeTheWindowsKindIsAsked) {
    // The window's multi-window channel notes in the window's own log when
    // the start-up asks it for the window's launch argument.
    std::unique_ptr<embedder::MethodChannel> multiWindow;
    runWindow([&multiWindow](embedder::WindowRegistry& registry) {
        registry.setPluginRegistrant([&multiWindow](embedder::WindowEngine& w) {
            multiWindow = std::make_unique<embedder::MethodChannel>(w.messenger(), "velmora/multi_window");
            multiWindow->setMethodCallHandler([&w](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
                if (call.method != "currentWindow") throw embedder::NotImplemented{};
                app::AppRuntime::of(w)->logger().info("test: the window's launch argument is asked for");
                co_return embedder::Value{{"windowId", 0}, {"arguments", ""}};
            });
        });
    });
    const std::string text = stored();
    const std::size_t launching = text.find(" | _runApp: launching app.\n");
    const std::size_t ids = text.find(" | SLS sessionId: ");
    const std::size_t asked = text.find(" | test: the window's launch argument is asked for\n");
    ASSERT_NE(launching, std::string::npos) << text;
    ASSERT_NE(ids, std::string::npos) << text;
    ASSERT_NE(asked, std::string::npos) << text;
    EXPECT_LT(launching, ids) << text;
    EXPECT_LT(ids, asked) << text;
}

TEST_F(LoggingAppTest, AnUncaughtErrorGoesOutWithTheStackThatCaughtIt) {
    testsupport::HttpServer intake;
    ASSERT_TRUE(intake.listen());
    intake.routePrefix("POST", "/sls/", [](const testsupport::Request&) { return testsupport::Response::json({}); });
    embedder::WindowRegistry registry;
    app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
    options.services.slsEndpoint = testsupport::loopback(intake.port()) + "/sls";
    registry.setEntry([&](embedder::WindowEngine& w) { app::main(w, options); });
    embedder::WindowEngine& window = registry.createMainWindow();
    testsupport::runTask(app::windowKindOf(window));
    app::AppRuntime& rt = *app::AppRuntime::of(window);
    std::vector<app::LogRecord> records;
    rt.logger().addSink([&](const app::LogRecord& r) { records.push_back(r); });

    async::spawn(rt.async(), []() -> QCoro::Task<void> {
        throw std::runtime_error("handler exploded");
        co_return;
    });

    // The logger's record.
    auto uncaught = std::find_if(records.begin(), records.end(),
                                 [](const app::LogRecord& r) { return r.message == "Uncaught app exception"; });
    ASSERT_NE(uncaught, records.end());
    EXPECT_EQ(uncaught->error, "handler exploded");
    EXPECT_EQ(uncaught->stack.rfind("#0 ", 0), 0u) << uncaught->stack;

    // The remote log service's records, sent every 10 s of the window's time.
    using Json = nlohmann::ordered_json;
    auto received = [&intake](const std::string& event) {
        std::vector<Json> out;
        for (const auto& request : intake.requests()) {
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            if (!body.is_object() || !body.contains("__logs__")) continue;
            for (const auto& record : body["__logs__"])
                if (record.value("event", "") == event) out.push_back(record);
        }
        return out;
    };
    auto& scheduler = static_cast<async::VirtualScheduler&>(rt.scheduler());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        if (!rt.sls().isUploading()) scheduler.advance(std::chrono::seconds(10));
        return !received("uncaught_exception").empty();
    }));
    const Json tracked = received("uncaught_exception").front();
    EXPECT_EQ(tracked.value("title", ""), "Uncaught app exception");
    EXPECT_EQ(tracked.value("message", ""), "handler exploded");
    EXPECT_EQ(tracked.value("stack", "").rfind("#0 ", 0), 0u) << tracked.dump();
    ASSERT_TRUE(testsupport::destroyAllWindows(registry));
}

TEST_F(LoggingAppTest, WithVantleTestNothingIsStored) {
    qputenv("VANTLE_TEST", "1");
    runWindow();
    qunsetenv("VANTLE_TEST");
    EXPECT_FALSE(fs::exists(logs()));
    // No install id either: the application-support directory stays empty.
    EXPECT_TRUE(fs::is_empty(dir.path().toStdString()));
}

}  // namespace
