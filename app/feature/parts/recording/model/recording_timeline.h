#pragma once
// The session axis of a loaded recording: its origin and end, the usable
// resources placed on it as clips, the place on screen each video clip
// belongs to (its perspective), the room's members, and every user's event
// bands and configuration markers. Built once per load; nothing in it changes
// afterwards, so anyone may hold and read it without locking.
//
// A resource is usable when it has a media address, both times, and starts
// before it ends; every other resource is ignored by the whole review.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature/apis/tavrin_api_records.h"
#include "feature/parts/recording/model/recording_event_bands.h"
#include "feature/parts/recording/model/recording_keyed_lists.h"
#include "feature/parts/recording/model/recording_position.h"
#include "feature/parts/recording/model/recording_resource.h"

namespace app {

// One place on the review screen: the shared screen or one role's camera.
enum class RecordingPerspective : std::uint8_t {
    studentCamera,
    teacherCamera,
    screenShare,
    guardianCamera,
    auditorCamera,
    consultantCamera,
};
inline constexpr std::array<RecordingPerspective, 6> kRecordingPerspectives = {
    RecordingPerspective::studentCamera,  RecordingPerspective::teacherCamera, RecordingPerspective::screenShare,
    RecordingPerspective::guardianCamera, RecordingPerspective::auditorCamera, RecordingPerspective::consultantCamera,
};
std::string_view recordingPerspectiveName(RecordingPerspective perspective);

// One usable resource on the axis.
struct RecordingTimelineClip {
    std::shared_ptr<const RecordingResource> resource;  // never null
    RecordingPosition start{0};                         // start < end
    RecordingPosition end{0};
    // Where in the recorded media playback is at `start`: zero unless the
    // recording began before the axis origin.
    RecordingPosition sourceOffset{0};
    std::optional<RecordingPerspective> perspective;  // none: played, never shown

    RecordingPosition duration() const { return end - start; }
    // start inclusive, end exclusive.
    bool contains(RecordingPosition position) const { return start <= position && position < end; }
};

// What the timeline is built from: the resources as mapped, the room record's
// parts (its times absent without a room) and the link's parameters.
struct RecordingTimelineSource {
    std::vector<RecordingResource> resources;
    std::optional<std::int64_t> roomStartTime;  // ms since the epoch
    std::optional<std::int64_t> roomEndTime;
    std::chrono::milliseconds bookedDuration{0};  // the link's planned length
    std::vector<TavrinApiRoomEventData> events;
    std::vector<UserInfo> users;
    std::string studentId;
    std::string teacherId;
    bool isTrial = false;
};

class RecordingTimeline {
public:
    // An empty axis at 0.
    RecordingTimeline() = default;
    // Never fails on well-formed inputs.
    static RecordingTimeline fromResources(RecordingTimelineSource source);

    std::int64_t startTime() const { return startTime_; }  // ms since the epoch: the axis origin
    std::int64_t endTime() const { return endTime_; }      // never before startTime()
    RecordingPosition duration() const { return RecordingPosition(endTime_ - startTime_); }
    // The usable resources by start time, then id.
    const std::vector<RecordingResource>& resources() const { return resources_; }
    // One per resource that lies on the axis, in the same order.
    const std::vector<RecordingTimelineClip>& clips() const { return clips_; }
    // Only perspectives that have a clip, in order of their first clip.
    const RecordingKeyedLists<RecordingPerspective, RecordingTimelineClip>& clipsByPerspective() const {
        return clipsByPerspective_;
    }
    // The room's member list as the room record gave it.
    const std::vector<UserInfo>& users() const { return users_; }
    const RecordingKeyedLists<std::string, RecordingEventBand>& eventBandsByUser() const { return eventBandsByUser_; }
    const RecordingKeyedLists<std::string, RecordingConfigMarker>& configMarkersByUser() const {
        return configMarkersByUser_;
    }

    // The clips that must be playing at the position: a user's separate sound
    // track gives way to the same user's camera with sound, and of a user's
    // overlapping sound-bearing clips with the same media id only the latest
    // started plays (then the longer, then the smaller id).
    std::vector<RecordingTimelineClip> activePlaybackClipsAt(RecordingPosition position) const;
    // Whether the clip is a user's screen share with sound while another of
    // that user's own sound-bearing clips plays at the position: its sound is
    // silenced then.
    bool isPlaybackAudioRedundant(const RecordingTimelineClip& clip, RecordingPosition position) const;
    // The one video clip the perspective shows at the position: the latest
    // started, then the longer, then the first.
    std::optional<RecordingTimelineClip> activeVisibleClipFor(RecordingPerspective perspective,
                                                              RecordingPosition position) const;
    std::shared_ptr<const RecordingResource> activeVisibleResourceFor(RecordingPerspective perspective,
                                                                      RecordingPosition position) const;
    const std::vector<RecordingTimelineClip>& clipsForPerspective(RecordingPerspective perspective) const;
    std::vector<RecordingTimelineClip> clipsForUser(std::string_view userId) const;
    const std::vector<RecordingEventBand>& eventBandsForUser(const std::string& userId) const;
    const std::vector<RecordingConfigMarker>& configMarkersForUser(const std::string& userId) const;

private:
    std::int64_t startTime_ = 0;
    std::int64_t endTime_ = 0;
    std::vector<RecordingResource> resources_;
    std::vector<RecordingTimelineClip> clips_;
    RecordingKeyedLists<RecordingPerspective, RecordingTimelineClip> clipsByPerspective_;
    std::vector<UserInfo> users_;
    RecordingKeyedLists<std::string, RecordingEventBand> eventBandsByUser_;
    RecordingKeyedLists<std::string, RecordingConfigMarker> configMarkersByUser_;
};

}  // namespace app
