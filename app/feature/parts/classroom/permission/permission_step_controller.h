#pragma once
// The controller of the classroom's permission step (ClassroomPermissionView.qml).
//
// The step shows one card per device (speaker, microphone, camera) that the
// session's permission holder checks or that the role skips, and moves the
// session on two seconds after every checked device is granted:
//  - at mount it reads the session's ClassroomCubit, ClassroomImCubit and
//    DevicePermissionCubit, and after the first frame starts the automatic
//    check of every device (not awaited; its failure is logged);
//  - whenever the app lifecycle leaves `hidden` (the user may come back from
//    the system settings), it checks every device again after the next frame;
//  - every checked device granted (a device the holder has no status for
//    counts as waiting) starts the countdown; anything else cancels it. At its
//    end the session goes to `prepare` and the IM connection starts (not
//    awaited). The countdown stops with the view;
//  - a card's "Authorize access" (requestPermission) asks the system again
//    for a denied device, unless the role skips the device, a check is
//    running, or the card's status is waiting or checking. A device that ends
//    permanently denied gets the tip dialog, whose "Go to settings" opens the
//    device's privacy settings once the dialog has gone. Failures are logged
//    and shown as error toasts while the view is mounted.
//
// QML reads `permission.statuses` (device name → status name) and
// `permission.activeDevice` (the device being checked, "" when none),
// `deviceTypes` (the checked devices, in order) and `countdownSeconds`
// (2, then 1, while counting; undefined otherwise).
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/utils/app_presence_watcher.h"
#include "feature/components/view_controller.h"
#include "feature/cubits/device_permission_cubit.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/enums/classroom_permission_status.h"
#include "feature/parts/classroom/permission/countdown_callback.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class PermissionStepController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QObject* permission READ permission NOTIFY sessionChanged)
    Q_PROPERTY(QStringList deviceTypes READ deviceTypeNames NOTIFY sessionChanged)
    Q_PROPERTY(QVariant countdownSeconds READ countdownSecondsValue NOTIFY countdownChanged)

public:
    // Logged, with the error, when the automatic check or a re-check fails
    // (the holder has logged the check's own failure).
    static constexpr const char* kCheckFailedMessage = "Failed to check the classroom devices.";
    // Logged, with the error, when the IM connection started at the end of
    // the step fails.
    static constexpr const char* kConnectFailedMessage = "Failed to connect to instant messaging after the device setup.";
    // The error of settings that did not open.
    static constexpr const char* kSettingsNotOpened = "The system settings did not open.";

    // Created by QML: the window's services come from its engine.
    explicit PermissionStepController(QObject* parent = nullptr);
    // Created in C++ (tests): mount() once the scope is set.
    explicit PermissionStepController(ViewServices services, QObject* parent = nullptr);
    ~PermissionStepController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);

    state::StateAdapter* permission() const { return permission_; }
    QStringList deviceTypeNames() const;
    // The holder's device order (empty before mount).
    const std::vector<ClassroomDeviceType>& deviceTypes() const { return deviceTypes_; }
    // Every checked device is granted.
    bool allGranted() const;
    std::optional<int> countdownSeconds() const { return countdown_ ? countdown_->countdownSeconds() : std::nullopt; }
    QVariant countdownSecondsValue() const;
    // The countdown (null before mount).
    const CountdownCallback* countdown() const { return countdown_.get(); }

    // A card's action for `device` showing `status` (see above).
    void requestPermission(ClassroomDeviceType device, ClassroomPermissionStatus status);
    // The same with the names QML uses ("camera", "denied"); unknown names do nothing.
    Q_INVOKABLE void requestPermission(const QString& device, const QString& status);

Q_SIGNALS:
    void scopeChanged();
    void sessionChanged();
    void countdownChanged();

private:
    std::function<void()> attach(ClassroomScope& scope);
    void lifecycleChanged(AppLifecycleState next);
    void countdownEnded();
    // The scope's permission holder while the scope is open.
    DevicePermissionCubit* holder() const;

    static QCoro::Task<void> checkAfterNextFrame(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger);
    static QCoro::Task<void> request(ViewHandle view, QPointer<ClassroomScope> scope, ClassroomDeviceType device);
    static QCoro::Task<void> openSettings(ViewHandle view, std::shared_ptr<MediaPermissionChannel> channel,
                                          Logger* logger, const LocaleSettings* locale, ClassroomDeviceType device);
    static QCoro::Task<void> connectIm(async::WeakHandle<ClassroomImCubit> im, Logger* logger);

    QPointer<ClassroomScope> scope_;
    state::StateAdapter* permission_ = nullptr;
    std::vector<ClassroomDeviceType> deviceTypes_;
    std::optional<AppLifecycleState> lifecycleState_;
    state::Subscription holderChanges_;
    async::Subscription lifecycleChanges_;
    std::unique_ptr<CountdownCallback> countdown_;
};

}  // namespace app
