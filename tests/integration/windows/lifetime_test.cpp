// A window closed at any await of its life takes its work with it: nothing
// resumes into the gone window, and it writes no log line once it is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/apis/tavrin_public_api.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "main.h"
#include "testsupport/test_main.h"
#include "window_services.h"

namespace {

using embedder::WindowEngine;
using embedder::WindowRegistry;
using namespace std::chrono_literals;

using windowstest::trainingArgument;

// Every log file under dir with its size.
std::map<QString, qint64> logFiles(const QString& dir) {
    std::map<QString, qint64> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".log")) files[path] = QFileInfo(path).size();
    }
    return files;
}

// Threads of this process that a network manager started for its connections
// (the system keeps the first 15 bytes of a thread's name).
int networkThreads() {
    int n = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM")) ++n;
    }
    return n;
}

class WindowLifetimeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appSupport.isValid());
        options.appSupportDir = appSupport.path();
        options.services = services.settings();
        registry.setPluginRegistrant([this](WindowEngine& w) { registry.registerMultiWindowChannel(w); });
        registry.setEntry([this](WindowEngine& w) { app::main(w, options); });
    }

    app::AppRuntime& rt(WindowEngine& w) { return *app::AppRuntime::of(w); }

    // Closes the window, lets the closing finish, then lets everything the
    // window had started come back: the services' held-back answers go out
    // (or go with their connections), a timer of the window that is still
    // due (`lateTimer`) has had its turn, and the loop turns until quiet. No
    // log file changes after the close.
    void destroyAndOutlive(std::int64_t id, std::optional<std::chrono::milliseconds> lateTimer = std::nullopt) {
        // A timer armed now for the window's delay fires after the window's.
        bool fenced = !lateTimer;
        std::unique_ptr<async::Scheduler> fence = async::makeRealScheduler();
        if (lateTimer) fence->callAfter(*lateTimer, [&fenced] { fenced = true; });
        registry.destroyWindow(id);
        ASSERT_EQ(registry.find(id), nullptr);
        // The engine is deleted on a later turn of the event loop; a test's
        // own loop turns do not run deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto closed = logFiles(appSupport.path());
        ASSERT_TRUE(testsupport::waitUntil([&] { return fenced && services.server.delayedAnswers() == 0; }));
        ASSERT_TRUE(testsupport::drainEvents());
        EXPECT_EQ(logFiles(appSupport.path()), closed) << "the gone window wrote to its log";
    }

    windowstest::PortTrap trap;
    windowstest::LoopbackServices services;
    QTemporaryDir appSupport;
    app::StartOptions options;
    WindowRegistry registry;
};

// Where the main window's start-up is when it closes.
enum class At { launchArgument, deviceProfile, flagFetch, serverTimeProbe, storeOpen, afterFlagFetch };

struct StartupCase {
    const char* name;
    At at;
};

class StartupCloseTest : public WindowLifetimeTest, public testing::WithParamInterface<StartupCase> {};

