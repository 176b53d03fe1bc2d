#pragma once
// The real-time audio and video room of one session: the engine's life
// (initialise, enter, leave, destroy), the participants as the engine reports
// them, the native video views the cards attach, and the local microphone
// and camera started after entry.
//
// Sources: classroom_trtc_cubit.cpp (construction and lifecycle),
// classroom_trtc_cubit_events.cpp (engine events and video views),
// classroom_trtc_cubit_local_media.cpp, classroom_trtc_cubit_devices.cpp,
// classroom_trtc_cubit_external_audio.cpp; its state in
// classroom_trtc_cubit_state.h.
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/parts/classroom/classroom_trtc_cubit_error.h"
#include "async/async.h"
#include "async/life_token.h"
#include "async/broadcast.h"
#include "core/utils/connectivity.h"
#include "feature/apis/tavrin_user_type.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "feature/parts/classroom/classroom_external_audio.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit_state.h"
#include "state/cubit.h"
#include "trtc_codes/engine_error_code.h"
#include "trtc_codes/text_lookup.h"

namespace app {

class AssetFiles;
class ClassroomImCubit;
class ClassroomNetworkNotices;
class ClassroomRoomEventReporter;
class Logger;
class TrainingWindowManager;
struct ImIncomingMessage;

// Local media turned on while the room is not connected.
class ClassroomTrtcNotConnectedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The packaged virtual-background picture of a role.
std::string_view classroomVirtualBackgroundAsset(TavrinUserType userType);

// Warning toasts in the training window.
class ClassroomTrainingToastPort {
public:
    // manager null: no training window, nothing is ever delivered.
    explicit ClassroomTrainingToastPort(TrainingWindowManager* manager);
    virtual ~ClassroomTrainingToastPort() = default;
    // True when the training window showed it (false once the manager went).
    virtual QCoro::Task<bool> notifyToast(std::string message);

private:
    async::WeakHandle<TrainingWindowManager> manager_;
};

// One room entry: who enters where with which credentials, and what is
// switched on once inside. The switches default to off.
struct ClassroomTrtcEnterRoomOptions {
    std::string roomId;
    std::string userId;
    std::string userSig;                        // a credential: never logged
    std::optional<std::string> privateMapKey;  // a credential: only whether one is given is logged
    bool autoEnableCamera = false;             // started 1 s after entry
    bool autoEnableMicrophone = false;         // started 1 s after entry
    bool acousticEchoCancellationEnabled = false;
    bool acousticGainControlEnabled = false;
    bool acousticNoiseSuppressionEnabled = false;
    bool virtualBackgroundEnabled = false;
};

// What the holder uses of its window.
struct ClassroomTrtcCubitServices {
    const async::Context* context = nullptr;  // required: timers, unawaited work, uncaught errors
    Logger* logger = nullptr;                 // required
    std::shared_ptr<const TextLookup> texts;  // the window's current texts; null: English fallbacks
    // A warning toast in the window (the toaster drops one already shown).
    std::function<void(const std::string& message)> warningToast;
    // Network notices go here first; null: to the warning toast only.
    std::shared_ptr<ClassroomTrainingToastPort> trainingToast;
    std::shared_ptr<Connectivity> connectivity;  // null: network changes are not followed
    AssetFiles* assets = nullptr;                // the virtual-background pictures; null: none
    std::int64_t sdkAppId = 0;                   // 0: the compiled-in application id
    state::StateObserver* observer = nullptr;
    ClassroomExternalAudioServices externalAudio;  // the flags, the audio downloads, the capture-device lookup
    // Told of the state every network-quality event gives, once the holder's
    // own reactions to it have run and before the room-event reporter hears it.
    std::function<void(const ClassroomTrtcCubitState& state)> networkQualityObserver;
};

class ClassroomTrtcCubit : public state::Cubit<ClassroomTrtcCubitState>,
                           public std::enable_shared_from_this<ClassroomTrtcCubit> {
public:
    using ResetCallback = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::milliseconds kLocalMediaEnableDelay{1000};

    // Constructs the holder, then starts following connectivity and the IM
    // holder's normal messages; those subscriptions hold the holder weakly.
    // The IM holder and the reporter are reached through their handles only:
    // either may be destroyed first, and what would go to it is then dropped.
    static std::shared_ptr<ClassroomTrtcCubit> create(ClassroomImCubit& im, std::string localUserId,
                                                      TavrinUserType userType, ResetCallback microphoneReset,
                                                      ResetCallback speakerReset, std::string primaryRemoteUserId,
                                                      ClassroomRoomEventReporter& reporter,
                                                      ClassroomTrtcCubitServices services);
    ~ClassroomTrtcCubit() override;

    // Once; a later or overlapping call joins or skips. Throws the engine's error.
    QCoro::Task<void> initialize();
    // Throws the engine's error (the state then says so).
    QCoro::Task<void> enterRoom(ClassroomTrtcEnterRoomOptions options);
    QCoro::Task<void> leaveRoom();
    // Leave, then destroy; every call shares one run.
    QCoro::Task<void> shutdown();
    // Releases the engine, its listener and the subscriptions; every call shares one run.
    QCoro::Task<void> destroy();
    // Stops telling the counterpart and the reporter about the network at
    // once, awaits shutdown (which reports the session's end), then emits
    // nothing more.
    QCoro::Task<void> closeAsync();
    void close() override;

    // Local media. The operations marked "locked" run one at a time in call
    // order under the media lock; one still waiting for it when the holder
    // closes is skipped without error. Their log line and any stored desire
    // are written at the call, before the wait.
    // Locked. Turning on needs a connected room.
    QCoro::Task<void> setLocalMicrophoneEnabled(bool enabled);
    // Locked. Turning on needs a connected room.
    QCoro::Task<void> setLocalCameraEnabled(bool enabled);
    // Not locked. Turning on is refused for a guardian and while anyone
    // shares; the state follows the engine's screen-share events.
    QCoro::Task<void> setLocalScreenShareEnabled(
        bool enabled, std::optional<std::string> captureId = std::nullopt,
        std::optional<std::string> systemAudioLoopbackDeviceName = std::nullopt);
    // Locked, and only when an id differs from the last ones asked for; inside
    // the lock the ids are compared with the applied ones, so the last call wins.
    QCoro::Task<void> updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                               std::optional<std::string> microphoneId,
                                               std::optional<std::string> speakerId);
    // Locked. The desire is kept for the next microphone start; turning on is
    // applied at once only while the microphone is on, turning off always.
    QCoro::Task<void> setAcousticEchoCancellationEnabled(bool enabled);
    QCoro::Task<void> setAcousticNoiseSuppressionEnabled(bool enabled);
    QCoro::Task<void> setAcousticGainControlEnabled(bool enabled);
    // Locked. The desire is kept for the next camera start.
    QCoro::Task<void> setVirtualBackgroundEnabled(bool enabled);
    // Locked.
    QCoro::Task<void> setNetworkQosPreference(TrtcNetworkQosPreference preference);
    // Locked; the engine keeps its bitrate.
    QCoro::Task<void> setMainStreamProfile(std::int64_t fps, TrtcSize resolution);
    // Locked.
    QCoro::Task<void> setSubStreamProfile(std::int64_t bitrate, std::int64_t fps, TrtcSize resolution);
    // Not locked.
    QCoro::Task<void> setEncoderStrategy(TrtcEncoderStrategy strategy);
    QCoro::Task<void> setDecoderStrategy(TrtcDecoderStrategy strategy);
    // The role's picture copied to a local file, as an image background.
    QCoro::Task<TrtcVirtualBackgroundOptions> getVirtualBackgroundOptions(TavrinUserType userType);

