#pragma once
// The local back end's recorded training ("rec-2001" of app "app-1"), read
// through the API client on loopback the way the review reads it.
#include <QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/logger/logger.h"
#include "feature/apis/base_api.h"
#include "feature/apis/tavrin_api.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"

namespace testsupport {

// The API's services of a window on virtual time, its requests going to
// baseUrl ("http://127.0.0.1:<port>") on a manager of their own.
inline app::ApiServices loopbackApiServices(VirtualWindow& window, app::Logger& logger, std::string baseUrl) {
    app::ApiServices s;
    s.scheduler = &window.scheduler;
    s.alive = window.ctx.alive();
    s.serverClock = std::make_shared<app::ServerClock>(window.scheduler.clock());
    s.logger = &logger;
    s.network = std::make_shared<QNetworkAccessManager>();
    s.baseUrl = std::move(baseUrl);
    return s;
}

// What the review builds its timeline from, of the recorded training's room
// as read; the resources are left to the caller.
inline app::RecordingTimelineSource recordedTrainingSource(const app::TavrinApiGetRtcRoomResponseData& room) {
    app::RecordingTimelineSource source;
    source.roomStartTime = room.startTime;
    source.roomEndTime = room.endTime;
    source.bookedDuration = std::chrono::minutes(1);
    source.events = room.eventList;
    source.users = room.userList;
    source.studentId = "learner-rec";
    source.teacherId = "coach-rec";
    return source;
}

// The recorded training's room (no resources) laid on the session axis;
// an empty timeline, with a test failure, when the room cannot be read.
inline app::RecordingTimeline recordedTrainingRoomTimeline(const app::ApiServices& services) {
    app::TavrinApi api("link-token", services);
    const auto room = runTask(api.getRtcRoom({"rec-2001", "app-1"}));
    EXPECT_TRUE(room.has_value());
    return room ? app::RecordingTimeline::fromResources(recordedTrainingSource(*room)) : app::RecordingTimeline();
}

}  // namespace testsupport
