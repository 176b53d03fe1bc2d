/*
 * Checks device permissions one after another and publishes each step as state. Both public checks
 * pass through runExclusive, which drops a request while a run is active, and then through
 * checkDevice, which awaits the resolver and holds a quick answer back to a minimum duration. Its
 * raw answer goes to resolveDeviceStatus, which keeps a streak of manual denials per device and
 * turns a long enough one into a permanent denial. The holder may be destroyed during a wait, so a
 * resumed check tests the life token first and unwinds with HolderGone.
 */
#include "feature/cubits/device_permission_cubit.h"

#include <stdexcept>
#include <utility>

namespace app {
namespace {

using Trigger = DevicePermissionCheckTrigger;

QCoro::Task<PermissionStatus> grantedAtOnce() { co_return PermissionStatus::granted; }

QCoro::Task<PermissionStatus> noPermissionFacility(ClassroomMediaPermission permission) {
    throw std::logic_error("No resolver for the " + std::string(mediaPermissionChannelName(permission)) +
                           " permission: this system has no other permission facility");
    // Not reached, but it makes this function a coroutine, so the error surfaces when the task is
    // awaited and not at the call.
    co_return PermissionStatus::denied;
}

// Thrown inside a check that resumes after its holder was destroyed; the
// runner ends quietly on it.
struct HolderGone {};

// Holds the runner's flag from the start of a run and releases it on every
// way out, unless the holder it belongs to is gone.
class RunningFlag {
public:
    // The flag is a member of the holder, so the weak token has to be asked before each later
    // write to it.
    RunningFlag(bool& flag, std::weak_ptr<void> alive) : flag_(&flag), alive_(std::move(alive)) { flag = true; }
    ~RunningFlag() { release(); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

    void release() {
        if (flag_ && async::stillAlive(alive_)) *flag_ = false;
        // Cleared so that release() works once. Otherwise the destructor, running after an
        // explicit release, could reset the flag of a run that has started since.
        flag_ = nullptr;
    }

private:
    bool* flag_;
    std::weak_ptr<void> alive_;
};

// Throws instead of returning a result, so that one call unwinds through checkDevice and the
// device loop up to runExclusive without either of them touching the holder.
void ensureAlive(const std::weak_ptr<void>& alive) {
    if (!async::stillAlive(alive)) throw HolderGone{};
}

std::string deviceName(ClassroomDeviceType type) { return std::string(classroomDeviceTypeName(type)); }

std::string triggerName(Trigger trigger) { return std::string(devicePermissionCheckTriggerName(trigger)); }

std::vector<ClassroomDeviceType> deviceOrderOf(const std::vector<DevicePermissionCheckConfig>& checks) {
    std::vector<ClassroomDeviceType> order;
    order.reserve(checks.size());
    for (const auto& check : checks) order.push_back(check.deviceType);
    return order;
}

template <typename T>
void writeOptional(std::ostream& os, const std::optional<T>& value, std::string_view (*name)(T)) {
    if (value) {
        os << name(*value);
    } else {
        os << "none";
    }
}

}  // namespace

// Picks a task and hands it on without being a coroutine itself. A resolver comes first; a
// permission without one gives a task that fails; a device with neither, such as the default
// speaker, counts as granted.
QCoro::Task<PermissionStatus> DevicePermissionCheckConfig::resolvePermissionStatus(bool request) const {
    if (resolver) return resolver(request);
    if (permission) return noPermissionFacility(*permission);
    return grantedAtOnce();
}

DevicePermissionState DevicePermissionState::initial(const std::vector<ClassroomDeviceType>& deviceTypes) {
    DevicePermissionState s;
    // Keyed by type, so a device listed twice shares one entry.
    for (ClassroomDeviceType type : deviceTypes) s.deviceStatuses[type] = ClassroomPermissionStatus::waiting;
    return s;
}

std::ostream& operator<<(std::ostream& os, const DevicePermissionState& s) {
    os << "DevicePermissionState(deviceStatuses: {";
    // Empty for the first entry and a comma from then on, which leaves no trailing separator.
    const char* separator = "";
    for (const auto& [type, status] : s.deviceStatuses) {
        os << separator << classroomDeviceTypeName(type) << ": " << classroomPermissionStatusName(status);
        separator = ", ";
    }
    os << "}, activeDeviceType: ";
    writeOptional<ClassroomDeviceType>(os, s.activeDeviceType, &classroomDeviceTypeName);
    os << ", activeTrigger: ";
    writeOptional<Trigger>(os, s.activeTrigger, &devicePermissionCheckTriggerName);
    os << ", lastTrigger: ";
    writeOptional<Trigger>(os, s.lastTrigger, &devicePermissionCheckTriggerName);
    return os << ")";
}

// The base class reads the parameter before it is moved into checks_; deviceOrder_ then reads
// checks_, as the parameter is used up by that time. Members are initialised in the order of their
// declaration, so checks_ has to be declared before deviceOrder_.
DevicePermissionCubit::DevicePermissionCubit(async::Scheduler& scheduler, Logger& logger,
                                             std::vector<DevicePermissionCheckConfig> checks,
                                             state::StateObserver* observer)
    : state::Cubit<DevicePermissionState>("DevicePermissionCubit",
                                          DevicePermissionState::initial(deviceOrderOf(checks)),
                                          state::EmitMode::always, observer),
      scheduler_(scheduler),
      logger_(logger),
      checks_(std::move(checks)),
      deviceOrder_(deviceOrderOf(checks_)) {
    // Each device starts with no denials counted and no earlier answer, so a first denial cannot
    // be taken for a lasting one.
    for (ClassroomDeviceType type : deviceOrder_) {
        manualDeniedStreak_[type] = 0;
        lastResolvedStatus_[type] = ClassroomPermissionStatus::waiting;
    }
}

std::vector<DevicePermissionCheckConfig> DevicePermissionCubit::createDefaultChecks(bool cameraAllowed,
                                                                                    bool microphoneAllowed,
                                                                                    MediaPermissionChannel& channel) {
    // The channel is captured by reference and must outlive the checks built here. The permission
    // is copied into each resolver, and whether to request is decided at each call.
    auto resolverFor = [&channel](ClassroomMediaPermission permission) -> DevicePermissionResolver {
        return [&channel, permission](bool request) {
            return ClassroomMediaPermissions::resolvePermissionStatus(channel, permission, request);
        };
    };
    std::vector<DevicePermissionCheckConfig> checks;
    // The order of insertion is the order of checking: speaker, microphone, camera. A device that
    // is not allowed is left out, and checkPermission() then finds no config for it.
    checks.push_back({ClassroomDeviceType::speaker, std::nullopt, {}});
    if (microphoneAllowed) {
        checks.push_back({ClassroomDeviceType::microphone, ClassroomMediaPermission::microphone,
                          resolverFor(ClassroomMediaPermission::microphone)});
    }
    if (cameraAllowed) {
        checks.push_back({ClassroomDeviceType::camera, ClassroomMediaPermission::camera,
                          resolverFor(ClassroomMediaPermission::camera)});
    }
    return checks;
}

void DevicePermissionCubit::emitIfOpen(DevicePermissionState next) {
    // A run goes on when the holder is closed while it waits; from then on its steps are simply
    // not published.
    if (isClosed()) return;
    emit(std::move(next));
}

QCoro::Task<void> DevicePermissionCubit::checkPermissionsInOrder() {
    std::string types;
    for (ClassroomDeviceType type : deviceOrder_) {
        if (!types.empty()) types += ", ";
        types += deviceName(type);
    }
    logger_.info("checkPermissionsInOrder: starting, trigger=" + triggerName(Trigger::automatic) + ", deviceTypes=[" +
                 types + "]");
    // The body is passed as a function, so nothing of it runs when runExclusive turns the request
    // away.
    QCoro::Task<void> run = runExclusive([this] { return checkAllInOrder(); }, Trigger::automatic);
    co_await std::move(run);
}

QCoro::Task<void> DevicePermissionCubit::checkAllInOrder() {
    DevicePermissionStatuses waiting;
    for (ClassroomDeviceType type : deviceOrder_) waiting[type] = ClassroomPermissionStatus::waiting;
    // Replaces all statuses at once, so no result of an earlier run is shown beside new ones.
    // lastResolvedStatus_ is not reset, which is why a permanent denial outlasts this.
    emitIfOpen(state::copyWith(state(), [&](DevicePermissionState& s) { s.deviceStatuses = waiting; }));
    logger_.info("checkPermissionsInOrder: reset all device statuses to waiting");
    for (const DevicePermissionCheckConfig& check : checks_) {
        logger_.info("checkPermissionsInOrder: checking device=" + deviceName(check.deviceType));
        // A check that resumes after the holder is gone throws HolderGone, so
        // the loop never reads the holder's list again in that case.
        QCoro::Task<void> single = checkDevice(check, Trigger::automatic);
        // Awaited one by one, so a single device is active at a time. A check that throws ends the
        // loop, and the devices after it stay at waiting.
        co_await std::move(single);
    }
    logger_.info("checkPermissionsInOrder: all device checks completed");
}

QCoro::Task<void> DevicePermissionCubit::checkPermission(ClassroomDeviceType deviceType) {
    const std::string name = deviceName(deviceType);
    logger_.info("checkPermission: single check requested, deviceType=" + name +
                 ", trigger=" + triggerName(Trigger::manual));
    // Points into checks_, which is filled in the constructor and not changed after it in this
    // code, so the pointer stays good while the run is suspended.
    const DevicePermissionCheckConfig* config = nullptr;
    for (const auto& check : checks_) {
        if (check.deviceType == deviceType) {
            config = &check;
            break;
        }
    }
    // Returns before runExclusive, so an unknown device changes neither the state nor the running
    // flag.
    if (!config) {
        logger_.info("checkPermission: no config found for deviceType=" + name + ", skipping");
        co_return;
    }
    QCoro::Task<void> run =
        runExclusive([this, config] { return checkDevice(*config, Trigger::manual); }, Trigger::manual);
    co_await std::move(run);
}

// Wraps a run: takes the flag, publishes the trigger, awaits the body, then clears the active
// fields whether the body succeeded or failed. A request that comes during a run is dropped, not
// queued, and its task completes normally, so the caller is not told by an error.
QCoro::Task<void> DevicePermissionCubit::runExclusive(std::function<QCoro::Task<void>()> makeBody, Trigger trigger) {
    const std::string name = triggerName(trigger);
    if (running_) {
        logger_.info("_runExclusive: already running, skipping trigger=" + name);
        co_return;
    }
    const std::weak_ptr<void> alive = alive_.weak();
    // Taken with no suspension since the test of running_, so two runs cannot both start. The
    // guard also frees the flag if an emission below throws.
    RunningFlag flag(running_, alive);
    emitIfOpen(state::copyWith(state(), [&](DevicePermissionState& s) { s.activeTrigger = trigger; }));
    logger_.info("_runExclusive: started, trigger=" + name);

    std::exception_ptr failure;
    bool holderGone = false;
    try {
        QCoro::Task<void> body = makeBody();
        co_await std::move(body);
    } catch (const HolderGone&) {
        holderGone = true;
    } catch (...) {
        // Stored so that success and failure share the clean-up below; it is rethrown once that is
        // done.
        failure = std::current_exception();
    }
    // A failure that arrives after the holder was destroyed has no one left
    // to report to.
    if (holderGone || !async::stillAlive(alive)) co_return;

    if (failure) {
        logger_.error("Failed to run a classroom device check.", failure);
    } else {
        logger_.info("_runExclusive: completed successfully, trigger=" + name);
    }
    // Emitted while running_ is still set: a listener that asked for a check right from this
    // emission would be turned away.
    emitIfOpen(state::copyWith(state(), [&](DevicePermissionState& s) {
        s.activeDeviceType.reset();
        s.activeTrigger.reset();
        s.lastTrigger = trigger;
    }));
    flag.release();
    // Last, so that the awaiting caller learns of the failure when the state is tidy and a new run
    // can begin.
    if (failure) std::rethrow_exception(failure);
}

// Publishes checking, awaits the resolver, waits out the minimum duration and publishes the final
// status. The config is read before the first suspension only; after it the code works with the
// copied type and name.
QCoro::Task<void> DevicePermissionCubit::checkDevice(const DevicePermissionCheckConfig& config, Trigger trigger) {
    const std::weak_ptr<void> alive = alive_.weak();
    const ClassroomDeviceType type = config.deviceType;
    const std::string name = deviceName(type);
    // A manual check passes true to the resolver as its request argument, an automatic one passes
    // false.
    const bool willRequest = trigger == Trigger::manual;
    logger_.info("_checkPermission: starting, deviceType=" + name + ", trigger=" + toString(trigger) +
                 ", willRequest=" + (willRequest ? "true" : "false"));
    emitIfOpen(state::copyWith(state(), [&](DevicePermissionState& s) {
        s.deviceStatuses[type] = ClassroomPermissionStatus::checking;
        s.activeDeviceType = type;
        s.activeTrigger = trigger;
    }));

    const async::Clock& clock = scheduler_.clock();
    // A steady clock, so that a change of the wall clock during the check does not distort the
    // elapsed time.
    const std::int64_t startedMicros = clock.steadyMicros();
    logger_.info("_checkPermission: resolving permission status, deviceType=" + name);
    QCoro::Task<PermissionStatus> resolving = config.resolvePermissionStatus(willRequest);
    const PermissionStatus raw = co_await std::move(resolving);
    // Must come before the next log call, since logger_ is read through the holder.
    ensureAlive(alive);

    const std::int64_t elapsedMicros = clock.steadyMicros() - startedMicros;
    logger_.info("_checkPermission: resolved raw permission status=" + toString(raw) +
                 ", elapsed=" + std::to_string(elapsedMicros / 1000) + "ms, deviceType=" + name);
    // Were the minimum 1,000,000 µs, an answer after 300,000 µs would leave 700,000 µs to wait. An
    // answer slower than the minimum gives a negative rest and goes straight on.
    const std::int64_t remainingMicros = kMinimumCheckDuration.count() - elapsedMicros;
    if (remainingMicros > 0) {
        logger_.info("_checkPermission: waiting for minimum duration, remaining=" +
                     std::to_string(remainingMicros / 1000) + "ms, deviceType=" + name);
        QCoro::Task<void> rest = async::sleep(scheduler_, std::chrono::microseconds(remainingMicros));
        co_await std::move(rest);
        ensureAlive(alive);
    }

    const ClassroomPermissionStatus status = resolveDeviceStatus(type, raw, trigger);
    logger_.info("_checkPermission: final device status=" + toString(status) + ", deviceType=" + name);
    emitIfOpen(state::copyWith(state(), [&](DevicePermissionState& s) {
        s.deviceStatuses[type] = status;
        s.activeDeviceType = type;
        s.activeTrigger = trigger;
        s.lastTrigger = trigger;
    }));
}

// Maps the raw answer and then lets the device's history decide what a denial means. It writes the
// history back, so it must run exactly once for each finished check.
ClassroomPermissionStatus DevicePermissionCubit::resolveDeviceStatus(ClassroomDeviceType type, PermissionStatus raw,
                                                                     Trigger trigger) {
    const std::string name = deviceName(type);
    // The starting value catches every raw status other than granted and denied, so each of those
    // is shown as permanently denied.
    ClassroomPermissionStatus mapped = ClassroomPermissionStatus::permanentlyDenied;
    if (raw == PermissionStatus::granted) mapped = ClassroomPermissionStatus::granted;
    if (raw == PermissionStatus::denied) mapped = ClassroomPermissionStatus::denied;
    logger_.info("_resolveDeviceStatus: deviceType=" + name + ", trigger=" + toString(trigger) +
                 ", rawPermissionStatus=" + toString(raw) + ", mappedDeviceStatus=" + toString(mapped));

    // References into the maps, so the assignments below change the stored history of this device.
    int& streak = manualDeniedStreak_[type];
    ClassroomPermissionStatus& lastResolved = lastResolvedStatus_[type];
    if (mapped != ClassroomPermissionStatus::denied) {
        logger_.info("_resolveDeviceStatus: not denied (status=" + toString(mapped) +
                     "), resetting denied streak, deviceType=" + name);
        streak = 0;
        // A permanent denial that comes straight from the raw status is remembered too, and a
        // plain denial after it meets the test below.
        lastResolved = mapped;
        return mapped;
    }

    const ClassroomPermissionStatus previous = lastResolved;
    logger_.info("_resolveDeviceStatus: denied detected, deviceType=" + name + ", previousStatus=" +
                 toString(previous) + ", trigger=" + toString(trigger));
    // A plain denial does not soften a permanent one. A granted answer does: it replaces the
    // remembered status above, and the next denial starts counting from zero.
    if (previous == ClassroomPermissionStatus::permanentlyDenied) {
        logger_.info("_resolveDeviceStatus: already permanentlyDenied, keeping state, deviceType=" + name);
        streak = 0;
        return ClassroomPermissionStatus::permanentlyDenied;
    }

    // Only manual denials count. If kPermanentDenialStreak were 2, the first would raise the
    // streak to 1 and give denied, and the second would reach 2 and give permanentlyDenied.
    if (trigger == Trigger::manual) {
        streak += 1;
        logger_.info("_resolveDeviceStatus: manual denied streak incremented, streak=" + std::to_string(streak) +
                     ", deviceType=" + name);
        ClassroomPermissionStatus result = ClassroomPermissionStatus::denied;
        if (streak >= kPermanentDenialStreak) {
            result = ClassroomPermissionStatus::permanentlyDenied;
            logger_.info("_resolveDeviceStatus: reached permanentlyDenied threshold (streak=" + std::to_string(streak) +
                         "), resetting streak, deviceType=" + name);
            // The remembered status carries the permanence from here on, so the count can start
            // over for the time after a grant.
            streak = 0;
        }
        lastResolved = result;
        logger_.info("_resolveDeviceStatus: final resolved status=" + toString(result) + ", deviceType=" + name);
        return result;
    }

    logger_.info("_resolveDeviceStatus: non-manual trigger, returning denied without streak tracking, deviceType=" +
                 name);
    // An automatic denial breaks the streak, so the manual ones have to follow each other
    // directly: manual, automatic, manual leaves the streak at 1, not 2.
    streak = 0;
    lastResolved = ClassroomPermissionStatus::denied;
    return ClassroomPermissionStatus::denied;
}

}  // namespace app
