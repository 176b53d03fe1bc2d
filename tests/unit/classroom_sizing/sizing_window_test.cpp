// The sizing pieces inside a running window of the app: the size tracker on
// the window's own server clock and remote log client, whose records the
// local back end's log intake receives, and the toast alignment on the
// window's own toaster.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/components/toast/toaster.h"
#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"
#include "embedder/window.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/classroom_desktop_training_window_size_tracker.h"
#include "feature/parts/classroom/toast_align_with_content_pane.h"
#include "main.h"
#include "runtime/classroom_services.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Runs the size tracker and the toast alignment inside a real app window whose remote log points
// at a back end listening on loopback. SetUp starts the back end, then the window, and takes the
// runtime from it; the tests reach the log client, server clock and toaster through that runtime.
// Timers run on virtual time that the tests advance, while log posts really travel to the back end
// and are read back from its request list. The window and runtime pointers hold only until
// TearDown destroys the windows.
class SizingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen(0));
        // The entry reads backend.port() when it runs, so the back end has to be listening first;
        // port 0 lets the system pick a free port.
        registry.setEntry([this](embedder::WindowEngine& w) {
            app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
            options.services.slsEndpoint = testsupport::loopback(backend.port()) + "/sls";
            app::main(w, options);
        });
        window = &registry.createMainWindow();
        testsupport::runTask(app::windowKindOf(*window));
        runtime = app::AppRuntime::of(*window);
        ASSERT_NE(runtime, nullptr);
    }
    void TearDown() override { ASSERT_TRUE(testsupport::destroyAllWindows(registry)); }

    // The downcast is unchecked: it holds only while the start options give the runtime a
    // VirtualScheduler.
    async::VirtualScheduler& scheduler() const { return static_cast<async::VirtualScheduler&>(runtime->scheduler()); }

    // Every record of the event that reached the log intake, oldest first.
    std::vector<Json> received(const std::string& event) {
        std::vector<Json> out;
        for (const auto& request : backend.server().requests()) {
            if (request.method != "POST" || !request.path.startsWith(QStringLiteral("/sls/"))) continue;
            // With exceptions off, a body that does not parse becomes a discarded value, which
            // is_object() turns away, so one odd request does not abort the search.
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            if (!body.is_object() || !body.contains("__logs__")) continue;
            for (const auto& record : body["__logs__"])
                if (record.value("event", "") == event) out.push_back(record);
        }
        return out;
    }

    QTemporaryDir dir;
    backend::Backend backend;
    embedder::WindowRegistry registry;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
};

TEST_F(SizingWindowTest, EveryStageDueAtOnceReachesTheLogIntake) {
    app::Sls& sls = runtime->sls();
    {
        async::Context::Scope scope(runtime->async());
        testsupport::runTask(sls.initialize());
    }
    ASSERT_TRUE(sls.isInitialized());
    app::ClassroomParams params;
    params.bizId = "order-42";
    params.userId = "coach-3";
    params.userType = app::TavrinUserType::teacher;
    // Forty minutes back puts the 1, 10 and 30 minute marks in the past, so with the first size
    // all four stages are due at once.
    const std::int64_t start = runtime->serverClock().nowMs() - 40 * 60'000;
    app::ClassroomDesktopTrainingWindowSizeTracker tracker(
        params, start, app::classroomDesktopTrainingWindowSizeTrackerServices(*runtime));

    tracker.updateWindowSize({1200, 800}, {2400, 1600});
    scheduler().advance(3s);
    // The client sends what it holds every 10 s of its own; a send still in
    // flight makes it wait for the next turn.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        if (!sls.isUploading()) scheduler().advance(10s);
        return received(app::ClassroomDesktopTrainingWindowSizeTracker::kEvent).size() >= 4;
    }));

    const auto records = received(app::ClassroomDesktopTrainingWindowSizeTracker::kEvent);
    std::vector<std::string> stages;
    for (const auto& r : records) stages.push_back(r["stage"].get<std::string>());
    EXPECT_EQ(stages, (std::vector<std::string>{"initial", "1m", "10m", "30m"}));
    for (const auto& r : records) {
        EXPECT_EQ(r["bizId"], "order-42");
        EXPECT_EQ(r["userType"], "teacher");
        // Both numbers arrive as text, although the tracker's own record holds them as JSON
        // numbers. The ratio is 2400 / 1200 = 2.
        EXPECT_EQ(r["trainingStartTime"], std::to_string(start));
        EXPECT_EQ(r["trainingWindowDevicePixelRatio"], "2");
    }
}

TEST_F(SizingWindowTest, ToastsFollowTheContentPaneWhileTheViewIsThere) {
    app::Toaster& toaster = runtime->toaster();
    const app::ToastInsets defaults;
    auto controller = std::make_unique<app::ToastAlignWithContentPaneController>(runtime->viewServices());
    // The pane edge is kept while unmounted: mount() below turns 317 into a first inset of 317 +
    // 12 = 329.
    controller->setContentPaneLeft(317);
    EXPECT_EQ(toaster.insets(), defaults) << "nothing before the view is mounted";
    controller->mount();
    EXPECT_EQ(toaster.insets(), (app::ToastInsets{329, 72, 12, 0}));

    // Every change first restores the defaults: a change to none leaves them.
    controller->setContentPaneLeft(std::nullopt);
    EXPECT_EQ(toaster.insets(), defaults);
    controller->setContentPaneLeftValue(QVariant(200.5));
    EXPECT_EQ(toaster.insets(), (app::ToastInsets{212.5, 72, 12, 0}));
    controller->setContentPaneLeftValue(QVariant());  // undefined from QML
    EXPECT_EQ(toaster.insets(), defaults);
    // Two changes in a row must not add up: the second starts from the defaults again, giving 329
    // from 317 alone.
    controller->setContentPaneLeft(40);
    controller->setContentPaneLeft(317);
    EXPECT_EQ(toaster.insets(), (app::ToastInsets{329, 72, 12, 0}));

    controller.reset();
    EXPECT_EQ(toaster.insets(), defaults) << "unmounting restores the defaults";
}

}  // namespace
