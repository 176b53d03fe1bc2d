// The media room holder: construction, initialise, room entry and the
// delayed media start, leaving and shutting down, engine events, video views
// and engine issue toasts.
#include <gtest/gtest.h>

#include "trtc_cubit_fixture.h"

namespace trtccubit {
namespace {

using trtc::TRTCCloudListener;
using Json = nlohmann::ordered_json;

// Nothing is initialised or entered here, so the single remote entry comes from building the
// holder and not from an engine event. It is a placeholder for kPeer that exists before the peer
// has joined, which is why joined is checked apart from the entry's presence.
TEST_F(TrtcCubitTest, NewHolderHasOnlyThePrimaryRemoteUserAndIsConnecting) {
    EXPECT_EQ(st().status, TrtcEngineConnectionStatus::connecting);
    EXPECT_FALSE(st().isConnectError);
    ASSERT_EQ(st().remoteUsers.size(), 1u);
    EXPECT_EQ(st().remoteUsers.entries()[0].first, kPeer);
    EXPECT_FALSE(remote(kPeer).joined);
    EXPECT_EQ(st().localUser.userId, kMe);
}

// Both calls are started before either outcome is read, and neither may fail. The log counts tell
// the paths apart: one registration and one engine start across all calls. The skip line has only
// a lower bound, so the test does not fix how many of the repeated calls must log it.
TEST_F(TrtcCubitTest, OverlappingAndRepeatedInitializeRegisterOneListener) {
    auto first = start(cubit->initialize());
    auto second = start(cubit->initialize());
    ASSERT_TRUE(first->done && second->done);
    EXPECT_FALSE(first->error || second->error);
    initialized();
    EXPECT_EQ(logged("initialize: listener registered"), 1u);
    EXPECT_GE(logged("initialize: already initialized, skipping"), 1u);
    EXPECT_EQ(logged("initialize: calling engine.initialize()"), 1u);
    // One listener: one event gives one state.
    states.clear();
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", kPeer}});
    EXPECT_EQ(states.size(), 1u);
}

TEST_F(TrtcCubitTest, EntryConnectsAndStartsMicrophoneThenCameraOneSecondLater) {
    initialized();
    trtc::test::clearCallLog();
    auto out = enter(true);
    // The entry has to end exactly at the 300 ms mark for the later steps to hold. The media delay
    // counts from that end, so 300 + 999 = 1299 ms still shows no microphone and 1300 ms does. An
    // earlier answer would start the microphone before the 999 ms check.
    advance(300ms);
    ASSERT_TRUE(out->done);
    ASSERT_FALSE(out->error) << out->errorMessage();
    // At least two states are needed, so that states[0] is the connecting state and not already
    // the final connected one.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].status, TrtcEngineConnectionStatus::connecting);
    EXPECT_EQ(st().status, TrtcEngineConnectionStatus::connected);
    EXPECT_EQ(st().roomId, "room-1");
    EXPECT_EQ(count(callNames(), "startLocalAudio"), 0u);
    advance(999ms);
    EXPECT_EQ(count(callNames(), "startLocalAudio"), 0u);
    advance(1ms);
    // std::find returns the first occurrence, so the iterators compare the first start of each
    // device. Both must be found before comparing: with the preview missing, its iterator would be
    // end() and the order check would pass for the wrong reason.
    const auto names = callNames();
    const auto mic = std::find(names.begin(), names.end(), "startLocalAudio");
    const auto cam = std::find(names.begin(), names.end(), "startLocalPreview");
    ASSERT_NE(mic, names.end());
    ASSERT_NE(cam, names.end());
    EXPECT_LT(mic, cam);
    EXPECT_TRUE(st().localUser.microphoneEnabled);
    EXPECT_TRUE(st().localUser.cameraEnabled);
}

TEST_F(TrtcCubitTest, EntryWithoutAutoEnableStartsNoMedia) {
    inRoom(false);
    // Two seconds is twice the delay used by automatic enabling, so a start that was merely late
    // would still show up here.
    advance(2s);
    EXPECT_EQ(count(callNames(), "startLocalAudio"), 0u);
    EXPECT_EQ(count(callNames(), "startLocalPreview"), 0u);
}

// A failed entry (scripted error or no answer) marks only its own state.
TEST_F(TrtcCubitTest, FailedEntryIsDisconnectedWithErrorUntilTheNextStateThenRetrySucceeds) {
    // wait is the moment the entry must have ended: 300 ms when the engine answers with an error,
    // 10000 ms when it never answers and the holder has to give up by itself.
    struct Case {
        const char* name;
        trtc::test::EnterRoomScript script;
        std::chrono::milliseconds wait;
    };
    trtc::test::EnterRoomScript failing;
    failing.errorCode = -3301;
    failing.errorMessage = "enter failed";
    failing.result = -3301;
    trtc::test::EnterRoomScript silent;
    silent.answer = false;
    for (const Case& c : {Case{"error", failing, 300ms}, Case{"silence", silent, 10000ms}}) {
        SCOPED_TRACE(c.name);
        // Both cases run on the same holder, so states left by the previous case must go;
        // otherwise its error state would satisfy the any_of search below.
        states.clear();
        trtc::test::scriptEnterRoom(c.script);
        initialized();
        auto out = enter(false);
        advance(c.wait - 1ms);
        // Only silence has its lower bound checked: still pending at 9999 ms, ended at 10000 ms.
        // For the scripted error the test asks only that it has ended by 300 ms.
        if (std::string(c.name) == "silence") EXPECT_FALSE(out->done);
        advance(1ms);
        ASSERT_TRUE(out->done);
        EXPECT_TRUE(out->error);
        EXPECT_EQ(st().status, TrtcEngineConnectionStatus::disconnected);
        // The engine may announce more after the failure; the failure's own state carries the flag.
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const auto& s) {
            return s.isConnectError && s.status == TrtcEngineConnectionStatus::disconnected;
        }));
        // Attaching a capture view is just an unrelated action that emits a new state. It shows
        // that isConnectError is not carried over into the next state, while the disconnected
        // status is.
        cubit->attachLocalScreenShareCaptureView("w1");
        EXPECT_FALSE(st().isConnectError);
        EXPECT_EQ(st().status, TrtcEngineConnectionStatus::disconnected);
        // The overlay's retry.
        trtc::test::scriptEnterRoom({});
        initialized();
        auto retry = enter(false);
        advance(300ms);
        ASSERT_TRUE(retry->done);
        EXPECT_FALSE(retry->error) << retry->errorMessage();
        EXPECT_EQ(st().status, TrtcEngineConnectionStatus::connected);
        // Leaving puts the shared holder outside the room again before the next case scripts its
        // own failure.
        auto left = start(cubit->leaveRoom());
        advance(100ms);
    }
}