TEST_P(StartupCloseTest, ClosingAtEachAwaitOfTheStartUpIsSafe) {
    const At at = GetParam().at;
    // The services answer late, after the window is gone.
    if (at == At::flagFetch) services.server.setFault(QStringLiteral("/flags/api/features/") + windowstest::kFlagsKey,
                                                      testsupport::Fault::delay(400));
    if (at == At::serverTimeProbe) services.server.setFault("/", testsupport::Fault::delay(400));

    WindowEngine& main = registry.createMainWindow();
    const std::int64_t id = main.id();
    if (at == At::storeOpen) {
        // The title is set right before the persisted-state store opens on
        // its thread: the window goes while that open is under way.
        QObject::connect(&main.view(), &QQuickWindow::windowTitleChanged, &main.view(),
                         [this, id] { registry.destroyWindow(id); });
    }
    switch (at) {
        case At::launchArgument:  // the reply of the multi-window facility is still queued
        case At::deviceProfile:   // the machine's facts are being read on a worker thread
            break;
        case At::flagFetch:
            ASSERT_TRUE(testsupport::waitUntil([&] { return services.count("/flags/") > 0; }));
            break;
        case At::serverTimeProbe:
            // A request that is neither the flags, the remote log nor the
            // connectivity control: the server time probe.
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return services.count("/") >
                       services.count("/flags/") + services.count("/sls/") + services.count("/__control/");
            }));
            break;
        case At::storeOpen:
            ASSERT_TRUE(testsupport::waitUntil([&] { return registry.find(id) == nullptr; }));
            break;
        case At::afterFlagFetch:
            ASSERT_TRUE(testsupport::waitUntil([&] { return main.rootItem() != nullptr; }));
            break;
    }
    destroyAndOutlive(id);
    EXPECT_EQ(trap.connections(), 0);

    // The process goes on: a new window starts and reaches its root view.
    services.server.clearFaults();
    WindowEngine& next = registry.createWindow("", false);
    EXPECT_TRUE(testsupport::waitUntil([&] { return next.rootItem() != nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    Awaits, StartupCloseTest,
    testing::Values(StartupCase{"launchArgument", At::launchArgument}, StartupCase{"deviceProfile", At::deviceProfile},
                    StartupCase{"flagFetch", At::flagFetch}, StartupCase{"serverTimeProbe", At::serverTimeProbe},
                    StartupCase{"storeOpen", At::storeOpen}, StartupCase{"afterFlagFetch", At::afterFlagFetch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowLifetimeTest, AWindowGoneWithARequestInFlightLeavesNoNetworkThreadBehind) {
    // The server-time probe is never answered: it is in flight when the window goes.
    services.server.setFault("/", testsupport::Fault::stall());
    WindowEngine& main = registry.createMainWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return services.count("/") > services.count("/flags/") + services.count("/sls/") + services.count("/__control/");
    }));
    EXPECT_GE(networkThreads(), 1);
    destroyAndOutlive(main.id());
    // Nothing of the window's network runs on in another thread, whatever
    // the event loop does next (a process may end right here).
    EXPECT_EQ(networkThreads(), 0);
}

TEST_F(WindowLifetimeTest, ApiAnswerAndTimerAfterTheWindowIsGoneReachNothing) {
    services.server.setFault("/customer/global/configuration", testsupport::Fault::delay(300));
    WindowEngine& main = registry.createMainWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return main.rootItem() != nullptr; }));
    auto resumed = std::make_shared<int>(0);
    app::AppRuntime& r = rt(main);
    async::spawn(r.async(), [&r, resumed] {
        return [](app::AppRuntime& r, std::shared_ptr<int> resumed) -> QCoro::Task<void> {
            app::TavrinPublicApi api(r.apiServices());
            co_await api.getGlobalConfiguration();
            ++*resumed;
            r.logger().info("late API answer");
        }(r, resumed);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return services.count("/customer/") > 0; }));
    // The timer starts right before the window goes (a busy window start-up
    // could otherwise let it fire first).
    async::spawn(r.async(), [&r, resumed] {
        return [](app::AppRuntime& r, std::shared_ptr<int> resumed) -> QCoro::Task<void> {
            co_await async::sleep(r.scheduler(), 200ms);
            ++*resumed;
            r.logger().info("late timer");
        }(r, resumed);
    });
    destroyAndOutlive(main.id(), 200ms);
    EXPECT_EQ(*resumed, 0);
}

TEST_F(WindowLifetimeTest, CallsBetweenWindowsSurviveEitherSideClosing) {
    WindowEngine& main = registry.createMainWindow();
    WindowEngine& child = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    ASSERT_EQ(testsupport::runTask(app::windowKindOf(child)), app::WindowKind::training);
    ASSERT_EQ(testsupport::runTask(app::windowKindOf(main)), app::WindowKind::main);

    // The callee closes while the call is on its way: the caller hears the
    // missing-peer answer.
    auto& mw = rt(main).multiWindow();
    auto outcome = std::make_shared<std::string>();
    {
        async::Context::Scope inMain(rt(main).async());
        [](QCoro::Task<embedder::Value> call, std::shared_ptr<std::string> out) -> QCoro::Task<void> {
            try {
                co_await std::move(call);
                *out = "answered";
            } catch (const embedder::PlatformException& e) {
                *out = e.code();
            }
        }(mw.invokeMethod(child.id(), "training_window.should_show"), outcome);
    }
    destroyAndOutlive(child.id());
    EXPECT_EQ(*outcome, "missing_peer");

    // The caller closes while its call is on its way: its continuation never runs.
    WindowEngine& second = registry.createWindow(QString::fromStdString(trainingArgument()), true);
    ASSERT_EQ(testsupport::runTask(app::windowKindOf(second)), app::WindowKind::training);
    auto late = std::make_shared<bool>(false);
    {
        async::Context::Scope inMain(rt(main).async());
        [](QCoro::Task<embedder::Value> call, std::shared_ptr<bool> late) -> QCoro::Task<void> {
            co_await std::move(call);
            *late = true;
        }(rt(main).multiWindow().invokeMethod(second.id(), "training_window.should_show"), late);
    }
    destroyAndOutlive(main.id());
    EXPECT_FALSE(*late);
    EXPECT_NE(registry.find(second.id()), nullptr);
}

}  // namespace
