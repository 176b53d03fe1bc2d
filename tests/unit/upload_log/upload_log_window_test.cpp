// A holder made from a running window's services: the window's log store,
// network, API address and texts do the upload.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <chrono>

#include "backend.h"
#include "embedder/window.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"
#include "main.h"
#include "runtime/window_services.h"
#include "feature/pages/tavrin_app_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using namespace std::chrono_literals;


// Runs a real window against a back end in the same process. SetUp starts both and fetches the
// window's runtime; each test then takes its holder from that runtime and reads the results from
// the holder's state and from what the back end received.
class UploadLogWindowTest : public testing::Test {
protected:
    // The order matters: listening on port 0 lets the system pick a free port, so the API address
    // can be built only afterwards. The entry must be registered before the window is created, and
    // it keeps its own copy of the options because the local ones end with this method.
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
        options.services.apiBaseUrl = testsupport::loopback(backend.port());
        registry.setEntry([options](embedder::WindowEngine& w) { app::main(w, options); });
        window = &registry.createMainWindow();
        testsupport::runTask(app::windowKindOf(*window));
        runtime = app::AppRuntime::of(*window);
        ASSERT_NE(runtime, nullptr);
    }
    void TearDown() override {
        // The holder is built from the window's runtime, so it has to go before the window does.
        holder.reset();
        ASSERT_TRUE(testsupport::destroyAndWait(window, [&] { registry.destroyWindow(window->id()); }));
    }

    // Runs the holder's automatic upload of the last hour inside the window.
    app::UploadLogRangeResult uploadLastHour() {
        // Stays in force until the function returns, so starting the upload and waiting for it
        // both happen in the window's async context.
        async::Context::Scope scope(runtime->async());
        const std::int64_t now = runtime->clock().nowMicros();
        // The range is one hour in microseconds, 3600 × 1,000,000 = 3,600,000,000, which is too
        // large for a 32-bit int; hence the LL.
        auto outcome = testsupport::watch(holder->uploadRange(now - 3600LL * 1'000'000, now, "user-9"));
        EXPECT_TRUE(testsupport::settle(outcome, 30000));
        // An upload that ends without a value reads as skipped, a result that neither expectation
        // accepts, so it can't pass unnoticed.
        return outcome->value.value_or(app::UploadLogRangeResult::skipped);
    }

    // Members are destroyed in reverse order, so the directory outlives the registry and the back
    // end.
    QTemporaryDir dir;
    backend::Backend backend;
    embedder::WindowRegistry registry;
    // Borrowed: the registry creates the window and is asked to destroy it by id.
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    std::unique_ptr<app::UploadLogCubit> holder;
    app::AutoLogCubit* autoLog = nullptr;
};

TEST_F(UploadLogWindowTest, TheWindowsStoreNetworkAndTextsDoTheUpload) {
    const std::int64_t now = runtime->clock().nowMicros();
    // Posted before the holder is made and stamped with the same clock reading that rangeEnd is
    // compared with, to the exact microsecond.
    runtime->logStore().post("[info] | a line of this window", now);
    holder = app::makeUploadLogCubit(*runtime);
    EXPECT_EQ(holder->userId(), std::nullopt);
    EXPECT_EQ(holder->state().rangeEnd, now);

    ASSERT_EQ(uploadLastHour(), app::UploadLogRangeResult::uploaded);
    ASSERT_EQ(backend.uploads().size(), 1u);
    EXPECT_EQ(backend.uploads()[0].method, "PUT");
    EXPECT_EQ(backend.uploads()[0].path, "/upload/logs/app-log.zip");
    // "PK" is how a zip archive begins, so this tells an archive from plain log text without
    // unpacking it.
    EXPECT_TRUE(backend.uploads()[0].body.startsWith("PK"));
    // The name is the upload path without its "/upload/" prefix.
    EXPECT_EQ(holder->state().uploadedLogName, "logs/app-log.zip");

    // Set only after one success, so the same holder goes through both outcomes. The failure text
    // is compared with the window's own translations, not with a fixed string, and so holds in any
    // locale.
    backend.server().setFault(QStringLiteral("/upload/logs/app-log.zip"), testsupport::Fault::status(500));
    ASSERT_EQ(uploadLastHour(), app::UploadLogRangeResult::failure);
    EXPECT_EQ(holder->state().failureMessage,
              runtime->localeSettings().t().settings.uploadLog.failed().toStdString());
}

TEST_F(UploadLogWindowTest, TheAutomaticUploadOfTheMainWindowSendsThroughAHolderOfItsOwn) {
    const std::int64_t before = runtime->clock().nowMicros();
    runtime->logStore().post("[info] | a line before the session", before - 60LL * 1'000'000);
    // The root view's holder: started at once, with no user yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return runtime->tavrinApp() != nullptr; }));
    // A reference into the app controller, which is why the wait for a non-null controller has to
    // come first.
    autoLog = &runtime->tavrinApp()->autoLog();
    EXPECT_TRUE(autoLog->state().isRunning);

    // The user id is handed over with each call, as the holder starts without one. A missing value
    // again reads as skipped, which matches neither expected result.
    auto forced = [&] {
        async::Context::Scope scope(runtime->async());
        auto outcome = testsupport::watch(autoLog->uploadNow(true, "user-9"));
        EXPECT_TRUE(testsupport::settle(outcome, 30000));
        return outcome->value.value_or(app::AutoLogUploadResult::skipped);
    };
    ASSERT_EQ(forced(), app::AutoLogUploadResult::uploaded);
    ASSERT_EQ(backend.uploads().size(), 1u);
    EXPECT_TRUE(backend.uploads()[0].body.startsWith("PK"));
    EXPECT_EQ(autoLog->state().lastUserId, "user-9");
    ASSERT_TRUE(autoLog->state().lastUploadedAt.has_value());

    // The upload-target request named the user and the build's platform.
    QList<testsupport::Request> targets;
    // The log holds the window's other requests as well, so only those for the upload address are
    // picked out; exactly one is expected for the one upload.
    for (const auto& request : backend.server().requests())
        if (request.path == QStringLiteral("/customer/app-log-files/upload-url")) targets.push_back(request);
    ASSERT_EQ(targets.size(), 1);
    const auto body = nlohmann::ordered_json::parse(targets[0].body.toStdString());
    // The empty default makes a missing field fail the comparison instead of throwing.
    EXPECT_EQ(body.value("userId", ""), "user-9");
    EXPECT_EQ(body.value("platform", ""), "macos");

    // Nothing new since: the next request has nothing to send.
    EXPECT_EQ(forced(), app::AutoLogUploadResult::empty);
    // Still one upload: the empty result sent no second archive.
    EXPECT_EQ(backend.uploads().size(), 1u);

    {
        // Closing is run to its end inside the window's context, before the closed flag is read
        // and before TearDown destroys the window.
        async::Context::Scope scope(runtime->async());
        testsupport::runTask(autoLog->closeAsync());
    }
    EXPECT_TRUE(autoLog->isClosed());
}

}  // namespace
