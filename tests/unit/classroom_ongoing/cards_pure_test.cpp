// The participant cards' pure rules: which roles get a card in which order
// for every viewer, what each card shows (online state, media flags, names
// and photos with their fallbacks), the presence indicators below the cards,
// and where a camera picture goes inside a card.
#include <gtest/gtest.h>

#include <QSizeF>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/parts/classroom/ongoing/cards/participant_cards.h"
#include "feature/parts/classroom/ongoing/cards/video_letterbox.h"

namespace {

using app::ClassroomImUser;
using app::ClassroomOngoingScreenCardParticipant;
using app::ClassroomOngoingScreenIndicator;
using app::ClassroomTrtcLocalUserState;
using app::ClassroomTrtcRemoteUsers;
using app::ClassroomTrtcRemoteUserState;
using app::TavrinUserType;
using app::TrtcEngineConnectionStatus;

// Turns a role order into one comparable text. The comma is put in only once something is there,
// so two roles give "student,teacher" and an empty order gives an empty text.
std::string joined(const std::vector<TavrinUserType>& order) {
    std::string out;
    for (TavrinUserType t : order) out += (out.empty() ? "" : ",") + std::string(t.name());
    return out;
}

// ---------------------------------------------------------------- order

struct OrderCase {
    TavrinUserType viewer;
    // Whether a member with this role is listed, which is not the same as whether a card comes
    // out: an auditor viewer with true gets no consultant card, and a consultant viewer with false
    // still gets one.
    bool consultantMember;
    bool guardianMember;
    // Both expectations are in the form joined() gives: role names with commas and no spaces.
    const char* trialOrder;     // in a trial session
    const char* nonTrialOrder;  // the same members, not a trial
};

// Runs the two presence rules and the order rule as one chain, so a wrong order can come from any
// of the three. The teacher and the consultant see the student first, the other viewers see the
// teacher first.
TEST(CardsOrder, EveryViewerWithAndWithoutConsultantAndGuardian) {
    // Five viewers times four member combinations give 20 rows, and each row runs as a trial and
    // as a non-trial, so 40 orders are checked. A new viewer role needs four more rows to keep the
    // table complete.
    const std::vector<OrderCase> cases = {
        {TavrinUserType::teacher, false, false, "student,teacher", "student,teacher"},
        {TavrinUserType::teacher, true, false, "student,teacher,consultant", "student,teacher,consultant"},
        {TavrinUserType::teacher, false, true, "student,teacher,guardian", "student,teacher"},
        {TavrinUserType::teacher, true, true, "student,teacher,consultant,guardian", "student,teacher,consultant"},
        {TavrinUserType::student, false, false, "teacher,student", "teacher,student"},
        {TavrinUserType::student, true, false, "teacher,student,consultant", "teacher,student,consultant"},
        {TavrinUserType::student, false, true, "teacher,student,guardian", "teacher,student"},
        {TavrinUserType::student, true, true, "teacher,student,consultant,guardian", "teacher,student,consultant"},
        // The inspector never gets a consultant card.
        {TavrinUserType::auditor, false, false, "teacher,student", "teacher,student"},
        {TavrinUserType::auditor, true, false, "teacher,student", "teacher,student"},
        {TavrinUserType::auditor, false, true, "teacher,student,guardian", "teacher,student"},
        {TavrinUserType::auditor, true, true, "teacher,student,guardian", "teacher,student"},
        // The guardian's own card only in a trial, with or without a member.
        {TavrinUserType::guardian, false, false, "teacher,student,guardian", "teacher,student"},
        {TavrinUserType::guardian, true, false, "teacher,student,consultant,guardian", "teacher,student,consultant"},
        {TavrinUserType::guardian, false, true, "teacher,student,guardian", "teacher,student"},
        {TavrinUserType::guardian, true, true, "teacher,student,consultant,guardian", "teacher,student,consultant"},
        // The consultant's own card even before its member is listed.
        {TavrinUserType::consultant, false, false, "student,teacher,consultant", "student,teacher,consultant"},
        {TavrinUserType::consultant, true, false, "student,teacher,consultant", "student,teacher,consultant"},
        {TavrinUserType::consultant, false, true, "student,teacher,consultant,guardian", "student,teacher,consultant"},
        {TavrinUserType::consultant, true, true, "student,teacher,consultant,guardian", "student,teacher,consultant"},
    };
    for (const OrderCase& c : cases) {
        // The member is wrapped in an optional here because a plain member and nullopt have no
        // common type for the conditional.
        const std::optional<ClassroomImUser> consultant =
            c.consultantMember ? std::optional(ClassroomImUser{"c-1", "Cora", "", TavrinUserType::consultant})
                               : std::nullopt;
        const std::optional<ClassroomImUser> guardian =
            c.guardianMember ? std::optional(ClassroomImUser{"g-1", "Gus", "", TavrinUserType::guardian})
                             : std::nullopt;
        // The members stay the same for both turns, so a difference between the two orders comes
        // from the trial flag alone.
        for (const bool trial : {true, false}) {
            app::ClassroomParams params;
            params.userType = c.viewer;
            params.isTrial = trial;
            // The order rule and the consultant rule are not given the trial flag; it reaches the
            // order only through the guardian rule, which takes the params. With a student viewer
            // and both members, a trial gives "teacher,student,consultant,guardian", and otherwise
            // the guardian answer turns false and only that last role drops out.
            const auto order = app::buildClassroomOngoingScreenUserTypeOrder(
                app::hasClassroomOngoingScreenConsultantParticipant(consultant, c.viewer),
                app::hasClassroomOngoingScreenGuardianParticipant(guardian, params), c.viewer);
            EXPECT_EQ(joined(order), trial ? c.trialOrder : c.nonTrialOrder)
                << "viewer " << c.viewer.name() << ", consultant " << c.consultantMember << ", guardian "
                << c.guardianMember << ", trial " << trial;
        }
    }
}

// ---------------------------------------------------------------- participants

// The coach-and-learner session; the remote users as each case sets them.
struct Inputs {
    // The member's id equals params.teacherId below. A case that changes or removes the member
    // while the params stay can therefore show which of the two a card's id is taken from.
    std::optional<ClassroomImUser> teacher = ClassroomImUser{"coach-7", "Coach Ada", "http://x/ada.png",
                                                             TavrinUserType::teacher};
    std::optional<ClassroomImUser> student = ClassroomImUser{"learner-9", "Lena", "http://x/lena.png",
                                                             TavrinUserType::student};
    // Empty unless a case fills them in, so the consultant and guardian cards are tested without a
    // member by default.
    std::optional<ClassroomImUser> consultant;
    std::optional<ClassroomImUser> guardian;
    ClassroomTrtcLocalUserState local;
    ClassroomTrtcRemoteUsers remotes;
    // Connected by default, which puts the viewer's own card online; the cases about connecting
    // and reconnecting override it.
    TrtcEngineConnectionStatus status = TrtcEngineConnectionStatus::connected;
    app::ClassroomParams params;

