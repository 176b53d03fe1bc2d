#pragma once
// The controller of the running session's view (ClassroomOngoingView.qml).
// While it is mounted over a session with room info it:
//
//   1  runs an audio-output monitor exactly while the media room is
//      connected (a new one at every connection); a muted output is toasted
//      for 5 s;
//   2  leaves the media room when this login was displaced by another
//      device, unless the classroom's page is covered by another page (then
//      it only logs);
//   3  reports the session's end once the training is closed;
//   4  for a trial's coach, sends "classroom_trial_teacher_kicked" and then
//      leaves the classroom once the training is closed;
//   5  listens to the engine for the system-audio loop-back notice (toasted);
//   6  leaves the media room once it was dismissed and is disconnected;
//   7  tells the header the training's start time;
//   8  tells the header the local network quality;
//   9  shows the header again at the end if the phone layout hid it;
//  10  keeps the display awake;
//  11-19  applies each media setting of the window's settings to the room,
//      at mount and at every change, and reports it to the room-event
//      reporter (whose first report of a key is only a baseline, so the
//      mount posts nothing); the stream profile is not reported; the device
//      ids are reported with their names, microphone, camera, speaker.
//
// Without room info it does none of this (hasRoomInfo false: the view shows
// only its failure text). The settings are the window's settings holder's,
// or without one the built-in values.
//
// Work is started and never awaited; a failure is logged with the line of
// its setting (the k...Failed constants), nothing else happens, and the next
// change of that setting tries again. The tasks keep the media port, the
// window's logger, the scope's pointer and the view's handle, never the
// controller. All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/apis/tavrin_room_event.h"
#include "feature/components/view_controller.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/classroom/ongoing/view/ongoing_media_port.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class Logger;
class TextLookup;
class WakeLock;

class OngoingViewController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool hasRoomInfo READ hasRoomInfo NOTIFY hasRoomInfoChanged)

public:
    static constexpr const char* kTrialTeacherKickedEvent = "classroom_trial_teacher_kicked";

    static constexpr const char* kDecoderStrategyFailed = "Failed to apply decoder strategy setting.";
    static constexpr const char* kEncoderStrategyFailed = "Failed to apply encoder strategy setting.";
    static constexpr const char* kMainStreamProfileFailed = "Failed to apply main stream profile setting.";
    static constexpr const char* kNetworkQosFailed = "Failed to apply network qos preference setting.";
    static constexpr const char* kVirtualBackgroundFailed = "Failed to apply virtual background setting.";
    static constexpr const char* kEchoCancellationFailed = "Failed to apply echo cancellation setting.";
    static constexpr const char* kNoiseSuppressionFailed = "Failed to apply noise suppression setting.";
    static constexpr const char* kGainControlFailed = "Failed to apply automatic gain control setting.";
    static constexpr const char* kDeviceIdsFailed = "Failed to apply preferred device settings.";
    static constexpr const char* kHiddenKickedOutSkipped = "Skipping TRTC leave for a hidden kicked-out classroom page.";

    // Created by QML: the window's services come from its engine.
    explicit OngoingViewController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit OngoingViewController(ViewServices services, QObject* parent = nullptr);
    ~OngoingViewController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    bool hasRoomInfo() const { return hasRoomInfo_; }

    // Tests: the media room seen through this port instead of the session's
    // holder. Before mount.
    void setMediaPort(std::shared_ptr<OngoingMediaPort> port) { testPort_ = std::move(port); }

Q_SIGNALS:
    void scopeChanged();
    void hasRoomInfoChanged();

private:
    // The scope while it is open and has room info, else null: every effect
    // keys on it and does nothing without it.
    ClassroomScope* session() const;
    std::function<void()> attach(ClassroomScope& scope);
    void readRoomInfo();

    const SettingsCubitState& settings() const;

    std::function<void()> startAudioOutputMonitor();
    // An effect that applies one setting to the room and reports it (under
    // `key`, when one is given).
    template <typename T>
    void settingEffect(T (SettingsCubitState::*read)() const, QCoro::Task<void> (OngoingMediaPort::*apply)(T),
                       std::optional<TavrinRoomEventConfigKey> key, const char* failure);
    void applyDeviceIds();
    // Starts the port's call on the window's context; its failure is logged
    // as an error with `failure`.
    void startOnPort(std::function<QCoro::Task<void>(OngoingMediaPort&)> call, const char* failure);
    // Leave the media room, or the classroom; a failure is logged at debug.
    void stopTrtcSession();
    void kickTeacherOut();

    static QCoro::Task<void> runOnPort(ViewHandle view, std::shared_ptr<OngoingMediaPort> port,
                                       std::function<QCoro::Task<void>(OngoingMediaPort&)> call, Logger* logger,
                                       const char* failure);
    // A failure is logged at debug: `failure`, the error, a line break, the stack.
    static QCoro::Task<void> leaveOrLogDebug(ViewHandle view, std::function<QCoro::Task<void>()> leave, Logger* logger,
                                             const char* failure);

    QPointer<ClassroomScope> scope_;
    bool hasRoomInfo_ = false;
    std::shared_ptr<OngoingMediaPort> testPort_;
    // Set while attached to a scope.
    std::shared_ptr<OngoingMediaPort> port_;
    Logger* logger_ = nullptr;
    std::shared_ptr<const TextLookup> texts_;
    std::vector<state::Subscription> changes_;
};

}  // namespace app