TEST_F(TrtcCubitTest, FirstCameraStartFailingIsDeferredUntilTheLocalViewIsAttached) {
    inRoom(true);
    // The failure is set between the end of the entry and the delayed start, so it hits the first
    // automatic camera attempt and leaves the entry itself alone.
    trtc::test::failCall("startLocalPreview", -1301);
    advance(1s);
    EXPECT_FALSE(st().localUser.cameraEnabled);
    // A disabled camera alone would look the same if the holder had given up. The log line proves
    // that it took the deferring branch, which the attach below relies on.
    EXPECT_EQ(logged("_enableLocalMediaOnEnter: local camera was not enabled after the first attempt, deferring "
                     "camera auto-enable until the local camera view is attached."),
              1u);
    trtc::test::clearFailures();
    // The failed first attempt is in the call log too. Without this reset the count below would
    // include it and would not show that the attach caused exactly one start.
    trtc::test::clearCallLog();
    cubit->attachLocalCameraView(42);
    // The attach call hands back no outcome to wait for, so the scheduler is drained to let the
    // start it sets off finish.
    window.scheduler.runUntilIdle();
    const auto calls = trtc::test::callsNamed("startLocalPreview");
    ASSERT_EQ(calls.size(), 1u);
    // The default of 0 makes a missing viewId fail the comparison with 42 instead of throwing.
    EXPECT_EQ(calls[0].args.value("viewId", std::int64_t{0}), 42);
    EXPECT_TRUE(st().localUser.cameraEnabled);
    EXPECT_EQ(st().localUser.cameraViewId, std::optional<std::int64_t>(42));
}

