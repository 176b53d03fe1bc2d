/*
 * Runs a cloud call client's behaviour inside the process: rooms, remote and local pictures,
 * devices, capture sources and music. Outcomes reach the listeners as events posted through a
 * scheduler, and the settings in globals() can script results that would otherwise be computed. An
 * entry ends in finishEntry or in the relay's joined event, and both lead to joinRoom, which
 * announces the members and starts the periodic ticks. Delayed work can outlive what started it,
 * so the alive token guards against a destroyed instance, roomAttempt against an abandoned entry,
 * and the generation counters against a replaced timer.
 */
#include <QDebug>
#include <QGuiApplication>
#include <QWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "cloud_state.h"

namespace trtc {
namespace detail {

namespace {
constexpr std::size_t kMaxLogEntries = 10000;
// Both the period of qualityTick and the time span that statistics() bills for sent and received
// bytes, so the two stay in step when it changes.
constexpr int kStatsIntervalMs = 2000;
// The message text in enterRelayRoom spells this out as 5 s; change them together.
constexpr int kRelayEntryTimeoutMs = 5000;
// Serves as the onError code and as the onEnterRoom result; it must stay negative, because a
// result of 0 or more is an elapsed time.
constexpr int kEnterRoomFailed = -3301;
// The relay takes a user's voice volume at most this often.
constexpr int kRelayVolumeMinIntervalMs = 300;
// A speaking voice, one value per 300 ms, for a local user whose volume no test sets.
constexpr int kSpeechVolumes[] = {0, 0, 14, 38, 52, 44, 27, 9, 0, 21, 47, 61, 36, 18, 5, 0};
// The picture size of local and remote camera streams, and the size statistics() reports for a
// remote member with video.
const QSize kCameraFrame(480, 300);
const QSize kScreenFrame(640, 360);

// Index into the per-type device arrays, or -1 for a value outside 0..2; callers must test for -1
// before indexing.
int typeIndex(TXMediaDeviceType type) {
    const int i = static_cast<int>(type);
    return i >= 0 && i <= 2 ? i : -1;
}
}  // namespace

Globals& globals() {
    // Built on first use, so code that runs during static initialisation can already call this.
    static Globals g;
    return g;
}

// A test scheduler wins whenever one is set; otherwise one real scheduler is made on first need
// and shared. CloudState asks once, in its constructor, so a test scheduler has to be set before
// the instance is created.
async::Scheduler& currentScheduler() {
    Globals& g = globals();
    if (g.testScheduler) {
        return *g.testScheduler;
    }
    if (!g.realScheduler) {
        g.realScheduler = async::makeRealScheduler();
    }
    return *g.realScheduler;
}

void record(const std::string& name, Json args) {
    auto& log = globals().log;
    // A full log drops its oldest call, so the latest 10000 remain.
    if (log.size() >= kMaxLogEntries) {
        log.pop_front();
    }
    log.push_back(test::Call{name, std::move(args)});
}

// The error code scripted for this call name, or none when the call should succeed.
std::optional<int> scriptedFailure(const std::string& name) {
    const auto& f = globals().settings.failures;
    auto it = f.find(name);
    if (it == f.end()) {
        return std::nullopt;
    }
    return it->second;
}

void recordOrThrow(const std::string& name, Json args) {
    // Logged before the throw, so a call that is scripted to fail still shows up in the log.
    record(name, std::move(args));
    if (auto code = scriptedFailure(name)) {
        throw TRTCError(*code, name + " failed (scripted), code " + std::to_string(*code));
    }
}

CloudState* currentState() { return globals().state; }

// The latest instance built becomes the one currentState() returns. It starts with a local room
// backend, so room can be used before any entry.
CloudState::CloudState(TRTCCloud* o) : owner(o), scheduler(currentScheduler()), room(makeLocalRoomBackend()) {
    globals().state = this;
}

CloudState::~CloudState() {
    *alive = false;
    // A newer instance may have taken the place already; its pointer must not be cleared by the
    // older one going away.
    if (globals().state == this) {
        globals().state = nullptr;
    }
}

// Runs fn after the delay unless the instance has been destroyed by then. The callback holds its
// own copy of the token, so the check itself does not touch the instance. Negative delays count as
// 0, and widening to 64 bits before the multiplication keeps long delays from overflowing:
// 3,000,000 ms is 3,000,000,000 microseconds, too much for a 32-bit int.
void CloudState::later(int delayMs, std::function<void()> fn) {
    scheduler.callAfter(async::Micros(std::int64_t(std::max(0, delayMs)) * 1000),
                        [token = alive, fn = std::move(fn)] {
                            if (*token) {
                                fn();
                            }
                        });
}

void CloudState::post(TRTCCloudListener type, Json params, int delayMs) {
    auto token = alive;
    scheduler.callAfter(
        async::Micros(std::int64_t(std::max(0, delayMs)) * 1000),
        [this, token, type, params = std::move(params)] {
            if (!*token) {
                return;
            }
            // The listeners at delivery time; one may unregister or destroy
            // the instance from inside its callback.
            const auto current = listeners;
            for (const auto& entry : current) {
                // Checked again before each listener, since the previous one may have destroyed
                // the instance. The loop itself uses just the snapshot and the lambda's own
                // captures, not members.
                if (!*token) {
                    return;
                }
                // A listener that throws is logged and the remaining ones still get the event.
                try {
                    (*entry.second)(type, params);
                } catch (const std::exception& e) {
                    qWarning() << "trtc: listener failed on" << listenerTypeName(type).data() << ":"
                               << e.what();
                } catch (...) {
                    qWarning() << "trtc: listener failed on" << listenerTypeName(type).data();
                }
            }
        });
}

// ---- room ----

void CloudState::finishEntry(std::uint64_t attempt, std::int64_t startedMicros) {
    // leaveRoomQuietly() raises roomAttempt and clears entering, so an answer that arrives after
    // the entry was given up is dropped here.
    if (attempt != roomAttempt || !entering) {
        return;
    }
    const auto& script = globals().settings.enter;
    entering = false;
    // A scripted error is reported through onError alone; no onEnterRoom follows.
    if (script.errorCode) {
        post(TRTCCloudListener::onError,
             Json{{"errCode", *script.errorCode}, {"errMsg", script.errorMessage}});
    }
    // Without an answer the listeners hear nothing, although the entry is no longer pending.
    if (!script.answer) {
        return;
    }
    const int elapsed = static_cast<int>((scheduler.clock().steadyMicros() - startedMicros) / 1000);
    // Success is reported as the milliseconds the entry took: 120,000 microseconds give 120. A
    // scripted result replaces that, and a negative one means the room is not joined.
    const int result = script.result.value_or(elapsed);
    post(TRTCCloudListener::onEnterRoom, Json{{"result", result}});
    if (result < 0) {
        return;
    }
    joinRoom();
}

void CloudState::joinRoom() {
    // Must come before the members are announced: updateRemoteStream() and publishState() do
    // nothing useful while inRoom is false.
    inRoom = true;
    RoomBackend::Observer observer;
    observer.entered = [this](const RemoteMember& m) { announceMember(m); };
    observer.left = [this](const std::string& id, int reason) { memberLeft(id, reason); };
    observer.availability = [this](const std::string& id, int kind, bool on) {
        memberAvailability(id, kind, on);
    };
    // join() returns the members to announce now; later changes come in through the observer set
    // up above.
    for (const auto& m : room->join(params, std::move(observer))) {
        announceMember(m);
    }
    publishState();
    startRoomTimers();
}

void CloudState::publishState() {
    // Outside a room there is nothing to tell. joinRoom() calls this after setting inRoom, so
    // switches flipped earlier are published on entry.
    if (inRoom) {
        room->publish(localAudio, previewOn, capturing);
    }
}

void CloudState::enterRelayRoom(const QUrl& address, std::uint64_t attempt, std::int64_t startedMicros) {
    // A numeric room id takes precedence; 0 means that the string id is used.
    const std::string roomId = params.roomId != 0 ? std::to_string(params.roomId) : params.strRoomId;
    RelayEvents events;
    // The joined event, the failed event and the timeout compete. The first to run clears
    // entering, which turns the others into no-ops for this attempt.
    events.joined = [this, attempt, startedMicros] {
        if (attempt != roomAttempt || !entering) {
            return;
        }
        entering = false;
        const auto elapsed = (scheduler.clock().steadyMicros() - startedMicros) / 1000;
        // Clamped at 0 because a negative result would read as a failed entry.
        post(TRTCCloudListener::onEnterRoom, Json{{"result", static_cast<int>(std::max<std::int64_t>(0, elapsed))}});
        joinRoom();
    };
    events.failed = [this, attempt](const std::string& message) { failRelayEntry(attempt, message); };
    events.replaced = [this] { relayRoomEnded(true, {}); };
    events.lost = [this](const std::vector<RemoteMember>& members) { relayRoomEnded(false, members); };
    // Marks that room holds a relay backend, even before the entry succeeds, so that
    // leaveRoomQuietly() closes and replaces it after an unfinished attempt too.
    relayRoom = true;
    room = makeRelayRoomBackend(address, roomId, params.userId, std::move(events));
    later(kRelayEntryTimeoutMs, [this, attempt] {
        failRelayEntry(attempt, "no answer from the room relay within 5 s");
    });
}

void CloudState::failRelayEntry(std::uint64_t attempt, const std::string& message) {
    if (attempt != roomAttempt || !entering) {
        return;
    }
    entering = false;
    // Stops the connection attempt; the room itself goes with the next entry or exit.
    room->leave();
    // A failed relay entry is reported twice with the same code: as an error with its message,
    // then as the negative result of the entry.
    post(TRTCCloudListener::onError, Json{{"errCode", kEnterRoomFailed}, {"errMsg", message}});
    post(TRTCCloudListener::onEnterRoom, Json{{"result", kEnterRoomFailed}});
}

// Handles the end of a joined relay room from the relay's side. A replaced session gets one
// onExitRoom; a lost connection gets onConnectionLost and then the departure of each member passed
// in.
void CloudState::relayRoomEnded(bool replaced, const std::vector<RemoteMember>& members) {
    if (!inRoom) {
        return;
    }
    // Cleared first, so that the memberAvailability() calls below find no stream to keep. The
    // raised generations make the pending ticks return without scheduling another.
    inRoom = false;
    ++volumeGeneration;
    ++qualityGeneration;
    ++relayVolumeGeneration;
    remoteStreams.clear();
    if (replaced) {
        post(TRTCCloudListener::onExitRoom, Json{{"reason", 1}});
        return;
    }
    post(TRTCCloudListener::onConnectionLost, Json::object());
    // Undoes announceMember(): streams that were on are reported as off before their owner is
    // reported as gone. A member with just audio yields one onUserAudioAvailable and one
    // onRemoteUserLeaveRoom.
    for (const auto& m : members) {
        if (m.audio) memberAvailability(m.userId, 0, false);
        if (m.video) memberAvailability(m.userId, 1, false);
        if (m.subStream) memberAvailability(m.userId, 2, false);
        memberLeft(m.userId, 1);
    }
}

// Drops the room and any entry under way without posting events; a caller that owes the listeners
// an exit event must post it itself.
void CloudState::leaveRoomQuietly() {
    ++roomAttempt;
    entering = false;
    // relayRoom is tested as well, because a relay backend exists from the start of an entry,
    // before inRoom is set.
    if (inRoom || relayRoom) {
        room->leave();
    }
    if (relayRoom) {
        relayRoom = false;
        room = makeLocalRoomBackend();
    }
    inRoom = false;
    ++volumeGeneration;
    ++qualityGeneration;
    ++relayVolumeGeneration;
    remoteStreams.clear();
}

void CloudState::announceMember(const RemoteMember& m) {
    // The arrival is posted ahead of the streams. Streams that are off get no event, so listeners
    // have to assume off until told otherwise.
    post(TRTCCloudListener::onRemoteUserEnterRoom, Json{{"userId", m.userId}});
    if (m.audio) {
        memberAvailability(m.userId, 0, true);
    }
    if (m.video) {
        memberAvailability(m.userId, 1, true);
    }
    if (m.subStream) {
        memberAvailability(m.userId, 2, true);
    }
}

// kind is 0 for audio, 1 for video and 2 for the sub stream, and indexes the table directly, so no
// other value may be passed. It is not a stream type: kind 1 maps to the big stream.
void CloudState::memberAvailability(const std::string& userId, int kind, bool available) {
    static const TRTCCloudListener events[] = {TRTCCloudListener::onUserAudioAvailable,
                                               TRTCCloudListener::onUserVideoAvailable,
                                               TRTCCloudListener::onUserSubStreamAvailable};
    post(events[kind], Json{{"userId", userId}, {"available", available}});
    if (kind == 1) {
        updateRemoteStream(userId, TRTCVideoStreamType::big);
    } else if (kind == 2) {
        updateRemoteStream(userId, TRTCVideoStreamType::sub);
    }
}

void CloudState::memberLeft(const std::string& userId, int reason) {
    post(TRTCCloudListener::onRemoteUserLeaveRoom, Json{{"userId", userId}, {"reason", reason}});
    // The second half of the key is the stream type number, not the kind used above. The entries
    // in remoteViews stay, so a member who returns with video can be shown in the same view.
    remoteStreams.erase({userId, 0});
    remoteStreams.erase({userId, 2});
}

void CloudState::startRoomTimers() {
    // Raising the counter retires any chain of ticks still pending, which leaves one running chain
    // of each sort.
    const auto q = ++qualityGeneration;
    later(kStatsIntervalMs, [this, q] { qualityTick(q); });
    if (relayRoom) {
        const auto r = ++relayVolumeGeneration;
        // With a volume interval of 100 ms the relay is still served every 300 ms; with 1000 ms it
        // is served every 1000 ms.
        later(std::max(kRelayVolumeMinIntervalMs, volumeIntervalMs), [this, r] { relayVolumeTick(r); });
    }
    if (volumeEvaluation) {
        const auto v = ++volumeGeneration;
        later(volumeIntervalMs, [this, v] { volumeTick(v); });
    }
}

void CloudState::volumeTick(std::uint64_t generation) {
    // Returning without later() ends the chain; turning the evaluation back on takes a new
    // generation and a new first tick.
    if (generation != volumeGeneration || !inRoom || !volumeEvaluation) {
        return;
    }
    const auto& volumes = globals().settings.volumes;
    auto volumeOf = [&](const std::string& id) {
        auto it = volumes.find(id);
        // A user without a scripted volume is silent; scripted values are limited to 0..100.
        return it == volumes.end() ? 0 : std::clamp(it->second, 0, 100);
    };
    Json list = Json::array();
    int total = 0;
    if (localAudio) {
        const int v = localVolume();
        // An empty userId stands for the local user in this event.
        list.push_back(Json{{"userId", ""}, {"volume", v}});
        total = std::max(total, v);
    }
    for (const auto& m : room->members()) {
        if (m.audio) {
            // A volume carried by the member itself goes before the scripted one.
            const int v = m.volume ? *m.volume : volumeOf(m.userId);
            list.push_back(Json{{"userId", m.userId}, {"volume", v}});
            // The total is the loudest voice, not a sum: volumes 40 and 55 give 55.
            total = std::max(total, v);
        }
    }
    post(TRTCCloudListener::onUserVoiceVolume, Json{{"userVolumes", list}, {"totalVolume", total}});
    // Reads the interval afresh, so a change takes effect from the next tick.
    later(volumeIntervalMs, [this, generation] { volumeTick(generation); });
}

int CloudState::localVolume() const {
    const auto& volumes = globals().settings.volumes;
    // A volume scripted under the empty id wins, even a 0.
    if (auto it = volumes.find(""); it != volumes.end()) {
        return std::clamp(it->second, 0, 100);
    }
    if (!relayRoom) {
        return 0;
    }
    // Others in a shared room hear someone talking now and then.
    const auto step = scheduler.clock().steadyMicros() / (kRelayVolumeMinIntervalMs * 1000);
    return kSpeechVolumes[static_cast<std::size_t>(step) % std::size(kSpeechVolumes)];
}

void CloudState::relayVolumeTick(std::uint64_t generation) {
    if (generation != relayVolumeGeneration || !inRoom || !relayRoom) {
        return;
    }
    // With audio off nothing is sent, but the chain goes on, so volumes resume once audio is back.
    if (localAudio) {
        room->sendVolume(localVolume());
    }
    later(std::max(kRelayVolumeMinIntervalMs, volumeIntervalMs), [this, generation] { relayVolumeTick(generation); });
}

// Builds one report and advances the byte totals by one interval, so it must be called once per
// statistics tick; an extra call would count traffic twice.
Json CloudState::statistics() {
    auto rnd = [this](int lo, int hi) {
        randomState = randomState * 1103515245u + 12345u;
        // Both ends are included: for 4..12 the remainder modulo 9 is 0..8. The numbers depend
        // just on randomState, so the same starting state repeats them.
        return lo + static_cast<int>((randomState >> 16) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    Json local = Json::array();
    const int audioBitrate = localAudio ? 32 : 0;
    if (previewOn) {
        const QSize s = resolutionSize(mainEnc.videoResolution);
        local.push_back(Json{{"width", s.width()}, {"height", s.height()}, {"frameRate", fpsFor(mainEnc)},
                             {"videoBitrate", mainEnc.videoBitrate}, {"audioSampleRate", 48000},
                             {"audioBitrate", audioBitrate}, {"streamType", 0}});
    } else if (localAudio) {
        // Audio without a preview still needs an entry to carry its bitrate; the picture fields
        // are zero.
        local.push_back(Json{{"width", 0}, {"height", 0}, {"frameRate", 0}, {"videoBitrate", 0},
                             {"audioSampleRate", 48000}, {"audioBitrate", audioBitrate}, {"streamType", 0}});
    }
    if (capturing) {
        const QSize s = resolutionSize(subEnc.videoResolution);
        // Audio is billed to the main entry, so the screen entry reports none.
        local.push_back(Json{{"width", s.width()}, {"height", s.height()}, {"frameRate", fpsFor(subEnc)},
                             {"videoBitrate", subEnc.videoBitrate}, {"audioSampleRate", 48000},
                             {"audioBitrate", 0}, {"streamType", 2}});
    }
    Json remote = Json::array();
    int down = 0;
    for (const auto& m : room->members()) {
        const bool video = m.video;
        remote.push_back(Json{{"userId", m.userId}, {"finalLoss", 0},
                              {"width", video ? kCameraFrame.width() : 0},
                              {"height", video ? kCameraFrame.height() : 0},
                              {"frameRate", video ? 15 : 0}, {"videoBitrate", video ? 300 : 0},
                              {"audioSampleRate", m.audio ? 48000 : 0},
                              {"audioBitrate", m.audio ? 32 : 0}, {"streamType", 0}});
        down += (video ? 300 : 0) + (m.audio ? 32 : 0);
        if (m.subStream) {
            remote.push_back(Json{{"userId", m.userId}, {"finalLoss", 0}, {"width", 1280}, {"height", 720},
                                  {"frameRate", 10}, {"videoBitrate", 900}, {"audioSampleRate", 0},
                                  {"audioBitrate", 0}, {"streamType", 2}});
            down += 900;
        }
    }
    int up = audioBitrate + (previewOn ? mainEnc.videoBitrate : 0) + (capturing ? subEnc.videoBitrate : 0);
    // Kilobits per second into bytes per interval: audio alone, at 32, adds 32 * 1000 / 8 * 2000 /
    // 1000 = 8000 bytes.
    sendBytes += std::int64_t(up) * 1000 / 8 * kStatsIntervalMs / 1000;
    receiveBytes += std::int64_t(down) * 1000 / 8 * kStatsIntervalMs / 1000;
    Json stats{{"appCpu", rnd(4, 12)}, {"systemCpu", rnd(15, 35)}, {"rtt", rnd(30, 70)},
               {"upLoss", 0}, {"downLoss", 0}, {"sendBytes", sendBytes}, {"receiveBytes", receiveBytes},
               {"localStatisticsArray", local}, {"remoteStatisticsArray", remote}};
    // Applied last, so a scripted field replaces the computed one in the report, while the running
    // byte totals keep their own values.
    for (const auto& [key, value] : globals().settings.statistics.items()) {
        stats[key] = value;
    }
    return stats;
}

void CloudState::qualityTick(std::uint64_t generation) {
    if (generation != qualityGeneration || !inRoom) {
        return;
    }
    const auto& s = globals().settings;
    Json remote = Json::array();
    for (const auto& m : room->members()) {
        auto it = s.remoteQualities.find(m.userId);
        // Members without a scripted quality are reported as 1.
        remote.push_back(Json{{"userId", m.userId}, {"quality", it == s.remoteQualities.end() ? 1 : it->second}});
    }
    post(TRTCCloudListener::onNetworkQuality,
         Json{{"localQuality", Json{{"userId", ""}, {"quality", s.localQuality}}}, {"remoteQuality", remote}});
    post(TRTCCloudListener::onStatistics, statistics());
    later(kStatsIntervalMs, [this, generation] { qualityTick(generation); });
}

// ---- video ----

int CloudState::fpsFor(const TRTCVideoEncParam& p) const {
    // Zero or a negative rate means not set.
    return p.videoFps > 0 ? p.videoFps : globals().settings.defaultFps;
}

// Brings one remote picture in line with the current state, so it can be called after any change.
// A stream runs while a view is registered, the room is joined, automatic receiving is on and the
// member sends that stream; otherwise it is removed.
void CloudState::updateRemoteStream(const std::string& userId, TRTCVideoStreamType type) {
    const std::pair<std::string, int> key{userId, static_cast<int>(type)};
    auto view = remoteViews.find(key);
    bool available = false;
    if (inRoom && autoRecvVideo) {
        for (const auto& m : room->members()) {
            if (m.userId == userId) {
                available = type == TRTCVideoStreamType::sub ? m.subStream : m.video;
            }
        }
    }
    if (view == remoteViews.end() || !available) {
        remoteStreams.erase(key);
        return;
    }
    auto running = remoteStreams.find(key);
    if (running != remoteStreams.end()) {
        // A running stream is kept and just moved to the view now registered.
        running->second->setView(view->second);
        return;
    }
    const bool sub = type == TRTCVideoStreamType::sub;
    const int streamType = static_cast<int>(type);
    // The first-frame callback outlives this call, so it captures its own copy of userId rather
    // than the reference.
    remoteStreams[key] = std::make_unique<FrameStream>(
        scheduler, view->second, sub ? userId + " (screen)" : userId, sub ? kScreenFrame : kCameraFrame,
        sub ? 10 : globals().settings.defaultFps, [this, userId, streamType](QSize size) {
            post(TRTCCloudListener::onFirstVideoFrame,
                 Json{{"userId", userId}, {"streamType", streamType}, {"width", size.width()},
                      {"height", size.height()}});
        });
}

void CloudState::startLocalStream() {
    if (!previewOn) {
        localStream.reset();
        return;
    }
    if (localStream) {
        // A running stream keeps the label and frame rate it was created with; new values need a
        // stopped preview first.
        localStream->setView(previewView);
        return;
    }
    const std::string label = params.userId.empty() ? std::string("local") : params.userId;
    localStream = std::make_unique<FrameStream>(scheduler, previewView, label, kCameraFrame, fpsFor(mainEnc),
                                                [this](QSize size) {
                                                    post(TRTCCloudListener::onFirstVideoFrame,
                                                         Json{{"userId", ""}, {"streamType", 0},
                                                              {"width", size.width()},
                                                              {"height", size.height()}});
                                                });
}

// ---- devices ----

const std::vector<TXDeviceInfo>& CloudState::devices(TXMediaDeviceType type) {
    // The result is a reference, so the empty answer needs an object that outlives the call.
    static const std::vector<TXDeviceInfo> none;
    const int i = typeIndex(type);
    if (i < 0) {
        return none;
    }
    // A scripted list counts even when it is empty, which is how a machine without devices is
    // played.
    if (const auto& scripted = globals().settings.devices[i]) {
        return *scripted;
    }
    // Asked from the system once per type and then kept, so devices plugged in later do not appear
    // through this path.
    if (!systemDevices[i]) {
        systemDevices[i] = systemDeviceList(type);
    }
    return *systemDevices[i];
}

// The chosen device counts while it is still listed. If it is gone, or none was chosen, the first
// listed one is current; with an empty list the id is empty.
std::string CloudState::currentDeviceId(TXMediaDeviceType type) {
    const int i = typeIndex(type);
    if (i < 0) {
        return {};
    }
    const auto& list = devices(type);
    for (const auto& d : list) {
        if (d.deviceId == currentDevice[i]) {
            return d.deviceId;
        }
    }
    return list.empty() ? std::string() : list.front().deviceId;
}

std::vector<TRTCScreenCaptureSourceInfo> CloudState::captureSources() {
    std::vector<TRTCScreenCaptureSourceInfo> sources;
    const auto& s = globals().settings;
    // Scripted screens replace the real ones. Real screens need a QGuiApplication; under a plain
    // QCoreApplication, or with none, the list stays without them.
    if (s.screens) {
        sources = *s.screens;
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto screens = QGuiApplication::screens();
        const QScreen* primary = QGuiApplication::primaryScreen();
        // Ids are positions in Qt's screen list, from 1, so they can shift when a screen is added
        // or removed.
        std::int64_t n = 1;
        for (const QScreen* screen : screens) {
            TRTCScreenCaptureSourceInfo info;
            info.type = TRTCScreenCaptureSourceType::screen;
            info.sourceId = n++;
            info.sourceName = screen->name().toStdString();
            info.isMainScreen = screen == primary;
            const QRect g = screen->geometry();
            info.x = g.x();
            info.y = g.y();
            info.width = g.width();
            info.height = g.height();
            sources.push_back(std::move(info));
        }
    }
    // The process's own visible windows, by their native window number.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QWindow* window : QGuiApplication::topLevelWindows()) {
            // Skipped before winId() is called, because that call creates the native window if
            // there is none yet.
            if (!window->isVisible()) continue;
            TRTCScreenCaptureSourceInfo info;
            info.type = TRTCScreenCaptureSourceType::window;
            info.sourceId = static_cast<std::int64_t>(window->winId());
            info.sourceName = window->title().toStdString();
            info.isMinimizeWindow = (window->windowStates() & Qt::WindowMinimized) != 0;
            const QRect g = window->geometry();
            info.x = g.x();
            info.y = g.y();
            info.width = g.width();
            info.height = g.height();
            sources.push_back(std::move(info));
        }
    }
    // Scripted windows are added to the real ones instead of replacing them.
    sources.insert(sources.end(), s.windows.begin(), s.windows.end());
    return sources;
}

// ---- music ----

void CloudState::musicCall(int id, const std::function<void(TXMusicPlayObserver&)>& fn) {
    // The observer is looked up when the callback runs, not when it is queued, so one removed in
    // between is not called and a replacement gets the event.
    later(0, [this, id, fn] {
        auto it = musicObservers.find(id);
        if (it != musicObservers.end() && it->second) {
            auto observer = it->second;  // may be replaced from inside the callback
            fn(*observer);
        }
    });
}

void CloudState::musicTick(int id, std::uint64_t generation) {
    auto it = music.find(id);
    // A stale tick: this id was stopped, or started again under a new generation with its own
    // chain.
    if (it == music.end() || it->second.generation != generation) {
        return;
    }
    Music& m = it->second;
    if (!m.paused) {
        // One tick is one second of real time, so speed 1.5 moves the position by 1500 ms. While
        // paused the ticks go on and report the same position.
        m.positionMs += static_cast<std::int64_t>(std::lround(1000 * m.speed));
    }
    // An end time of 0 or less means the whole track, and one past the track is cut to it: 5000
    // with a duration of 3000 gives 3000.
    const std::int64_t end = m.param.endTimeMS > 0 ? std::min(m.param.endTimeMS, m.durationMs) : m.durationMs;
    if (m.positionMs >= end) {
        if (m.loopsLeft > 0) {
            --m.loopsLeft;
            // What ran past the end is dropped. With a duration of 2500, speed 1 and one loop
            // left, the third tick reaches 3000 and restarts at the start time.
            m.positionMs = m.param.startTimeMS;
        } else {
            // Erased before the completion is queued, so onComplete finds the id free. The erase
            // also ends the life of m, hence the return below.
            music.erase(it);
            musicCall(id, [id](TXMusicPlayObserver& o) {
                if (o.onComplete) o.onComplete(id, 0);
            });
            return;
        }
    }
    // Copied into locals, because the entry may be gone by the time the queued callback runs.
    const std::int64_t pos = m.positionMs;
    const std::int64_t duration = m.durationMs;
    musicCall(id, [id, pos, duration](TXMusicPlayObserver& o) {
        if (o.onPlayProgress) o.onPlayProgress(id, pos, duration);
    });
    later(1000, [this, id, generation] { musicTick(id, generation); });
}

}  // namespace detail
}  // namespace trtc