    // Makes one consistent viewer: the role, the session's ids, the link's name and photo and the
    // local media state belong to the same person. A case then changes only what it is about.
    explicit Inputs(TavrinUserType viewer) {
        params.userType = viewer;
        params.isTrial = true;
        params.teacherId = "coach-7";
        params.studentId = "learner-9";
        // The teacher and the student take the session's own ids, so their cards and the session
        // agree. Another role gets its name with "-1", for example "guardian-1", which the
        // expected texts and the indicator cases rely on.
        params.userId = viewer == TavrinUserType::teacher   ? "coach-7"
                        : viewer == TavrinUserType::student ? "learner-9"
                                                            : std::string(viewer.name()) + "-1";
        // Differs from the members' names, so the text of a card shows whether its name came from
        // the link or from the member.
        params.userName = "Link Name";
        params.userPhotoUrl = "http://x/link.png";
        local.userId = params.userId;
        // Everything starts switched on, so a 0 on the viewer's own card can come only from the
        // connection rule and not from a device that was off.
        local.microphoneEnabled = local.cameraEnabled = local.isSpeaking = true;
    }
    // Adds or changes one remote user. Passing joinedRoom as false with the media flags true makes
    // a user who has left but whose last flags are still stored.
    void remote(const std::string& id, bool joinedRoom, bool mic, bool cam, bool speaking) {
        // The changed users are the result of with(), so they have to be assigned back for build()
        // to see them.
        remotes = remotes.with(id, [&](ClassroomTrtcRemoteUserState u) {
            u.userId = id;
            u.joined = joinedRoom;
            u.microphoneEnabled = mic;
            u.cameraEnabled = cam;
            u.isSpeaking = speaking;
            return u;
        });
    }
    // The caller gives the roles, so a case can ask for a single card, even one the order rules
    // would not give, such as a guardian card for a student when no guardian is listed.
    std::vector<ClassroomOngoingScreenCardParticipant> build(std::vector<TavrinUserType> order,
                                                             const app::LocaleSettings& locale) const {
        return app::buildClassroomOngoingScreenCardParticipants(consultant, guardian, local, params.userType, order,
                                                                params, remotes, status, student, teacher, locale);
    }
};

// A card as "id|name|photo|online mic cam speaking|self" (flags as 0/1).
std::string describe(const ClassroomOngoingScreenCardParticipant& p) {
    const auto& u = p.user;
    // A bool becomes the digit 0 or 1, so the four flags read as one group: 1101 is online,
    // microphone on, camera off, speaking.
    return u.userId + "|" + u.name.toStdString() + "|" + u.photoUrl + "|" + std::to_string(u.isOnline) +
           std::to_string(u.microphoneEnabled) + std::to_string(u.cameraEnabled) + std::to_string(u.isSpeaking) +
           "|" + (p.isSelf ? "self" : "other");
}

struct ParticipantCase {
    const char* what;
    TavrinUserType viewer;
    TavrinUserType card;
    // Runs on freshly made Inputs just before the cards are built, so it states only the
    // differences from the defaults.
    std::function<void(Inputs&)> setUp;
    const char* expected;
};

// The viewer's own card takes its flags from the local state and counts as online only when the
// status is connected. Another's card takes them from the remote user with the card's id and
// counts as online only while that user has joined. An offline card shows 0000 whatever flags are
// stored.
TEST(CardsParticipants, OnlineStateMediaFlagsNamesAndPhotos) {
    using T = TavrinUserType;
    // For the viewer's own coach card the name falls back from the member to the link and then to
    // the role. A missing member triggers the first step, not an empty name: a listed member with
    // an empty name keeps it. Another's card skips the link, since that name belongs to the
    // viewer.
    const std::vector<ParticipantCase> cases = {
        {"own card before the room is connected: offline, nothing on", T::student, T::student,
         [](Inputs& in) { in.status = TrtcEngineConnectionStatus::connecting; },
         "learner-9|Lena|http://x/lena.png|0000|self"},
        {"own card while reconnecting: offline", T::student, T::student,
         [](Inputs& in) { in.status = TrtcEngineConnectionStatus::reconnecting; },
         "learner-9|Lena|http://x/lena.png|0000|self"},
        {"own card connected: the local flags", T::student, T::student, [](Inputs&) {},
         "learner-9|Lena|http://x/lena.png|1111|self"},
        {"remote in the room: its flags", T::student, T::teacher,
         [](Inputs& in) { in.remote("coach-7", true, true, false, true); },
         "coach-7|Coach Ada|http://x/ada.png|1101|other"},
        {"remote that left: offline, stale flags dropped", T::student, T::teacher,
         [](Inputs& in) { in.remote("coach-7", false, true, true, true); },
         "coach-7|Coach Ada|http://x/ada.png|0000|other"},
        {"remote never seen: offline", T::student, T::teacher, [](Inputs&) {},
         "coach-7|Coach Ada|http://x/ada.png|0000|other"},
        {"remote card id from the session, not the member", T::teacher, T::student,
         [](Inputs& in) { in.student->id = "someone-else"; },
         "learner-9|Lena|http://x/lena.png|0000|other"},
        {"own coach card without a member: the link's name and photo", T::teacher, T::teacher,
         [](Inputs& in) { in.teacher.reset(); },
         "coach-7|Link Name|http://x/link.png|1111|self"},
        {"own coach card, no member, no link name: the role's name", T::teacher, T::teacher,
         [](Inputs& in) {
             in.teacher.reset();
             // Both sources have to go for the role's name to appear; with only the member removed
             // the card would show "Link Name", as in the case before. The photo still comes from
             // the link.
             in.params.userName.clear();
         },
         "coach-7|Coach|http://x/link.png|1111|self"},
        {"own card with a member whose name is empty: kept empty", T::student, T::student,
         [](Inputs& in) { in.student->name.clear(); }, "learner-9||http://x/lena.png|1111|self"},
        {"own guardian card: always the link's name and photo", T::guardian, T::guardian,
         [](Inputs& in) { in.guardian = ClassroomImUser{"guardian-1", "Gwen", "http://x/g.png", T::guardian}; },
         "guardian-1|Link Name|http://x/link.png|1111|self"},
        {"own guardian card without a link name: the role's name", T::guardian, T::guardian,
         [](Inputs& in) { in.params.userName.clear(); }, "guardian-1|Guardian|http://x/link.png|1111|self"},
        {"own consultant card before its member is listed", T::consultant, T::consultant, [](Inputs&) {},
         "consultant-1|Link Name|http://x/link.png|1111|self"},
        {"another's consultant card: the member's id, name and photo", T::student, T::consultant,
         [](Inputs& in) {
             // The params here hold ids for the teacher and the student only, so this card's id
             // can come only from the member, and the remote user must be stored under the same
             // "c-3" for its flags to be found.
             in.consultant = ClassroomImUser{"c-3", "Cora", "http://x/c.png", T::consultant};
             in.remote("c-3", true, false, true, false);
         },
         "c-3|Cora|http://x/c.png|1010|other"},
        {"another's card without a member: the role's name, no photo, no id", T::student, T::guardian,
         [](Inputs&) {}, "|Guardian||0000|other"},
        {"remote card with no member: the role's name, no photo", T::student, T::teacher,
         [](Inputs& in) {
             // With the member gone the id still comes from params.teacherId, which is how the
             // remote user's 1110 reaches the card.
             in.teacher.reset();
             in.remote("coach-7", true, true, true, false);
         },
         "coach-7|Coach||1110|other"},
    };
    app::LocaleSettings locale;
    // The language is fixed because the role names in the expected texts, "Coach" and "Guardian",
    // are translated ones.
    locale.setLocaleSync(app::AppLocale::en);
    for (const ParticipantCase& c : cases) {
        // New inputs for each case, so a removed member or a cleared name does not carry over into
        // the next one.
        Inputs in(c.viewer);
        c.setUp(in);
        const auto cards = in.build({c.card}, locale);
        // Stops the test before cards[0] is read from an empty result.
        ASSERT_EQ(cards.size(), 1u) << c.what;
        EXPECT_EQ(describe(cards[0]), c.expected) << c.what;
        // The role is checked apart because describe() leaves it out.
        EXPECT_EQ(cards[0].user.userType, c.card) << c.what;
    }
}

// Asks for four roles at once with almost no names to draw on, so the cards' order, their keys and
// the translated role names can be checked together.
TEST(CardsParticipants, OneCardPerRoleInOrderWithItsKeyAndTheRoleNamesInChinese) {
    Inputs in(TavrinUserType::teacher);
    in.teacher.reset();
    in.student.reset();
    // Without this the viewer's own teacher card would show the link's name instead of the role's.
    in.params.userName.clear();
    // A listed consultant with an empty name: its card must stay nameless, unlike the guardian's,
    // which has no member and so gets the role's name.
    in.consultant = ClassroomImUser{"c-3", "", "", TavrinUserType::consultant};
    app::LocaleSettings locale;
    locale.setLocaleSync(app::AppLocale::zhHans);
    const auto cards = in.build({TavrinUserType::student, TavrinUserType::teacher, TavrinUserType::consultant,
                                 TavrinUserType::guardian},
                                locale);
    std::vector<std::string> keys;
    std::vector<QString> names;
    for (const auto& p : cards) {
        keys.push_back(app::classroomOngoingScreenCardKey(p.user));
        names.push_back(p.user.name);
    }
    // A key is the role, the user id and a fixed ending. The guardian has no member and so no id,
    // which leaves two hyphens in a row. The cards follow the order passed in, not a fixed order
    // of roles.
    EXPECT_EQ(keys, (std::vector<std::string>{"student-learner-9-participant-screen",
                                              "teacher-coach-7-participant-screen",
                                              "consultant-c-3-participant-screen", "guardian--participant-screen"}));
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("用户"), QStringLiteral("陪练"), QString(),
                                           QStringLiteral("监护人")}));
}

