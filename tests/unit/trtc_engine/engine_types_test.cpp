// The engine's value types as other code sees them: the operation error's
// text, the enumerations' text forms and the SDK numbers they come from.
#include <gtest/gtest.h>

#include <string>

#include "feature/packages/trtc/trtc_engine_events.h"
#include "feature/packages/trtc/trtc_engine_types.h"

namespace {

using app::TrtcEngineNetworkQuality;

TEST(TrtcEngineTypesTest, OperationErrorTextNamesPlatformActionThenMessage) {
    // The constructor takes the message before the action, while the text prints the action first.
    // Both are strings, so swapping them would still compile.
    const app::TrtcOperationError error{app::TrtcOperationErrorPlatform::native, "No permission", "startScreenCapture"};
    EXPECT_EQ(error.toString(),
              "TrtcOperationError(platform: TrtcOperationErrorPlatform.native, action: startScreenCapture, "
              "message: No permission)");
    // Code that catches a plain std::exception gets the same full text as toString, not the bare
    // message.
    EXPECT_EQ(std::string(error.what()), error.toString());
    EXPECT_EQ(error.message(), "No permission");
    EXPECT_EQ(error.action(), "startScreenCapture");
}

TEST(TrtcEngineTypesTest, TextFormsAreTypeNamePointMember) {
    EXPECT_EQ(app::toString(app::TrtcEngineConnectionStatus::reconnecting), "TrtcEngineConnectionStatus.reconnecting");
    EXPECT_EQ(app::toString(app::TrtcEngineRemoteUserLeaveRoomReason::switchToAudience),
              "TrtcEngineRemoteUserLeaveRoomReason.switchToAudience");
    EXPECT_EQ(app::toString(app::TrtcEngineExternalAudioMode::systemAudioLoopback),
              "TrtcEngineExternalAudioMode.systemAudioLoopback");
    EXPECT_EQ(app::toString(app::TrtcOperationErrorPlatform::web), "TrtcOperationErrorPlatform.web");
    EXPECT_EQ(app::toString(app::TrtcVideoSource::screenShare), "TrtcVideoSource.screenShare");
    EXPECT_EQ(app::toString(TrtcEngineNetworkQuality::veryBad), "TrtcEngineNetworkQuality.veryBad");
    // The short form gives the member alone, without the type name in front.
    EXPECT_EQ(app::name(app::TrtcEngineExternalAudioMode::bgm), "bgm");
}

TEST(TrtcEngineTypesTest, SdkNumbersMapInOrderAndOutOfRangeValuesHaveAFallback) {
    using R = app::TrtcEngineRemoteUserLeaveRoomReason;
    // The SDK's 0 to 3 map in order; a number beyond either end, here 4 and -1, becomes unknown.
    const std::pair<int, R> reasons[] = {{0, R::userLeave},        {1, R::userTimeout}, {2, R::kickedOut},
                                         {3, R::switchToAudience}, {4, R::unknown},     {-1, R::unknown}};
    for (const auto& [sdk, reason] : reasons) EXPECT_EQ(app::remoteUserLeaveRoomReasonFromSdk(sdk), reason) << sdk;

    using Q = TrtcEngineNetworkQuality;
    // The two ends differ: a number above 6 counts as down, the worst quality, while one below 0
    // counts as unknown.
    const std::pair<int, Q> qualities[] = {{0, Q::unknown}, {1, Q::excellent}, {2, Q::good}, {3, Q::poor},
                                           {4, Q::bad},     {5, Q::veryBad},   {6, Q::down}, {7, Q::down},
                                           {99, Q::down},   {-2, Q::unknown}};
    for (const auto& [sdk, quality] : qualities) EXPECT_EQ(app::networkQualityFromSdk(sdk), quality) << sdk;

    // The mapping does not go back and forth evenly: 0 and 1 both read as camera, but camera is
    // sent as 0, so a 1 does not survive a round trip.
    EXPECT_EQ(app::videoSourceFromSdkStreamType(2), app::TrtcVideoSource::screenShare);
    EXPECT_EQ(app::videoSourceFromSdkStreamType(0), app::TrtcVideoSource::camera);
    EXPECT_EQ(app::videoSourceFromSdkStreamType(1), app::TrtcVideoSource::camera);
    EXPECT_EQ(app::sdkStreamType(app::TrtcVideoSource::screenShare), 2);
    EXPECT_EQ(app::sdkStreamType(app::TrtcVideoSource::camera), 0);
}

TEST(TrtcEngineTypesTest, QualityForUserFallsBackToTheWorstRemoteQuality) {
    app::TrtcNetworkQualityChangedEvent event;
    event.remoteUserQualities = {{"a", TrtcEngineNetworkQuality::good}, {"b", TrtcEngineNetworkQuality::bad}};
    // The aggregate is stored in the event by hand, as the event does not work it out from its
    // list. Of good and bad the worse one, bad, is kept.
    event.remoteQuality = app::trtc_events::aggregateRemoteNetworkQuality(event.remoteUserQualities);
    EXPECT_EQ(event.remoteQuality, TrtcEngineNetworkQuality::bad);
    EXPECT_EQ(event.qualityForUser("a"), TrtcEngineNetworkQuality::good);
    // A user who is not in the list gets the stored aggregate, so "missing" reads as bad although
    // nothing was reported for it.
    EXPECT_EQ(event.qualityForUser("missing"), TrtcEngineNetworkQuality::bad);
    // An event with no remote users has nothing to fall back on but its default, which is unknown.
    EXPECT_EQ(app::TrtcNetworkQualityChangedEvent{}.qualityForUser("anyone"), TrtcEngineNetworkQuality::unknown);
}

}  // namespace
