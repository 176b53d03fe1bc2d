// The local back end's recorded training, read through the API client with
// the readers the review uses, mapped and laid on the session axis.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "testsupport/captured_log.h"
#include "testsupport/recorded_training.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace {

using app::RecordingPerspective;
using std::chrono::milliseconds;

// Runs the whole path from HTTP to timeline: a back end in this process serves the recorded
// training, the API client reads the room and its video records, and each record is mapped into a
// source from which the timeline is built. The checks then follow that order, from raw fields
// through clips and playback choices to event bands and markers. kT0 is the start time expected of
// the timeline, and later positions are milliseconds from it.
constexpr std::int64_t kT0 = 1'700'000'000'000;

class RecordingFixtureTest : public testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system pick a free port, so addresses must be built from backend.port().
        // A failed assertion here keeps the test body from running.
        ASSERT_TRUE(backend.listen(0));
    }

    // Needs a listening back end, since the base address contains its port.
    app::ApiServices services() {
        return testsupport::loopbackApiServices(env, log.logger, "http://127.0.0.1:" + std::to_string(backend.port()));
    }

    // Must be declared before log, which is built with this window's clock.
    testsupport::VirtualWindow env;
    backend::Backend backend;
    testsupport::CapturedLog log{env.scheduler.clock()};
};

// Keeps the order of the clips, so a comparison checks the order as well as the members.
std::string ids(const std::vector<app::RecordingTimelineClip>& clips) {
    std::string out;
    for (const auto& c : clips) out += (out.empty() ? "" : ",") + c.resource->id;
    return out;
}

TEST_F(RecordingFixtureTest, TheRecordedTrainingLaysOutAsListed) {
    app::TavrinApi api("link-token", services());
    const auto room = testsupport::runTask(api.getRtcRoom({"rec-2001", "app-1"}));
    const auto records = testsupport::runTask(api.getVideoResources({"rec-2001"}));
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->id, "room-rec-2001");
    ASSERT_EQ(room->userList.size(), 3u);
    EXPECT_EQ(room->userList[2].userType, app::TavrinUserType::guardian);
    EXPECT_EQ(room->userList[2].userName, "Ann");
    // Checked after both requests, so a log record from reading either the room or the videos
    // fails the test.
    EXPECT_TRUE(log.records.empty()) << "every record reads cleanly";

    app::RecordingTimelineSource source = testsupport::recordedTrainingSource(*room);
    // Keeps the order of the reply, which the index checks below depend on.
    for (const auto& record : records) source.resources.push_back(app::mapRecordingResource(record));
    ASSERT_EQ(source.resources.size(), 6u);
    const std::string media = "http://127.0.0.1:" + std::to_string(backend.port()) + "/media/";
    EXPECT_EQ(source.resources[0].videoResource, media + "rec-2001-r1.mp4") << "on the host the request named";
    EXPECT_EQ(source.resources[3].videoResource, media + "rec-2001-r4.m4a");
    EXPECT_EQ(source.resources[3].trackType, app::RecordingTrackType::audio);
    // This record has no media address. Six resources go in, and only five clips are expected from
    // them.
    EXPECT_EQ(source.resources[5].videoResource, "");
    const auto t = app::RecordingTimeline::fromResources(std::move(source));

    EXPECT_EQ(t.startTime(), kT0);
    EXPECT_EQ(t.duration(), milliseconds(60'000));
    // Each clip reads as id, start-end+source offset and perspective. r2 as 0-35000+5000 begins
    // 5000 ms into its file, so it plays up to 40000 in the file; "-" stands for no perspective,
    // as for the sound-only r4.
    std::string clips;
    for (const auto& c : t.clips())
        clips += c.resource->id + " " + std::to_string(c.start.count()) + "-" + std::to_string(c.end.count()) + "+" +
                 std::to_string(c.sourceOffset.count()) + " " +
                 (c.perspective ? std::string(app::recordingPerspectiveName(*c.perspective)) : "-") + "; ";
    EXPECT_EQ(clips,
              "r2 0-35000+5000 teacherCamera; r1 0-60000+0 studentCamera; r4 0-60000+0 -; "
              "r5 0-60000+0 guardianCamera; r3 10000-40000+0 screenShare; ");

    // The coach's share is silent while the coach's camera plays; the
    // learner's separate sound gives way to the camera with sound.
    const auto at20 = t.activePlaybackClipsAt(milliseconds(20'000));
    EXPECT_EQ(ids(at20), "r3,r1,r5,r2");
    // Index 0 is r3, the screen share. At 20000 the teacher camera r2 is still running; it ends at
    // 35000, so at 36000 the share's sound is needed again.
    EXPECT_TRUE(t.isPlaybackAudioRedundant(at20[0], milliseconds(20'000)));
    EXPECT_FALSE(t.isPlaybackAudioRedundant(at20[0], milliseconds(36'000)));
    EXPECT_EQ(t.activeVisibleResourceFor(RecordingPerspective::screenShare, milliseconds(20'000))->id, "r3");

    const auto& bands = t.eventBandsForUser("learner-rec");
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].kind, app::RecordingEventBandKind::network);
    EXPECT_EQ(bands[0].segments,
              (std::vector<app::RecordingEventBandSegment>{
                  {milliseconds(10'000), milliseconds(20'000), app::TavrinRoomNetworkQuality::poor},
                  {milliseconds(20'000), milliseconds(30'000), app::TavrinRoomNetworkQuality::bad}}));
    // The points lie 0, 2000 and 4000 ms after the band's start at 10000, and a loss value that
    // was not measured stays absent instead of becoming 0.
    EXPECT_EQ(bands[0].statistics,
              (std::vector<app::RecordingNetworkStatisticsPoint>{{milliseconds(10'000), 380, 8, 5},
                                                                 {milliseconds(12'000), 520, 15, std::nullopt},
                                                                 {milliseconds(14'000), 610, std::nullopt, 22}}));
    EXPECT_EQ(bands[1].kind, app::RecordingEventBandKind::appPresence);
    EXPECT_EQ(bands[1].start, milliseconds(40'000));
    EXPECT_EQ(bands[1].end, milliseconds(45'000));
    // Only the learner has a key: a user without bands gets no empty entry.
    EXPECT_EQ(t.eventBandsByUser().keys(), std::vector<std::string>{"learner-rec"});

    const auto& markers = t.configMarkersForUser("coach-rec");
    ASSERT_EQ(markers.size(), 7u);
    EXPECT_EQ(markers.front().time, milliseconds(50'000));
    EXPECT_EQ(markers.back().time, milliseconds(50'600));
    EXPECT_EQ(t.configMarkersByUser().keys(), std::vector<std::string>{"coach-rec"});
}

}  // namespace