TEST_F(TrtcCubitTest, LeavingWithinOneSecondLeavesTheDelayedEnableAsDebugLines) {
    inRoom(true);
    auto left = start(cubit->leaveRoom());
    // The leave ends within 100 ms, then a further second carries the clock past the moment when
    // the delayed enable was due. The enable still runs at that point, but it is refused before it
    // reaches the engine.
    advance(100ms);
    ASSERT_TRUE(left->done);
    advance(1s);
    EXPECT_EQ(trtc::test::callsNamed("startLocalAudio").size(), 0u);
    // The refusals are caught and logged at debug level. Two lines are expected, as there is one
    // prefix for each device and a refused microphone does not cancel the camera attempt.
    const auto debug = log.messagesAt(app::LogLevel::debug);
    const auto failed = std::count_if(debug.begin(), debug.end(), [](const std::string& m) {
        return m.starts_with("Failed to enable local microphone after entering TRTC room: ") ||
               m.starts_with("Failed to enable local camera after entering TRTC room: ");
    });
    EXPECT_EQ(failed, 2);
    EXPECT_FALSE(st().localUser.microphoneEnabled);
}

TEST_F(TrtcCubitTest, LeaveWithoutInitializeChangesNothing) {
    auto out = start(cubit->leaveRoom());
    // The outcome is ready without advancing the clock, so the skip path waits for nothing and
    // emits no state.
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(logged("leaveRoom: skipping, engine leave not needed"), 1u);
}

TEST_F(TrtcCubitTest, ShutdownTwiceThenCloseExitsAndDestroysOnce) {
    inRoom(false);
    auto a = start(cubit->shutdown());
    // The second shutdown starts while the first is still waiting for the engine, and close()
    // follows when both have had time to end. All three must share one exit and one destroy, yet
    // both callers still get their outcome.
    auto b = start(cubit->shutdown());
    advance(100ms);
    cubit->close();
    advance(100ms);
    ASSERT_TRUE(a->done && b->done);
    EXPECT_EQ(trtc::test::callsNamed("exitRoom").size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
    EXPECT_TRUE(cubit->isClosed());
    EXPECT_EQ(st().status, TrtcEngineConnectionStatus::disconnected);
}

TEST_F(TrtcCubitTest, ExitWithoutAnswerTimesOutAtFiveSecondsAndStillDisconnects) {
    inRoom(false);
    // With the answer switched off, only the holder's own limit can end the exit: pending at 4999
    // ms, done at 5000 ms. The caller sees no error, and the engine instance is still destroyed.
    trtc::test::scriptExitRoom(0, false);
    auto out = start(cubit->shutdown());
    advance(4999ms);
    EXPECT_FALSE(out->done);
    advance(1ms);
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->error);
    EXPECT_EQ(st().status, TrtcEngineConnectionStatus::disconnected);
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 1u);
}

TEST_F(TrtcCubitTest, EventsAfterDestroyChangeNothing) {
    inRoom(false);
    auto out = start(cubit->destroy());
    advance(100ms);
    ASSERT_TRUE(out->done);
    // Cleared after destroy has ended, so that only a state caused by the late event could be
    // found.
    states.clear();
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", "x"}});
    EXPECT_TRUE(states.empty());
}

