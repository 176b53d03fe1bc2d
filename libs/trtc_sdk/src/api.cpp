// The public calls of the cloud, its device manager and its audio effect manager.
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <set>

#include "audio_duration.h"
#include "cloud_state.h"

namespace trtc {

using detail::CloudState;
using detail::globals;
using detail::record;
using detail::recordOrThrow;
using detail::scriptedFailure;

namespace {

// Upper bound in bytes for the text callExperimentalAPI will parse: 65536. Text of exactly that
// size is still accepted; one byte more is refused. The same number cuts the copy that goes into
// the call record.
constexpr std::size_t kMaxExperimentalText = 64 * 1024;

// Enums go into the record as their SDK numbers, so a record shows 1 for fit rather than a name.
// setRemoteRenderParams adds the user and stream type to the object returned here.
Json renderJson(const TRTCRenderParams& p) {
    return Json{{"rotation", static_cast<int>(p.rotation)}, {"fillMode", static_cast<int>(p.fillMode)},
                {"mirrorType", static_cast<int>(p.mirrorType)}};
}

// Shared by both encoder setters and startScreenCapture, so the same parameters look alike in all
// three records.
Json encJson(const TRTCVideoEncParam& p) {
    return Json{{"videoResolution", static_cast<int>(p.videoResolution)}, {"resMode", static_cast<int>(p.resMode)},
                {"videoFps", p.videoFps}, {"videoBitrate", p.videoBitrate},
                {"minVideoBitrate", p.minVideoBitrate}, {"enableAdjustRes", p.enableAdjustRes}};
}

// Leaves out the images and the geometry: the record identifies the source without carrying pixel
// data.
Json sourceJson(const TRTCScreenCaptureSourceInfo& s) {
    return Json{{"type", static_cast<int>(s.type)}, {"sourceId", s.sourceId}, {"sourceName", s.sourceName},
                {"isMinimizeWindow", s.isMinimizeWindow}, {"isMainScreen", s.isMainScreen}};
}

// Maps a device type to its slot in the per-type arrays currentDevice, deviceVolume, deviceMute
// and followDefault: mic 0, speaker 1, camera 2. Everything else, including numbers cast from
// outside the enum, gives -1, which callers must check before indexing.
int typeIndex(TXMediaDeviceType type) {
    const int i = static_cast<int>(type);
    return i >= 0 && i <= 2 ? i : -1;
}

// The extended-API names this SDK knows, with the keys their params must hold.
const std::map<std::string, std::vector<std::string>>& knownExperimentalApis() {
    // Built once, on the first call, and shared afterwards. An empty key list means that any
    // params object will do, even {}.
    static const std::map<std::string, std::vector<std::string>> apis{
        {"setAudioQualityEx", {}},
        {"setMicExcludeOtherAppAudioEnabled", {"mic_exclude_other_app_audio_enabled"}},
        {"enableAudioANS", {"enable"}},
        {"enableAudioAGC", {"enable"}},
        {"enableAudioAEC", {"enable"}},
        {"enableVirtualBackground", {"enable"}},
        {"setVideoEncodeParamEx", {}},
        {"setDecoderStrategy", {"codecType"}},
        {"setPrivateConfig", {"configs"}},
    };
    return apis;
}

}  // namespace

// ---------------------------------------------------------------- cloud

TRTCCloud::TRTCCloud()
    : s_(std::make_unique<CloudState>(this)), deviceManager_(s_.get()), audioEffectManager_(s_.get()) {}

// Defaulted here rather than in a header because destroying the unique_ptr member needs the
// complete CloudState type, which cloud_state.h brings in.
TRTCCloud::~TRTCCloud() = default;

// Creates the instance on first use. After destroySharedInstance the next call builds a fresh one
// with no listeners or settings carried over in its CloudState, so callers must not keep the old
// pointer.
TRTCCloud* TRTCCloud::sharedInstance() {
    auto& g = globals();
    if (!g.instance) {
        g.instance = new TRTCCloud();
    }
    return g.instance;
}

// Does nothing, and records nothing, when there is no instance. Otherwise it also ends the life of
// the device and audio effect managers, which are members of the cloud: pointers handed out by
// their getters dangle afterwards.
void TRTCCloud::destroySharedInstance() {
    auto& g = globals();
    if (!g.instance) {
        return;
    }
    record("destroySharedInstance", Json::object());
    TRTCCloud* old = g.instance;
    // Cleared before the teardown starts, so the global never points at an object that is being
    // destroyed.
    g.instance = nullptr;
    *old->s_->alive = false;
    // Has to run before the delete, while the state it works on still exists.
    old->s_->leaveRoomQuietly();
    delete old;
}

// Handles come from a counter of this instance, so a removed listener's handle is not given to the
// next one. Listeners are kept in the order of registration.
ListenerHandle TRTCCloud::registerListener(ListenerFunction listener) {
    record("registerListener", Json::object());
    const ListenerHandle handle = s_->nextHandle++;
    s_->listeners.emplace_back(handle, std::make_shared<ListenerFunction>(std::move(listener)));
    return handle;
}

void TRTCCloud::unregisterListener(ListenerHandle handle) {
    record("unregisterListener", Json::object());
    auto& l = s_->listeners;
    // Matches by handle alone; a handle that is not in the list leaves it unchanged.
    l.erase(std::remove_if(l.begin(), l.end(), [handle](const auto& e) { return e.first == handle; }), l.end());
}

TXDeviceManager* TRTCCloud::getDeviceManager() {
    // Callers have to cope with null: the test settings can make the device manager unavailable.
    // The setting is read on every call, so the answer can change during the life of one instance.
    return globals().settings.deviceManagerAvailable ? &deviceManager_ : nullptr;
}

TXAudioEffectManager* TRTCCloud::getAudioEffectManager() { return &audioEffectManager_; }

// Checks run from the outside in: size, JSON syntax, "api", "params", known name, required keys,
// and last a scripted failure. The first one that fails throws. A call that passes them all has no
// effect beyond its record.
void TRTCCloud::callExperimentalAPI(const std::string& jsonText) {
    if (jsonText.size() > kMaxExperimentalText) {
        // Recorded before the throw, as the other rejected texts are, but cut to the limit and
        // marked as truncated so that a huge argument does not fill the record.
        record("callExperimentalAPI",
               Json{{"json", jsonText.substr(0, kMaxExperimentalText)}, {"truncated", true}});
        throw TRTCError(kErrInvalidParameter, "callExperimentalAPI: text longer than 65536 bytes");
    }
    record("callExperimentalAPI", Json{{"json", jsonText}});
    // The third argument turns parse exceptions off: malformed text yields a discarded value,
    // which the next check turns into a TRTCError instead of letting the JSON library's own
    // exception escape.
    Json parsed = Json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw TRTCError(kErrInvalidParameter, "callExperimentalAPI: not a JSON object");
    }
    if (!parsed.contains("api") || !parsed["api"].is_string()) {
        throw TRTCError(kErrInvalidParameter, "callExperimentalAPI: \"api\" text missing");
    }
    if (!parsed.contains("params") || !parsed["params"].is_object()) {
        throw TRTCError(kErrInvalidParameter, "callExperimentalAPI: \"params\" object missing");
    }
    const std::string api = parsed["api"].get<std::string>();
    const auto& known = knownExperimentalApis();
    auto it = known.find(api);
    if (it == known.end()) {
        // The name comes from the caller and may be nearly 64 KB long, so only its first 200 bytes
        // go into the message.
        throw TRTCError(kErrNotSupported, "callExperimentalAPI: unknown api " + api.substr(0, 200));
    }
    for (const auto& key : it->second) {
        // Only the presence of the key is tested. {"enable": null} satisfies enableAudioANS just
        // as {"enable": true} does.
        if (!parsed["params"].contains(key)) {
            throw TRTCError(kErrInvalidParameter, "callExperimentalAPI: " + api + " needs \"" + key + "\"");
        }
    }
    // Comes last, so a scripted failure code is seen only for a call that is otherwise valid; a
    // malformed call keeps its own error.
    if (auto code = scriptedFailure("callExperimentalAPI")) {
        throw TRTCError(*code, "callExperimentalAPI failed (scripted)");
    }
}

