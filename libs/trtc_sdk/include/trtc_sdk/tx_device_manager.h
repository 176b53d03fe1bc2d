#pragma once
// Device manager of the media SDK stand-in: device lists per type, the current
// device with its volume and mute state, and the device tests. Volumes, mute
// and the current device are kept in the process. The device tests use the
// current device when Qt Multimedia lists it (its id is a Qt device id) and
// are synthetic otherwise: scripted microphone volumes, a generated camera
// pattern, a speaker test that plays nothing.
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

    // Camera test: the current camera's frames into the view (synthetic ones
    // when Qt lists no such camera) until stopped. 0 on success.
    int startCameraDeviceTest(std::int64_t viewId);
    int stopCameraDeviceTest();
    // Microphone test: onTestMicVolume {"volume": 0..100} every intervalMs (at
    // least 100) until stopped. On a real microphone the volume comes from the
    // RMS of the samples captured since the previous report (a full-scale sine
    // is 100, silence 0). 0 on success. playback is recorded only: the captured
    // sound is not played back.
    int startMicDeviceTestAndPlayback(int intervalMs, bool playback);
    int stopMicDeviceTest();
    // Speaker test: returns at once; on a real speaker the file (a local path
    // or file: URL, a ":/" or qrc: resource) is decoded and played once, until
    // it ends, the next start, the stop or the instance's destruction.
    // Elsewhere, or for a file that is not there, nothing plays. 0 on
    // success, -1 when the path is empty.
    int startSpeakerDeviceTest(const std::string& filePath);
    int stopSpeakerDeviceTest();

private:
    friend class TRTCCloud;
    explicit TXDeviceManager(detail::CloudState* state) : s_(state) {}
    detail::CloudState* s_;
};

}  // namespace trtc
