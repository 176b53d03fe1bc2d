#pragma once
// Internal state of the media SDK stand-in: process-wide settings of the test
// control and the state of the one cloud instance.
#include <QUrl>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "device_tests.h"
#include "frame_source.h"
#include "room_backend.h"
#include "trtc_sdk/test_control.h"
#include "trtc_sdk/trtc_cloud.h"

namespace trtc::detail {

// Whether an instance still lives, shared with what it scheduled. A type of
// its own: a shared_ptr<bool> instance can come from another library of the
// process (a web engine exports one) with type information of its own.
struct LiveFlag {
    explicit LiveFlag(bool value) : on(value) {}
    LiveFlag& operator=(bool value) {
        on = value;
        return *this;
    }
    explicit operator bool() const { return on; }
    bool on;
};

class LocalRoomBackend;
struct CloudState;

struct Settings {
    test::EnterRoomScript enter;
    int exitDelayMs = 0;
    bool exitAnswer = true;
    std::vector<RemoteMember> remotes;
    std::map<std::string, int> volumes;  // "" is the local user
    int localQuality = 1;
    std::map<std::string, int> remoteQualities;
    Json statistics = Json::object();
    std::optional<std::vector<TXDeviceInfo>> devices[3];
    std::vector<TRTCScreenCaptureSourceInfo> windows;
    std::optional<std::vector<TRTCScreenCaptureSourceInfo>> screens;
    std::map<std::string, int> failures;
    std::map<std::string, std::int64_t> musicDurations;
    int musicStartError = 0;
    int loopbackError = 0;
    int micTestVolume = 50;
    bool deviceManagerAvailable = true;
    int defaultFps = 15;
};

struct Globals {
    async::Scheduler* testScheduler = nullptr;
    std::unique_ptr<async::Scheduler> realScheduler;
    std::deque<test::Call> log;
    Settings settings;
    TRTCCloud* instance = nullptr;
    struct CloudState* state = nullptr;
    LocalRoomBackend* joinedRoom = nullptr;
    QUrl relayAddress;  // empty: rooms in the process
};

Globals& globals();
async::Scheduler& currentScheduler();

// Appends to the call log (bounded).
void record(const std::string& name, Json args);
// The scripted failure code of a call, if any.
std::optional<int> scriptedFailure(const std::string& name);
// Records the call and throws TRTCError when it is made to fail.
void recordOrThrow(const std::string& name, Json args);

struct Music {
    AudioMusicParam param;
    std::int64_t durationMs = 0;
    std::int64_t positionMs = 0;
    int loopsLeft = 0;
    float speed = 1.0f;
    bool paused = false;
    std::uint64_t generation = 0;
};

struct CloudState {
    explicit CloudState(TRTCCloud* owner);
    ~CloudState();

    // Queues one event for every listener (on the scheduler, after delay).
    void post(TRTCCloudListener type, Json params, int delayMs = 0);
    // Runs fn later unless the instance is gone by then.
    void later(int delayMs, std::function<void()> fn);

    // Room.
    void finishEntry(std::uint64_t attempt, std::int64_t startedMicros);
    // Enters through the room relay at address; onEnterRoom when it answers.
    void enterRelayRoom(const QUrl& address, std::uint64_t attempt, std::int64_t startedMicros);
    void failRelayEntry(std::uint64_t attempt, const std::string& message);
    // In the room from now on: announces its members, publishes, starts the timers.
    void joinRoom();
    // The relay room ended without exitRoom: put out (replaced) or the
    // connection lost (members: the remote users it had).
    void relayRoomEnded(bool replaced, const std::vector<RemoteMember>& members);
    // Tells the room what the local user publishes now.
    void publishState();
    int localVolume() const;
    void relayVolumeTick(std::uint64_t generation);
    void leaveRoomQuietly();
    void announceMember(const RemoteMember& m);
    void memberAvailability(const std::string& userId, int kind, bool available);
    void memberLeft(const std::string& userId, int reason);
    void startRoomTimers();
    void volumeTick(std::uint64_t generation);
    void qualityTick(std::uint64_t generation);
    Json statistics();

