/*
 * Keeps one media room holder wired to recorders that a test reads back. The constructor fills the
 * text tree and calls makeCubit, which hands the holder its services and callbacks and subscribes
 * to its states. Tests then drive it through initialized, enter or inRoom, move virtual time with
 * advance, and deliver SDK events with inject. What comes of it is read from the states, toasts,
 * reset counts, log lines and the SDK's own call log. The window, log, IM holder and reporter come
 * from the base fixture, so they outlive the holder.
 */
#pragma once
// One media room holder over a fresh SDK stand-in on virtual time: its IM
// holder (never connected), a disabled room-event reporter, captured log
// lines, toasts and uncaught errors, and every state it emits.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/utils/asset_files.h"
#include "testsupport/holder_window.h"
#include "testsupport/captured_log.h"
#include "testsupport/error_text.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"

namespace trtccubit {

using namespace std::chrono_literals;
using app::TrtcEngineConnectionStatus;
using app::TrtcVideoSource;

using holderwindow::kMe;
using holderwindow::kPeer;

// A text tree with only the keys a test gives.
struct MapTexts : app::TextLookup {
    // The transparent std::less<> lets find take the string_view as it is, without building a
    // std::string for each lookup.
    std::map<std::string, std::string, std::less<>> texts;
    std::optional<std::string> lookup(std::string_view path) const override {
        auto it = texts.find(path);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};

class TrtcCubitTest : public holderwindow::HolderWindowTest {
protected:
    TrtcCubitTest() {
        // The scope lasts to the end of the constructor, so the first holder is built inside it. A
        // test that calls makeCubit itself gets no scope from here.
        async::Context::Scope scope(window.ctx);
        // The holder is given this same map object, not a copy, so a test that edits it later
        // changes what further lookups answer.
        texts->texts = {
            {"classroom.trtc.deviceWarningFallback", "WARNING FALLBACK"},
            {"classroom.trtc.deviceErrorFallback", "ERROR FALLBACK"},
            {"classroom.trtc.notConnected", "Not connected to the Focus Practice Pod, cannot {action}"},
            {"classroom.trtc.actionEnableMicrophone", "turn on the microphone"},
            {"classroom.trtc.actionEnableCamera", "turn on the camera"},
            {"trtc_native_warning.cameraDeviceEmpty", "No camera found"},
        };
        makeCubit(app::TavrinUserType::teacher, texts);
    }
    // (Re)builds the holder for a user type, reading its texts from `lookup`
    // and its pictures from `assetFiles` (null: the application's own).
    void makeCubit(app::TavrinUserType userType, std::shared_ptr<const app::TextLookup> lookup,
                   app::AssetFiles* assetFiles = nullptr) {
        // The subscription and the old holder go before the list is cleared, so nothing the old
        // one emits on its way out is left among the new one's states. Toasts and reset counts are
        // kept across a rebuild.
        sub.cancel();
        cubit.reset();
        states.clear();
        app::ClassroomTrtcCubitServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.texts = std::move(lookup);
        s.warningToast = [this](const std::string& m) { toasts.push_back(m); };
        s.sdkAppId = 1400000001;
        s.assets = assetFiles ? assetFiles : &assets;
        cubit = app::ClassroomTrtcCubit::create(
            *im, kMe, userType, [this] { return countReset(microphoneResets); },
            [this] { return countReset(speakerResets); }, kPeer, *reporter, std::move(s));
        sub = cubit->listen([this](const app::ClassroomTrtcCubitState& st) { states.push_back(st); });
    }
    ~TrtcCubitTest() override {
        // Members declared after the holder, such as states and toasts, are destroyed before it,
        // yet its callbacks write to them. Ending the subscription and the holder here keeps those
        // callbacks from reaching members that are gone.
        sub.cancel();
        cubit.reset();
    }
    QCoro::Task<void> countReset(int& calls) {
        // Counted before the wait, so a test can see that the callback was called while the gate
        // still holds it.
        ++calls;
        if (resetGate) {
            auto open = resetGate->future();
            co_await std::move(open);
        }
    }

    void advance(std::chrono::milliseconds ms) { window.scheduler.advance(ms); }

    // The outcome is checked with no call to advance, so initialising has to finish without one. A
    // failed ASSERT ends this helper, not the test that called it.
    void initialized() {
        auto out = start(cubit->initialize());
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    // Starts the entry and returns at once; the caller advances time and then checks the outcome.
    // autoMedia sets the camera and the microphone together.
    std::shared_ptr<testsupport::Outcome<void>> enter(bool autoMedia = true, std::string userSig = "sig",
                                                      std::optional<std::string> mapKey = std::nullopt) {
        return start(cubit->enterRoom({.roomId = "room-1",
                                       .userId = kMe,
                                       .userSig = std::move(userSig),
                                       .privateMapKey = std::move(mapKey),
                                       .autoEnableCamera = autoMedia,
                                       .autoEnableMicrophone = autoMedia}));
    }
    // Initialised and inside the room; the delayed media enable not yet due.
    void inRoom(bool autoMedia = false) {
        initialized();
        auto out = enter(autoMedia);
        advance(300ms);
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    void inject(trtc::TRTCCloudListener type, const nlohmann::ordered_json& params) {
        trtc::test::injectEvent(type, params);
        // Runs the work the event queued, so a test can assert straight after inject.
        window.scheduler.runUntilIdle();
    }
    static std::vector<std::string> callNames() {
        std::vector<std::string> out;
        for (const auto& c : trtc::test::callLog()) out.push_back(c.name);
        return out;
    }
    static std::size_t count(const std::vector<std::string>& v, const std::string& s) {
        return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
    }
    std::size_t logged(const std::string& line) const { return count(log.messages(), line); }
    const app::ClassroomTrtcCubitState& st() const { return cubit->state(); }
    // An unknown id records a test failure and yields an empty state, so the test goes on without
    // a null pointer. The reference for a known user points into the holder's state: ask again
    // after a change.
    const app::ClassroomTrtcRemoteUserState& remote(const std::string& id) const {
        const auto* u = cubit->state().remoteUsers.find(id);
        EXPECT_NE(u, nullptr) << id;
        static const app::ClassroomTrtcRemoteUserState none;
        return u ? *u : none;
    }

    std::shared_ptr<MapTexts> texts = std::make_shared<MapTexts>();
    std::shared_ptr<app::ClassroomTrtcCubit> cubit;
    async::Subscription sub;
    std::vector<app::ClassroomTrtcCubitState> states;
    std::vector<std::string> toasts;
    int microphoneResets = 0;  // calls of the holder's microphone-reset callback
    int speakerResets = 0;
    // While set, the reset callbacks wait for it to complete (keeping the
    // media lock of the operation that called them).
    std::optional<async::Completer<void>> resetGate;
    app::AssetFiles assets;  // the application's packaged files
};

}  // namespace trtccubit
