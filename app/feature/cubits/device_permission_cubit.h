#pragma once
// Whether the system lets the application use each device of the session.
// The permission step of the classroom screen reads this holder: it checks the
// devices one at a time in a fixed order, never runs two checks at once,
// holds each check for at least a second, and turns a second manual refusal
// in a row into permanentlyDenied, which sends the user to the system
// settings.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/logger/logger.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/enums/classroom_permission_status.h"
#include "feature/plugins/classroom_media_permissions.h"
#include "state/cubit.h"

namespace app {

// automatic: the screen checks by itself and only reads the status; manual:
// the user pressed a device's button and the permission is requested.
enum class DevicePermissionCheckTrigger { automatic, manual };

// "automatic", "manual".
constexpr std::string_view devicePermissionCheckTriggerName(DevicePermissionCheckTrigger trigger) {
    switch (trigger) {
        case DevicePermissionCheckTrigger::automatic: return "automatic";
        case DevicePermissionCheckTrigger::manual: return "manual";
    }
    return "unknown";
}

// "DevicePermissionCheckTrigger.manual".
inline std::string toString(DevicePermissionCheckTrigger trigger) {
    return "DevicePermissionCheckTrigger." + std::string(devicePermissionCheckTriggerName(trigger));
}

// Answers whether the permission is granted; request true asks the user.
using DevicePermissionResolver = std::function<QCoro::Task<PermissionStatus>(bool request)>;

// How one device type is checked.
struct DevicePermissionCheckConfig {
    ClassroomDeviceType deviceType = ClassroomDeviceType::speaker;
    // The permission the device needs; none for a device that needs none.
    std::optional<ClassroomMediaPermission> permission;
    // Empty: none.
    DevicePermissionResolver resolver;

    // The resolver's answer when there is one; granted at once for a device
    // without a permission. This system has no permission facility of its own
    // besides the host channel the resolvers use, so a permission without a
    // resolver fails with a std::logic_error.
    QCoro::Task<PermissionStatus> resolvePermissionStatus(bool request) const;
};

using DevicePermissionStatuses = std::map<ClassroomDeviceType, ClassroomPermissionStatus>;

// Immutable once emitted. There is no equality: every emitted state is
// announced, equal or not.
struct DevicePermissionState {
    // One entry per checked device type.
    DevicePermissionStatuses deviceStatuses;
    // The device being checked, or last checked, in the running run.
    std::optional<ClassroomDeviceType> activeDeviceType;
    // The trigger of the running run.
    std::optional<DevicePermissionCheckTrigger> activeTrigger;
    // The trigger of the last check or run that ended.
    std::optional<DevicePermissionCheckTrigger> lastTrigger;

    // Every given type waiting, nothing active, no last trigger.
    static DevicePermissionState initial(const std::vector<ClassroomDeviceType>& deviceTypes);
};

std::ostream& operator<<(std::ostream& os, const DevicePermissionState& s);

class DevicePermissionCubit final : public state::Cubit<DevicePermissionState> {
public:
    // The shortest time one device's check shows `checking`.
    static constexpr std::chrono::microseconds kMinimumCheckDuration = std::chrono::seconds(1);
    // Manual refusals in a row that make a device permanently denied.
    static constexpr int kPermanentDenialStreak = 2;

    // The scheduler and the logger are the window's and outlive the holder.
    DevicePermissionCubit(async::Scheduler& scheduler, Logger& logger, std::vector<DevicePermissionCheckConfig> checks,
                          state::StateObserver* observer = nullptr);

    // Speaker (nothing to ask: always granted), then the microphone and the
    // camera when the role may use them, resolved over the channel, which
    // must outlive the checks.
    static std::vector<DevicePermissionCheckConfig> createDefaultChecks(bool cameraAllowed, bool microphoneAllowed,
                                                                        MediaPermissionChannel& channel);

    const std::vector<DevicePermissionCheckConfig>& checks() const noexcept { return checks_; }
    // The checked device types, in checking order.
    const std::vector<ClassroomDeviceType>& deviceTypes() const noexcept { return deviceOrder_; }

    // An automatic run over every configured device, in order. Completes when
    // the run ended or was skipped because another one is running; fails with
    // the error of a failed check, which ends the run.
    QCoro::Task<void> checkPermissionsInOrder();
    // A manual check (a request) of one device; completes at once when the
    // device is not configured or another check is running, and fails with
    // the error of a failed check.
    QCoro::Task<void> checkPermission(ClassroomDeviceType deviceType);

private:
    QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> makeBody, DevicePermissionCheckTrigger trigger);
    QCoro::Task<void> checkAllInOrder();
    QCoro::Task<void> checkDevice(const DevicePermissionCheckConfig& config, DevicePermissionCheckTrigger trigger);
    ClassroomPermissionStatus resolveDeviceStatus(ClassroomDeviceType deviceType, PermissionStatus raw,
                                                  DevicePermissionCheckTrigger trigger);
    void emitIfOpen(DevicePermissionState next);

    async::Scheduler& scheduler_;
    Logger& logger_;
    const std::vector<DevicePermissionCheckConfig> checks_;
    const std::vector<ClassroomDeviceType> deviceOrder_;
    std::map<ClassroomDeviceType, int> manualDeniedStreak_;
    std::map<ClassroomDeviceType, ClassroomPermissionStatus> lastResolvedStatus_;
    bool running_ = false;
    // Expires with the holder: a check whose holder was destroyed while it
    // waited ends without touching it.
    async::LifeToken alive_;
};

}  // namespace app
