// How each SDK event reaches the engine's listener records: which callbacks,
// with which converted values, what is logged, and when a failed screen share
// leads to the system's screen-recording settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "fake_screen_capture_permissions.h"
#include "feature/packages/trtc/trtc_engine_event_relay.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::LogLevel;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using trtc::TRTCCloudListener;
using T = TRTCCloudListener;

// Joins a relay to an emitter with two recording listeners, so a test can check that both records
// get the same calls. The members depend on each other in declaration order: the log takes its
// clock from the window's scheduler, the emitter takes the window's context, and the relay takes
// the context, logger, emitter and permissions. Moving the relay above any of these would hand it
// something not yet constructed.
class TrtcEngineEventRelayTest : public ::testing::Test {
protected:
    TrtcEngineEventRelayTest() {
        // The member initialisers have all run by now, so the records can refer to first and
        // second although these are declared last.
        emitter.add(trtcenginetest::recordingListener(first));
        emitter.add(trtcenginetest::recordingListener(second));
    }

    // Delivers one SDK event and waits for everything it sets off. The context is current only
    // during the relay call, as in an SDK callback; the scheduler then runs until idle, because
    // later records and the permission questions may be served after relay has returned. Checks
    // made after fire therefore see the final state.
    void fire(TRTCCloudListener type, const char* params) {
        {
            async::Context::Scope scope(window.ctx);
            relay.relay(type, trtc::Json::parse(params));
        }
        window.scheduler.runUntilIdle();
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    app::EventBusEmitter<app::TrtcEngineEventListener> emitter{window.ctx};
    // Shared with the relay, so a test can script the host's answer and read the recorded
    // questions while the relay uses the same object.
    std::shared_ptr<trtcenginetest::FakeScreenCapturePermissions> permissions =
        std::make_shared<trtcenginetest::FakeScreenCapturePermissions>();
    int exits = 0;
    int captureStops = 0;
    bool stopThrows = false;
    // The first hook counts room exits and the second counts requests to stop the screen capture.
    // Both work on the fixture's counters through this, so a test reads them directly after fire.
    app::TrtcEngineEventRelay relay{window.ctx, log.logger, emitter, permissions,
                                    app::TrtcEngineEventRelay::Hooks{
                                        [this] { ++exits; },
                                        [this] {
                                            // Counted before the throw, so an attempt that fails
                                            // still shows in captureStops.
                                            ++captureStops;
                                            if (stopThrows) throw std::runtime_error("capture is gone");
                                        }}};
    std::vector<std::string> first;
    std::vector<std::string> second;
};

// Feeds one event at a time through the relay and compares both records with the full expected
// list, so an extra, missing or reordered callback fails. Order matters where one event causes two
// calls: exit reason 2 announces the dismissal before the disconnection, and error -7001 announces
// the error before the stop by the system.
TEST_F(TrtcEngineEventRelayTest, EverySdkEventBecomesItsCallbacks) {
    struct Case {
        TRTCCloudListener type;
        const char* params;
        std::vector<std::string> calls;  // what each record receives, in order
        const char* logLine;             // "" when the event logs nothing
    };
    // Some expected values are worked out from several inputs. Remote quality is the worst known
    // one: 2 and 0 give good, since unknown doesn't count, while 3 and 6 give down; with no users
    // it is unknown. Local audio bitrates 32, 48 and 48 give 48, not their sum, and the remote 900
    // plays no part. Negative figures count as missing, but a bitrate of 0 is kept. Speakers with
    // volume 0 are dropped and repeated ids appear once, so b=3, a=0, ''=9, b=7 gives 'b', ''.
    const Case cases[] = {
        {T::onError, R"({"errCode": -1301, "errMsg": "camera busy"})", {"onError(cameraStartFail, -1301)"},
         "TRTC native: TRTCCloud onError: code=-1301, message=camera busy"},
        {T::onError, R"({"errCode": 123456, "errMsg": ""})", {"onError(none, 123456)"},
         "TRTC native: TRTCCloud onError: code=123456, message="},
        {T::onError, R"({"errCode": -7001, "errMsg": "stopped"})",
         {"onError(screenCaptureStopped, -7001)", "onScreenShareStoppedBySystem()"},
         "TRTC native: TRTCCloud onError: code=-7001, message=stopped"},
        {T::onWarning, R"({"warningCode": 1112, "warningMsg": "no camera access"})",
         {"onWarning(cameraNotAuthorized, 1112)"}, "TRTC native: TRTCCloud onWarning: code=1112, message=no camera access"},
        {T::onWarning, R"({"warningCode": 77, "warningMsg": "?"})", {"onWarning(none, 77)"},
         "TRTC native: TRTCCloud onWarning: code=77, message=?"},
        {T::onEnterRoom, R"({"result": 230})", {"onConnectionStatusChanged(connected)"},
         "TRTC native: onEnterRoom, result=230"},
        {T::onEnterRoom, R"({"result": 0})", {"onConnectionStatusChanged(connected)"},
         "TRTC native: onEnterRoom, result=0"},
        {T::onEnterRoom, R"({"result": -3301})", {"onConnectionStatusChanged(disconnected)"},
         "TRTC native: onEnterRoom, result=-3301"},
        {T::onExitRoom, R"({"reason": 0})", {"onConnectionStatusChanged(disconnected)"},
         "TRTC native: onExitRoom, reason=0"},
        {T::onExitRoom, R"({"reason": 2})", {"onRoomDismissed()", "onConnectionStatusChanged(disconnected)"},
         "TRTC native: onExitRoom reason=2, room dismissed, notified listeners"},
        {T::onRemoteUserEnterRoom, R"({"userId": "t1"})", {"onRemoteUserEnterRoom(t1)"},
         "TRTC native: onRemoteUserEnterRoom, userId=t1"},
        {T::onRemoteUserLeaveRoom, R"({"userId": "t1", "reason": 0})", {"onRemoteUserLeaveRoom(t1, userLeave)"},
         "TRTC native: onRemoteUserLeaveRoom, userId=t1, reason=0"},
        {T::onRemoteUserLeaveRoom, R"({"userId": "t1", "reason": 1})", {"onRemoteUserLeaveRoom(t1, userTimeout)"}, ""},
        {T::onRemoteUserLeaveRoom, R"({"userId": "t1", "reason": 2})", {"onRemoteUserLeaveRoom(t1, kickedOut)"}, ""},
        {T::onRemoteUserLeaveRoom, R"({"userId": "t1", "reason": 3})",
         {"onRemoteUserLeaveRoom(t1, switchToAudience)"}, ""},
        {T::onRemoteUserLeaveRoom, R"({"userId": "t1", "reason": 9})", {"onRemoteUserLeaveRoom(t1, unknown)"},
         "TRTC native: onRemoteUserLeaveRoom, userId=t1, reason=9"},
        {T::onUserVideoAvailable, R"({"userId": "t1", "available": true})",
         {"onRemoteUserVideoAvailabilityChanged(t1, camera, true)"},
         "TRTC native: onUserVideoAvailable, userId=t1, available=true"},
        {T::onUserSubStreamAvailable, R"({"userId": "t1", "available": false})",
         {"onRemoteUserVideoAvailabilityChanged(t1, screenShare, false)"},
         "TRTC native: onUserSubStreamAvailable, userId=t1, available=false"},
        {T::onUserAudioAvailable, R"({"userId": "t1", "available": true})",
         {"onRemoteUserAudioAvailabilityChanged(t1, true)"},
         "TRTC native: onUserAudioAvailable, userId=t1, available=true"},
        {T::onFirstVideoFrame, R"({"userId": "t1", "streamType": 2, "width": 1280, "height": 720})",
         {"onFirstVideoFrame(t1, screenShare, 1280x720)"},
         "TRTC native: onFirstVideoFrame, userId=t1, streamType=TRTCVideoStreamType.sub, width=1280, height=720"},
        // The small stream is still the camera.
        {T::onFirstVideoFrame, R"({"userId": "t1", "streamType": 1, "width": 320, "height": 180})",
         {"onFirstVideoFrame(t1, camera, 320x180)"}, ""},
        // A frame without a picture is logged, not announced.
        {T::onFirstVideoFrame, R"({"userId": "t1", "streamType": 0, "width": 0, "height": 720})", {},
         "TRTC native: onFirstVideoFrame, userId=t1, streamType=TRTCVideoStreamType.big, width=0, height=720"},
        {T::onFirstVideoFrame, R"({"userId": "t1", "streamType": 0, "width": 640, "height": 0})", {}, ""},
        {T::onUserVideoSizeChanged, R"({"userId": "t1", "streamType": 0, "newWidth": 0, "newHeight": 360})",
         {"onVideoSizeChanged(t1, camera, 0x360)"},
         "TRTC native: onUserVideoSizeChanged, userId=t1, streamType=TRTCVideoStreamType.big, newWidth=0, "
         "newHeight=360"},
        {T::onUserVideoSizeChanged, R"({"userId": "t1", "streamType": 2, "newWidth": 1920, "newHeight": 1080})",
         {"onVideoSizeChanged(t1, screenShare, 1920x1080)"}, ""},
        {T::onNetworkQuality, R"({"localQuality": {"userId": "", "quality": 2}, "remoteQuality": []})",
         {"onNetworkQualityChanged(local=good, remote=unknown, users=[])"}, ""},
        {T::onNetworkQuality,
         R"({"localQuality": {"userId": "", "quality": 1},
             "remoteQuality": [{"userId": "a", "quality": 2}, {"userId": "b", "quality": 0}]})",
         {"onNetworkQualityChanged(local=excellent, remote=good, users=[a:good, b:unknown])"}, ""},
        {T::onNetworkQuality,
         R"({"localQuality": {"userId": "", "quality": 9},
             "remoteQuality": [{"userId": "a", "quality": 3}, {"userId": "b", "quality": 6}]})",
         {"onNetworkQualityChanged(local=down, remote=down, users=[a:poor, b:down])"}, ""},
        // A user listed twice keeps its later value at its first place.
        {T::onNetworkQuality,
         R"({"localQuality": {"userId": "", "quality": 1},
             "remoteQuality": [{"userId": "a", "quality": 5}, {"userId": "b", "quality": 2},
                               {"userId": "a", "quality": 1}]})",
         {"onNetworkQualityChanged(local=excellent, remote=good, users=[a:excellent, b:good])"}, ""},
        {T::onStatistics,
         R"({"rtt": 40, "upLoss": 1, "downLoss": 0,
             "localStatisticsArray": [{"audioBitrate": 32, "streamType": 0}, {"audioBitrate": 48, "streamType": 2},
                                      {"audioBitrate": 48, "streamType": 1}],
             "remoteStatisticsArray": [{"userId": "t1", "audioBitrate": 900}]})",
         {"onStatisticsChanged(audio=48)", "onNetworkStatisticsSample(rtt=40, up=1, down=0)"}, ""},
        {T::onStatistics, R"({"rtt": -1, "upLoss": -1, "downLoss": -5, "localStatisticsArray": [{"audioBitrate": -1}]})",
         {"onStatisticsChanged(audio=none)", "onNetworkStatisticsSample(rtt=null, up=null, down=null)"}, ""},
        {T::onStatistics, R"({"rtt": 12})",
         {"onStatisticsChanged(audio=none)", "onNetworkStatisticsSample(rtt=12, up=null, down=null)"}, ""},
        {T::onStatistics, R"({"localStatisticsArray": [{"audioBitrate": 0}]})",
         {"onStatisticsChanged(audio=0)", "onNetworkStatisticsSample(rtt=null, up=null, down=null)"}, ""},
        {T::onConnectionLost, "{}", {"onConnectionStatusChanged(disconnected)"}, "TRTC native: onConnectionLost"},
        {T::onTryToReconnect, "{}", {"onConnectionStatusChanged(reconnecting)"}, "TRTC native: onTryToReconnect"},
        {T::onConnectionRecovery, "{}", {"onConnectionStatusChanged(connected)"}, "TRTC native: onConnectionRecovery"},
        {T::onUserVoiceVolume, R"({"userVolumes": [{"userId": "", "volume": 35}], "totalVolume": 35})",
         {"onSpeakingUsersChanged([''])"}, ""},
        {T::onUserVoiceVolume,
         R"({"userVolumes": [{"userId": "b", "volume": 3}, {"userId": "a", "volume": 0}, {"userId": "", "volume": 9},
                             {"userId": "b", "volume": 7}], "totalVolume": 10})",
         {"onSpeakingUsersChanged(['b', ''])"}, ""},
        // Silence is announced too.
        {T::onUserVoiceVolume, R"({"userVolumes": [], "totalVolume": 0})", {"onSpeakingUsersChanged([])"}, ""},
        {T::onSystemAudioLoopbackError, R"({"errCode": -1307})", {"onSystemAudioLoopbackError(-1307)"},
         "TRTC native: onSystemAudioLoopbackError, errCode=-1307"},
        {T::onScreenCaptureStarted, "{}", {"onScreenShareStarted()"}, "TRTC native: onScreenCaptureStarted"},
        {T::onScreenCapturePaused, R"({"reason": 1})", {}, "TRTC native: onScreenCapturePaused, reason=1"},
        {T::onScreenCaptureResumed, R"({"reason": 0})", {}, "TRTC native: onScreenCaptureResumed, reason=0"},
        {T::onScreenCaptureStopped, R"({"reason": 0})",
         {"onScreenShareStoppedBySystem()", "onScreenShareStopped()"}, "TRTC native: onScreenCaptureStopped, reason=0"},
        {T::onScreenCaptureStopped, R"({"reason": 1})",
         {"onScreenShareStoppedBySystem()", "onScreenShareStopped()"}, "TRTC native: onScreenCaptureStopped, reason=1"},
        // Missing parameters read as missing values; nothing fails.
        {T::onRemoteUserEnterRoom, "{}", {"onRemoteUserEnterRoom()"}, "TRTC native: onRemoteUserEnterRoom, userId="},
        {T::onNetworkQuality, "{}", {"onNetworkQualityChanged(local=unknown, remote=unknown, users=[])"}, ""},
        {T::onUserVoiceVolume, R"({"userVolumes": "loud"})", {"onSpeakingUsersChanged([])"}, ""},
    };
    // All cases share one fixture, so both records and the log are emptied before each event;
    // otherwise a line from an earlier case could satisfy a later one. The trace names the event
    // number and its parameters, since many cases have the same type.
    for (const Case& c : cases) {
        SCOPED_TRACE("event #" + std::to_string(static_cast<int>(c.type)) + " " + c.params);
        first.clear();
        second.clear();
        log.records.clear();
        fire(c.type, c.params);
        EXPECT_THAT(first, ElementsAreArray(c.calls));
        EXPECT_THAT(second, ElementsAreArray(c.calls));
        // An empty logLine skips this check, so such a case says nothing about the log. That
        // network quality, statistics and voice volume log nothing is asserted in the next test.
        if (*c.logLine) EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.messages());
    }
    // The permission calls are not cleared between cases, so this one check covers the whole
    // table: none of its events asks for the screen-recording permission or opens the settings.
    EXPECT_THAT(permissions->calls, IsEmpty());
}

