#pragma once
// The connection-status overlay of the running session
// (ClassroomOngoingTrtcStatusView.qml): what lies over the step when the
// session cannot go on as normal, and its two actions.
//
// The row is the first that matches (statusOverlayRow):
//   kickedOut       this login was displaced by another device
//   roomDismissed   the media room was dismissed (even while connected)
//   trainingClosed  the training closed; not for a trial unless the user
//                   is the coach
//   none            the media room is connected
//   connectFailed   the last media room entry failed (Retry or Exit)
//   connecting      the media room is being entered
//   reconnecting    any other status (reconnecting, disconnected)
//
// The media holder flags a failed entry only on the one state that entry
// emits; any later emission (a remote user, a device) clears the flag while
// the status stays `disconnected`. The overlay keeps the failure shown
// (ConnectErrorLatch) until the status differs from the failed state's, so
// an unrelated emission does not turn "Failed to Connect" into
// "Reconnecting". A Retry's entry changes the status (`connecting`) as it
// starts; a Retry that fails before it (no user signature) leaves the
// failure shown.
//
// Actions, none awaited by QML:
//   leave()  the scope's leave; a failure is logged at debug with its stack
//            and, while the overlay is mounted, toasted; the overlay stays.
//   retry()  enters the media room again (initialize, enter with the
//            window's audio settings, mark the room entered); a failure is
//            only logged ("Failed to enter the TRTC room."): the holder's
//            state decides what shows next.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "feature/apis/tavrin_user_type.h"
#include "feature/components/view_controller.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/classroom/classroom_enter_room_options.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class AutomationRegistry;
class LocaleSettings;
class Logger;

enum class StatusOverlayRow { none, kickedOut, roomDismissed, trainingClosed, connectFailed, connecting, reconnecting };

struct StatusOverlayInputs {
    bool kickedOut = false;
    bool trainingClosed = false;
    bool roomDismissed = false;
    bool connectErrorLatched = false;
    TrtcEngineConnectionStatus status = TrtcEngineConnectionStatus::connecting;
    bool isTrial = false;
    TavrinUserType userType = TavrinUserType::student;
};

StatusOverlayRow statusOverlayRow(const StatusOverlayInputs& inputs);
// "none", "kickedOut", "roomDismissed", "trainingClosed", "connectFailed",
// "connecting", "reconnecting": the names the view switches on.
QString statusOverlayRowName(StatusOverlayRow row);

// Keeps a failed media room entry shown after the holder's flag was cleared:
// latched by a state with `isConnectError`, released by a state whose
// status differs from that state's.
class ConnectErrorLatch {
public:
    void update(const ClassroomTrtcCubitState& state);
    bool latched() const { return latchedStatus_.has_value(); }

private:
    std::optional<TrtcEngineConnectionStatus> latchedStatus_;
};

class StatusOverlayModel : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString row READ rowName NOTIFY rowChanged)

public:
    // Created by QML: the window's services come from its engine.
    explicit StatusOverlayModel(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit StatusOverlayModel(ViewServices services, QObject* parent = nullptr);
    ~StatusOverlayModel() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    StatusOverlayRow row() const { return row_; }
    QString rowName() const { return statusOverlayRowName(row_); }

    Q_INVOKABLE void leave();
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void scopeChanged();
    void rowChanged();

private:
    std::function<void()> attach(ClassroomScope& scope);
    // Reads the holders into the row.
    void update();

    static QCoro::Task<void> connect(ViewHandle view, std::weak_ptr<ClassroomTrtcCubit> trtc,
                                     QPointer<ClassroomScope> scope, Logger* logger, ClassroomParams params,
                                     std::optional<ClassroomRoomInfo> roomInfo, SettingsCubitState settings);

    QPointer<ClassroomScope> scope_;
    // The window's, kept from the scope: an action still reports its failure
    // once the scope has gone.
    Logger* logger_ = nullptr;
    const LocaleSettings* locale_ = nullptr;
    StatusOverlayRow row_ = StatusOverlayRow::none;
    ConnectErrorLatch latch_;
    state::Subscription imChanges_;
    state::Subscription trtcChanges_;
    // The scope's automation registry while attached: the row goes there too.
    std::shared_ptr<AutomationRegistry> registry_;
};

}  // namespace app
