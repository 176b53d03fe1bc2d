/*
 * Holds the value side of the media room: lookups and updates on the remote user records, the
 * initial state, the answer to who is sharing a screen, a log rendering, and the test for
 * device-related codes. Updates never change a record list in place; they return a changed copy,
 * so a state already handed out keeps its contents. The screen share queries derive their answer
 * from the user records on each call, which leaves no separate field to keep in step. The code
 * tests are plain lookups in fixed lists.
 */
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_state.h"

#include <algorithm>
#include <array>

#include "feature/parts/classroom/cubits/classroom_trtc_cubit_support.h"

namespace app {

using namespace classroom_trtc_detail;

namespace {

// An absent code is in no set, so the callers below need no check of their own for an empty
// optional.
template <typename E, std::size_t N>
bool isIn(const std::optional<E>& code, const std::array<E, N>& set) {
    return code && std::find(set.begin(), set.end(), *code) != set.end();
}

}  // namespace

// ---------------------------------------------------------------- records

const ClassroomTrtcRemoteUserState* ClassroomTrtcRemoteUsers::find(const std::string& userId) const {
    // A linear search by key. The pointer refers into this list, so it must not outlive the list
    // or be kept across a change to it; an unknown id gives null.
    for (const auto& [id, user] : entries_) {
        if (id == userId) return &user;
    }
    return nullptr;
}

// Returns a copy in which one user is updated or added. An existing entry keeps its position and a
// new one goes to the end: with entries a and b, updating a gives a, b, and updating c gives a, b,
// c.
ClassroomTrtcRemoteUsers ClassroomTrtcRemoteUsers::with(
    const std::string& userId,
    const std::function<ClassroomTrtcRemoteUserState(const ClassroomTrtcRemoteUserState&)>& update) const {
    ClassroomTrtcRemoteUsers out = *this;
    for (auto& [id, user] : out.entries_) {
        if (id == userId) {
            user = update(user);
            return out;
        }
    }
    // An unknown user starts from a default record with just the id filled in, so update can rely
    // on userId in both cases.
    ClassroomTrtcRemoteUserState fresh;
    fresh.userId = userId;
    out.entries_.emplace_back(userId, update(fresh));
    return out;
}

ClassroomTrtcCubitState ClassroomTrtcCubitState::initial(std::string localUserId, std::string primaryRemoteUserId) {
    ClassroomTrtcCubitState s;
    s.localUser.userId = std::move(localUserId);
    s.primaryRemoteUserId = std::move(primaryRemoteUserId);
    // Adds the primary remote user from the start, with an update that changes nothing, so find
    // returns a record for it before it has joined. It reads the member because the parameter was
    // moved from on the line above.
    s.remoteUsers = ClassroomTrtcRemoteUsers{}.with(s.primaryRemoteUserId, [](const auto& u) { return u; });
    return s;
}

std::optional<std::string> ClassroomTrtcCubitState::screenShareUserId() const {
    // The local share takes precedence, so remote users are looked at only when the local user is
    // not sharing.
    if (localUser.screenShareEnabled) return localUser.userId;
    return activeRemoteScreenShareUserId();
}

std::optional<std::string> ClassroomTrtcCubitState::activeRemoteScreenShareUserId() const {
    // If several records carry the flag, the first in entry order wins, which is the order in
    // which users were added.
    for (const auto& [id, user] : remoteUsers) {
        if (user.screenShareEnabled) return user.userId;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const ClassroomTrtcCubitState& s) {
    os << "ClassroomTrtcCubitState(roomId: " << s.roomId << ", status: " << name(s.status)
       << ", isConnectError: " << boolText(s.isConnectError) << ", isRoomDismissed: " << boolText(s.isRoomDismissed)
       << ", localUser: " << s.localUser.userId << " mic=" << boolText(s.localUser.microphoneEnabled)
       << " camera=" << boolText(s.localUser.cameraEnabled)
       << " screenShare=" << boolText(s.localUser.screenShareEnabled) << ", remoteUsers: [";
    // Puts the separator before every entry but the first, so an empty list prints as [].
    bool first = true;
    for (const auto& [id, user] : s.remoteUsers) {
        os << (first ? "" : ", ") << id << " joined=" << boolText(user.joined);
        first = false;
    }
    os << "])";
    return os;
}


// ---------------------------------------------------------------- device-related codes

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeWarningCode>& code) {
    using W = TrtcEngineNativeWarningCode;
    // The element count is deduced from the initialisers, so a code can be added or removed
    // without adjusting a size. A code left out of the list counts as not device-related.
    static constexpr std::array kCodes{
        W::cameraDeviceEmpty,      W::cameraNotAuthorized,      W::cameraIsOccupied,
        W::cameraDeviceError,      W::cameraDisconnected,       W::cameraStartFailed,
        W::cameraServerDied,       W::screenCaptureNotAuthorized, W::microphoneDeviceEmpty,
        W::speakerDeviceEmpty,     W::microphoneNotAuthorized,  W::microphoneDeviceAbnormal,
        W::speakerDeviceAbnormal,  W::bluetoothDeviceConnectFail, W::microphoneIsOccupied,
    };
    return isIn(code, kCodes);
}

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeErrorCode>& code) {
    using E = TrtcEngineNativeErrorCode;
    // Reaches beyond camera, microphone and speaker: system loop-back, audio plugin and screen
    // capture failures count too, as do two server codes about pushing the sub video.
    static constexpr std::array kCodes{
        E::cameraStartFail,
        E::cameraNotAuthorized,
        E::cameraSetParamFail,
        E::cameraOccupy,
        E::micStartFail,
        E::micNotAuthorized,
        E::micSetParamFail,
        E::micOccupy,
        E::micStopFail,
        E::speakerStartFail,
        E::speakerSetParamFail,
        E::speakerStopFail,
        E::systemLoopbackStartFailed,
        E::systemLoopbackThirdPartyAppExit,
        E::audioPluginStartFail,
        E::audioPluginInstallNotAuthorized,
        E::audioPluginInstallFailed,
        E::audioPluginInstalledButNeedRestart,
        E::screenCaptureStartFail,
        E::screenCaptureUnsupported,
        E::serverCenterNoPrivilegePushSubVideo,
        E::serverCenterAnotherUserPushSubVideo,
    };
    return isIn(code, kCodes);
}

bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineWebErrorCode>& code) {
    using E = TrtcEngineWebErrorCode;
    // Each code family has its own overload, chosen by the optional's type. A bare std::nullopt
    // would be ambiguous between the three, so callers need a typed optional.
    static constexpr std::array kCodes{
        E::deviceError,          E::deviceErrorNotFound,          E::deviceErrorNotAllowed,
        E::deviceErrorNotReadable, E::deviceErrorOverconstrained, E::deviceErrorInvalidState,
        E::deviceErrorSecurity,  E::deviceErrorAbort,             E::deviceErrorCameraCapture,
        E::deviceErrorMicrophoneCapture, E::deviceErrorMicrophoneSampleRate,
    };
    return isIn(code, kCodes);
}

}  // namespace app