// The log is never cleared here, so the order of steps matters: the three quiet events come first
// and must leave it empty before anything else is fired. Each level must then hold exactly one
// message, which also shows that an error is not logged a second time as info or debug.
TEST_F(TrtcEngineEventRelayTest, QuietEventsLogNothingAndErrorsAndWarningsLogAtTheirLevels) {
    fire(T::onNetworkQuality, R"({"localQuality": {"quality": 1}, "remoteQuality": []})");
    fire(T::onStatistics, R"({"rtt": 1})");
    fire(T::onUserVoiceVolume, R"({"userVolumes": []})");
    EXPECT_THAT(log.messages(), IsEmpty());

    fire(T::onError, R"({"errCode": -1, "errMsg": "x"})");
    fire(T::onWarning, R"({"warningCode": 1, "warningMsg": "y"})");
    fire(T::onConnectionLost, "{}");
    EXPECT_THAT(log.messagesAt(LogLevel::error), ElementsAre("TRTC native: TRTCCloud onError: code=-1, message=x"));
    // Warnings go to the debug level, below the info level used for a lost connection.
    EXPECT_THAT(log.messagesAt(LogLevel::debug), ElementsAre("TRTC native: TRTCCloud onWarning: code=1, message=y"));
    EXPECT_THAT(log.messagesAt(LogLevel::info), ElementsAre("TRTC native: onConnectionLost"));
}