// Returns before the outcome is known. Missing ids are reported through events, not by a throw; a
// valid request continues either in the relay path or in a delayed finishEntry.
void TRTCCloud::enterRoom(const TRTCParams& p, TRTCAppScene scene) {
    recordOrThrow("enterRoom",
                  Json{{"sdkAppId", p.sdkAppId}, {"userId", p.userId}, {"userSig", p.userSig},
                       {"roomId", p.roomId}, {"strRoomId", p.strRoomId}, {"role", static_cast<int>(p.role)},
                       {"streamId", p.streamId}, {"userDefineRecordId", p.userDefineRecordId},
                       {"privateMapKey", p.privateMapKey}, {"businessInfo", p.businessInfo},
                       {"scene", static_cast<int>(scene)}});
    CloudState& s = *s_;
    // Entering while in a room, or while another entry is under way, first drops that state. It
    // comes before the argument check, so even a call with a missing user id leaves the old room.
    s.leaveRoomQuietly();
    s.params = p;
    // A room needs one of the two ids: roomId 0 with strRoomId "abc" is accepted, roomId 0 with an
    // empty strRoomId is not.
    if (p.userId.empty() || (p.roomId == 0 && p.strRoomId.empty())) {
        // Two events are posted for one bad call: onError with the explanation, then onEnterRoom
        // with the same negative code as its result, so a listener waiting only for the entry
        // result gets an answer too.
        s.post(TRTCCloudListener::onError,
               Json{{"errCode", kErrInvalidParameter}, {"errMsg", "enterRoom: user id or room id missing"}});
        s.post(TRTCCloudListener::onEnterRoom, Json{{"result", kErrInvalidParameter}});
        return;
    }
    s.entering = true;
    // Read after leaveRoomQuietly and carried by value into the delayed step, so that step knows
    // which entry it belongs to even if the state has moved on by the time it runs.
    const auto attempt = s.roomAttempt;
    const auto started = s.scheduler.clock().steadyMicros();
    // With a relay address set, the relay path takes over the entry completely, and the scripted
    // enter delay is not used.
    if (const QUrl relay = globals().relayAddress; !relay.isEmpty()) {
        s.enterRelayRoom(relay, attempt, started);
        return;
    }
    s.later(globals().settings.enter.delayMs, [&s, attempt, started] { s.finishEntry(attempt, started); });
}

