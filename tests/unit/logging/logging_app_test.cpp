// Logging inside a running window of the app: start-up lines reach today's
// hourly file, and "VANTLE_TEST" keeps anything from being stored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/libraries/local_log_store/log_persistor.h"
#include "embedder/window.h"
#include "main.h"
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
    void runWindow() {
        embedder::WindowRegistry registry;
        app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
        registry.setEntry([&](embedder::WindowEngine& w) { app::main(w, options); });
        embedder::WindowEngine& window = registry.createMainWindow();
        testsupport::runTask(app::windowKindOf(window));
        ASSERT_TRUE(testsupport::destroyAndWait(&window, [&] { registry.destroyWindow(window.id()); }));
    }
    fs::path logs() const { return fs::path(dir.path().toStdString()) / "logs"; }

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

TEST_F(LoggingAppTest, WithVantleTestNothingIsStored) {
    qputenv("VANTLE_TEST", "1");
    runWindow();
    qunsetenv("VANTLE_TEST");
    EXPECT_FALSE(fs::exists(logs()));
    // No install id either: the application-support directory stays empty.
    EXPECT_TRUE(fs::is_empty(dir.path().toStdString()));
}

}  // namespace