// Two announcements of one SDK event interleave record by record; each
// record still gets them in the order they were started.
TEST_F(TrtcEngineEventRelayTest, TwoAnnouncementsOfOneEventReachEachRecordInOrder) {
    // Both records write into this one vector, so it shows the order between them, which separate
    // vectors would hide; the tags A: and B: tell them apart. It is declared before the emitter
    // that holds the records, and so outlives it.
    std::vector<std::string> calls;
    app::EventBusEmitter<app::TrtcEngineEventListener> shared{window.ctx};
    shared.add(trtcenginetest::recordingListener(calls, "A:"));
    shared.add(trtcenginetest::recordingListener(calls, "B:"));
    // This relay has no permission object and default hooks. Neither event below is a failed start
    // of a screen share, so the permissions are not needed, and the room exit must get through
    // without the fixture's counting hook.
    app::TrtcEngineEventRelay sharedRelay{window.ctx, log.logger, shared, nullptr, {}};
    {
        async::Context::Scope scope(window.ctx);
        // Exit reason 2 starts two announcements, the dismissal and then the disconnection. Both
        // must reach record A before relay returns, while B has heard nothing yet.
        sharedRelay.relay(T::onExitRoom, trtc::Json::parse(R"({"reason": 2})"));
        // The first record hears of it within the SDK callback.
        EXPECT_THAT(calls, ElementsAre("A:onRoomDismissed()", "A:onConnectionStatusChanged(disconnected)"));
    }
    // The scheduler now serves record B. Its two calls follow both of A's, instead of each
    // announcement finishing with A and B before the next one starts.
    window.scheduler.runUntilIdle();
    EXPECT_THAT(calls, ElementsAre("A:onRoomDismissed()", "A:onConnectionStatusChanged(disconnected)",
                                   "B:onRoomDismissed()", "B:onConnectionStatusChanged(disconnected)"));

    // Only the text is emptied; the same relay and records serve the second event, which shows the
    // order isn't special to room exits.
    calls.clear();
    {
        async::Context::Scope scope(window.ctx);
        // The stop reason doesn't matter for the calls: the event table uses reasons 0 and 1, this
        // uses 2, and each gives the same pair.
        sharedRelay.relay(T::onScreenCaptureStopped, trtc::Json::parse(R"({"reason": 2})"));
    }
    window.scheduler.runUntilIdle();
    EXPECT_THAT(calls, ElementsAre("A:onScreenShareStoppedBySystem()", "A:onScreenShareStopped()",
                                   "B:onScreenShareStoppedBySystem()", "B:onScreenShareStopped()"));
}