// The room is left at once; only the onExitRoom answer is delayed. With exitAnswer off no event is
// posted, which lets a test play an SDK that stays silent. The answer does not depend on having
// been in a room.
void TRTCCloud::exitRoom() {
    recordOrThrow("exitRoom", Json::object());
    CloudState& s = *s_;
    s.leaveRoomQuietly();
    const auto& settings = globals().settings;
    if (settings.exitAnswer) {
        s.post(TRTCCloudListener::onExitRoom, Json{{"reason", 0}}, settings.exitDelayMs);
    }
}

// The flags are only stored here. Nothing in this call touches remote streams that already exist.
void TRTCCloud::setDefaultStreamRecvMode(bool autoRecvAudio, bool autoRecvVideo) {
    recordOrThrow("setDefaultStreamRecvMode", Json{{"autoRecvAudio", autoRecvAudio}, {"autoRecvVideo", autoRecvVideo}});
    s_->autoRecvAudio = autoRecvAudio;
    s_->autoRecvVideo = autoRecvVideo;
}

// The state is written before startLocalStream and publishState because neither takes arguments:
// they have only the stored fields to work from. Calling it again while the preview runs moves it
// to the new view.
void TRTCCloud::startLocalPreview(bool frontCamera, std::int64_t viewId) {
    recordOrThrow("startLocalPreview", Json{{"frontCamera", frontCamera}, {"viewId", viewId}});
    s_->previewOn = true;
    s_->previewView = viewId;
    s_->startLocalStream();
    s_->publishState();
}

// Goes through the same two calls as the start, now with the preview off and the view id back at
// 0, which is not a view.
void TRTCCloud::stopLocalPreview() {
    recordOrThrow("stopLocalPreview", Json::object());
    s_->previewOn = false;
    s_->previewView = 0;
    s_->startLocalStream();
    s_->publishState();
}

void TRTCCloud::updateLocalView(std::int64_t viewId) {
    recordOrThrow("updateLocalView", Json{{"viewId", viewId}});
    // With the preview off the id is recorded but not kept; the next startLocalPreview brings its
    // own view id.
    if (s_->previewOn) {
        s_->previewView = viewId;
        s_->startLocalStream();
    }
}

// Recorded only: no state changes, so mirror, rotation and fill mode do not alter the frames of
// this SDK.
void TRTCCloud::setLocalRenderParams(const TRTCRenderParams& params) {
    recordOrThrow("setLocalRenderParams", renderJson(params));
}

void TRTCCloud::setVideoEncoderMirror(bool mirror) {
    recordOrThrow("setVideoEncoderMirror", Json{{"mirror", mirror}});
}

void TRTCCloud::startRemoteView(const std::string& userId, TRTCVideoStreamType streamType, std::int64_t viewId) {
    recordOrThrow("startRemoteView",
                  Json{{"userId", userId}, {"streamType", static_cast<int>(streamType)}, {"viewId", viewId}});
    // The key is user plus stream type, so a user's camera and screen can be bound to different
    // views at once. A second start for the same pair replaces the view id.
    s_->remoteViews[{userId, static_cast<int>(streamType)}] = viewId;
    s_->updateRemoteStream(userId, streamType);
}

void TRTCCloud::stopRemoteView(const std::string& userId, TRTCVideoStreamType streamType) {
    recordOrThrow("stopRemoteView", Json{{"userId", userId}, {"streamType", static_cast<int>(streamType)}});
    // Removed before the update, so updateRemoteStream no longer finds a view for the pair.
    // Stopping a pair that was never started is harmless to the map.
    s_->remoteViews.erase({userId, static_cast<int>(streamType)});
    s_->updateRemoteStream(userId, streamType);
}

void TRTCCloud::setRemoteRenderParams(const std::string& userId, TRTCVideoStreamType streamType,
                                      const TRTCRenderParams& params) {
    // Built in a variable first because the user and stream type are added to the shared render
    // fields before the call is recorded.
    Json args = renderJson(params);
    args["userId"] = userId;
    args["streamType"] = static_cast<int>(streamType);
    recordOrThrow("setRemoteRenderParams", std::move(args));
}

// The quality appears only in the record. What is stored and published is whether local audio is
// on.
void TRTCCloud::startLocalAudio(TRTCAudioQuality quality) {
    recordOrThrow("startLocalAudio", Json{{"quality", static_cast<int>(quality)}});
    s_->localAudio = true;
    s_->publishState();
}

void TRTCCloud::stopLocalAudio() {
    recordOrThrow("stopLocalAudio", Json::object());
    s_->localAudio = false;
    s_->publishState();
}

