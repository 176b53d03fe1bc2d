#pragma once
// The media SDK stand-in's cloud: one process-wide instance that enters and
// leaves simulated rooms, publishes and shows local and remote audio and video,
// captures screens, runs the system-audio loop-back and reports what happens
// as events (trtc_cloud_listener.h).
//
// Threading and delivery: every call is made on the GUI thread and returns at
// once. Every event is delivered later, as a queued call on the instance's
// scheduler, never inside the call that caused it; one event reaches every
// listener registered at the time of its delivery, in registration order (a
// listener registered twice is called twice). After destroySharedInstance()
// nothing of that instance is delivered any more.
//
// Every call of the cloud, its device manager and its audio effect manager is
// recorded in the call log of the test control (test_control.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trtc_sdk/trtc_cloud_listener.h"
#include "trtc_sdk/trtc_types.h"
#include "trtc_sdk/tx_audio_effect_manager.h"
#include "trtc_sdk/tx_device_manager.h"

namespace trtc {

namespace detail {
struct CloudState;
}

using ListenerHandle = std::uint64_t;

class TRTCCloud {
public:
    // The process-wide instance, created on first use.
    static TRTCCloud* sharedInstance();
    // Destroys the instance (leaving its room without events); a later
    // sharedInstance() creates a new one. Does nothing when none exists.
    static void destroySharedInstance();

    TRTCCloud(const TRTCCloud&) = delete;
    TRTCCloud& operator=(const TRTCCloud&) = delete;

    // Listeners. The handle identifies one registration; unknown handles are ignored.
    ListenerHandle registerListener(ListenerFunction listener);
    void unregisterListener(ListenerHandle handle);

    // Null when the device manager is not available.
    TXDeviceManager* getDeviceManager();
    TXAudioEffectManager* getAudioEffectManager();

    // Extended API: jsonText is a JSON object {"api": text, "params": object}.
    // Throws TRTCError (kErrInvalidParameter) for text that is not such an
    // object, and (kErrNotSupported) for an api name this SDK does not know.
    // The text is recorded verbatim in the call log first.
    void callExperimentalAPI(const std::string& jsonText);

    // Rooms. The result arrives as onEnterRoom {"result": elapsed ms or a
    // negative error}; entering while in a room leaves the old one first.
    void enterRoom(const TRTCParams& params, TRTCAppScene scene);
    // Leaves the room; onExitRoom {"reason": 0} follows (also when not in a room).
    void exitRoom();
    void setDefaultStreamRecvMode(bool autoRecvAudio, bool autoRecvVideo);

    // Local camera (big stream) into a native view (0: no view).
    void startLocalPreview(bool frontCamera, std::int64_t viewId);
    void stopLocalPreview();
    void updateLocalView(std::int64_t viewId);
    void setLocalRenderParams(const TRTCRenderParams& params);
    void setVideoEncoderMirror(bool mirror);

    // Remote video of a user's stream into a native view.
    void startRemoteView(const std::string& userId, TRTCVideoStreamType streamType,
                         std::int64_t viewId);
    void stopRemoteView(const std::string& userId, TRTCVideoStreamType streamType);
    void setRemoteRenderParams(const std::string& userId, TRTCVideoStreamType streamType,
                               const TRTCRenderParams& params);

    // Local microphone.
    void startLocalAudio(TRTCAudioQuality quality);
    void stopLocalAudio();

    // onUserVoiceVolume every params.interval ms while enabled and in a room.
    void enableAudioVolumeEvaluation(bool enable, const TRTCAudioVolumeEvaluateParams& params);

    // Encoders: main (camera) stream and sub (screen) stream.
    void setVideoEncoderParam(const TRTCVideoEncParam& param);
    void setSubStreamEncoderParam(const TRTCVideoEncParam& param);
    void setNetworkQosParam(const TRTCNetworkQosParam& param);

    // Screen capture. Sources: the screens of the process (display numbers
    // from 1, the primary one flagged main), the process's own visible
    // windows (by native window number), then the windows the test control
    // lists. A thumbnail or icon size of 0 leaves that image null.
    std::vector<TRTCScreenCaptureSourceInfo> getScreenCaptureSources(const TRTCSize& thumbSize,
                                                                      const TRTCSize& iconSize);
    void selectScreenCaptureTarget(const TRTCScreenCaptureSourceInfo& source,
                                   const TRTCRect& captureRect,
                                   const TRTCScreenCaptureProperty& property);
    // Starts capturing the selected target (onScreenCaptureStarted), or the
    // primary screen when none was selected; viewId 0 shows no local view.
    // onError -1308 follows when no source exists at all.
    void startScreenCapture(std::int64_t viewId, TRTCVideoStreamType streamType,
                            const std::optional<TRTCVideoEncParam>& encParam);
    void stopScreenCapture();
    void pauseScreenCapture();
    void resumeScreenCapture();

    // System-audio loop-back (no device name: the whole system's output). Cheap
    // and safe at any time, also with no room and no loop-back running.
    void startSystemAudioLoopback(const std::optional<std::string>& deviceName = std::nullopt);
    void stopSystemAudioLoopback();
    void setSystemAudioLoopbackVolume(std::uint32_t volume);  // 0..150

private:
    TRTCCloud();
    ~TRTCCloud();
    friend struct detail::CloudState;
    std::unique_ptr<detail::CloudState> s_;
    TXDeviceManager deviceManager_;
    TXAudioEffectManager audioEffectManager_;
};

}  // namespace trtc
