// Event delivery, rooms, remote users, periodic reports, the extended API and
// the lifetime of the shared instance.
#include <gtest/gtest.h>

#include "sdk_fixture.h"

using trtc::Json;
using trtc::TRTCCloudListener;
namespace test = trtc::test;

// Both callbacks tagged A are separate registrations with handles of their own, so one event calls
// them both, in the places where they were registered.
TEST_F(SdkTest, EventsAreQueuedAndReachListenersInRegistrationOrderDuplicatesIncluded) {
    std::vector<std::string> order;
    // The returned callback copies the name, since the parameter is gone once this helper returns,
    // but refers to the order vector, which has to outlive the deliveries.
    auto tag = [&order](std::string name) {
        return [&order, name](TRTCCloudListener t, const Json&) {
            order.push_back(name + ":" + std::string(trtc::listenerTypeName(t)));
        };
    };
    const auto a = cloud->registerListener(tag("A"));
    cloud->registerListener(tag("B"));
    cloud->registerListener(tag("A"));  // A again, second registration

    cloud->exitRoom();  // answered by onExitRoom, later
    test::injectEvent(TRTCCloudListener::onConnectionLost, Json::object());
    // exitRoom and injectEvent merely queue their events; the listeners run when the scheduler
    // does.
    EXPECT_TRUE(order.empty()) << "nothing may be delivered inside the call";

    w.scheduler.runUntilIdle();
    // Delivery goes event by event: the three registrations hear onExitRoom before the first of
    // them hears onConnectionLost.
    EXPECT_EQ(order, (std::vector<std::string>{"A:onExitRoom", "B:onExitRoom", "A:onExitRoom",
                                               "A:onConnectionLost", "B:onConnectionLost",
                                               "A:onConnectionLost"}));

    // Unregistering removes that one registration only.
    order.clear();
    // The handle belongs to the first registration. The third, with the same tag, stays, so B now
    // comes before A.
    cloud->unregisterListener(a);
    test::injectEvent(TRTCCloudListener::onTryToReconnect, Json::object());
    w.scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"B:onTryToReconnect", "A:onTryToReconnect"}));
}

// Two events are queued before delivery starts. While the first is delivered, the first listener
// removes the second, which still gets that event but misses the next, hence a count of one. On
// the second event the handle is already gone, so removing it again must do no harm.
TEST_F(SdkTest, ListenerRemovedByAnEarlierListenerStillGetsTheEventBeingDeliveredButNoLaterOne) {
    int late = 0;
    // Declared ahead of the listener that captures it by reference: its value is assigned by the
    // next registration and read when an event arrives.
    trtc::ListenerHandle lateHandle = 0;
    cloud->registerListener([&](TRTCCloudListener, const Json&) { cloud->unregisterListener(lateHandle); });
    lateHandle = cloud->registerListener([&](TRTCCloudListener, const Json&) { ++late; });
    test::injectEvent(TRTCCloudListener::onConnectionLost, Json::object());
    test::injectEvent(TRTCCloudListener::onConnectionRecovery, Json::object());
    w.scheduler.runUntilIdle();
    EXPECT_EQ(late, 1);
}

struct EntryCase {
    const char* name;
    test::EnterRoomScript script;
    std::vector<std::string> expected;  // event types after the delay
    // No value means that onEnterRoom must not come at all, which differs from a failed entry with
    // a negative result.
    std::optional<int> result;          // onEnterRoom result
    bool inRoom;
};

