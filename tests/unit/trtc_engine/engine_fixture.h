#pragma once
// One engine over a fresh SDK stand-in on virtual time, with one listener
// record that writes down every callback, and the SDK's call log as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "fake_screen_capture_permissions.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

namespace trtcenginetest {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        trtc::test::reset();
        trtc::test::setScheduler(&window.scheduler);
        engine = std::make_shared<app::TrtcEngineNative>(
            1400000001, app::TrtcEngineServices{&window.ctx, &log.logger, permissions});
        listener = recordingListener(heard);
        engine->registerListener(listener);
    }
    void TearDown() override {
        engine.reset();
        trtc::test::reset();
        trtc::test::setScheduler(nullptr);
    }

    // Starts an engine operation inside the window and lets due work run.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        std::shared_ptr<testsupport::Outcome<T>> out;
        {
            async::Context::Scope scope(window.ctx);
            out = testsupport::watch(std::move(task));
        }
        window.scheduler.runUntilIdle();
        return out;
    }
    // Runs an operation that completes without waiting for time; fails the
    // test when it did not complete.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> run(QCoro::Task<T> task) {
        auto out = start(std::move(task));
        EXPECT_TRUE(out->done);
        return out;
    }
    void advance(std::chrono::milliseconds ms) { window.scheduler.advance(ms); }

    // Initialises the engine and forgets what that called and announced.
    void initialized(app::TrtcEngineExternalAudioMode mode = app::TrtcEngineExternalAudioMode::systemAudioLoopback) {
        auto out = run(engine->initialize(mode));
        ASSERT_FALSE(out->error) << out->errorMessage();
        trtc::test::clearCallLog();
        heard.clear();
        log.records.clear();
    }
    // Initialised and inside room "r1" (the SDK answers after 300 ms).
    void inRoom() {
        initialized();
        auto out = start(engine->enterRoom(std::nullopt, "r1", "me", "sig"));
        advance(std::chrono::milliseconds(300));
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
        ASSERT_TRUE(engine->inRoom());
        trtc::test::clearCallLog();
        heard.clear();
        log.records.clear();
    }

    // Each SDK call as "name {args}"; an extended call as its JSON text.
    static std::vector<std::string> sdkCalls() {
        std::vector<std::string> out;
        for (const auto& call : trtc::test::callLog()) {
            if (call.name == "callExperimentalAPI")
                out.push_back("callExperimentalAPI " + call.args.value("json", std::string()));
            else
                out.push_back(call.name + " " + call.args.dump());
        }
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    std::shared_ptr<FakeScreenCapturePermissions> permissions = std::make_shared<FakeScreenCapturePermissions>();
    std::shared_ptr<app::TrtcEngineNative> engine;
    std::vector<std::string> heard;
    std::shared_ptr<app::TrtcEngineEventListener> listener;
};

}  // namespace trtcenginetest