    // Native video views.
    void attachLocalCameraView(std::int64_t viewId);
    void detachLocalCameraView();
    void attachRemoteVideoView(const std::string& userId, TrtcVideoSource source, std::int64_t viewId);
    void detachRemoteVideoView(const std::string& userId, TrtcVideoSource source);
    void attachLocalScreenShareCaptureView(std::string captureViewId);
    void detachLocalScreenShareCaptureView();

    bool isInitialized() const { return isInitialized_; }
    TrtcEngine& engine() const { return *engine_; }

    // The training app's audio player in the external audio mode bgm (the
    // same one on every read until destroy); none in any other mode.
    std::shared_ptr<TavrinAudioPlayer> audioPlayer();
    // Stops following the external audio mode from the flags.
    QCoro::Task<void> unlistenExternalAudioMode();

protected:
    std::string describe(const ClassroomTrtcCubitState& s) const override;

private:
    ClassroomTrtcCubit(ClassroomImCubit& im, std::string localUserId, TavrinUserType userType,
                       ResetCallback microphoneReset, ResetCallback speakerReset, std::string primaryRemoteUserId,
                       ClassroomRoomEventReporter& reporter, ClassroomTrtcCubitServices services);
    void startSubscriptions();

    QCoro::Task<void> runInitialize();
    QCoro::Task<void> runShutdown();
    QCoro::Task<void> runDestroy();
    QCoro::Task<void> enableLocalMediaOnEnter(bool autoEnableMicrophone, bool autoEnableCamera);
    QCoro::Task<void> tryEnableLocal(const char* label, bool camera);
    void applyDisconnectedState();
    std::shared_ptr<TrtcEngineEventListener> buildListener();
    void spawnTask(QCoro::Task<void> task);
    void emitChanges(const std::function<void(ClassroomTrtcCubitState&)>& change);
    void updateRemoteUser(const std::string& userId,
                          const std::function<ClassroomTrtcRemoteUserState(const ClassroomTrtcRemoteUserState&)>& f);
    void updateLocalUser(const std::function<void(ClassroomTrtcLocalUserState&)>& change);