// ---------------------------------------------------------------- indicators

struct IndicatorCase {
    const char* what;
    TavrinUserType viewer;
    bool auditorMember;   // a member "auditor-1" (the viewer's own id when the viewer is the inspector)
    bool guardianMember;  // a member "guardian-1" (likewise)
    // Passed straight to the rule rather than worked out from the members, so it can be set on its
    // own.
    bool hasGuardianCard;
    std::function<void(Inputs&)> setUp;
    // In display order, each with its role and whether its microphone is on; empty when nothing is
    // to be shown.
    std::vector<ClassroomOngoingScreenIndicator> expected;
};

// An indicator needs a listed member who is the viewer or a remote user in the room. Being in the
// room without being listed gives none, as the first case shows, and a guardian who already has a
// card gets none either.
TEST(CardsIndicators, InspectorAndGuardianWhileInTheRoom) {
    using T = TavrinUserType;
    const std::vector<IndicatorCase> cases = {
        {"no members: none", T::student, false, false, false,
         [](Inputs& in) { in.remote("auditor-1", true, true, false, false); }, {}},
        {"the inspector viewer: the local microphone", T::auditor, true, false, false,
         [](Inputs& in) { in.local.microphoneEnabled = true; }, {{T::auditor, true}}},
        {"the inspector viewer with the microphone off", T::auditor, true, false, false,
         [](Inputs& in) { in.local.microphoneEnabled = false; }, {{T::auditor, false}}},
        {"a remote inspector in the room: its microphone", T::student, true, false, false,
         [](Inputs& in) { in.remote("auditor-1", true, true, false, false); }, {{T::auditor, true}}},
        {"a remote inspector not in the room: none", T::student, true, false, false, [](Inputs&) {}, {}},
        {"a remote inspector that left: none", T::student, true, false, false,
         [](Inputs& in) { in.remote("auditor-1", false, true, false, false); }, {}},
        {"a guardian without a card in the room: after the inspector", T::student, true, true, false,
         [](Inputs& in) {
             // The guardian is added before the inspector, the reverse of the expected result, so
             // the order must come from the rule. Their microphones differ, which shows that each
             // indicator reads its own user.
             in.remote("guardian-1", true, true, false, false);
             in.remote("auditor-1", true, false, false, false);
         },
         {{T::auditor, false}, {T::guardian, true}}},
        {"a guardian with a card: no indicator", T::student, false, true, true,
         [](Inputs& in) { in.remote("guardian-1", true, true, false, false); }, {}},
        {"a guardian that left: none", T::student, false, true, false,
         [](Inputs& in) { in.remote("guardian-1", false, true, false, false); }, {}},
        {"the guardian viewer without a card: the local microphone", T::guardian, false, true, false,
         [](Inputs& in) { in.local.microphoneEnabled = false; }, {{T::guardian, false}}},
    };
    for (const IndicatorCase& c : cases) {
        Inputs in(c.viewer);
        c.setUp(in);
        const auto member = [&](bool present, T role, const std::string& id) -> std::optional<ClassroomImUser> {
            if (!present) return std::nullopt;
            // A member with the viewer's role gets the viewer's own id, so that the rule
            // recognises the viewer and reads the local microphone instead of looking for a remote
            // user.
            return ClassroomImUser{c.viewer == role ? in.local.userId : id, "Member", "", role};
        };
        // The connection status is not among the arguments, so unlike the viewer's own card these
        // indicators cannot depend on it.
        EXPECT_EQ(app::buildClassroomOngoingScreenIndicators(member(c.auditorMember, T::auditor, "auditor-1"),
                                                             member(c.guardianMember, T::guardian, "guardian-1"),
                                                             c.hasGuardianCard, in.local, in.remotes),
                  c.expected)
            << c.what;
    }
}

