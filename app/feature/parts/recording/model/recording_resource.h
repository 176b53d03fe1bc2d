#pragma once
// One recorded stream of a training as the review sees it (a user's camera
// with sound, a sound-only track, a shared screen), made from the server's
// media record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feature/apis/tavrin_api_records.h"

namespace app {

class RecordingTrackType {
public:
    enum Value : std::uint8_t { audioVideo, audio, video, unknown };

    constexpr RecordingTrackType(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }            // NOLINT(google-explicit-constructor)
    static constexpr std::array<Value, 4> values() { return {audioVideo, audio, video, unknown}; }

    // The server's track-type text in any of its spellings ("AudioVideo",
    // "AUDIO_VIDEO", "audio-video", " Video "); none and anything else give
    // unknown.
    static RecordingTrackType fromValue(const std::optional<std::string>& text);
    static RecordingTrackType fromValue(std::string_view text);

    std::string_view name() const;
    // Sound and/or picture: audioVideo and audio carry sound.
    bool carriesSound() const { return value_ == audioVideo || value_ == audio; }
    bool carriesPicture() const { return value_ == audioVideo || value_ == video; }

private:
    Value value_;
};

struct RecordingResource {
    std::string id;
    std::string videoResource;  // the media address; empty when the server sent none
    std::optional<std::string> roomId;
    std::optional<std::string> trainingOrderId;
    std::optional<std::string> userId;  // whose stream it is
    RecordingTrackType trackType = RecordingTrackType::unknown;
    std::optional<std::string> mediaId;
    std::optional<std::string> fileId;
    std::optional<std::string> cacheFile;
    std::optional<std::int64_t> startTimeStamp;  // ms since the epoch
    std::optional<std::int64_t> endTimeStamp;

    bool operator==(const RecordingResource&) const = default;
};

// The review's resource for one media record of the video-resource list: the
// user, ids and times come from the record's extra (all none without one).
RecordingResource mapRecordingResource(const TavrinApiGetVideoResourcesResponseData& record);

}  // namespace app