TEST_F(TrtcCubitTest, CredentialsNeverReachTheLog) {
    initialized();
    // Both values share the SECRET- prefix, so one search covers the two of them, including a log
    // line that shows only the beginning of either.
    auto out = enter(false, "SECRET-SIGNATURE", "SECRET-MAP-KEY");
    advance(300ms);
    ASSERT_TRUE(out->done);
    for (const auto& r : log.records) {
        EXPECT_EQ(r.message.find("SECRET-"), std::string::npos) << r.message;
        EXPECT_EQ(r.error.find("SECRET-"), std::string::npos) << r.error;
    }
    // The log may say that a map key was given, as hasPrivateMapKey=true, but not what it is.
    EXPECT_EQ(logged("enterRoom: attempting to enter TRTC room, userId=" + kMe +
                     ", roomId=room-1, virtualBackgroundEnabled=false, hasPrivateMapKey=true"),
              1u);
}

// Engine events in, state out.
TEST_F(TrtcCubitTest, EventsUpdateTheState) {
    inRoom(false);
    const std::string other = "other-3";
    // Speaking users never create entries.
    inject(TRTCCloudListener::onUserVoiceVolume,
           Json{{"userVolumes", Json::array({Json{{"userId", "ghost"}, {"volume", 50}}})}, {"totalVolume", 50}});
    EXPECT_FALSE(st().remoteUsers.contains("ghost"));
    // Availability and sizes create them.
    inject(TRTCCloudListener::onUserVideoAvailable, Json{{"userId", other}, {"available", true}});
    EXPECT_TRUE(remote(other).cameraEnabled);
    EXPECT_FALSE(remote(other).joined);
    // A size with a zero side is ignored: 0 x 720 leaves cameraSize empty instead of storing a
    // useless size.
    inject(TRTCCloudListener::onUserVideoSizeChanged,
           Json{{"userId", other}, {"streamType", 0}, {"newWidth", 0}, {"newHeight", 720}});
    EXPECT_FALSE(remote(other).cameraSize.has_value());
    // Stream type 2 fills the screen share size and leaves the camera size untouched, whereas type
    // 0 is the camera.
    inject(TRTCCloudListener::onUserVideoSizeChanged,
           Json{{"userId", other}, {"streamType", 2}, {"newWidth", 1280}, {"newHeight", 720}});
    EXPECT_EQ(remote(other).screenShareSize, (app::TrtcSize{1280, 720}));
    EXPECT_FALSE(remote(other).cameraSize.has_value());
    // An empty user id and the own id both mean the local user. Adding the id's length to the
    // height makes each pass expect its own size, 480 for the empty id and 480 plus the length of
    // kMe for the other, so the second pass cannot succeed on what the first one stored.
    for (const std::string id : {std::string(), kMe}) {
        inject(TRTCCloudListener::onUserVideoSizeChanged,
               Json{{"userId", id}, {"streamType", 0}, {"newWidth", 640}, {"newHeight", 480 + id.size()}});
        EXPECT_EQ(st().localUser.cameraSize, (app::TrtcSize{640, 480.0 + id.size()})) << id;
    }
    // Enter, then a view, then leave: the view id stays.
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", kPeer}});
    inject(TRTCCloudListener::onUserAudioAvailable, Json{{"userId", kPeer}, {"available", true}});
    cubit->attachRemoteVideoView(kPeer, TrtcVideoSource::camera, 9);
    EXPECT_TRUE(remote(kPeer).joined);
    EXPECT_TRUE(remote(kPeer).microphoneEnabled);
    inject(TRTCCloudListener::onRemoteUserLeaveRoom, Json{{"userId", kPeer}, {"reason", 0}});
    EXPECT_FALSE(remote(kPeer).joined);
    EXPECT_FALSE(remote(kPeer).microphoneEnabled);
    EXPECT_EQ(remote(kPeer).cameraViewId, std::optional<std::int64_t>(9));
    // Reconnecting clears every quality; connected again touches only the status.
    inject(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", kPeer}});
    states.clear();
    // One event carries the local and the remote quality and must give one state, not one for each
    // user. The other user is not in the list and therefore stays unknown.
    inject(TRTCCloudListener::onNetworkQuality,
           Json{{"localQuality", Json{{"quality", 2}}},
                {"remoteQuality", Json::array({Json{{"userId", kPeer}, {"quality", 3}}})}});
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(st().localUser.networkQuality, app::TrtcEngineNetworkQuality::good);
    EXPECT_EQ(remote(kPeer).networkQuality, app::TrtcEngineNetworkQuality::poor);
    EXPECT_EQ(remote(other).networkQuality, app::TrtcEngineNetworkQuality::unknown);
    inject(TRTCCloudListener::onConnectionLost, Json::object());
    EXPECT_EQ(st().localUser.networkQuality, app::TrtcEngineNetworkQuality::unknown);
    EXPECT_EQ(remote(kPeer).networkQuality, app::TrtcEngineNetworkQuality::unknown);
    // The snapshot is taken after the connection was lost. Changing only its status and comparing
    // whole states shows that recovery brings no old quality back and alters no other field.
    const auto before = st();
    inject(TRTCCloudListener::onConnectionRecovery, Json::object());
    EXPECT_EQ(st().status, TrtcEngineConnectionStatus::connected);
    auto expected = before;
    expected.status = TrtcEngineConnectionStatus::connected;
    EXPECT_EQ(st(), expected);
}

TEST_F(TrtcCubitTest, RemoteViewsPullOnlyWhatIsPublished) {
    inRoom(false);
    trtc::test::clearCallLog();
    // Camera off: the view is recorded, nothing is pulled or stopped.
    cubit->attachRemoteVideoView(kPeer, TrtcVideoSource::camera, 5);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(remote(kPeer).cameraViewId, std::optional<std::int64_t>(5));
    cubit->detachRemoteVideoView(kPeer, TrtcVideoSource::camera);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(trtc::test::callsNamed("startRemoteView").empty());
    EXPECT_TRUE(trtc::test::callsNamed("stopRemoteView").empty());
    // A share pulled for one user and detached naming another stops the first.
    inject(TRTCCloudListener::onUserSubStreamAvailable, Json{{"userId", kPeer}, {"available", true}});
    cubit->attachRemoteVideoView(kPeer, TrtcVideoSource::screenShare, 6);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(st().remoteScreenShareViewId, std::optional<std::int64_t>(6));
    // The detach names the wrong user on purpose. The holder goes by the user it is really
    // pulling, so the stop is sent for kPeer and the shared view id is cleared; trusting the
    // argument would leave kPeer's stream running.
    cubit->detachRemoteVideoView("someone-else", TrtcVideoSource::screenShare);
    window.scheduler.runUntilIdle();
    const auto stops = trtc::test::callsNamed("stopRemoteView");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].args.value("userId", std::string()), kPeer);
    EXPECT_EQ(logged("detachRemoteVideoView: screen share pull user mismatch, pullUserId=" + kPeer +
                     ", detachUserId=someone-else, stopping pull user"),
              1u);
    EXPECT_FALSE(st().remoteScreenShareViewId.has_value());
}

