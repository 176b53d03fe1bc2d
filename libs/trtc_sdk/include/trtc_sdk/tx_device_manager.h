#pragma once
// Device manager of the media SDK stand-in: device lists per type, the current
// device with its volume and mute state, and the device tests. Nothing here
// touches a real device: volumes, mute and the current device are kept in the
// process, tests produce synthetic frames and volumes.
#include <cstdint>
#include <string>
#include <vector>

#include "trtc_sdk/trtc_types.h"

namespace trtc {

namespace detail {
struct CloudState;
}

class TXDeviceManager {
public:
    TXDeviceManager(const TXDeviceManager&) = delete;
    TXDeviceManager& operator=(const TXDeviceManager&) = delete;

    // The devices of a type, in the system's order (unknown type: empty).
    std::vector<TXDeviceInfo> getDevicesList(TXMediaDeviceType type);
    // 0 on success; -1 when the id is not listed or the type is unknown.
    int setCurrentDevice(TXMediaDeviceType type, const std::string& deviceId);
    // The current device (the first listed until one is chosen); empty when none is listed.
    TXDeviceInfo getCurrentDevice(TXMediaDeviceType type);
    // Volumes 0..100 (values outside are clamped); 0 on success, -1 for an unknown type.
    int setCurrentDeviceVolume(TXMediaDeviceType type, int volume);
    int getCurrentDeviceVolume(TXMediaDeviceType type);
    int setCurrentDeviceMute(TXMediaDeviceType type, bool mute);
    bool getCurrentDeviceMute(TXMediaDeviceType type);
    // Microphone and speaker only: follow the system's default device. 0 on
    // success, -1 for the camera or an unknown type.
    int enableFollowingDefaultAudioDevice(TXMediaDeviceType type, bool enable);
    // Audio routes exist on phones only: always -1 (kErrNotSupported is not used
    // because callers only check the sign).
    int setAudioRoute(TXAudioRoute route);

    // Camera test: synthetic frames of the current camera into the view. 0 on success.
    int startCameraDeviceTest(std::int64_t viewId);
    int stopCameraDeviceTest();
    // Microphone test: onTestMicVolume every intervalMs (at least 100). 0 on success.
    int startMicDeviceTestAndPlayback(int intervalMs, bool playback);
    int stopMicDeviceTest();
    // Speaker test: "plays" the file (no sound). 0 on success, -1 when the path is empty.
    int startSpeakerDeviceTest(const std::string& filePath);
    int stopSpeakerDeviceTest();

private:
    friend class TRTCCloud;
    explicit TXDeviceManager(detail::CloudState* state) : s_(state) {}
    detail::CloudState* s_;
};

}  // namespace trtc