    // Video.
    void updateRemoteStream(const std::string& userId, TRTCVideoStreamType type);
    void startLocalStream();
    int fpsFor(const TRTCVideoEncParam& p) const;

    // Devices.
    const std::vector<TXDeviceInfo>& devices(TXMediaDeviceType type);
    // The id of the current device of a type (the first listed until one is
    // chosen), without recording a call; empty when none is listed.
    std::string currentDeviceId(TXMediaDeviceType type);
    std::vector<TRTCScreenCaptureSourceInfo> captureSources();

    // Music.
    void musicTick(int id, std::uint64_t generation);
    void musicCall(int id, const std::function<void(TXMusicPlayObserver&)>& fn);

    TRTCCloud* owner;
    async::Scheduler& scheduler;
    std::shared_ptr<LiveFlag> alive = std::make_shared<LiveFlag>(true);

    std::vector<std::pair<ListenerHandle, std::shared_ptr<ListenerFunction>>> listeners;
    ListenerHandle nextHandle = 1;

    std::unique_ptr<RoomBackend> room;
    bool relayRoom = false;  // room is on the room relay
    std::uint64_t relayVolumeGeneration = 0;
    bool entering = false;
    bool inRoom = false;
    std::uint64_t roomAttempt = 0;  // grows with every entry and exit
    TRTCParams params;
    bool autoRecvAudio = true;
    bool autoRecvVideo = true;

    bool volumeEvaluation = false;
    int volumeIntervalMs = 300;
    std::uint64_t volumeGeneration = 0;
    std::uint64_t qualityGeneration = 0;
    std::int64_t sendBytes = 0;
    std::int64_t receiveBytes = 0;
    std::uint32_t randomState = 12345;

    bool localAudio = false;
    bool previewOn = false;
    std::int64_t previewView = 0;
    TRTCVideoEncParam mainEnc;
    TRTCVideoEncParam subEnc{TRTCVideoResolution::res_1280_720, TRTCVideoResolutionMode::landscape, 10, 900};
    std::unique_ptr<FrameStream> localStream;

    // Remote views by (user id, stream type) -> view id, with their running streams.
    std::map<std::pair<std::string, int>, std::int64_t> remoteViews;
    std::map<std::pair<std::string, int>, std::unique_ptr<FrameStream>> remoteStreams;

    std::optional<TRTCScreenCaptureSourceInfo> captureTarget;
    bool capturing = false;
    bool capturePaused = false;
    std::unique_ptr<FrameStream> screenStream;

    bool loopback = false;
    std::uint32_t loopbackVolume = 100;

    std::optional<std::vector<TXDeviceInfo>> systemDevices[3];
    std::string currentDevice[3];
    int deviceVolume[3] = {50, 50, -1};
    bool deviceMute[3] = {false, false, false};
    bool followDefault[2] = {true, true};
    // Device tests: synthetic, or on the real device Qt lists under the current id.
    std::unique_ptr<FrameStream> cameraTest;
    std::unique_ptr<CameraTestCapture> cameraCapture;
    bool micTest = false;
    std::uint64_t micTestGeneration = 0;
    int micTestReports = 0;  // onTestMicVolume posted so far
    std::unique_ptr<MicLevelProbe> micProbe;
    bool speakerTest = false;
    std::unique_ptr<SpeakerTestPlayer> speakerPlayer;

    std::map<int, Music> music;
    std::map<int, std::shared_ptr<TXMusicPlayObserver>> musicObservers;
};

// The in-process room's notifications from the test control.
void localRoomMemberEntered(const RemoteMember& m);
void localRoomMemberLeft(const std::string& userId, int reason);
void localRoomAvailability(const std::string& userId, int kind, bool available);

CloudState* currentState();

// The system's devices of a type from Qt Multimedia, or one fixed device when it lists none.
std::vector<TXDeviceInfo> systemDeviceList(TXMediaDeviceType type);

}  // namespace trtc::detail