    // Engine events.
    void onConnectionStatusChanged(TrtcEngineConnectionStatus status);
    void onRoomDismissed();
    void onRemoteUserEnterRoom(const std::string& userId);
    void onRemoteUserLeaveRoom(const std::string& userId, TrtcEngineRemoteUserLeaveRoomReason reason);
    void onRemoteUserAudioAvailabilityChanged(const std::string& userId, bool available);
    void onRemoteUserVideoAvailabilityChanged(const std::string& userId, TrtcVideoSource source, bool available);
    void applyVideoSize(const std::string& userId, TrtcVideoSource source, TrtcSize size);
    void onSpeakingUsersChanged(const std::vector<std::string>& userIds);
    void onScreenShareStarted();
    void onScreenShareStopped();
    QCoro::Task<void> onScreenShareStoppedBySystem();
    void onNetworkQualityChanged(const TrtcNetworkQualityChangedEvent& event);
    void onError(std::optional<TrtcEngineNativeErrorCode> code, std::int64_t rawCode);
    void onWarning(std::optional<TrtcEngineNativeWarningCode> code, std::int64_t rawCode);
    void showEngineIssueToast(std::optional<TrtcEngineErrorCode> code, bool isError);

    // Local media helpers.
    enum class AudioDevice : std::uint8_t { microphone, speaker };
    struct AcousticSwitch;
    // Echo cancellation, gain control, noise suppression: the order of a microphone start.
    static const std::array<AcousticSwitch, 3>& acousticSwitches();
    struct DeviceIds {
        std::optional<std::string> camera;
        std::optional<std::string> microphone;
        std::optional<std::string> speaker;
        bool operator==(const DeviceIds&) const = default;
    };
    // Waits for the media lock; an empty guard means the holder closed meanwhile.
    QCoro::Task<std::optional<async::AsyncMutex::Guard>> lockMedia();
    bool isRoomConnected() const { return state().status == TrtcEngineConnectionStatus::connected; }
    void ensureConnected(const char* actionKey) const;
    std::string text(const std::string& key, const std::string& fallback) const;
    std::optional<std::string>& preferredId(AudioDevice device);
    // True when the preferred device was the SDK's hidden loop-back device and was reset.
    QCoro::Task<bool> invalidateHiddenPreferredDevice(AudioDevice device);
    QCoro::Task<void> resetPreferredDeviceToDefault(AudioDevice device);
    QCoro::Task<void> tryApplyPreferredSpeaker();
    QCoro::Task<void> startPreferredMicrophone();
    QCoro::Task<void> applyAudioProcessing();
    QCoro::Task<void> applyPreferredDeviceIds(DeviceIds ids);
    QCoro::Task<void> setAcousticProcessingEnabled(const AcousticSwitch& acoustic, bool enabled);

