#pragma once
// The records a recording review asks for, as the back end sends them: media
// records on a room of one minute, in the API's envelope.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

// The room's start, in milliseconds since the epoch.
inline constexpr std::int64_t kRecordingT0 = 1'700'000'000'000;

// One media record: seconds from the room's start, a camera with sound of the
// main stream unless said otherwise ("aux": a screen share's sound).
struct RecordingMedia {
    std::string id;
    std::string user;
    std::int64_t startS = 0;
    std::int64_t endS = 60;
    std::optional<std::string> address;  // none: http://media.test/<id>.mp4
    std::string mediaId = "main";
    std::string trackType = "audioVideo";
};

inline nlohmann::ordered_json recordingMediaRecord(const RecordingMedia& m) {
    return nlohmann::ordered_json{{"id", m.id},
                                  {"videoResource", m.address.value_or("http://media.test/" + m.id + ".mp4")},
                                  {"roomId", "room-1"},
                                  {"trainingOrderId", "order-1"},
                                  {"extra",
                                   {{"userId", m.user},
                                    {"trackType", m.trackType},
                                    {"mediaId", m.mediaId},
                                    {"startTimeStamp", kRecordingT0 + m.startS * 1000},
                                    {"endTimeStamp", kRecordingT0 + m.endS * 1000}}}};
}

// The room of one minute with its coach, learner and guardian, no events.
inline nlohmann::ordered_json recordingRoomRecord() {
    using Json = nlohmann::ordered_json;
    return Json{{"id", "room-1"},
                {"bizId", "order-1"},
                {"appId", "app-1"},
                {"startTime", kRecordingT0},
                {"endTime", kRecordingT0 + 60'000},
                {"userList",
                 Json::array({Json{{"userId", "coach"}, {"userType", "teacher"}, {"userName", "Lin"}},
                              Json{{"userId", "learner"}, {"userType", "student"}, {"userName", "Mia"}},
                              Json{{"userId", "guardian"}, {"userType", "guardian"}, {"userName", "Ann"}}})},
                {"eventList", Json::array()}};
}

inline nlohmann::ordered_json recordingEnvelope(const nlohmann::ordered_json& data) {
    return nlohmann::ordered_json{{"code", "0"}, {"msg", "ok"}, {"data", data}};
}

}  // namespace testsupport
