/*
 * Lets a test steer the SDK through the shared globals(). The script and set functions store
 * values in its settings, and the log functions read or clear the recorded calls. The remote user
 * functions change the member list first and then notify the joined local room, so a callback that
 * asks for the members sees the new state. The queries near the end read the current cloud state
 * and answer false or 0 while there is none.
 */
#include "trtc_sdk/test_control.h"

#include <algorithm>

#include "cloud_state.h"

namespace trtc::test {

using detail::globals;

void setScheduler(async::Scheduler* scheduler) { globals().testScheduler = scheduler; }

// The result is a copy and does not follow calls logged later.
std::vector<Call> callLog() { return {globals().log.begin(), globals().log.end()}; }

void clearCallLog() { globals().log.clear(); }

std::vector<Call> callsNamed(const std::string& name) {
    std::vector<Call> out;
    for (const auto& c : globals().log) {
        if (c.name == name) {
            out.push_back(c);
        }
    }
    return out;
}

void scriptEnterRoom(const EnterRoomScript& script) { globals().settings.enter = script; }

void scriptExitRoom(int delayMs, bool answer) {
    globals().settings.exitDelayMs = delayMs;
    globals().settings.exitAnswer = answer;
}

void injectEvent(TRTCCloudListener type, const Json& params) {
    // Called only for its effect: it comes first so that there is a current state to post to.
    TRTCCloud::sharedInstance();
    detail::currentState()->post(type, params);
}

namespace {
// The pointer refers into the remotes vector, so adding or removing a user invalidates it;
// setAvailability() therefore looks the member up again after adding.
detail::RemoteMember* findMember(const std::string& userId) {
    auto& r = globals().settings.remotes;
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& m) { return m.userId == userId; });
    return it == r.end() ? nullptr : &*it;
}

void setAvailability(const std::string& userId, int kind, bool available) {
    auto* m = findMember(userId);
    // An unknown user is added first, so the room hears that it entered before it hears about a
    // stream. Setting video to true for a new user gives entered, then kind 1 true; setting it to
    // false gives entered alone, as new members start with streams off.
    if (!m) {
        addRemoteUser(userId);
        m = findMember(userId);
    }
    bool& flag = kind == 0 ? m->audio : kind == 1 ? m->video : m->subStream;
    if (flag == available) {
        return;
    }
    flag = available;
    detail::localRoomAvailability(userId, kind, available);
}
}  // namespace

void addRemoteUser(const std::string& userId) {
    // Adding a user twice keeps the existing flags and raises no second event.
    if (findMember(userId)) {
        return;
    }
    globals().settings.remotes.push_back(detail::RemoteMember{userId});
    detail::localRoomMemberEntered(globals().settings.remotes.back());
}

void removeRemoteUser(const std::string& userId, int reason) {
    auto& r = globals().settings.remotes;
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& m) { return m.userId == userId; });
    if (it == r.end()) {
        return;
    }
    // Only the leaving is reported: streams still on get no availability call, unlike in the relay
    // room.
    r.erase(it);
    detail::localRoomMemberLeft(userId, reason);
}

void setRemoteAudio(const std::string& userId, bool available) { setAvailability(userId, 0, available); }
void setRemoteVideo(const std::string& userId, bool available) { setAvailability(userId, 1, available); }
void setRemoteSubStream(const std::string& userId, bool available) { setAvailability(userId, 2, available); }

void setVoiceVolume(const std::string& userId, int volume) { globals().settings.volumes[userId] = volume; }

void setNetworkQuality(int localQuality, const std::map<std::string, int>& remoteQualities) {
    globals().settings.localQuality = localQuality;
    globals().settings.remoteQualities = remoteQualities;
}

void setStatistics(const Json& overrides) {
    // Replaces the earlier overrides and does not merge with them; anything but an object clears
    // them.
    globals().settings.statistics = overrides.is_object() ? overrides : Json::object();
}

void setDevices(TXMediaDeviceType type, const std::vector<TXDeviceInfo>& devices) {
    const int i = static_cast<int>(type);
    // There is one slot for each of the type values 0 to 2; other types are ignored.
    if (i >= 0 && i <= 2) {
        globals().settings.devices[i] = devices;
    }
}

void setCaptureWindows(const std::vector<TRTCScreenCaptureSourceInfo>& windows) {
    globals().settings.windows = windows;
}

void setCaptureScreens(const std::optional<std::vector<TRTCScreenCaptureSourceInfo>>& screens) {
    globals().settings.screens = screens;
}

void failCall(const std::string& name, int code) { globals().settings.failures[name] = code; }

void clearFailures() { globals().settings.failures.clear(); }

void setMusicDuration(const std::string& path, std::int64_t durationMs) {
    globals().settings.musicDurations[path] = durationMs;
}

void setMusicStartError(int errCode) { globals().settings.musicStartError = errCode; }

void setLoopbackError(int errCode) { globals().settings.loopbackError = errCode; }

void setMicTestVolume(int volume) { globals().settings.micTestVolume = volume; }

void setDeviceManagerAvailable(bool available) { globals().settings.deviceManagerAvailable = available; }

// Kept within 1 to 60, so 0 is stored as 1 and 120 as 60.
void setDefaultFps(int fps) { globals().settings.defaultFps = std::clamp(fps, 1, 60); }

bool inRoom() { return detail::currentState() && detail::currentState()->inRoom; }
bool localAudioStarted() { return detail::currentState() && detail::currentState()->localAudio; }
bool systemAudioLoopbackRunning() { return detail::currentState() && detail::currentState()->loopback; }
bool screenCaptureRunning() { return detail::currentState() && detail::currentState()->capturing; }
int micTestReports() { return detail::currentState() ? detail::currentState()->micTestReports : 0; }
std::int64_t localPreviewView() {
    auto* s = detail::currentState();
    // A view id left over from a stopped preview is not reported.
    return s && s->previewOn ? s->previewView : 0;
}

void reset() {
    // The instance goes first, so that anything its teardown logs is cleared below.
    TRTCCloud::destroySharedInstance();
    globals().settings = detail::Settings{};
    globals().relayAddress = QUrl();
    globals().log.clear();
}

}  // namespace trtc::test