// The exit hook runs once per event, also for reason 1, which the event table doesn't use, and for
// the dismissal, which takes its own path with an extra callback. The counter is not reset, so
// three events add up to 3.
TEST_F(TrtcEngineEventRelayTest, RoomExitIsReportedToTheEngineForEveryReason) {
    fire(T::onExitRoom, R"({"reason": 0})");
    fire(T::onExitRoom, R"({"reason": 1})");
    fire(T::onExitRoom, R"({"reason": 2})");
    EXPECT_EQ(exits, 3);
}

// Follows the decision after a screen share fails to start. For code -1308 the message is looked
// at first: wording about permission, authorisation or denied access, in any letter case or in
// Chinese, opens the settings at once. Otherwise the host is asked, and only a clear no opens
// them; a yes or no answer at all leaves them shut. Warning 1206 opens them without a question,
// whatever the text. Other codes never open them, even when the message says permission.
TEST_F(TrtcEngineEventRelayTest, ScreenShareStartFailuresOpenThePrivacySettingsOnlyForAMissingPermission) {
    struct Case {
        const char* name;
        TRTCCloudListener type;
        const char* params;
        std::optional<bool> hostGranted;  // nothing: the host cannot be asked
        std::vector<std::string> hostCalls;
        int stops;
    };
    // The whole call list is compared, so these three also tell whether the host was asked before
    // the settings were opened.
    const std::vector<std::string> opens = {"openScreenCaptureSettings"};
    const std::vector<std::string> askOnly = {"isScreenCaptureGranted"};
    const std::vector<std::string> askThenOpen = {"isScreenCaptureGranted", "openScreenCaptureSettings"};
    // The granted value is chosen to work against the expected result. Rows decided by the message
    // say true, so asking the host would show as an extra call and would not open the settings.
    // Rows that must do nothing say false, so a wrongly asked question would lead to opening them.
    // Only -102015 stops the capture, and it does so once; -102016 does not.
    const Case cases[] = {
        {"message says permission", T::onError, R"({"errCode": -1308, "errMsg": "No PERMISSION to record"})", true,
         opens, 0},
        {"message says not authorized", T::onError, R"({"errCode": -1308, "errMsg": "App not authorized"})", true,
         opens, 0},
        {"message says access denied", T::onError, R"({"errCode": -1308, "errMsg": "Access Denied"})", true, opens,
         0},
        {"message in Chinese (permission)", T::onError, R"({"errCode": -1308, "errMsg": "没有录屏权限"})", true, opens,
         0},
        {"message in Chinese (authorise)", T::onError, R"({"errCode": -1308, "errMsg": "未授权"})", true, opens, 0},
        {"host says granted", T::onError, R"({"errCode": -1308, "errMsg": "capture failed"})", true, askOnly, 0},
        {"host says not granted", T::onError, R"({"errCode": -1308, "errMsg": "capture failed"})", false,
         askThenOpen, 0},
        {"host cannot be asked", T::onError, R"({"errCode": -1308, "errMsg": "capture failed"})", std::nullopt,
         askOnly, 0},
        {"unsupported", T::onError, R"({"errCode": -1309, "errMsg": "permission"})", false, {}, 0},
        {"no privilege to push the sub stream", T::onError, R"({"errCode": -102015, "errMsg": "permission"})", false,
         {}, 1},
        {"another user pushes the sub stream", T::onError, R"({"errCode": -102016, "errMsg": ""})", false, {}, 0},
        {"warning: capture not authorised", T::onWarning, R"({"warningCode": 1206, "warningMsg": ""})", true, opens,
         0},
        {"stopped by the system", T::onError, R"({"errCode": -7001, "errMsg": "permission"})", false, {}, 0},
        {"another error", T::onError, R"({"errCode": -1301, "errMsg": "permission"})", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps its calls and the fixture its counter between events, so both are reset
        // for each case, and the answer is set before the event that may ask for it.
        permissions->calls.clear();
        permissions->granted = c.hostGranted;
        captureStops = 0;
        // The question to the host is a coroutine; fire returns only when the scheduler is idle,
        // so an opening that follows the answer is already recorded when the calls are checked.
        fire(c.type, c.params);
        EXPECT_THAT(permissions->calls, ElementsAreArray(c.hostCalls));
        EXPECT_EQ(captureStops, c.stops);
    }
}

// The hook throws while -102015 is handled. The relay must catch this, log it and go on, since an
// escaping exception would end the event before its listeners hear of the error.
TEST_F(TrtcEngineEventRelayTest, AFailedCaptureStopIsLoggedAndTheErrorStillAnnounced) {
    stopThrows = true;
    fire(T::onError, R"({"errCode": -102015, "errMsg": ""})");
    // One attempt only: the failed stop is not repeated.
    EXPECT_EQ(captureStops, 1);
    EXPECT_TRUE(log.has("stopScreenCapture failed while handling screen share start failure"))
        << testing::PrintToString(log.messages());
    // The error is the single callback; neither of the screen-share stop callbacks is made for
    // this code.
    EXPECT_THAT(first, ElementsAre("onError(serverCenterNoPrivilegePushSubVideo, -102015)"));
}

}  // namespace
