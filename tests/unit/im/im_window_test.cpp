// `Im` made in a running window with the window's own services: an
// unreadable frame reaches the window's uncaught-error path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "embedder/window.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/classroom/im/im.h"
#include "im_service.h"
#include "im_session.h"
#include "main.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using testing::HasSubstr;


class ImWindowTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        ASSERT_TRUE(backend.listen(0));
        app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
        options.services.apiBaseUrl = testsupport::loopback(backend.port());
        options.services.imEndpoint = testsupport::loopback(backend.port(), "ws");
        registry.setEntry([options](embedder::WindowEngine& w) { app::main(w, options); });
        window = &registry.createMainWindow();
        testsupport::runTask(app::windowKindOf(*window));
        runtime = app::AppRuntime::of(*window);
        ASSERT_NE(runtime, nullptr);
        runtime->logger().addSink([this](const app::LogRecord& r) { records.push_back(r); });
    }
    void TearDown() override {
        if (im) {
            async::Context::Scope scope(runtime->async());
            testsupport::runTask(im->dispose());
        }
        im.reset();
        api.reset();
        ASSERT_TRUE(testsupport::destroyAndWait(window, [&] { registry.destroyWindow(window->id()); }));
    }

    std::vector<const app::LogRecord*> uncaught() const {
        std::vector<const app::LogRecord*> out;
        for (const auto& r : records)
            if (r.message == "Uncaught app exception") out.push_back(&r);
        return out;
    }

    QTemporaryDir dir;
    backend::Backend backend;
    embedder::WindowRegistry registry;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    std::vector<app::LogRecord> records;
    std::unique_ptr<app::TavrinApi> api;
    std::unique_ptr<app::Im> im;
};

TEST_F(ImWindowTest, EachUnreadableFrameIsOneUncaughtAppExceptionAndTheNextFrameStillArrives) {
    const imtest::Member learner{"learner-9", "STUDENT", "Mia", ""};
    std::vector<app::ImIncomingMessage> frames;
    async::Subscription listening;
    {
        async::Context::Scope scope(runtime->async());
        api = std::make_unique<app::TavrinApi>(imtest::linkToken(imtest::claimsOf(learner)), runtime->apiServices());
        im = std::make_unique<app::Im>(runtime->services().imEndpoint, runtime->logger());
        listening = im->listenMessage([&](const app::ImIncomingMessage& m) { frames.push_back(m); });
        const std::string token = testsupport::runTask(api->generateImToken()).token;
        testsupport::runTask(im->connect(token));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames.size() == 1; }));
    const std::size_t before = uncaught().size();

    ASSERT_TRUE(backend.im().sendText(learner.userId, QStringLiteral("[1, 2]")));
    ASSERT_TRUE(backend.im().sendBinary(learner.userId, QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(backend.im().sendType(learner.userId, 7));
    ASSERT_TRUE(testsupport::waitUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames.back().type, 7);

    const auto reported = uncaught();
    ASSERT_EQ(reported.size(), before + 2);
    EXPECT_THAT(reported[before]->error, HasSubstr("Invalid message format"));
    EXPECT_THAT(reported[before + 1]->error, HasSubstr("binary"));
    EXPECT_EQ(im->status(), app::ImConnectionStatus::connected);
}

}  // namespace
