#pragma once
// Who gets a participant card in the running session, in which order, and
// what each card shows; and the presence indicators below the cards for an
// inspector and for a guardian without a card. Pure functions over the
// media holder's and the member list's states.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "feature/apis/tavrin_user_type.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_state.h"

namespace app {

class LocaleSettings;

// One card.
struct ClassroomOngoingScreenCardUser {
    std::string userId;
    TavrinUserType userType = TavrinUserType::student;
    QString name;
    std::string photoUrl;  // may be empty
    bool isOnline = false;  // in the media room
    bool isSpeaking = false;
    bool microphoneEnabled = false;
    bool cameraEnabled = false;

    bool operator==(const ClassroomOngoingScreenCardUser&) const = default;
};

struct ClassroomOngoingScreenCardParticipant {
    ClassroomOngoingScreenCardUser user;
    bool isSelf = false;

    bool operator==(const ClassroomOngoingScreenCardParticipant&) const = default;
};

// A presence indicator below the cards.
struct ClassroomOngoingScreenIndicator {
    TavrinUserType userType = TavrinUserType::auditor;
    bool microphoneOn = false;

    bool operator==(const ClassroomOngoingScreenIndicator&) const = default;
};

// The card's key: the role's name, "-", the user id and "-participant-screen".
std::string classroomOngoingScreenCardKey(const ClassroomOngoingScreenCardUser& user);

// The viewer is the consultant, or a consultant member exists.
bool hasClassroomOngoingScreenConsultantParticipant(const std::optional<ClassroomImUser>& consultantMember,
                                                    TavrinUserType viewer);

// Only in a trial session: the viewer is the guardian, or a guardian member exists.
bool hasClassroomOngoingScreenGuardianParticipant(const std::optional<ClassroomImUser>& guardianMember,
                                                  const ClassroomParams& params);

// The card roles in order:
//     teacher     student, teacher (+ consultant) (+ guardian)
//     student     teacher, student (+ consultant) (+ guardian)
//     auditor     teacher, student                (+ guardian)
//     guardian    teacher, student (+ consultant) (+ guardian)
//     consultant  student, teacher, consultant    (+ guardian)
std::vector<TavrinUserType> buildClassroomOngoingScreenUserTypeOrder(bool hasConsultant, bool hasGuardian,
                                                                     TavrinUserType viewer);

// One participant per role of `order`, in order. The viewer's own card is
// online only while the room is connected; another's while its remote
// entry has joined. Names fall back to the session's user name (own card)
// and then to the role's name in the locale's texts.
std::vector<ClassroomOngoingScreenCardParticipant> buildClassroomOngoingScreenCardParticipants(
    const std::optional<ClassroomImUser>& consultantMember, const std::optional<ClassroomImUser>& guardianMember,
    const ClassroomTrtcLocalUserState& localUser, TavrinUserType viewer, const std::vector<TavrinUserType>& order,
    const ClassroomParams& params, const ClassroomTrtcRemoteUsers& remoteUsers, TrtcEngineConnectionStatus status,
    const std::optional<ClassroomImUser>& studentMember, const std::optional<ClassroomImUser>& teacherMember,
    const LocaleSettings& locale);

// The indicators, in this order: the inspector's, then (only without a
// guardian card) the guardian's; each while its member is the local user or
// is in the media room (a remote entry that has joined), its microphone
// flag the local or remote one.
std::vector<ClassroomOngoingScreenIndicator> buildClassroomOngoingScreenIndicators(
    const std::optional<ClassroomImUser>& auditorMember, const std::optional<ClassroomImUser>& guardianMember,
    bool hasGuardian, const ClassroomTrtcLocalUserState& localUser, const ClassroomTrtcRemoteUsers& remoteUsers);

}  // namespace app