// Each call replaces the previous evaluation. An interval of 0 or less switches it off even when
// enable is true.
void TRTCCloud::enableAudioVolumeEvaluation(bool enable, const TRTCAudioVolumeEvaluateParams& p) {
    recordOrThrow("enableAudioVolumeEvaluation",
                  Json{{"enable", enable}, {"interval", p.interval}, {"enableVadDetection", p.enableVadDetection},
                       {"enablePitchCalculation", p.enablePitchCalculation},
                       {"enableSpectrumCalculation", p.enableSpectrumCalculation}});
    CloudState& s = *s_;
    s.volumeEvaluation = enable && p.interval > 0;
    // Reports come no closer than 100 ms apart: an interval of 50 becomes 100, while 300 stays
    // 300.
    s.volumeIntervalMs = std::max(100, p.interval);
    // Raised on every call, including one that disables the evaluation. A tick scheduled earlier
    // still carries the old number and can thus be told from the current series; without it, two
    // enabling calls in a row could leave two series running.
    const auto generation = ++s.volumeGeneration;
    if (s.volumeEvaluation && s.inRoom) {
        s.later(s.volumeIntervalMs, [&s, generation] { s.volumeTick(generation); });
    }
}

void TRTCCloud::setVideoEncoderParam(const TRTCVideoEncParam& param) {
    recordOrThrow("setVideoEncoderParam", encJson(param));
    s_->mainEnc = param;
    // A running preview takes the new frame rate in place, without being restarted. With no stream
    // the parameters simply wait in mainEnc.
    if (s_->localStream) s_->localStream->setFps(s_->fpsFor(param));
}

void TRTCCloud::setSubStreamEncoderParam(const TRTCVideoEncParam& param) {
    recordOrThrow("setSubStreamEncoderParam", encJson(param));
    s_->subEnc = param;
    // Same as for the main stream, but for the screen share: a running local screen view changes
    // its rate at once, otherwise subEnc is used by the next startScreenCapture.
    if (s_->screenStream) s_->screenStream->setFps(s_->fpsFor(param));
}

void TRTCCloud::setNetworkQosParam(const TRTCNetworkQosParam& param) {
    recordOrThrow("setNetworkQosParam",
                  Json{{"preference", static_cast<int>(param.preference)},
                       {"controlMode", static_cast<int>(param.controlMode)}});
}

std::vector<TRTCScreenCaptureSourceInfo> TRTCCloud::getScreenCaptureSources(const TRTCSize& thumbSize,
                                                                            const TRTCSize& iconSize) {
    recordOrThrow("getScreenCaptureSources",
                  Json{{"thumbWidth", thumbSize.width}, {"thumbHeight", thumbSize.height},
                       {"iconWidth", iconSize.width}, {"iconHeight", iconSize.height}});
    auto sources = s_->captureSources();
    // Requested sizes are limited before any image is allocated: 4000x200 becomes 1920x200, and
    // negative values become 0. Icons have a tighter limit of 512x512.
    const QSize thumb(std::clamp(thumbSize.width, 0, 1920), std::clamp(thumbSize.height, 0, 1080));
    const QSize icon(std::clamp(iconSize.width, 0, 512), std::clamp(iconSize.height, 0, 512));
    for (auto& source : sources) {
        const QColor colour = detail::colourFor(source.sourceName);
        // A size with a zero side is empty and means that no image was asked for. Sources that
        // already bring an image keep it at its own size; only missing ones get a plain fill in a
        // colour derived from the name.
        if (!thumb.isEmpty() && source.thumbBGRA.isNull()) {
            source.thumbBGRA = QImage(thumb, QImage::Format_ARGB32);
            source.thumbBGRA.fill(colour);
        }
        if (!icon.isEmpty() && source.iconBGRA.isNull()) {
            source.iconBGRA = QImage(icon, QImage::Format_ARGB32);
            // A lighter shade of the thumbnail's colour, so the two placeholders can be told
            // apart.
            source.iconBGRA.fill(colour.lighter(140));
        }
    }
    return sources;
}

void TRTCCloud::selectScreenCaptureTarget(const TRTCScreenCaptureSourceInfo& source, const TRTCRect& rect,
                                          const TRTCScreenCaptureProperty& property) {
    Json args = sourceJson(source);
    args["rect"] = Json{{"left", rect.left}, {"top", rect.top}, {"right", rect.right}, {"bottom", rect.bottom}};
    args["property"] = Json{{"enableCaptureMouse", property.enableCaptureMouse},
                            {"enableHighLight", property.enableHighLight},
                            {"enableHighPerformance", property.enableHighPerformance},
                            {"highLightColor", property.highLightColor},
                            {"highLightWidth", property.highLightWidth},
                            {"enableCaptureChildWindow", property.enableCaptureChildWindow}};
    recordOrThrow("selectScreenCaptureTarget", std::move(args));
    // Only remembers the source. A capture that is already running is not restarted here, and rect
    // and property stay in the record alone.
    s_->captureTarget = source;
}