TEST_F(SdkTest, RoomEntryIsAnsweredAfterItsDelayOrAsScripted) {
    // A successful entry reports the time it took as its result, so a delay of 1200 ms gives 1200.
    // A negative result means failure and leaves the user outside the room, and a scripted error
    // code puts onError before onEnterRoom.
    const std::vector<EntryCase> cases{
        {"default", {}, {"onEnterRoom"}, 300, true},
        {"slow", {.delayMs = 1200}, {"onEnterRoom"}, 1200, true},
        {"negative result", {.result = -100018}, {"onEnterRoom"}, -100018, false},
        {"error first", {.result = -3301, .errorCode = -3301, .errorMessage = "bad sig"},
         {"onError", "onEnterRoom"}, -3301, false},
        {"no answer", {.answer = false}, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a reset SDK, so the instance is fetched and the listener
        // registered again instead of being carried over from the previous case.
        test::reset();
        events.clear();
        cloud = trtc::TRTCCloud::sharedInstance();
        cloud->registerListener([this](TRTCCloudListener t, const Json& p) {
            events.push_back({std::string(trtc::listenerTypeName(t)), p});
        });
        test::scriptEnterRoom(c.script);
        trtc::TRTCParams p;
        p.userId = "me";
        p.strRoomId = "r1";
        cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
        // Stops one millisecond short of the delay, then takes the last one, which pins the answer
        // to its exact time: for the slow case, 1199 ms with no event and then 1 ms.
        advanceMs(c.script.delayMs - 1);
        EXPECT_TRUE(events.empty());
        advanceMs(1);
        EXPECT_EQ(types(), c.expected);
        advanceMs(10'000);  // nothing else about the entry comes later
        // Counts onEnterRoom alone, because a successful entry also starts periodic reports that
        // fill the event list during these ten seconds.
        EXPECT_EQ(eventsNamed("onEnterRoom").size(), c.result ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(eventsNamed("onEnterRoom").at(0).params, (Json{{"result", *c.result}}));
        }
        if (c.script.errorCode) {
            EXPECT_EQ(eventsNamed("onError").at(0).params,
                      (Json{{"errCode", *c.script.errorCode}, {"errMsg", c.script.errorMessage}}));
        }
        EXPECT_EQ(test::inRoom(), c.inRoom);
    }
}

// The first entry has a room but no user id. It is refused through events, onError first and then
// onEnterRoom with some negative result, and not by an exception from enterRoom.
TEST_F(SdkTest, EntryWithoutUserOrRoomFailsAndExitEndsTheRoomsReports) {
    trtc::TRTCParams bad;
    bad.strRoomId = "r1";
    cloud->enterRoom(bad, trtc::TRTCAppScene::videoCall);
    w.scheduler.runUntilIdle();
    EXPECT_EQ(types(), (std::vector<std::string>{"onError", "onEnterRoom"}));
    EXPECT_LT(eventsNamed("onEnterRoom").at(0).params["result"].get<int>(), 0);

    enter();
    events.clear();
    cloud->exitRoom();
    // With a report every two seconds, ten seconds would bring five rounds of network quality and
    // statistics if the exit had left them running.
    advanceMs(10'000);
    EXPECT_EQ(types(), (std::vector<std::string>{"onExitRoom"}));
    EXPECT_EQ(events.at(0).params, (Json{{"reason", 0}}));
    EXPECT_FALSE(test::inRoom());
}

// The exit comes 100 ms into an entry that would be answered after 300 ms. The following second
// runs well past that point, so an answer left pending would show up after onExitRoom.
TEST_F(SdkTest, ExitDuringTheEntryCancelsTheAnswer) {
    trtc::TRTCParams p;
    p.userId = "me";
    p.strRoomId = "r1";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    advanceMs(100);
    cloud->exitRoom();
    advanceMs(1000);
    EXPECT_EQ(types(), (std::vector<std::string>{"onExitRoom"}));
}

TEST_F(SdkTest, RemoteUsersAndTheirStreamsAreAnnouncedInTheRoomOnly) {
    // Remote state set outside a room is kept, not lost: it stays silent here and is announced
    // once the local user has entered.
    test::addRemoteUser("early");
    test::setRemoteAudio("early", true);
    test::setRemoteSubStream("early", true);
    w.scheduler.runUntilIdle();
    EXPECT_TRUE(events.empty()) << "no room, no announcement";

    trtc::TRTCParams p;
    p.userId = "me";
    p.strRoomId = "r1";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    advanceMs(300);
    // The entry's own answer comes first, then the user, then the streams that user already has.
    // No video was set for this user, so there is no video event, and index 3 is the sub stream.
    EXPECT_EQ(types(), (std::vector<std::string>{"onEnterRoom", "onRemoteUserEnterRoom", "onUserAudioAvailable",
                                                 "onUserSubStreamAvailable"}));
    EXPECT_EQ(events.at(3).params, (Json{{"userId", "early"}, {"available", true}}));

    events.clear();
    test::addRemoteUser("late");
    // On, off and off again give two events, as the last call changes nothing.
    test::setRemoteVideo("late", true);
    test::setRemoteVideo("late", false);
    test::setRemoteVideo("late", false);  // no change, no event
    // The reason given here is passed on unchanged in onRemoteUserLeaveRoom.
    test::removeRemoteUser("early", 1);
    w.scheduler.runUntilIdle();
    EXPECT_EQ(types(), (std::vector<std::string>{"onRemoteUserEnterRoom", "onUserVideoAvailable",
                                                 "onUserVideoAvailable", "onRemoteUserLeaveRoom"}));
    EXPECT_EQ(events.at(2).params, (Json{{"userId", "late"}, {"available", false}}));
    EXPECT_EQ(events.at(3).params, (Json{{"userId", "early"}, {"reason", 1}}));
}

// Reports need three things together: evaluation switched on, a room, and a user with running
// audio to list. The steps below take away local audio and then evaluation to show what each one
// controls.
TEST_F(SdkTest, VoiceVolumesEveryIntervalWithTheLocalUserWhileItsAudioRuns) {
    cloud->enableAudioVolumeEvaluation(true, {.interval = 300});
    test::addRemoteUser("u1");
    test::setRemoteAudio("u1", true);
    test::addRemoteUser("mute");  // no audio: not listed
    // The empty user id stands for the local user, here and in the reported list.
    test::setVoiceVolume("", 40);
    test::setVoiceVolume("u1", 7);
    enter();
    cloud->startLocalAudio(trtc::TRTCAudioQuality::speech);
    events.clear();

    // Counted from the clear, reports fall at 300, 600 and 900 ms, so 899 ms gives two and one
    // more millisecond the third.
    advanceMs(899);
    EXPECT_EQ(eventsNamed("onUserVoiceVolume").size(), 2u);
    advanceMs(1);
    const auto volumes = eventsNamed("onUserVoiceVolume");
    ASSERT_EQ(volumes.size(), 3u);
    // The total is the loudest volume, 40, and not the sum of 40 and 7.
    EXPECT_EQ(volumes.back().params,
              (Json{{"userVolumes", Json::array({Json{{"userId", ""}, {"volume", 40}},
                                                  Json{{"userId", "u1"}, {"volume", 7}}})},
                    {"totalVolume", 40}}));

    cloud->stopLocalAudio();
    events.clear();
    advanceMs(300);
    // Without local audio the entry with the empty id drops out, while the remote user is still
    // reported.
    EXPECT_EQ(eventsNamed("onUserVoiceVolume").at(0).params["userVolumes"],
              Json::array({Json{{"userId", "u1"}, {"volume", 7}}}));

    cloud->enableAudioVolumeEvaluation(false, {});
    events.clear();
    advanceMs(3000);
    EXPECT_TRUE(eventsNamed("onUserVoiceVolume").empty());
}

TEST_F(SdkTest, NetworkQualityAndStatisticsEveryTwoSecondsScriptedOrPlausible) {
    test::addRemoteUser("u1");
    test::setRemoteVideo("u1", true);
    enter();
    events.clear();
    // Two periods of 2000 ms, so two rounds of each report.
    advanceMs(4000);
    const auto qualities = eventsNamed("onNetworkQuality");
    const auto stats = eventsNamed("onStatistics");
    ASSERT_EQ(qualities.size(), 2u);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(qualities[0].params,
              (Json{{"localQuality", Json{{"userId", ""}, {"quality", 1}}},
                    {"remoteQuality", Json::array({Json{{"userId", "u1"}, {"quality", 1}}})}}));
    // These are generated defaults, so most checks are on ranges. The second report is compared
    // with the first because the received bytes must grow from one to the next.
    const Json& s = stats[1].params;
    EXPECT_GT(s["rtt"].get<int>(), 0);
    EXPECT_GE(s["upLoss"].get<int>(), 0);
    EXPECT_EQ(s["remoteStatisticsArray"].at(0)["userId"], "u1");
    EXPECT_EQ(s["remoteStatisticsArray"].at(0)["width"], 480);
    EXPECT_GT(s["receiveBytes"].get<long>(), stats[0].params["receiveBytes"].get<long>());

    // From here on scripted values replace the generated ones: 4 for the local user and 6 for u1.
    // The -1 values must come through as given, without being raised to a plausible number.
    test::setNetworkQuality(4, {{"u1", 6}});
    test::setStatistics(Json{{"rtt", -1}, {"upLoss", -1}});
    events.clear();
    advanceMs(2000);
    EXPECT_EQ(eventsNamed("onNetworkQuality").at(0).params["localQuality"]["quality"], 4);
    EXPECT_EQ(eventsNamed("onNetworkQuality").at(0).params["remoteQuality"].at(0)["quality"], 6);
    EXPECT_EQ(eventsNamed("onStatistics").at(0).params["rtt"], -1);
    EXPECT_EQ(eventsNamed("onStatistics").at(0).params["upLoss"], -1);

    cloud->exitRoom();
    events.clear();
    // Long enough for three more rounds if the exit had not ended them.
    advanceMs(6000);
    EXPECT_TRUE(eventsNamed("onNetworkQuality").empty());
    EXPECT_TRUE(eventsNamed("onStatistics").empty());
}

TEST_F(SdkTest, ExtendedApiValidatesItsTextAndLogsItVerbatim) {
    struct Case {
        std::string text;
        // An accepted call returns without throwing, so the zero set before the call stays. A
        // rejected one throws TRTCError with this code.
        int code;  // 0: accepted
    };
    // Rejection has two kinds. Text that is not a JSON object, an api that is absent or not a
    // string, and params that are absent, not an object or without a needed field are invalid
    // parameters; a well-formed call to an unknown api is not supported.
    const std::vector<Case> cases{
        {R"({"api":"setAudioQualityEx","params":{"systemVolumeType":1}})", 0},
        {R"({"api":"setMicExcludeOtherAppAudioEnabled","params":{"mic_exclude_other_app_audio_enabled":1}})", 0},
        {R"({"api":"enableAudioANS","params":{"enable":0}})", 0},
        {R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":480,"streamType":0}})", 0},
        {R"({"api":"setPrivateConfig","params":{"configs":[{"key":"k","value":1,"default":0}]}})", 0},
        {"not json", trtc::kErrInvalidParameter},
        {"[1,2]", trtc::kErrInvalidParameter},
        {R"({"params":{}})", trtc::kErrInvalidParameter},
        {R"({"api":7,"params":{}})", trtc::kErrInvalidParameter},
        {R"({"api":"enableAudioAGC"})", trtc::kErrInvalidParameter},
        {R"({"api":"enableAudioAGC","params":[]})", trtc::kErrInvalidParameter},
        {R"({"api":"enableAudioAEC","params":{}})", trtc::kErrInvalidParameter},
        {R"({"api":"noSuchApi","params":{}})", trtc::kErrNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Emptied for each case so that the single entry expected below belongs to this call.
        test::clearCallLog();
        int code = 0;
        try {
            cloud->callExperimentalAPI(c.text);
        } catch (const trtc::TRTCError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        // The log entry exists for rejected texts too, so logging may not depend on the text being
        // valid or be skipped by the exception.
        const auto log = test::callsNamed("callExperimentalAPI");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].args, (Json{{"json", c.text}}));
    }
}

TEST_F(SdkTest, CallLogKeepsEveryCallInOrderAndScriptedFailuresFail) {
    // Drops what was logged before this point, so that the indexes below start with the next three
    // calls.
    test::clearCallLog();
    cloud->setVideoEncoderMirror(false);
    cloud->getDeviceManager()->setCurrentDeviceVolume(trtc::TXMediaDeviceType::speaker, 40);
    cloud->getAudioEffectManager()->setMusicPublishVolume(3, 70);
    const auto log = test::callLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].name, "setVideoEncoderMirror");
    EXPECT_EQ(log[0].args, (Json{{"mirror", false}}));
    // Calls on the managers share one log with those on the cloud, in call order, and carry the
    // manager's class name as a prefix. failCall takes the same names.
    EXPECT_EQ(log[1].name, "TXDeviceManager.setCurrentDeviceVolume");
    EXPECT_EQ(log[1].args, (Json{{"type", 1}, {"volume", 40}}));
    EXPECT_EQ(log[2].name, "TXAudioEffectManager.setMusicPublishVolume");

    // A scripted failure shows in the way the method reports errors: startLocalPreview throws,
    // while the device manager returns the code.
    test::failCall("startLocalPreview", -1301);
    test::failCall("TXDeviceManager.setCurrentDeviceVolume", -2);
    try {
        cloud->startLocalPreview(true, 0);
        ADD_FAILURE() << "no failure";
    } catch (const trtc::TRTCError& e) {
        EXPECT_EQ(e.code(), -1301);
    }
    EXPECT_EQ(cloud->getDeviceManager()->setCurrentDeviceVolume(trtc::TXMediaDeviceType::speaker, 10), -2);
    // The failed call has no effect: the volume is still the 40 set at the start, not 10.
    EXPECT_EQ(cloud->getDeviceManager()->getCurrentDeviceVolume(trtc::TXMediaDeviceType::speaker), 40);
    test::clearFailures();
    EXPECT_NO_THROW(cloud->startLocalPreview(true, 0));
}

// The old instance is destroyed with work of several kinds pending: a queued warning, periodic
// volumes and reports, running audio and an entry not yet answered. None of it may reach the old
// listener or the new instance.
TEST_F(SdkTest, DestroyGivesAFreshInstanceAndSilencesTheOldOne) {
    test::addRemoteUser("u1");
    cloud->enableAudioVolumeEvaluation(true, {.interval = 300});
    enter();
    cloud->startLocalAudio(trtc::TRTCAudioQuality::speech);
    test::injectEvent(TRTCCloudListener::onWarning, Json{{"warningCode", 1}, {"warningMsg", "w"}});
    // A second entry is on its way when the instance goes.
    trtc::TRTCParams p;
    p.userId = "me";
    p.strRoomId = "r2";
    cloud->enterRoom(p, trtc::TRTCAppScene::videoCall);
    events.clear();

    // The fixture's cloud pointer still refers to the destroyed instance after this, so the rest
    // of the test goes through the fresh one.
    trtc::TRTCCloud::destroySharedInstance();
    auto* fresh = trtc::TRTCCloud::sharedInstance();
    std::vector<std::string> freshEvents;
    fresh->registerListener([&](TRTCCloudListener t, const Json&) {
        freshEvents.emplace_back(trtc::listenerTypeName(t));
    });
    // Covers the 300 ms volume interval, the two second reports and the pending entry, so
    // leftovers of any of them would have fired.
    advanceMs(10'000);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(freshEvents.empty());
    EXPECT_FALSE(test::inRoom());
    EXPECT_FALSE(test::localAudioStarted());

    // Shows that the silence above was not a dead instance: the new one still delivers, and to its
    // own listener alone.
    fresh->exitRoom();
    w.scheduler.runUntilIdle();
    EXPECT_EQ(freshEvents, (std::vector<std::string>{"onExitRoom"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(SdkTest, StoppingTheLoopbackIsSafeWithoutAnyInstanceRoomOrLoopback) {
    trtc::TRTCCloud::destroySharedInstance();
    trtc::TRTCCloud::destroySharedInstance();  // a second destroy does nothing
    // sharedInstance creates an instance when there is none, so the stop runs on a new one that
    // has neither a room nor a loopback.
    trtc::TRTCCloud::sharedInstance()->stopSystemAudioLoopback();
    EXPECT_FALSE(test::systemAudioLoopbackRunning());
    w.scheduler.runUntilIdle();

    auto* c = trtc::TRTCCloud::sharedInstance();
    std::vector<Json> errors;
    c->registerListener([&](TRTCCloudListener t, const Json& p) {
        if (t == TRTCCloudListener::onSystemAudioLoopbackError) errors.push_back(p);
    });
    // An ordinary start and stop report no error. The second start, made after the error was
    // scripted, accounts for the single entry expected at the end.
    c->startSystemAudioLoopback();
    EXPECT_TRUE(test::systemAudioLoopbackRunning());
    c->stopSystemAudioLoopback();
    test::setLoopbackError(-1);
    c->startSystemAudioLoopback("dev");
    w.scheduler.runUntilIdle();
    EXPECT_EQ(errors, (std::vector<Json>{Json{{"errCode", -1}}}));
}
