#pragma once
// FOR TESTS ONLY. Scripts the media SDK stand-in and reads what was called.
// Production code never includes this header.
//
// Everything set here is process-wide and survives destroySharedInstance();
// reset() puts every setting back to its default, clears the call log and
// destroys the shared instance.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "trtc_sdk/trtc_cloud_listener.h"
#include "trtc_sdk/trtc_types.h"

namespace trtc::test {

// Timers of the stand-in (room entry, volumes, quality, statistics, frames,
// music, event delivery) run on this scheduler; null restores the real one.
// Set it before the first sharedInstance() of a test (an instance keeps the
// scheduler it was created with).
void setScheduler(async::Scheduler* scheduler);

// One recorded call: the API name ("enterRoom", "TXDeviceManager.setCurrentDevice",
// "TXAudioEffectManager.startPlayMusic") and its arguments as a JSON object.
struct Call {
    std::string name;
    Json args;
};
// The calls in order (at most the latest 10000).
std::vector<Call> callLog();
void clearCallLog();
// The calls of one name, in order.
std::vector<Call> callsNamed(const std::string& name);

// Room entry: the answer to the next enterRoom calls (until changed).
struct EnterRoomScript {
    int delayMs = 300;                 // onEnterRoom after this delay
    std::optional<int> result;         // default: the elapsed ms
    std::optional<int> errorCode;      // onError {errCode, errMsg} first, at the same time
    std::string errorMessage;
    bool answer = true;                // false: no onEnterRoom at all
};
void scriptEnterRoom(const EnterRoomScript& script);
// Exit: onExitRoom after this delay (default 0), or no answer at all.
void scriptExitRoom(int delayMs, bool answer = true);

// Delivers any event with its params as the SDK would (queued).
void injectEvent(TRTCCloudListener type, const Json& params);

// Remote users of the simulated room. Users present when the local user
// enters are announced after onEnterRoom; changes while in the room are
// announced at once (queued).
void addRemoteUser(const std::string& userId);
void removeRemoteUser(const std::string& userId, int reason = 0);
void setRemoteAudio(const std::string& userId, bool available);
void setRemoteVideo(const std::string& userId, bool available);
void setRemoteSubStream(const std::string& userId, bool available);

// Voice volumes 0..100 reported every evaluation interval; "" is the local
// user (reported only while its audio is started). Default 0.
void setVoiceVolume(const std::string& userId, int volume);

// Network quality (0..6) every 2 s in a room. Default: local 1, remote 1.
void setNetworkQuality(int localQuality, const std::map<std::string, int>& remoteQualities = {});
// Statistics every 2 s in a room: the given params replace the generated
// ones key by key (for example {"rtt": -1}). Empty object: generated only.
void setStatistics(const Json& overrides);

// Device tables; an empty list makes the type list nothing. Reset restores
// the system's lists (or the fixed set).
void setDevices(TXMediaDeviceType type, const std::vector<TXDeviceInfo>& devices);

// Capture sources: the windows listed after the screens; replaceScreens
// replaces the screens of the process too (nullopt: the real screens).
void setCaptureWindows(const std::vector<TRTCScreenCaptureSourceInfo>& windows);
void setCaptureScreens(const std::optional<std::vector<TRTCScreenCaptureSourceInfo>>& screens);

// Makes the named call fail with code (negative) until cleared: calls with
// an int result return it, the others throw TRTCError(code). Names as in the
// call log.
void failCall(const std::string& name, int code);
void clearFailures();

// Music: the duration of a path, and the start result of every later start
// (0: started).
void setMusicDuration(const std::string& path, std::int64_t durationMs);
void setMusicStartError(int errCode);
// System-audio loop-back: onSystemAudioLoopbackError {errCode} after every
// later start (0: none).
void setLoopbackError(int errCode);
// Microphone test volume 0..100 (default 50), reported while the current
// microphone is not a device Qt Multimedia lists.
void setMicTestVolume(int volume);
// false: TRTCCloud::getDeviceManager() returns null (default true).
void setDeviceManagerAvailable(bool available);

// Frames per second of every synthetic stream when the encoder gives none (default 15).
void setDefaultFps(int fps);

// State of the shared instance (false / empty without one).
bool inRoom();
bool localAudioStarted();
bool systemAudioLoopbackRunning();
bool screenCaptureRunning();
std::int64_t localPreviewView();  // 0: no preview
// The microphone-test volumes reported so far (each the level measured since
// the one before).
int micTestReports();

// Back to the defaults; destroys the shared instance.
void reset();

}  // namespace trtc::test