// ---------------------------------------------------------------- letterbox

struct LetterboxCase {
    const char* what;
    QSizeF box;
    // Nullopt means no size is known at all, while 0 x 0 is a size reported before the first
    // frame; both lead to the estimated shape.
    std::optional<QSizeF> video;
    QSizeF estimated;
    bool align;
    // The picture's size inside the box, or nullopt when no shape can be worked out and the
    // picture is to fill the box.
    std::optional<QSizeF> expected;
};

// A usable video size is scaled to fit inside the box with its shape kept; otherwise the estimate
// takes its place. Without a usable box or shape there is no target.
TEST(CardsLetterbox, TargetSizeOrFill) {
    const QSizeF estimated(480, 300);
    // Align swaps the sides of a picture that lies across the box: 640 x 360 in a 200 x 320 box
    // gives 200 x 112.5 with it off, and as 360 x 640 gives 180 x 320 with it on. The estimate is
    // turned even with align off: 480 x 300 becomes 300 x 480 and fills the same box exactly. A
    // square box turns nothing, so there it gives 400 x 250.
    const std::vector<LetterboxCase> cases = {
        {"video fitted with its own shape", {320, 200}, QSizeF(640, 480), estimated, false, QSizeF(266.667, 200)},
        {"cards pass align off: a landscape picture stays landscape in a portrait box", {200, 320},
         QSizeF(640, 360), estimated, false, QSizeF(200, 112.5)},
        {"align on turns it to the box", {200, 320}, QSizeF(640, 360), estimated, true, QSizeF(180, 320)},
        {"0 x 0 (no frame yet): the estimated shape", {320, 200}, QSizeF(0, 0), estimated, false, QSizeF(320, 200)},
        {"0 x 0 in a portrait box: the estimated shape aligned", {200, 320}, QSizeF(0, 0), estimated, false,
         QSizeF(200, 320)},
        {"no video size: the estimated shape", {400, 400}, std::nullopt, estimated, false, QSizeF(400, 250)},
        {"a video size that is not finite: the estimated shape", {320, 200}, QSizeF(NAN, 300), estimated, false,
         QSizeF(320, 200)},
        {"no usable estimate either: fill", {320, 200}, QSizeF(0, 0), QSizeF(0, 0), false, std::nullopt},
        {"an empty box: fill", {0, 0}, QSizeF(640, 480), estimated, false, std::nullopt},
        {"a box without height: fill", {320, 0}, std::nullopt, estimated, false, std::nullopt},
    };
    for (const LetterboxCase& c : cases) {
        const std::optional<QSizeF> target = app::videoLetterboxTarget(c.box, c.video, c.estimated, c.align);
        // Both must be present or both absent before either is read below; a mismatch ends the
        // test here.
        ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.what;
        // Both are absent, so the fill case has passed and there are no sizes to compare.
        if (!target) continue;
        EXPECT_NEAR(target->width(), c.expected->width(), 1e-9) << c.what;
        EXPECT_NEAR(target->height(), c.expected->height(), 1e-9) << c.what;
    }
}

}  // namespace