TEST_F(TrtcCubitTest, LocalViewMovesARunningPreviewAndNothingHappensAfterClose) {
    inRoom(false);
    // The camera is turned on before a view exists, so the preview is already running when the
    // view arrives. The attach then has to move it with updateLocalView and not start it a second
    // time.
    auto on = start(cubit->setLocalCameraEnabled(true));
    ASSERT_TRUE(on->done);
    ASSERT_FALSE(on->error) << on->errorMessage();
    trtc::test::clearCallLog();
    cubit->attachLocalCameraView(11);
    window.scheduler.runUntilIdle();
    const auto moves = trtc::test::callsNamed("updateLocalView");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].args.value("viewId", std::int64_t{0}), 11);
    cubit->close();
    advance(100ms);
    ASSERT_TRUE(cubit->isClosed());
    // Closing makes engine calls of its own, so the log is cleared once the holder is closed.
    // Whatever appears after this would come from the three view calls.
    trtc::test::clearCallLog();
    states.clear();
    cubit->attachLocalCameraView(12);
    cubit->attachRemoteVideoView(kPeer, TrtcVideoSource::camera, 13);
    cubit->detachLocalCameraView();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(trtc::test::callLog().empty());
    EXPECT_TRUE(states.empty());
}

TEST_F(TrtcCubitTest, ShareStoppedBySystemWithAFailingStopGoesToTheUncaughtPath) {
    inRoom(false);
    inject(TRTCCloudListener::onScreenCaptureStarted, Json::object());
    ASSERT_TRUE(st().localUser.screenShareEnabled);
    trtc::test::failCall("stopScreenCapture", -1);
    // Only the by-system handler runs (the error form of the stop).
    inject(TRTCCloudListener::onError, Json{{"errCode", -7001}, {"errMsg", "stopped"}});
    // An engine event started this stop, so there is no caller whose outcome could hold the error.
    // It must surface as one uncaught error, and screenShareEnabled stays true because the stop
    // did not succeed.
    EXPECT_EQ(uncaught.size(), 1u);
    EXPECT_EQ(logged("Uncaught app exception"), 1u);
    EXPECT_TRUE(st().localUser.screenShareEnabled);
}