// Picks a source if none was selected, marks the capture as running, posts onScreenCaptureStarted
// and, for a non-zero view id, draws a local view of the screen. The stream type is recorded but
// does not affect the course of the call.
void TRTCCloud::startScreenCapture(std::int64_t viewId, TRTCVideoStreamType streamType,
                                   const std::optional<TRTCVideoEncParam>& encParam) {
    Json args{{"viewId", viewId}, {"streamType", static_cast<int>(streamType)}};
    args["encParam"] = encParam ? encJson(*encParam) : Json(nullptr);
    recordOrThrow("startScreenCapture", std::move(args));
    CloudState& s = *s_;
    // Stored before the source check, so the parameters stay in force for later starts even if
    // this one ends without a source. Without encParam the last sub-stream parameters apply.
    if (encParam) {
        s.subEnc = *encParam;
    }
    // Order of choice: the selected target, then the main screen, then the first source listed.
    // The pick is stored as the target, so the next start uses it again without a new search.
    if (!s.captureTarget) {
        const auto sources = s.captureSources();
        auto main = std::find_if(sources.begin(), sources.end(), [](const auto& src) {
            return src.type == TRTCScreenCaptureSourceType::screen && src.isMainScreen;
        });
        if (main != sources.end()) {
            s.captureTarget = *main;
        } else if (!sources.empty()) {
            s.captureTarget = sources.front();
        } else {
            // With nothing to capture, the failure arrives as an onError event. The call returns
            // normally and the capturing flag is left as it was.
            s.post(TRTCCloudListener::onError,
                   Json{{"errCode", -1308}, {"errMsg", "start screen capture failed: no capture source"}});
            return;
        }
    }
    s.capturing = true;
    s.capturePaused = false;
    s.post(TRTCCloudListener::onScreenCaptureStarted, Json::object());
    // The old stream goes before a new one is made. It also goes when viewId is 0, which means
    // sharing without a local view.
    s.screenStream.reset();
    if (viewId != 0) {
        const std::string label = (s.params.userId.empty() ? std::string("local") : s.params.userId) + " (screen)";
        s.screenStream = std::make_unique<detail::FrameStream>(s.scheduler, viewId, label, QSize(640, 360),
                                                               s.fpsFor(s.subEnc), nullptr);
    }
    s.publishState();
}

void TRTCCloud::stopScreenCapture() {
    recordOrThrow("stopScreenCapture", Json::object());
    CloudState& s = *s_;
    // Dropped ahead of the capturing check, so no screen view is left over in either case. The
    // event and the published state follow only when a capture was running, so a second stop stays
    // silent. The chosen target is kept for the next start.
    s.screenStream.reset();
    if (!s.capturing) {
        return;
    }
    s.capturing = false;
    s.capturePaused = false;
    s.post(TRTCCloudListener::onScreenCaptureStopped, Json{{"reason", 0}});
    s.publishState();
}

void TRTCCloud::pauseScreenCapture() {
    recordOrThrow("pauseScreenCapture", Json::object());
    // The event marks a real change: pausing twice, or pausing without a capture, posts nothing.
    // resumeScreenCapture mirrors this.
    if (s_->capturing && !s_->capturePaused) {
        s_->capturePaused = true;
        s_->post(TRTCCloudListener::onScreenCapturePaused, Json{{"reason", 0}});
    }
}

void TRTCCloud::resumeScreenCapture() {
    recordOrThrow("resumeScreenCapture", Json::object());
    if (s_->capturing && s_->capturePaused) {
        s_->capturePaused = false;
        s_->post(TRTCCloudListener::onScreenCaptureResumed, Json{{"reason", 0}});
    }
}

void TRTCCloud::startSystemAudioLoopback(const std::optional<std::string>& deviceName) {
    recordOrThrow("startSystemAudioLoopback", Json{{"deviceName", deviceName ? Json(*deviceName) : Json(nullptr)}});
    s_->loopback = true;
    // A non-zero code in the test settings makes the loopback fail by event; the call itself
    // returns normally.
    if (const int code = globals().settings.loopbackError; code != 0) {
        s_->post(TRTCCloudListener::onSystemAudioLoopbackError, Json{{"errCode", code}});
    }
}

void TRTCCloud::stopSystemAudioLoopback() {
    recordOrThrow("stopSystemAudioLoopback", Json::object());
    s_->loopback = false;
}

void TRTCCloud::setSystemAudioLoopbackVolume(std::uint32_t volume) {
    recordOrThrow("setSystemAudioLoopbackVolume", Json{{"volume", volume}});
    // The upper limit is 150, not 100 as for device volumes: 200 is stored as 150. The record
    // keeps the number the caller passed.
    s_->loopbackVolume = std::min<std::uint32_t>(volume, 150);
}

// ---------------------------------------------------------------- device manager

namespace {
// For calls that answer with an int: a scripted failure becomes the return value rather than an
// exception. Callers change their state only for a result of 0 or more.
int scriptedOr(const std::string& name, int ok) {
    auto code = scriptedFailure(name);
    return code ? *code : ok;
}
}  // namespace

std::vector<TXDeviceInfo> TXDeviceManager::getDevicesList(TXMediaDeviceType type) {
    recordOrThrow("TXDeviceManager.getDevicesList", Json{{"type", static_cast<int>(type)}});
    return s_->devices(type);
}

// The id is checked against the current device list before the scripted result is asked for, so an
// unlisted id gives -1 whatever the test control says. A negative scripted result leaves the old
// choice in place.
int TXDeviceManager::setCurrentDevice(TXMediaDeviceType type, const std::string& deviceId) {
    record("TXDeviceManager.setCurrentDevice", Json{{"type", static_cast<int>(type)}, {"deviceId", deviceId}});
    const int i = typeIndex(type);
    if (i < 0) {
        return -1;
    }
    const auto& list = s_->devices(type);
    if (std::none_of(list.begin(), list.end(), [&](const auto& d) { return d.deviceId == deviceId; })) {
        return -1;
    }
    const int result = scriptedOr("TXDeviceManager.setCurrentDevice", 0);
    if (result >= 0) {
        s_->currentDevice[i] = deviceId;
    }
    return result;
}

