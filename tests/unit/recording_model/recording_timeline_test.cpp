// The session axis: which resources it keeps, where their clips lie, the
// place each clip is shown in, and what plays, is silenced and is shown at a
// position. One table; each case renders the timeline and its answers at a
// few positions as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/recording/model/recording_timeline.h"

namespace {

using app::RecordingPerspective;
using app::RecordingResource;
using app::RecordingTimeline;
using app::RecordingTrackType;
using std::chrono::milliseconds;

// Rows and expected texts give times as offsets from this value: resource() and the test body add
// it on the way in, render() subtracts it on the way out.
constexpr std::int64_t kT = 1'700'000'000'000;  // the room's start in most cases

// One row of resource input. An absent optional stays absent in the built resource, which is how a
// row describes a resource without a start, an end, a user or a media id.
struct Res {
    const char* id;
    std::optional<std::string> user;
    RecordingTrackType type;
    std::optional<std::string> mediaId;
    std::optional<std::int64_t> fromMs;  // relative to kT
    std::optional<std::int64_t> toMs;
    std::string address = {};  // empty: "http://media.example.invalid/<id>.mp4"
    std::optional<std::string> fileId = {};
};

// Builds the model's resource from a row, turning the row's offsets into absolute times.
RecordingResource resource(const Res& r) {
    RecordingResource out;
    out.id = r.id;
    // The default applies to a zero-length address alone. A single blank is not empty, so it
    // reaches the timeline unchanged, and a row cannot ask for an empty address. In the
    // screen-share case r4 gets the default address, which leaves its file id "SUB-4" as the text
    // that marks it as a share.
    out.videoResource = r.address.empty() ? std::string("http://media.example.invalid/") + r.id + ".mp4" : r.address;
    out.userId = r.user;
    out.trackType = r.type;
    out.mediaId = r.mediaId;
    out.fileId = r.fileId;
    // Guarded so that a missing offset leaves the field unset instead of turning into kT. Rows rb
    // and rc of the first case rely on this: each lacks one of the two times and must be dropped.
    if (r.fromMs) out.startTimeStamp = kT + *r.fromMs;
    if (r.toMs) out.endTimeStamp = kT + *r.toMs;
    return out;
}

constexpr auto AV = RecordingTrackType::audioVideo;
constexpr auto A = RecordingTrackType::audio;
constexpr auto V = RecordingTrackType::video;

// One case: the input, the positions to ask about and the whole rendered answer. The fields after
// the expected text have defaults, so a row names them, in this order, just when it departs from a
// one-minute room with an untried "learner" and "coach" pair.
struct TimelineCase {
    const char* name;
    std::vector<Res> resources;
    // Positions on the axis, in milliseconds after its start, not after kT. The two differ when
    // the axis starts elsewhere, as in the case whose axis begins at 3000.
    std::vector<std::int64_t> probesMs;
    std::string expected;
    // Without a room start the axis begins at the earliest start among usable resources. In that
    // case r2 gives 3000; rx starts at 1000 but has no end, so it does not count.
    std::optional<std::int64_t> roomFromMs = 0;
    // An end that is missing, equal to the start or before it is replaced by one worked out from
    // the booked time.
    std::optional<std::int64_t> roomToMs = 60'000;
    bool isTrial = false;
    // The replacement end lies ten minutes past the booked time. Thirty booked minutes give 0 +
    // 1,800,000 + 600,000 = 2,400,000; one booked minute from a start of 3000 gives 3000 + 60,000
    // + 600,000 = 663,000.
    milliseconds booked = std::chrono::minutes(30);
    std::string studentId = "learner";
    std::string teacherId = "coach";
};

// GoogleTest finds this overload by argument lookup and prints the case's name for the parameter
// in place of its raw bytes.
void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

// Joins the ids in the order given, so the text checks the order of the clips as well as which
// ones are there.
std::string ids(const std::vector<app::RecordingTimelineClip>& clips) {
    std::string out;
    for (const auto& c : clips) out += (out.empty() ? "" : ",") + c.resource->id;
    return out;
}

// "axis A..B | resources r1,r2 | clips r1 0-60000+0 studentCamera, ... | by teacherCamera[r2] ...
//  | @p play r1,r2 silent r3 show teacherCamera=r2 ..." (times relative to kT).
std::string render(const RecordingTimeline& t, const std::vector<std::int64_t>& probes) {
    // The axis ends are absolute times, hence the subtraction; the clip times further down are
    // already relative to the start of the axis. With an axis from 3000, a resource starting at
    // 5000 renders as a clip starting at 2000.
    std::string out = "axis " + std::to_string(t.startTime() - kT) + ".." + std::to_string(t.endTime() - kT);
    out += " | resources";
    // Resources come out by start and then by id; length plays no part, so rd (0 to 50,000) stands
    // between rc and re (both 0 to 60,000). A usable resource is listed even if it lies outside
    // the axis and yields no clip.
    for (const auto& r : t.resources()) out += " " + r.id;
    out += " | clips";
    for (const auto& c : t.clips()) {
        // The number after "+" is how far into the media the clip begins. A resource from -5000 to
        // 35,000 on an axis starting at 0 gives 0-35000+5000: five seconds were cut off the front,
        // so playback must skip them. A late end is just cut, with no offset. A dash means that
        // the clip has no place to be shown, as for plain audio, an unknown track or a video
        // without a user.
        out += " " + c.resource->id + " " + std::to_string(c.start.count()) + "-" + std::to_string(c.end.count()) +
               "+" + std::to_string(c.sourceOffset.count()) + " " +
               (c.perspective ? std::string(app::recordingPerspectiveName(*c.perspective)) : "-");
    }
    out += " | by";
    // The groups appear in the order in which their first clip comes up, not in the fixed order
    // used for the "show" part, so the two lists can differ for the same perspectives.
    for (const auto& [perspective, clips] : t.clipsByPerspective().entries())
        out += " " + std::string(app::recordingPerspectiveName(perspective)) + "[" + ids(clips) + "]";
    for (const std::int64_t p : probes) {
        const milliseconds at(p);
        // The playing clips are ordered by latest start, then greater length, then id. In the last
        // case rb starts at 10,000 and leads, ra, rd, re and rf run the full minute, and rc,
        // 40,000 long, comes last. Of overlapping clips that duplicate each other just one plays:
        // ra and rb share a user and, once trimmed and lower-cased, a media id, so rb wins by its
        // later start.
        const auto playing = t.activePlaybackClipsAt(at);
        out += " | @" + std::to_string(p) + " play " + ids(playing);
        // A silent clip still plays and is shown; it is listed because another playing clip
        // already carries the same person's sound. The coach's share r3 is silent at 10,000 beside
        // r2, audible at 25,000 when no coach camera plays, and silent again at 40,000 beside r4.
        std::vector<app::RecordingTimelineClip> silent;
        for (const auto& c : playing)
            if (t.isPlaybackAudioRedundant(c, at)) silent.push_back(c);
        if (!silent.empty()) out += " silent " + ids(silent);
        // Walks the fixed list of perspectives, so a perspective without a clip adds nothing and
        // the order of the text does not depend on the input.
        for (const RecordingPerspective perspective : app::kRecordingPerspectives) {
            const auto shown = t.activeVisibleClipFor(perspective, at);
            const auto shownResource = t.activeVisibleResourceFor(perspective, at);
            // The clip query and the resource query must agree at each probe; this holds them
            // together without adding a second answer to the text.
            EXPECT_EQ(shown.has_value(), shownResource != nullptr);
            if (shown)
                out += " show " + std::string(app::recordingPerspectiveName(perspective)) + "=" + shown->resource->id;
        }
    }
    return out;
}

class RecordingTimelineTableTest : public testing::TestWithParam<TimelineCase> {};

// Feeds a row through the same entry point for each case and compares one string, so a change in
// any part of the rendering format touches the whole table.
TEST_P(RecordingTimelineTableTest, PlacesAndAnswers) {
    const TimelineCase& c = GetParam();
    app::RecordingTimelineSource source;
    for (const Res& r : c.resources) source.resources.push_back(resource(r));
    // An absent room time is left unset in the source, which is what makes the timeline fall back
    // to its own start or end.
    if (c.roomFromMs) source.roomStartTime = kT + *c.roomFromMs;
    if (c.roomToMs) source.roomEndTime = kT + *c.roomToMs;
    source.bookedDuration = c.booked;
    // "coach-2" is listed as student first and as teacher second, and its camera must come out as
    // the teacher's, so the first match in the list does not decide. "visitor" is absent on
    // purpose: it becomes an auditor, or a consultant in a trial.
    source.users = {{"coach", app::TavrinUserType::teacher, "Lin"},
                    {"learner", app::TavrinUserType::student, "Mia"},
                    {"guardian", app::TavrinUserType::guardian, "Ann"},
                    {"coach-2", app::TavrinUserType::student, "Old"},
                    {"coach-2", app::TavrinUserType::teacher, "Kai"},
                    {"inspector", app::TavrinUserType::auditor, "Ivo"}};
    // These links are asked before the member list, the student's first: when both ids are "same",
    // that user's clip goes to studentCamera.
    source.studentId = c.studentId;
    source.teacherId = c.teacherId;
    source.isTrial = c.isTrial;
    const RecordingTimeline t = RecordingTimeline::fromResources(source);
    EXPECT_EQ(render(t, c.probesMs), c.expected);
    // Six entries, including both for "coach-2": lookups may settle on one of them, but the list
    // itself is not reduced.
    EXPECT_EQ(t.users().size(), 6u) << "the member list stays as given";
}

// Rows work by contrast, so change them with their neighbours in mind. In the screen-share case
// the media id is tested without regard to case or outer blanks (" AUX "), and "main" keeps r2 a
// camera although its address says "display"; r3, with no media id, is a share through "Desktop".
// In the separate-sound case r4 yields to r1 until r1 ends at 30,000, whereas r8 has no user and
// r9 has no camera, so both keep playing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingTimelineTableTest,
    testing::Values(
        TimelineCase{"unusable_resources_are_ignored",
                     {{"r1", "learner", AV, "main", 0, 60'000},
                      {"r2", "learner", AV, "main", 0, 60'000, " "},  // blanks are an address
                      {"ra", "learner", AV, "main", 0, 60'000, "-"},
                      {"rb", "learner", AV, "main", std::nullopt, 60'000},
                      {"rc", "learner", AV, "main", 0, std::nullopt},
                      {"rd", "learner", AV, "main", 10'000, 10'000},
                      {"re", "learner", AV, "main", 20'000, 10'000}},
                     {5'000},
                     "axis 0..60000 | resources r1 r2 ra | clips r1 0-60000+0 studentCamera r2 0-60000+0 "
                     "studentCamera ra 0-60000+0 studentCamera | by studentCamera[r1,r2,ra] | @5000 play r1 "
                     "show studentCamera=r1"},
        TimelineCase{"no_room_origin_is_the_first_usable_start",
                     {{"r1", "learner", AV, "main", 5'000, 65'000},
                      {"r2", "coach", AV, "main", 3'000, 10'000},
                      {"rx", "coach", AV, "main", 1'000, std::nullopt}},
                     {},
                     "axis 3000..663000 | resources r2 r1 | clips r2 0-7000+0 teacherCamera r1 2000-62000+0 "
                     "studentCamera | by teacherCamera[r2] studentCamera[r1]",
                     std::nullopt, std::nullopt, false, std::chrono::minutes(1)},
        TimelineCase{"room_end_at_its_start_is_replaced",
                     {{"r1", "learner", AV, "main", 0, 3'000'000}},
                     {},
                     "axis 0..2400000 | resources r1 | clips r1 0-2400000+0 studentCamera | by studentCamera[r1]",
                     0, 0},
        TimelineCase{"room_end_before_its_start_is_replaced",
                     {},
                     {0},
                     "axis 0..2400000 | resources | clips | by | @0 play ",
                     0, -1'000},
        TimelineCase{"early_start_plays_into_the_media_late_end_is_cut",
                     {{"r2", "coach", AV, "main", -5'000, 35'000}, {"r7", "learner", AV, "main", 50'000, 70'000}},
                     {0, 59'999, 60'000},
                     "axis 0..60000 | resources r2 r7 | clips r2 0-35000+5000 teacherCamera r7 50000-60000+0 "
                     "studentCamera | by teacherCamera[r2] studentCamera[r7] | @0 play r2 show teacherCamera=r2 "
                     "| @59999 play r7 show studentCamera=r7 | @60000 play "},
        TimelineCase{"touching_the_axis_ends_gives_no_clip",
                     {{"ra", "learner", AV, "main", -10'000, 0}, {"rb", "learner", AV, "main", 60'000, 70'000}},
                     {},
                     "axis 0..60000 | resources ra rb | clips | by"},
        TimelineCase{"cameras_by_link_then_member_list_then_auditor",
                     {{"r1", "visitor", AV, "main", 0, 60'000},
                      {"r2", "guardian", V, "main", 0, 60'000},
                      {"r3", "coach-2", AV, "main", 0, 60'000},
                      {"r4", "inspector", AV, "main", 0, 60'000},
                      {"r5", "same", AV, "main", 0, 60'000}},
                     {},
                     "axis 0..60000 | resources r1 r2 r3 r4 r5 | clips r1 0-60000+0 auditorCamera r2 0-60000+0 "
                     "guardianCamera r3 0-60000+0 teacherCamera r4 0-60000+0 auditorCamera r5 0-60000+0 "
                     "studentCamera | by auditorCamera[r1,r4] guardianCamera[r2] teacherCamera[r3] "
                     "studentCamera[r5]",
                     0, 60'000, false, std::chrono::minutes(30), "same", "same"},
        TimelineCase{"unlisted_user_in_a_trial_is_a_consultant",
                     {{"r1", "visitor", V, "main", 0, 60'000}},
                     {},
                     "axis 0..60000 | resources r1 | clips r1 0-60000+0 consultantCamera | by consultantCamera[r1]",
                     0, 60'000, true},
        TimelineCase{"screen_share_by_media_id_and_by_its_texts",
                     {{"r1", "coach", V, " AUX ", 0, 60'000},
                      {"r2", "coach", AV, "main", 0, 60'000, "http://media.example.invalid/display/r2.mp4"},
                      {"r3", "learner", AV, std::nullopt, 0, 60'000, "http://media.example.invalid/Desktop.mp4"},
                      {"r4", "learner", AV, "cam", 0, 60'000, "", "SUB-4"},
                      {"r5", "coach", A, "aux", 0, 60'000},
                      {"r6", std::nullopt, V, "main", 0, 60'000},
                      {"r7", "learner", RecordingTrackType::unknown, "main", 0, 60'000}},
                     {},
                     "axis 0..60000 | resources r1 r2 r3 r4 r5 r6 r7 | clips r1 0-60000+0 screenShare r2 "
                     "0-60000+0 teacherCamera r3 0-60000+0 screenShare r4 0-60000+0 screenShare r5 0-60000+0 - "
                     "r6 0-60000+0 - r7 0-60000+0 - | by screenShare[r1,r3,r4] teacherCamera[r2]"},
        TimelineCase{"separate_sound_gives_way_to_the_camera_with_sound",
                     {{"r1", "learner", AV, "main", 0, 30'000},
                      {"r4", "learner", A, "main", 0, 60'000},
                      {"r8", std::nullopt, A, "main", 0, 60'000},
                      {"r9", "coach", A, "main", 0, 60'000}},
                     {10'000, 40'000},
                     "axis 0..60000 | resources r1 r4 r8 r9 | clips r1 0-30000+0 studentCamera r4 0-60000+0 - "
                     "r8 0-60000+0 - r9 0-60000+0 - | by studentCamera[r1] | @10000 play r8,r9,r1 "
                     "show studentCamera=r1 | @40000 play r4,r8,r9"},
        TimelineCase{"overlapping_duplicates_by_start_length_id",
                     {{"ra", "u1", AV, "main", 0, 60'000},
                      {"rb", "u1", AV, " MAIN", 10'000, 60'000},
                      {"rc", "u2", AV, std::nullopt, 0, 60'000},
                      {"rd", "u2", A, std::nullopt, 0, 50'000},
                      {"rf", "u3", A, "main", 0, 60'000},
                      {"re", "u3", A, "main", 0, 60'000},
                      {"rg", "u4", AV, "main", 0, 60'000},
                      {"rh", "u4", AV, "aux", 0, 60'000},
                      {"ri", "u4", V, "main", 5'000, 60'000}},
                     {20'000},
                     "axis 0..60000 | resources ra rc rd re rf rg rh ri rb | clips ra 0-60000+0 auditorCamera "
                     "rc 0-60000+0 auditorCamera rd 0-50000+0 - re 0-60000+0 - rf 0-60000+0 - rg 0-60000+0 "
                     "auditorCamera rh 0-60000+0 screenShare ri 5000-60000+0 auditorCamera rb 10000-60000+0 "
                     "auditorCamera | by auditorCamera[ra,rc,rg,ri,rb] screenShare[rh] | @20000 play "
                     "rb,ri,rc,re,rg,rh silent rh show screenShare=rh show auditorCamera=rb"},
        TimelineCase{"coach_share_silent_while_the_coach_camera_plays",
                     {{"r2", "coach", AV, "main", 0, 20'000},
                      {"r3", "coach", AV, "aux", 0, 60'000},
                      {"r4", "coach", AV, "main", 30'000, 60'000},
                      {"r5", "learner", AV, "main", 0, 60'000}},
                     {10'000, 25'000, 40'000},
                     "axis 0..60000 | resources r2 r3 r5 r4 | clips r2 0-20000+0 teacherCamera r3 0-60000+0 "
                     "screenShare r5 0-60000+0 studentCamera r4 30000-60000+0 teacherCamera | by "
                     "teacherCamera[r2,r4] screenShare[r3] studentCamera[r5] | @10000 play r3,r5,r2 silent r3 "
                     "show studentCamera=r5 show teacherCamera=r2 show screenShare=r3 | @25000 play r3,r5 "
                     "show studentCamera=r5 show screenShare=r3 | @40000 play r4,r3,r5 silent r3 "
                     "show studentCamera=r5 show teacherCamera=r4 show screenShare=r3"},
        TimelineCase{"shown_clip_latest_start_then_longer_then_first",
                     {{"ra", "coach", V, "main", 0, 60'000},
                      {"rb", "coach", V, "main", 10'000, 50'000},
                      {"rc", "learner", V, "main", 0, 40'000},
                      {"rd", "learner", V, "main", 0, 60'000},
                      {"re", "guardian", V, "main", 0, 60'000},
                      {"rf", "guardian", V, "main", 0, 60'000}},
                     {20'000},
                     "axis 0..60000 | resources ra rc rd re rf rb | clips ra 0-60000+0 teacherCamera rc "
                     "0-40000+0 studentCamera rd 0-60000+0 studentCamera re 0-60000+0 guardianCamera rf "
                     "0-60000+0 guardianCamera rb 10000-50000+0 teacherCamera | by teacherCamera[ra,rb] "
                     "studentCamera[rc,rd] guardianCamera[re,rf] | @20000 play rb,ra,rd,re,rf,rc "
                     "show studentCamera=rd show teacherCamera=rb show guardianCamera=re"}));

// No member list is given here, so the cameras follow from the two linked ids alone.
TEST(RecordingTimelineTest, QueriesByUserAndPerspective) {
    app::RecordingTimelineSource source;
    source.roomStartTime = kT;
    source.roomEndTime = kT + 60'000;
    source.studentId = "learner";
    source.teacherId = "coach";
    for (const Res& r : std::vector<Res>{{"r1", "learner", AV, "main", 0, 60'000},
                                         {"r2", "coach", AV, "main", 0, 60'000},
                                         {"r3", "learner", A, "main", 10'000, 60'000}})
        source.resources.push_back(resource(r));
    const RecordingTimeline t = RecordingTimeline::fromResources(source);

    // The audio clip r3 has no perspective but still belongs to its user, so a query by user finds
    // more than the perspectives show.
    EXPECT_EQ(ids(t.clipsForUser("learner")), "r1,r3");
    EXPECT_EQ(ids(t.clipsForUser("nobody")), "");
    EXPECT_EQ(ids(t.clipsForPerspective(RecordingPerspective::teacherCamera)), "r2");
    // A perspective without clips answers with an empty list; callers need no check beforehand.
    EXPECT_TRUE(t.clipsForPerspective(RecordingPerspective::screenShare).empty());
    EXPECT_TRUE(t.eventBandsForUser("learner").empty());
    EXPECT_TRUE(t.configMarkersForUser("coach").empty());

    // A clip contains its start, not its end.
    const auto& clip = t.clips().back();
    EXPECT_TRUE(clip.contains(milliseconds(10'000)));
    EXPECT_FALSE(clip.contains(milliseconds(60'000)));
    // The last clip is r3, which starts latest: 60,000 - 10,000 = 50,000.
    EXPECT_EQ(clip.duration(), milliseconds(50'000));

    // An empty timeline answers everything with nothing.
    const RecordingTimeline empty;
    // Default construction skips fromResources, so there is no room, no booked time and no
    // replacement end; the duration is therefore 0 and not forty minutes.
    EXPECT_EQ(empty.duration(), milliseconds(0));
    EXPECT_TRUE(empty.activePlaybackClipsAt(milliseconds(0)).empty());
    EXPECT_FALSE(empty.activeVisibleClipFor(RecordingPerspective::studentCamera, milliseconds(0)));
}

}  // namespace
