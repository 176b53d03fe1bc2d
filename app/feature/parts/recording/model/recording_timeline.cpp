/*
 * Builds a session's timeline from its resources, users and events, then answers which clips count
 * at a position. fromResources filters and sorts the resources, fixes the axis, cuts each resource
 * to it and infers a perspective, then adds bands and markers built on the same origin and length.
 * The queries are const and read what was stored there. Each clip shares ownership of its
 * resource, so clips handed out as copies stay valid on their own.
 */
#include "feature/parts/recording/model/recording_timeline.h"

#include <QString>

#include <algorithm>
#include <map>
#include <utility>

namespace app {

namespace {

using std::chrono::milliseconds;

// The planned length's allowance when the room gives no usable end.
constexpr milliseconds kEndAllowance{600'000};

// Makes ids comparable regardless of case and outer spaces. A missing id stays none and so differs
// from an empty one.
std::optional<std::string> normalizeMediaId(const std::optional<std::string>& mediaId) {
    if (!mediaId) return std::nullopt;
    return QString::fromStdString(*mediaId).trimmed().toLower().toStdString();
}

bool isUsable(const RecordingResource& r) {
    // Later steps dereference both time stamps without checking, relying on this filter.
    return !r.videoResource.empty() && r.startTimeStamp && r.endTimeStamp && *r.startTimeStamp < *r.endTimeStamp;
}

bool looksLikeScreenShare(const RecordingResource& r) {
    QString text;
    for (const std::optional<std::string>& part :
         {r.mediaId, r.fileId, r.cacheFile, std::optional<std::string>(r.videoResource)}) {
        if (!part) continue;
        // The space keeps a word from forming across the join of two texts.
        if (!text.isEmpty()) text.append(QLatin1Char(' '));
        text.append(QString::fromStdString(*part));
    }
    text = text.toLower();
    // Plain substring search, so a word also counts inside a longer one.
    for (const char* word : {"screen", "share", "sub", "aux", "auxiliary", "desktop", "display"})
        if (text.contains(QLatin1String(word))) return true;
    return false;
}

// The order of the tests decides: screen share comes before the user's role, since a shared screen
// carries its sharer's user id and would otherwise pass for that user's camera. The source's
// student and teacher ids then win over the user list.
std::optional<RecordingPerspective> inferPerspective(const RecordingResource& r,
                                                     const std::map<std::string, TavrinUserType>& userTypes,
                                                     const RecordingTimelineSource& source) {
    // Sound-only tracks and tracks without a user get no perspective; their clips are still kept
    // for playback.
    if (!r.trackType.carriesPicture() || !r.userId) return std::nullopt;
    const auto mediaId = normalizeMediaId(r.mediaId);
    if (mediaId == "aux") return RecordingPerspective::screenShare;
    // The id "main" rules out the word search, so a main camera whose file name contains "display"
    // stays a camera.
    if (mediaId != "main" && looksLikeScreenShare(r)) return RecordingPerspective::screenShare;
    if (*r.userId == source.studentId) return RecordingPerspective::studentCamera;
    if (*r.userId == source.teacherId) return RecordingPerspective::teacherCamera;
    const auto it = userTypes.find(*r.userId);
    // A user missing from the list counts as consultant in a trial and as auditor otherwise.
    if (it == userTypes.end())
        return source.isTrial ? RecordingPerspective::consultantCamera : RecordingPerspective::auditorCamera;
    switch (it->second) {
        case TavrinUserType::teacher: return RecordingPerspective::teacherCamera;
        case TavrinUserType::student: return RecordingPerspective::studentCamera;
        case TavrinUserType::auditor: return RecordingPerspective::auditorCamera;
        case TavrinUserType::guardian: return RecordingPerspective::guardianCamera;
        case TavrinUserType::consultant: return RecordingPerspective::consultantCamera;
    }
    return RecordingPerspective::auditorCamera;
}

// The media id is tested as well because a sound-only clip has no perspective to go by.
bool isScreenShareAudioSource(const RecordingTimelineClip& clip) {
    return clip.perspective == RecordingPerspective::screenShare || normalizeMediaId(clip.resource->mediaId) == "aux";
}

// Of a user's overlapping sound-bearing clips with the same media id, only the
// latest started stays (then the longer, then the smaller id).
std::vector<RecordingTimelineClip> dropOverlappingUserClips(std::vector<RecordingTimelineClip> clips) {
    if (clips.size() < 2) return clips;
    // The loop below keeps the first of each conflicting set, so this order picks the winner. With
    // two or more clips the result is therefore ordered latest start first.
    std::stable_sort(clips.begin(), clips.end(), [](const RecordingTimelineClip& a, const RecordingTimelineClip& b) {
        if (a.start != b.start) return a.start > b.start;
        if (a.duration() != b.duration()) return a.duration() > b.duration();
        return a.resource->id < b.resource->id;
    });
    std::vector<RecordingTimelineClip> kept;
    kept.reserve(clips.size());
    for (RecordingTimelineClip& clip : clips) {
        const RecordingResource& r = *clip.resource;
        // Time overlap is not tested here: the caller passes clips that are all active at one
        // position. Two missing media ids compare equal, and clips with the same resource id do
        // not displace each other. Of one user's sound clips started at 1000 and 4000 with the
        // same media id, the one from 4000 stays.
        const bool shadowed = r.userId && r.trackType.carriesSound() &&
                              std::any_of(kept.begin(), kept.end(), [&](const RecordingTimelineClip& k) {
                                  const RecordingResource& o = *k.resource;
                                  return o.userId == r.userId && o.trackType.carriesSound() &&
                                         normalizeMediaId(o.mediaId) == normalizeMediaId(r.mediaId) && o.id != r.id;
                              });
        if (!shadowed) kept.push_back(std::move(clip));
    }
    return kept;
}

}  // namespace

std::string_view recordingPerspectiveName(RecordingPerspective perspective) {
    switch (perspective) {
        case RecordingPerspective::studentCamera: return "studentCamera";
        case RecordingPerspective::teacherCamera: return "teacherCamera";
        case RecordingPerspective::screenShare: return "screenShare";
        case RecordingPerspective::guardianCamera: return "guardianCamera";
        case RecordingPerspective::auditorCamera: return "auditorCamera";
        case RecordingPerspective::consultantCamera: return "consultantCamera";
    }
    // Reached only for a value outside the enumerators.
    return "studentCamera";
}

// Takes the source by value because its resources and users are moved into the timeline.
RecordingTimeline RecordingTimeline::fromResources(RecordingTimelineSource source) {
    std::vector<RecordingResource> usable;
    for (RecordingResource& r : source.resources)
        if (isUsable(r)) usable.push_back(std::move(r));
    // Must come before the origin is chosen, since front() is taken as the earliest start.
    std::stable_sort(usable.begin(), usable.end(), [](const RecordingResource& a, const RecordingResource& b) {
        if (*a.startTimeStamp != *b.startTimeStamp) return *a.startTimeStamp < *b.startTimeStamp;
        return a.id < b.id;
    });

    // The room's start wins, then the earliest usable resource, then 0 when there is neither.
    const std::int64_t origin = source.roomStartTime  ? *source.roomStartTime
                                : !usable.empty()     ? *usable.front().startTimeStamp
                                                      : 0;
    // A room end at or before the origin is ignored. A booked hour then puts the end 3600000 +
    // 600000 = 4200000 ms after the origin.
    const std::int64_t end = source.roomEndTime && *source.roomEndTime > origin
                                 ? *source.roomEndTime
                                 : origin + (source.bookedDuration + kEndAllowance).count();

    RecordingTimeline t;
    t.startTime_ = origin;
    // Keeps the end from falling before the origin if the computed length is negative. The total
    // is read from the timeline after both ends are set.
    t.endTime_ = std::max(end, origin);
    const milliseconds total = t.duration();

    std::map<std::string, TavrinUserType> userTypes;
    // For a repeated user id the later entry wins.
    for (const UserInfo& user : source.users) userTypes.insert_or_assign(user.userId, user.userType);

    for (const RecordingResource& r : usable) {
        // Negative when the resource began before the origin.
        const milliseconds offset(*r.startTimeStamp - origin);
        const milliseconds start = std::max(milliseconds(0), offset);
        const milliseconds stop = std::min(total, milliseconds(*r.endTimeStamp - origin));
        // Skips resources that lie wholly outside the axis.
        if (stop <= milliseconds(0) || start >= total || start >= stop) continue;
        // The fourth value is the part of the media cut off at the head. With origin 10000, a
        // resource from 8000 to 15000 has offset -2000, so it runs from 0 to 5000 and skips its
        // first 2000 ms.
        RecordingTimelineClip clip{std::make_shared<const RecordingResource>(r), start, stop,
                                   std::max(milliseconds(0), -offset), inferPerspective(r, userTypes, source)};
        // Stores a copy, so it has to come before the move into clips_ below.
        if (clip.perspective) t.clipsByPerspective_.listFor(*clip.perspective).push_back(clip);
        t.clips_.push_back(std::move(clip));
    }
    // Moved only after the loop has read it; the clips own separate copies of their resources.
    t.resources_ = std::move(usable);
    t.users_ = std::move(source.users);
    t.eventBandsByUser_ = buildRecordingEventBands(source.events, origin, total);
    t.configMarkersByUser_ = buildRecordingConfigMarkers(source.events, origin, total);
    return t;
}

// Picks the clips to play at a position in two steps. Separate sound tracks go first: a later
// sound track with the same media id could otherwise displace the camera clip in
// dropOverlappingUserClips.
std::vector<RecordingTimelineClip> RecordingTimeline::activePlaybackClipsAt(RecordingPosition position) const {
    std::vector<RecordingTimelineClip> active;
    for (const RecordingTimelineClip& clip : clips_)
        if (clip.contains(position)) active.push_back(clip);
    if (active.empty()) return active;
    // A user's separate sound track gives way to that user's camera with sound.
    std::vector<std::string> withCameraSound;
    // Only audioVideo counts here; a picture without sound must not silence the user's sound
    // track.
    for (const RecordingTimelineClip& clip : active)
        if (clip.resource->trackType == RecordingTrackType::audioVideo && clip.resource->userId)
            withCameraSound.push_back(*clip.resource->userId);
    std::erase_if(active, [&](const RecordingTimelineClip& clip) {
        const RecordingResource& r = *clip.resource;
        return r.trackType == RecordingTrackType::audio && r.userId &&
               std::find(withCameraSound.begin(), withCameraSound.end(), *r.userId) != withCameraSound.end();
    });
    return dropOverlappingUserClips(std::move(active));
}

// Tells whether a screen share's sound repeats what the same user's other sound clip already
// carries at this position. It searches all clips, not just those activePlaybackClipsAt would
// return.
bool RecordingTimeline::isPlaybackAudioRedundant(const RecordingTimelineClip& clip, RecordingPosition position) const {
    const RecordingResource& r = *clip.resource;
    if (!r.trackType.carriesSound() || !isScreenShareAudioSource(clip) || !r.userId || !clip.contains(position))
        return false;
    return std::any_of(clips_.begin(), clips_.end(), [&](const RecordingTimelineClip& other) {
        const RecordingResource& o = *other.resource;
        return o.id != r.id && o.userId == r.userId && o.trackType.carriesSound() && !isScreenShareAudioSource(other) &&
               other.contains(position);
    });
}

std::optional<RecordingTimelineClip> RecordingTimeline::activeVisibleClipFor(RecordingPerspective perspective,
                                                                             RecordingPosition position) const {
    const RecordingTimelineClip* best = nullptr;
    for (const RecordingTimelineClip& clip : clipsForPerspective(perspective)) {
        if (!clip.resource->trackType.carriesPicture() || !clip.contains(position)) continue;
        // The latest start wins, then the longer clip; on a full tie the earlier one in the list
        // stays.
        if (!best || clip.start > best->start || (clip.start == best->start && clip.duration() > best->duration()))
            best = &clip;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::shared_ptr<const RecordingResource> RecordingTimeline::activeVisibleResourceFor(
    RecordingPerspective perspective, RecordingPosition position) const {
    const auto clip = activeVisibleClipFor(perspective, position);
    // The returned pointer shares ownership, so the resource can outlive the timeline; null means
    // no picture at this position.
    return clip ? clip->resource : nullptr;
}

const std::vector<RecordingTimelineClip>& RecordingTimeline::clipsForPerspective(
    RecordingPerspective perspective) const {
    // A perspective without clips gives a shared empty list, so the reference is valid either way.
    return clipsByPerspective_.at(perspective);
}

std::vector<RecordingTimelineClip> RecordingTimeline::clipsForUser(std::string_view userId) const {
    std::vector<RecordingTimelineClip> out;
    // A clip without a user matches no id, not even an empty one, because an empty optional is
    // unequal to any text.
    for (const RecordingTimelineClip& clip : clips_)
        if (clip.resource->userId == userId) out.push_back(clip);
    return out;
}

const std::vector<RecordingEventBand>& RecordingTimeline::eventBandsForUser(const std::string& userId) const {
    // A user without bands is not a key and gets the empty list.
    return eventBandsByUser_.at(userId);
}

const std::vector<RecordingConfigMarker>& RecordingTimeline::configMarkersForUser(const std::string& userId) const {
    return configMarkersByUser_.at(userId);
}

}  // namespace app