TXDeviceInfo TXDeviceManager::getCurrentDevice(TXMediaDeviceType type) {
    recordOrThrow("TXDeviceManager.getCurrentDevice", Json{{"type", static_cast<int>(type)}});
    const int i = typeIndex(type);
    if (i < 0) {
        return {};
    }
    const auto& list = s_->devices(type);
    // The stored id is looked up in the list each time. If it is empty, or the device is no longer
    // listed, the first device stands in; the stored id is not changed, so the chosen device
    // counts again once it is back.
    for (const auto& d : list) {
        if (d.deviceId == s_->currentDevice[i]) {
            return d;
        }
    }
    return list.empty() ? TXDeviceInfo{} : list.front();
}

int TXDeviceManager::setCurrentDeviceVolume(TXMediaDeviceType type, int volume) {
    record("TXDeviceManager.setCurrentDeviceVolume", Json{{"type", static_cast<int>(type)}, {"volume", volume}});
    const int i = typeIndex(type);
    // The camera has a valid slot but no volume to set, so it is refused along with unknown types.
    if (i < 0 || type == TXMediaDeviceType::camera) {
        return -1;
    }
    const int result = scriptedOr("TXDeviceManager.setCurrentDeviceVolume", 0);
    if (result >= 0) {
        // The clamped value is what getCurrentDeviceVolume returns later: 130 is stored as 100, -5
        // as 0.
        s_->deviceVolume[i] = std::clamp(volume, 0, 100);
    }
    return result;
}

int TXDeviceManager::getCurrentDeviceVolume(TXMediaDeviceType type) {
    record("TXDeviceManager.getCurrentDeviceVolume", Json{{"type", static_cast<int>(type)}});
    // Asked for before the type check, so a scripted code wins even for an unknown type. Both
    // kinds of failure share the return value with the volume; a negative number is not a volume.
    if (auto code = scriptedFailure("TXDeviceManager.getCurrentDeviceVolume")) {
        return *code;
    }
    const int i = typeIndex(type);
    return i < 0 ? -1 : s_->deviceVolume[i];
}

int TXDeviceManager::setCurrentDeviceMute(TXMediaDeviceType type, bool mute) {
    record("TXDeviceManager.setCurrentDeviceMute", Json{{"type", static_cast<int>(type)}, {"mute", mute}});
    const int i = typeIndex(type);
    if (i < 0 || type == TXMediaDeviceType::camera) {
        return -1;
    }
    const int result = scriptedOr("TXDeviceManager.setCurrentDeviceMute", 0);
    if (result >= 0) {
        s_->deviceMute[i] = mute;
    }
    return result;
}

bool TXDeviceManager::getCurrentDeviceMute(TXMediaDeviceType type) {
    recordOrThrow("TXDeviceManager.getCurrentDeviceMute", Json{{"type", static_cast<int>(type)}});
    const int i = typeIndex(type);
    // The index test comes first and guards the array access; an unknown type reads as not muted.
    return i >= 0 && s_->deviceMute[i];
}

int TXDeviceManager::enableFollowingDefaultAudioDevice(TXMediaDeviceType type, bool enable) {
    record("TXDeviceManager.enableFollowingDefaultAudioDevice",
           Json{{"type", static_cast<int>(type)}, {"enable", enable}});
    if (type != TXMediaDeviceType::mic && type != TXMediaDeviceType::speaker) {
        return -1;
    }
    const int result = scriptedOr("TXDeviceManager.enableFollowingDefaultAudioDevice", 0);
    if (result >= 0) {
        const int i = typeIndex(type);
        s_->followDefault[i] = enable;
        // Switching on moves the current device to the first one listed, or to an empty id when
        // the list is empty. Switching off keeps the device that is current at that moment.
        if (enable) {
            const auto& list = s_->devices(type);
            s_->currentDevice[i] = list.empty() ? std::string() : list.front().deviceId;
        }
    }
    return result;
}

int TXDeviceManager::setAudioRoute(TXAudioRoute route) {
    record("TXDeviceManager.setAudioRoute", Json{{"route", static_cast<int>(route)}});
    return -1;
}

// Uses one of two sources for the frames: a real capture when Qt knows the camera's id, else a
// generated stream labelled with the device name. At most one of cameraCapture and cameraTest is
// set afterwards.
int TXDeviceManager::startCameraDeviceTest(std::int64_t viewId) {
    record("TXDeviceManager.startCameraDeviceTest", Json{{"viewId", viewId}});
    if (auto code = scriptedFailure("TXDeviceManager.startCameraDeviceTest")) {
        return *code;
    }
    if (s_->devices(TXMediaDeviceType::camera).empty()) {
        return -1;
    }
    // Goes through the public getter, so a successful start also leaves a getCurrentDevice entry
    // in the call record.
    const TXDeviceInfo camera = getCurrentDevice(TXMediaDeviceType::camera);
    // Both are released before either is created: a restarted test must let go of the camera
    // before opening it again, and switching from a real to a synthetic camera must not leave the
    // old source drawing.
    s_->cameraTest.reset();
    s_->cameraCapture.reset();
    if (auto device = detail::qtCamera(camera.deviceId)) {
        s_->cameraCapture = std::make_unique<detail::CameraTestCapture>(*device, viewId);
        return 0;
    }
    s_->cameraTest = std::make_unique<detail::FrameStream>(s_->scheduler, viewId, camera.deviceName,
                                                           QSize(480, 300), globals().settings.defaultFps, nullptr);
    return 0;
}

