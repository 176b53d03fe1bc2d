// Track-type texts and the mapping of a media record to a resource.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feature/parts/recording/model/recording_resource.h"

namespace {

using app::RecordingTrackType;

// The text is optional because a missing text and an empty one are separate inputs; the table
// holds both and expects unknown for each.
struct TrackTypeCase {
    std::optional<std::string> text;
    RecordingTrackType expected;
};

// The table also holds texts that must be rejected. "audioVIDEO" steps from lower to upper case
// between o and V and splits there; "AUDIOVideo" has no such step between its two words, so it
// reads as unknown. A blank between the words does not separate them, though blanks around the
// text are dropped.
TEST(RecordingTrackTypeTest, ReadsEverySpellingOfTheServersText) {
    const TrackTypeCase cases[] = {
        {"audioVideo", RecordingTrackType::audioVideo},
        {"AudioVideo", RecordingTrackType::audioVideo},
        {"AUDIO_VIDEO", RecordingTrackType::audioVideo},
        {"audio-video", RecordingTrackType::audioVideo},
        {"audio_video", RecordingTrackType::audioVideo},
        {"\t audioVideo \n", RecordingTrackType::audioVideo},
        {"AUDIO", RecordingTrackType::audio},
        {" Video ", RecordingTrackType::video},
        {"VIDEO", RecordingTrackType::video},
        // Pairs are split only between a lower-case and an upper-case letter.
        {"AUDIOVideo", RecordingTrackType::unknown},
        {"audioVIDEO", RecordingTrackType::audioVideo},
        {"audio video", RecordingTrackType::unknown},
        {"screen", RecordingTrackType::unknown},
        {"", RecordingTrackType::unknown},
        {std::nullopt, RecordingTrackType::unknown},
    };
    for (const auto& c : cases) {
        // A missing text has nothing to print, so the trace shows a placeholder for that row.
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(RecordingTrackType::fromValue(c.text).name(), c.expected.name());
    }
}

TEST(RecordingResourceTest, MapsTheRecordAndItsExtra) {
    app::TavrinApiGetVideoResourcesResponseData record;
    record.id = "r1";
    record.videoResource = "http://media.example.invalid/r1.mp4";
    record.roomId = "room-1";
    record.trainingOrderId = "order-1";
    record.extra = app::TavrinApiVideoResourceExtraData{"user-1", "audio-video", "main", "file-1", "cache-1",
                                                        1'700'000'000'000, 1'700'000'060'000};
    // The values are positional. The extra's "audio-video" must arrive as a parsed track type,
    // while the other values pass through unchanged.
    app::RecordingResource expected{"r1",      "http://media.example.invalid/r1.mp4",
                                    "room-1",  "order-1",
                                    "user-1",  RecordingTrackType::audioVideo,
                                    "main",    "file-1",
                                    "cache-1", 1'700'000'000'000,
                                    1'700'000'060'000};
    EXPECT_EQ(app::mapRecordingResource(record), expected);

    // Without an extra: no user, ids or times, and an unknown track.
    record.extra.reset();
    // Just the fields that the extra supplied are cleared; id, address, room and order come from
    // the record itself and must survive.
    expected.userId.reset();
    expected.trackType = RecordingTrackType::unknown;
    expected.mediaId.reset();
    expected.fileId.reset();
    expected.cacheFile.reset();
    expected.startTimeStamp.reset();
    expected.endTimeStamp.reset();
    EXPECT_EQ(app::mapRecordingResource(record), expected);
}

}  // namespace
