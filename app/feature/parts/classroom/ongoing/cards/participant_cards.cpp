/*
 * Derives the participant cards and presence indicators from the member list, the media state and
 * the session's parameters, keeping no state between calls. The two presence checks come first:
 * their answers feed the role order, and the order drives the building of the cards. The
 * guardian's answer also goes to the indicators, so that a guardian with a card gets no indicator
 * as well. Callers must therefore pass the same answer to both builders.
 */
#include "feature/parts/classroom/ongoing/cards/participant_cards.h"

namespace app {

namespace {

// Returns a reference to one of the caller's optionals, so the result is valid only as long as
// those arguments live.
const std::optional<ClassroomImUser>& memberOf(TavrinUserType role,
                                               const std::optional<ClassroomImUser>& consultantMember,
                                               const std::optional<ClassroomImUser>& guardianMember,
                                               const std::optional<ClassroomImUser>& studentMember,
                                               const std::optional<ClassroomImUser>& teacherMember) {
    // Static, because the function returns a reference and the empty result must outlive the call.
    // An auditor ends here, having no member parameter.
    static const std::optional<ClassroomImUser> none;
    switch (role) {
    case TavrinUserType::teacher: return teacherMember;
    case TavrinUserType::student: return studentMember;
    case TavrinUserType::guardian: return guardianMember;
    case TavrinUserType::consultant: return consultantMember;
    case TavrinUserType::auditor: break;
    }
    return none;
}

// Tells whether the viewer's own card may take its name and photo from the member list. A
// guardian's own card may not and uses the session's values instead.
bool hasOwnMember(TavrinUserType role) {
    return role == TavrinUserType::teacher || role == TavrinUserType::student || role == TavrinUserType::consultant;
}

// The member's presence for an indicator: the local user, or a remote
// entry in the room; none when neither.
std::optional<bool> presentMicrophone(const ClassroomImUser& member, const ClassroomTrtcLocalUserState& localUser,
                                      const ClassroomTrtcRemoteUsers& remoteUsers) {
    // The local user counts as present whatever the connection status, and is tested first because
    // its state is not looked up among the remote entries. A result of false means present with
    // the microphone off; an empty one means absent.
    if (member.id == localUser.userId) return localUser.microphoneEnabled;
    const ClassroomTrtcRemoteUserState* remote = remoteUsers.find(member.id);
    if (remote && remote->joined) return remote->microphoneEnabled;
    return std::nullopt;
}

}  // namespace

std::string classroomOngoingScreenCardKey(const ClassroomOngoingScreenCardUser& user) {
    // The user id is part of the key, so a card whose id changes counts as a different card, even
    // in the same role.
    return std::string(user.userType.name()) + "-" + user.userId + "-participant-screen";
}

bool hasClassroomOngoingScreenConsultantParticipant(const std::optional<ClassroomImUser>& consultantMember,
                                                    TavrinUserType viewer) {
    return viewer == TavrinUserType::consultant || consultantMember.has_value();
}

bool hasClassroomOngoingScreenGuardianParticipant(const std::optional<ClassroomImUser>& guardianMember,
                                                  const ClassroomParams& params) {
    // Outside a trial this is false even for a guardian viewer, who then gets no card.
    return params.isTrial && (params.userType == TavrinUserType::guardian || guardianMember.has_value());
}

std::vector<TavrinUserType> buildClassroomOngoingScreenUserTypeOrder(bool hasConsultant, bool hasGuardian,
                                                                     TavrinUserType viewer) {
    std::vector<TavrinUserType> order;
    switch (viewer) {
    case TavrinUserType::teacher:
        order = {TavrinUserType::student, TavrinUserType::teacher};
        if (hasConsultant) order.push_back(TavrinUserType::consultant);
        break;
    case TavrinUserType::student:
    case TavrinUserType::guardian:
        order = {TavrinUserType::teacher, TavrinUserType::student};
        if (hasConsultant) order.push_back(TavrinUserType::consultant);
        break;
    // hasConsultant is ignored here, so an auditor sees no consultant card even when that member
    // exists.
    case TavrinUserType::auditor:
        order = {TavrinUserType::teacher, TavrinUserType::student};
        break;
    case TavrinUserType::consultant:
        // The consultant's own card needs no flag: the viewer is its participant.
        order = {TavrinUserType::student, TavrinUserType::teacher, TavrinUserType::consultant};
        break;
    }
    // The guardian comes last for every viewer: a teacher with both flags set gets student,
    // teacher, consultant, guardian.
    if (hasGuardian) order.push_back(TavrinUserType::guardian);
    return order;
}

std::vector<ClassroomOngoingScreenCardParticipant> buildClassroomOngoingScreenCardParticipants(
    const std::optional<ClassroomImUser>& consultantMember, const std::optional<ClassroomImUser>& guardianMember,
    const ClassroomTrtcLocalUserState& localUser, TavrinUserType viewer, const std::vector<TavrinUserType>& order,
    const ClassroomParams& params, const ClassroomTrtcRemoteUsers& remoteUsers, TrtcEngineConnectionStatus status,
    const std::optional<ClassroomImUser>& studentMember, const std::optional<ClassroomImUser>& teacherMember,
    const LocaleSettings& locale) {
    const bool connected = status == TrtcEngineConnectionStatus::connected;
    std::vector<ClassroomOngoingScreenCardParticipant> participants;
    participants.reserve(order.size());
    for (const TavrinUserType role : order) {
        const std::optional<ClassroomImUser>& member =
            memberOf(role, consultantMember, guardianMember, studentMember, teacherMember);
        ClassroomOngoingScreenCardParticipant p;
        p.isSelf = role == viewer;
        ClassroomOngoingScreenCardUser& u = p.user;
        u.userType = role;
        if (p.isSelf) {
            u.userId = localUser.userId;
        } else if (role == TavrinUserType::teacher) {
            // The teacher's and the student's ids come from the session's parameters, so their
            // cards have an id, and a stable key, before the member list knows them.
            u.userId = params.teacherId;
        } else if (role == TavrinUserType::student) {
            u.userId = params.studentId;
        } else if (member) {
            u.userId = member->id;
        }

        if (p.isSelf) {
            u.isOnline = connected;
            // Until the room is connected the flags keep their false defaults, so a camera already
            // enabled in the local state still shows as off on the viewer's card.
            if (connected) {
                u.isSpeaking = localUser.isSpeaking;
                u.microphoneEnabled = localUser.microphoneEnabled;
                u.cameraEnabled = localUser.cameraEnabled;
            }
        } else if (const ClassroomTrtcRemoteUserState* remote = remoteUsers.find(u.userId)) {
            // An entry can exist without having joined; its flags are then left false, just as
            // when there is no entry.
            u.isOnline = remote->joined;
            if (remote->joined) {
                u.isSpeaking = remote->isSpeaking;
                u.microphoneEnabled = remote->microphoneEnabled;
                u.cameraEnabled = remote->cameraEnabled;
            }
        }

        // True for every other participant's card, but for the viewer's own only in the roles
        // hasOwnMember() accepts. A guardian listed as "Ann" whose session user name is "Anna"
        // sees "Anna" on the own card.
        const bool ownMember = !p.isSelf || hasOwnMember(role);
        if (ownMember && member) {
            u.name = QString::fromStdString(member->name);
        } else if (p.isSelf && !params.userName.empty()) {
            u.name = QString::fromStdString(params.userName);
        } else {
            u.name = role.displayName(locale);
        }
        // Follows the same choice as the name, but without a last resort: another participant who
        // is not in the member list keeps an empty photo url.
        if (ownMember && member) {
            u.photoUrl = member->avatar;
        } else if (p.isSelf) {
            u.photoUrl = params.userPhotoUrl;
        }
        participants.push_back(std::move(p));
    }
    return participants;
}

std::vector<ClassroomOngoingScreenIndicator> buildClassroomOngoingScreenIndicators(
    const std::optional<ClassroomImUser>& auditorMember, const std::optional<ClassroomImUser>& guardianMember,
    bool hasGuardian, const ClassroomTrtcLocalUserState& localUser, const ClassroomTrtcRemoteUsers& remoteUsers) {
    std::vector<ClassroomOngoingScreenIndicator> indicators;
    if (auditorMember) {
        // Tests presence, not the microphone: a muted but present auditor still gets an indicator,
        // with its flag false.
        if (auto mic = presentMicrophone(*auditorMember, localUser, remoteUsers)) {
            indicators.push_back({TavrinUserType::auditor, *mic});
        }
    }
    // In a session that is no trial a guardian member has no card, so the presence shows here; in
    // a trial the card replaces it.
    if (!hasGuardian && guardianMember) {
        if (auto mic = presentMicrophone(*guardianMember, localUser, remoteUsers)) {
            indicators.push_back({TavrinUserType::guardian, *mic});
        }
    }
    return indicators;
}

}  // namespace app