int TXDeviceManager::stopCameraDeviceTest() {
    record("TXDeviceManager.stopCameraDeviceTest", Json::object());
    s_->cameraTest.reset();
    s_->cameraCapture.reset();
    return 0;
}

int TXDeviceManager::startMicDeviceTestAndPlayback(int intervalMs, bool playback) {
    record("TXDeviceManager.startMicDeviceTestAndPlayback", Json{{"interval", intervalMs}, {"playback", playback}});
    if (auto code = scriptedFailure("TXDeviceManager.startMicDeviceTestAndPlayback")) {
        return *code;
    }
    if (s_->devices(TXMediaDeviceType::mic).empty()) {
        return -1;
    }
    CloudState& s = *s_;
    // Any earlier probe is closed before the same microphone may be opened again. Without a
    // matching Qt device the probe stays null and the reports use the scripted volume.
    s.micProbe.reset();
    if (auto device = detail::qtAudioInput(s.currentDeviceId(TXMediaDeviceType::mic))) {
        s.micProbe = std::make_unique<detail::MicLevelProbe>(*device);
    }
    s.micTest = true;
    // Ends the chain of an earlier test: its pending tick finds a different number and stops,
    // although micTest is true again. The flag alone could not tell a restarted test from the old
    // one.
    const auto generation = ++s.micTestGeneration;
    const int interval = std::max(100, intervalMs);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [&s, generation, interval, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (!s.micTest || s.micTestGeneration != generation) {
            return;
        }
        const int volume =
            s.micProbe ? s.micProbe->takeLevel() : std::clamp(globals().settings.micTestVolume, 0, 100);
        s.post(TRTCCloudListener::onTestMicVolume, Json{{"volume", volume}});
        ++s.micTestReports;
        if (auto next = weak.lock()) {
            s.later(interval, [next] { (*next)(); });
        }
    };
    s.later(interval, [tick] { (*tick)(); });
    return 0;
}

int TXDeviceManager::stopMicDeviceTest() {
    record("TXDeviceManager.stopMicDeviceTest", Json::object());
    s_->micTest = false;
    // Together with the cleared flag this retires the pending tick, which may still fire once but
    // then returns without a report.
    ++s_->micTestGeneration;
    s_->micProbe.reset();
    return 0;
}

int TXDeviceManager::startSpeakerDeviceTest(const std::string& filePath) {
    record("TXDeviceManager.startSpeakerDeviceTest", Json{{"filePath", filePath}});
    if (auto code = scriptedFailure("TXDeviceManager.startSpeakerDeviceTest")) {
        return *code;
    }
    // Precedes the check for an empty path, so a call that returns -1 for that reason still
    // silences the previous file. A scripted failure returns earlier and leaves it playing.
    s_->speakerPlayer.reset();
    if (filePath.empty()) {
        return -1;
    }
    s_->speakerTest = true;
    QString path = QString::fromStdString(filePath);
    if (path.startsWith(QLatin1String("qrc:/"))) {
        // Turns the URL form of a resource into the path form that Qt's file classes accept:
        // "qrc:/a.wav" becomes ":/a.wav".
        path = path.mid(3);
    } else if (path.startsWith(QLatin1String("file:"))) {
        path = QUrl(path).toLocalFile();
    }
    // Playback needs both a real output device and an existing file. If either is missing the call
    // still returns 0 with the test marked as running, just without a player.
    if (auto device = detail::qtAudioOutput(s_->currentDeviceId(TXMediaDeviceType::speaker));
        device && QFileInfo::exists(path)) {
        s_->speakerPlayer = std::make_unique<detail::SpeakerTestPlayer>(*device, path);
    }
    return 0;
}

int TXDeviceManager::stopSpeakerDeviceTest() {
    record("TXDeviceManager.stopSpeakerDeviceTest", Json::object());
    s_->speakerTest = false;
    s_->speakerPlayer.reset();
    return 0;
}

// ---------------------------------------------------------------- audio effects

void TXAudioEffectManager::setMusicObserver(int musicId, std::shared_ptr<TXMusicPlayObserver> observer) {
    record("TXAudioEffectManager.setMusicObserver", Json{{"id", musicId}, {"observer", observer != nullptr}});
    if (observer) {
        // Replaces an earlier observer of the id. Observers are kept apart from the music itself,
        // so one may be set before the start and survives stopPlayMusic.
        s_->musicObservers[musicId] = std::move(observer);
    } else {
        s_->musicObservers.erase(musicId);
    }
}