TEST_F(TrtcCubitTest, DeviceIssuesToastTheirMessageOrTheFallback) {
    inRoom(false);
    struct Case {
        TRTCCloudListener type;
        Json params;
        std::vector<std::string> toasts;
    };
    const std::vector<Case> cases{
        // A device warning with a message, one without a message, an error
        // that is not about devices, a device error without a message.
        {TRTCCloudListener::onWarning, Json{{"warningCode", 1111}}, {"No camera found"}},
        {TRTCCloudListener::onWarning, Json{{"warningCode", 1112}}, {"WARNING FALLBACK"}},
        {TRTCCloudListener::onError, Json{{"errCode", -3301}}, {}},
        {TRTCCloudListener::onError, Json{{"errCode", -1301}}, {"ERROR FALLBACK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        // Clearing for each row makes the expected list the full result of that one event; an
        // empty list means that the issue must show nothing.
        toasts.clear();
        inject(c.type, c.params);
        EXPECT_EQ(toasts, c.toasts);
    }
}

TEST_F(TrtcCubitTest, MicrophoneOnOutsideTheRoomIsRefusedWithTheNotConnectedText) {
    // The refusal comes before any state is emitted, so the microphone does not flicker on and off
    // for the listeners.
    auto out = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorMessage(), "Not connected to the Focus Practice Pod, cannot turn on the microphone");
    EXPECT_FALSE(st().localUser.microphoneEnabled);
    EXPECT_TRUE(states.empty());
}

// The screen may let its holder go while the engine still answers an entry
// or a leave: the running call keeps the holder until it ends.
TEST_F(TrtcCubitTest, AHolderReleasedMidEntryOrLeaveLivesUntilTheCallEnds) {
    for (const char* call : {"enter", "leave"}) {
        SCOPED_TRACE(call);
        // Each pass needs a new holder, since the previous pass ends with its holder gone.
        makeCubit(app::TavrinUserType::teacher, nullptr);
        initialized();
        std::shared_ptr<testsupport::Outcome<void>> out;
        if (std::string(call) == "enter") {
            trtc::test::scriptEnterRoom({});
            out = enter(false);
        } else {
            inRoom();
            // The exit answer is held back for 300 ms so that the leave is still running when the
            // references are dropped, just as the entry is in the other pass.
            trtc::test::scriptExitRoom(300);
            out = start(cubit->leaveRoom());
        }
        ASSERT_FALSE(out->done);
        const std::weak_ptr<app::ClassroomTrtcCubit> weak = cubit;
        // The subscription and the fixture's pointer are both given up here, leaving the running
        // call as what keeps the holder alive.
        sub.cancel();
        cubit.reset();
        EXPECT_FALSE(weak.expired());  // the call holds it
        advance(300ms);
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << out->errorMessage();
        // Work left over from the finished call may still hold the pointer, so the scheduler is
        // drained before the holder is expected to be gone.
        window.scheduler.runUntilIdle();
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace trtccubit
