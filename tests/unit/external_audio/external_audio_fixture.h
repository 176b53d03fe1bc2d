#pragma once
// A media room holder over a fresh SDK stand-in on virtual time, with the
// window's feature flags served by a local flag service and a capture-device
// lookup the test answers (at once, later, or with a failure).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/growthbook/growthbook.h"
#include "core/growthbook/growthbook_flags.h"
#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"
#include "feature/packages/trtc/trtc_engine_native.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "testsupport/holder_window.h"
#include "testsupport/captured_log.h"
#include "testsupport/error_text.h"
#include "testsupport/flag_service.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"

namespace externalaudio {

using namespace std::chrono_literals;
using app::TrtcEngineExternalAudioMode;
using Json = nlohmann::ordered_json;

using holderwindow::kMe;
using holderwindow::kPeer;

// The capture-device lookup: answers name at once, or, while slow, when the
// test completes the waiting answer; failing throws instead.
struct DeviceLookup {
    std::optional<std::string> name;
    bool slow = false;
    bool failing = false;
    int calls = 0;
    std::deque<async::Completer<std::optional<std::string>>> waiting;

    static QCoro::Task<std::optional<std::string>> answer(std::shared_ptr<DeviceLookup> self) {
        ++self->calls;
        if (self->failing) throw std::runtime_error("device enumeration failed");
        if (!self->slow) {
            std::optional<std::string> now = self->name;  // co_return of a member would move it away
            co_return now;
        }
        async::Completer<std::optional<std::string>> reply;
        self->waiting.push_back(reply);
        auto later = reply.future();
        co_return co_await std::move(later);
    }
};

class ExternalAudioTest : public holderwindow::HolderWindowTest {
protected:
    ExternalAudioTest() {
        async::Context::Scope scope(window.ctx);
        app::GrowthbookSettings flagSettings;
        flagSettings.apiHost = service.apiHost();
        flagSettings.clientKey = testsupport::FlagService::kClientKey;
        growthbook = std::make_unique<app::Growthbook>(window.ctx, log.logger, std::move(flagSettings));
    }
    ~ExternalAudioTest() override {
        sub.cancel();
        cubit.reset();
        im.reset();
        reporter.reset();
        window.ctx.close();
        growthbook.reset();
    }

    // The flag service answers {"tavrin-trtc-native-audio": value} from now
    // on; the window's flags are ready with it.
    void serveNativeAudio(Json value) {
        service.serve(app::kGrowthbookFlagTrtcNativeAudio, std::move(value));
        testsupport::runTask(growthbook->initializeGrowthbook());
        testsupport::runTask(growthbook->refreshGrowthbookFromServer());
    }
    // A flag refresh that fetches what the service serves now.
    void refreshFlags(Json value) {
        service.serve(app::kGrowthbookFlagTrtcNativeAudio, std::move(value));
        testsupport::runTask(growthbook->refreshGrowthbookFromServer());
        window.scheduler.runUntilIdle();
    }

    void makeHolder(app::TavrinUserType userType) {
        makeIm(userType);
        async::Context::Scope scope(window.ctx);
        app::ClassroomTrtcCubitServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.sdkAppId = 1400000001;
        s.externalAudio.growthbook = growthbook.get();
        s.externalAudio.lookupDeviceName = [l = lookup] { return DeviceLookup::answer(l); };
        cubit = app::ClassroomTrtcCubit::create(*im, kMe, userType, nullptr, nullptr, kPeer, *reporter, std::move(s));
        sub = cubit->listen([this](const app::ClassroomTrtcCubitState& st) { states.push_back(st); });
    }

    // Drops the holder and the SDK's instance, for the next holder.
    void dropHolder() {
        sub.cancel();
        cubit.reset();
        im.reset();
        states.clear();
        trtc::test::reset();
        trtc::test::setScheduler(&window.scheduler);
        log.records.clear();
    }

    void initialized() {
        auto out = start(cubit->initialize());
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    // A holder of userType with the flag value, initialised and in the room.
    void inRoom(app::TavrinUserType userType, Json nativeAudio) {
        serveNativeAudio(std::move(nativeAudio));
        makeHolder(userType);
        initialized();
        auto out = start(cubit->enterRoom({.roomId = "room-1", .userId = kMe, .userSig = "sig"}));
        window.scheduler.advance(300ms);
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
        ASSERT_EQ(cubit->state().status, app::TrtcEngineConnectionStatus::connected);
    }
    // A coach sharing in bgm who switches to the loop-back while the lookup
    // names deviceName: the capture runs on that device, its watchdog too.
    void capturingNamedDevice(const std::string& deviceName) {
        inRoom(app::TavrinUserType::teacher, Json{{"macos", true}});
        shareStarted();
        lookup->name = deviceName;
        refreshFlags(Json{{"macos", false}});
        ASSERT_TRUE(log.has("systemAudioLoopbackWatchdog: started, deviceName=" + deviceName + ", interval=5000ms"));
        trtc::test::clearCallLog();
        log.records.clear();
        lookup->calls = 0;
    }

    void inject(trtc::TRTCCloudListener type, const Json& params) {
        trtc::test::injectEvent(type, params);
        window.scheduler.runUntilIdle();
    }
    void shareStarted() { inject(trtc::TRTCCloudListener::onScreenCaptureStarted, Json::object()); }
    void shareStopped() { inject(trtc::TRTCCloudListener::onScreenCaptureStopped, Json{{"reason", 0}}); }
    void loopbackError(int code) { inject(trtc::TRTCCloudListener::onSystemAudioLoopbackError, Json{{"errCode", code}}); }

    // Answers the oldest waiting lookup.
    void answerLookup(std::optional<std::string> name) {
        ASSERT_FALSE(lookup->waiting.empty());
        auto reply = lookup->waiting.front();
        lookup->waiting.pop_front();
        {
            async::Context::Scope scope(window.ctx);
            reply.complete(std::move(name));
        }
        window.scheduler.runUntilIdle();
    }

    // The SDK's loop-back calls in order: "volume 100", "start <name|null>", "stop".
    static std::vector<std::string> loopbackCalls() {
        std::vector<std::string> out;
        for (const auto& call : trtc::test::callLog()) {
            if (call.name == "setSystemAudioLoopbackVolume") {
                out.push_back("volume " + call.args.at("volume").dump());
            } else if (call.name == "startSystemAudioLoopback") {
                const auto& name = call.args.at("deviceName");
                out.push_back("start " + (name.is_null() ? std::string("null") : name.get<std::string>()));
            } else if (call.name == "stopSystemAudioLoopback") {
                out.push_back("stop");
            }
        }
        return out;
    }
    std::size_t logged(const std::string& line) const {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), line));
    }
    std::vector<std::string> warnings() const { return log.messagesAt(app::LogLevel::warning); }
    TrtcEngineExternalAudioMode engineMode() const {
        return dynamic_cast<app::TrtcEngineNative&>(cubit->engine()).externalAudioMode();
    }
    const app::ClassroomTrtcCubitState& st() const { return cubit->state(); }

    testsupport::FlagService service;
    std::unique_ptr<app::Growthbook> growthbook;
    std::shared_ptr<DeviceLookup> lookup = std::make_shared<DeviceLookup>();
    std::shared_ptr<app::ClassroomTrtcCubit> cubit;
    async::Subscription sub;
    std::vector<app::ClassroomTrtcCubitState> states;
};

}  // namespace externalaudio