void TXAudioEffectManager::startPlayMusic(const AudioMusicParam& p) {
    recordOrThrow("TXAudioEffectManager.startPlayMusic",
                  Json{{"id", p.id}, {"path", p.path}, {"loopCount", p.loopCount}, {"publish", p.publish},
                       {"isShortFile", p.isShortFile}, {"startTimeMS", p.startTimeMS}, {"endTimeMS", p.endTimeMS}});
    CloudState& s = *s_;
    // Saved before the erase below: a speed set earlier, even before the first start, carries over
    // to the new run. Without one the speed is 1.0.
    const float speed = s.music.count(p.id) ? s.music[p.id].speed : 1.0f;
    // Happens before the path is checked, so a start that fails also ends the music that was
    // running under this id.
    s.music.erase(p.id);
    int errCode = globals().settings.musicStartError;
    const QString path = QString::fromStdString(p.path);
    const QUrl url(path);
    const bool remote = url.scheme() == "http" || url.scheme() == "https";
    // A start error from the settings takes precedence over the path check. http and https
    // addresses are not tested for existence; anything else has to be a file on disk.
    if (errCode == 0 && (p.path.empty() || (!remote && !QFileInfo::exists(path)))) {
        errCode = -4001;
    }
    const int id = p.id;
    // Reports failure and success alike, and is queued before the first tick is scheduled.
    s.musicCall(id, [id, errCode](TXMusicPlayObserver& o) {
        if (o.onStart) o.onStart(id, errCode);
    });
    if (errCode != 0) {
        return;
    }
    auto scripted = globals().settings.musicDurations.find(p.path);
    // A scripted duration wins, for remote addresses too. Unscripted remote music counts as
    // unknown (0), since only local files are read.
    std::int64_t duration = scripted != globals().settings.musicDurations.end()
                                ? scripted->second
                                : (remote ? 0 : detail::audioFileDurationMs(p.path));
    // One counter for the whole process, so no two starts share a number, whatever their id.
    static std::uint64_t generations = 0;
    detail::Music m;
    m.param = p;
    // An unknown length of 0 becomes 2000 ms, so that a simulated playback has an end to run
    // towards.
    m.durationMs = duration > 0 ? duration : 2000;
    m.positionMs = p.startTimeMS;
    // Negative loop counts are treated as 0, that is, no repeats.
    m.loopsLeft = std::max(0, p.loopCount);
    m.speed = speed;
    m.generation = ++generations;
    const auto generation = m.generation;
    s.music[id] = m;
    // The tick carries id and generation, not a reference to the entry: within that second the
    // music may be stopped, or started anew under the same id, and the entry is gone or belongs to
    // another run.
    s.later(1000, [&s, id, generation] { s.musicTick(id, generation); });
}

void TXAudioEffectManager::stopPlayMusic(int musicId) {
    recordOrThrow("TXAudioEffectManager.stopPlayMusic", Json{{"id", musicId}});
    // Posts no event from here. The stored speed goes with the entry, so a later start runs at 1.0
    // unless the speed is set again.
    s_->music.erase(musicId);
}

void TXAudioEffectManager::pausePlayMusic(int musicId) {
    recordOrThrow("TXAudioEffectManager.pausePlayMusic", Json{{"id", musicId}});
    // Ids without an entry are ignored; the position stays in the entry for resumePlayMusic.
    if (auto it = s_->music.find(musicId); it != s_->music.end()) it->second.paused = true;
}

void TXAudioEffectManager::resumePlayMusic(int musicId) {
    recordOrThrow("TXAudioEffectManager.resumePlayMusic", Json{{"id", musicId}});
    if (auto it = s_->music.find(musicId); it != s_->music.end()) it->second.paused = false;
}

void TXAudioEffectManager::setMusicPlayoutVolume(int musicId, int volume) {
    recordOrThrow("TXAudioEffectManager.setMusicPlayoutVolume", Json{{"id", musicId}, {"volume", volume}});
}

void TXAudioEffectManager::setMusicPublishVolume(int musicId, int volume) {
    recordOrThrow("TXAudioEffectManager.setMusicPublishVolume", Json{{"id", musicId}, {"volume", volume}});
}

void TXAudioEffectManager::setMusicSpeedRate(int musicId, float speedRate) {
    recordOrThrow("TXAudioEffectManager.setMusicSpeedRate", Json{{"id", musicId}, {"speedRate", speedRate}});
    // Indexing creates an entry when the id has none, which is how a speed set ahead of
    // startPlayMusic is remembered. Values are clamped: 3.0 is stored as 2.0, 0.1 as 0.5.
    s_->music[musicId].speed = std::clamp(speedRate, 0.5f, 2.0f);
}

std::int64_t TXAudioEffectManager::getMusicDurationInMS(const std::string& path) {
    recordOrThrow("TXAudioEffectManager.getMusicDurationInMS", Json{{"path", path}});
    const auto& durations = globals().settings.musicDurations;
    // Scripted durations come before the existence check, so a test can give a length to a file
    // that is not there. An unscripted http address is no local file and gives -1.
    if (auto it = durations.find(path); it != durations.end()) {
        return it->second;
    }
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path))) {
        return -1;
    }
    return detail::audioFileDurationMs(path);
}

}  // namespace trtc
