#pragma once
// The media room holder's state: the local user, the remote users in the
// order they were first seen, the connection and the external audio mode;
// and which engine codes concern a device.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "feature/packages/trtc/trtc_engine.h"
#include "trtc_codes/engine_error_code.h"

namespace app {

struct ClassroomTrtcLocalUserState {
    std::string userId;
    TrtcEngineNetworkQuality networkQuality = TrtcEngineNetworkQuality::unknown;
    bool isSpeaking = false;
    bool microphoneEnabled = false;
    bool cameraEnabled = false;
    bool screenShareEnabled = false;  // follows the engine's screen-share events
    std::optional<std::int64_t> cameraViewId;
    std::optional<std::string> screenShareCaptureViewId;  // the training window's native id
    std::optional<TrtcSize> cameraSize;
    std::optional<TrtcSize> screenShareSize;

    bool operator==(const ClassroomTrtcLocalUserState&) const = default;
};

struct ClassroomTrtcRemoteUserState {
    std::string userId;
    TrtcEngineNetworkQuality networkQuality = TrtcEngineNetworkQuality::unknown;
    bool joined = false;
    bool isSpeaking = false;
    bool microphoneEnabled = false;
    bool cameraEnabled = false;
    bool screenShareEnabled = false;
    std::optional<std::int64_t> cameraViewId;
    std::optional<TrtcSize> cameraSize;
    std::optional<TrtcSize> screenShareSize;

    bool operator==(const ClassroomTrtcRemoteUserState&) const = default;
};

// Remote users by id in the order they were first seen; never shrinks.
class ClassroomTrtcRemoteUsers {
public:
    using Entry = std::pair<std::string, ClassroomTrtcRemoteUserState>;

    const ClassroomTrtcRemoteUserState* find(const std::string& userId) const;
    bool contains(const std::string& userId) const { return find(userId) != nullptr; }
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // A copy with the user's entry (a default one when missing) replaced.
    ClassroomTrtcRemoteUsers with(const std::string& userId,
                                  const std::function<ClassroomTrtcRemoteUserState(
                                      const ClassroomTrtcRemoteUserState&)>& update) const;

    bool operator==(const ClassroomTrtcRemoteUsers&) const = default;

private:
    std::vector<Entry> entries_;
};

struct ClassroomTrtcCubitState {
    std::string roomId;
    TrtcEngineConnectionStatus status = TrtcEngineConnectionStatus::connecting;
    bool isConnectError = false;  // only on the state a failed entry emits
    bool isRoomDismissed = false;
    ClassroomTrtcLocalUserState localUser;
    std::string primaryRemoteUserId;  // fixed at construction
    ClassroomTrtcRemoteUsers remoteUsers;
    std::optional<std::int64_t> remoteScreenShareViewId;
    TrtcEngineExternalAudioMode externalAudioMode = TrtcEngineExternalAudioMode::systemAudioLoopback;

    // The initial state: only the primary remote user, not joined.
    static ClassroomTrtcCubitState initial(std::string localUserId, std::string primaryRemoteUserId);

    // The local user when it shares, else the first remote user who shares.
    std::optional<std::string> screenShareUserId() const;
    // The first remote user who shares.
    std::optional<std::string> activeRemoteScreenShareUserId() const;

    bool operator==(const ClassroomTrtcCubitState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ClassroomTrtcCubitState& state);

// Whether an engine error or warning code concerns a capture or playback
// device (the ones worth a toast). An absent code never does.
bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeErrorCode>& code);
bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineNativeWarningCode>& code);
bool isClassroomTrtcDeviceRelatedCode(const std::optional<TrtcEngineWebErrorCode>& code);

}  // namespace app