    // The external audio mode and loop-back services (classroom_trtc_cubit_external_audio.cpp).
    ClassroomExternalAudio& externalAudio();
    QCoro::Task<void> startFollowingExternalAudioMode();
    QCoro::Task<void> stopFollowingExternalAudioMode();
    void syncSystemAudioLoopbackVolume();
    void startSystemAudioLoopbackServices();
    void stopSystemAudioLoopbackServices();
    void stopSystemAudioLoopbackWatchdog();
    void onSystemAudioLoopbackError(std::int64_t errorCode);
    // Network-quality notices and summaries (ClassroomNetworkNotices).
    void startNetworkQualitySummaryLog();
    void stopNetworkQualitySummaryLog();
    void stopLocalPoorNetworkReporting();  // without telling the counterpart
    void clearCounterpartNetworkNotice();
    void resetNetworkQualitySamples();
    void onNetworkQualityReactions(const ClassroomTrtcCubitState& state, const TrtcNetworkQualityChangedEvent& event);
    void onConnectivityChanged(const ConnectionKinds& kinds);
    void onNormalMessage(const ImIncomingMessage& message);

    async::WeakHandle<ClassroomImCubit> im_;
    async::WeakHandle<ClassroomRoomEventReporter> reporter_;
    TavrinUserType userType_;
    ResetCallback microphoneReset_;
    ResetCallback speakerReset_;
    ClassroomTrtcCubitServices services_;
    std::shared_ptr<TrtcEngine> engine_;
    std::unique_ptr<ClassroomNetworkNotices> networkNotices_;

    std::optional<std::string> preferredMicrophoneId_;
    std::optional<std::string> preferredCameraId_;
    std::optional<std::string> preferredSpeakerId_;
    DeviceIds requestedDeviceIds_;  // the last ids handed to updatePreferredDeviceIds
    bool isVirtualBackgroundDesired_ = false;
    bool echoCancellationDesired_ = false;
    bool noiseSuppressionDesired_ = false;
    bool gainControlDesired_ = false;
    bool cameraAutoEnableDeferred_ = false;
    std::set<std::string> pulledCameraUserIds_;
    std::optional<std::string> screenSharePullUserId_;
    std::optional<std::string> systemAudioLoopbackDeviceName_;
    // Made on first use; goes before the engine and the device name it uses.
    std::unique_ptr<ClassroomExternalAudio> externalAudio_;

    async::Subscription normalMessageSub_;
    async::Subscription connectivitySub_;
    std::shared_ptr<TrtcEngineEventListener> listener_;
    bool isInitialized_ = false;
    std::optional<async::SharedResult<void>> initializeRun_;
    std::optional<async::SharedResult<void>> destroyRun_;
    std::optional<async::SharedResult<void>> shutdownRun_;
    async::AsyncMutex mediaLock_;
    // close was called: queued locked operations are skipped, and nothing
    // more goes to the counterpart or the reporter but the session's end.
    bool closing_ = false;
    async::LifeToken life_;
};

}  // namespace app
