/*
 * Holds the step and room info of a classroom session and reports its timings and the device
 * profile to the remote log. Step changes drive most of the reporting: entering prepare starts a
 * clock, leaving it reports the time spent, and ongoing sends the device profile. Flags beside the
 * state keep each report from going out twice. Slow work is spawned in the window's context and
 * not awaited, and close sends what is still due before the base is closed.
 */
#include "feature/parts/classroom/cubits/classroom_cubit.h"

#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "core/sls/sls.h"
#include "core/utils/device_profile.h"

namespace app {

namespace {

// Indexed by the numeric value of ClassroomStep, so the order here must follow the enumerators.
constexpr std::string_view kStepNames[] = {"tos", "permission", "prepare", "ongoing"};

// Work the holder starts and never waits for: a failure is logged with the
// given message and goes no further.
QCoro::Task<void> logFailure(QCoro::Task<void> task, Logger* logger, std::string message) {
    // The await stands inside the try so that a failure during the task's run is caught as well.
    try {
        co_await std::move(task);
    } catch (...) {
        logger->handle(std::current_exception(), {}, message);
    }
}

void trackDeviceProfile(Sls& sls, nlohmann::ordered_json fields, const DeviceProfile& profile) {
    // A profile entry replaces a field of the same name that the caller has already set.
    for (const auto& [key, value] : profile.map().items()) fields[key] = value;
    SlsLog log;
    log.event = ClassroomCubit::kDeviceProfileEvent;
    log.extra = std::move(fields);
    sls.track(std::move(log));
}

// The loader and the log client are held as plain pointers across the wait, so both must live
// until the load is over.
QCoro::Task<void> loadAndTrackDeviceProfile(DeviceProfileLoader* loader, Sls* sls, nlohmann::ordered_json fields) {
    const DeviceProfile profile = co_await loader->load();
    trackDeviceProfile(*sls, std::move(fields), profile);
}

QCoro::Task<void> flushSls(Sls* sls) { co_await sls->flush(); }

}  // namespace

std::string_view classroomStepName(ClassroomStep step) { return kStepNames[static_cast<int>(step)]; }

std::string toString(ClassroomStep step) { return "ClassroomStep." + std::string(classroomStepName(step)); }

std::ostream& operator<<(std::ostream& os, ClassroomStep step) { return os << toString(step); }

// The base is initialised before the members, so services.observer is read before services is
// moved from.
ClassroomCubit::ClassroomCubit(ClassroomParams params, ClassroomCubitServices services)
    : state::Cubit<ClassroomCubitState>("ClassroomCubit", ClassroomCubitState{}, state::EmitMode::always,
                                        services.observer),
      params_(std::move(params)),
      services_(std::move(services)) {
    if (!services_.context || !services_.logger || !services_.sls || !services_.deviceProfiles)
        throw std::invalid_argument("ClassroomCubit needs a context, a logger, a remote log client and a device profile");
    if (services_.addFlagAttributes) {
        nlohmann::ordered_json attributes = {{"userId", params_.userId}, {"userType", std::string(params_.userType.name())}};
        auto add = [this, attributes = std::move(attributes)] { return services_.addFlagAttributes(attributes); };
        startUnawaited(add, "Failed to add userId/userType to GrowthBook attributes.");
    }
}

ClassroomCubit::~ClassroomCubit() = default;

// Whole milliseconds, with the remainder cut off: 1999 microseconds give 1.
std::int64_t ClassroomCubit::nowMillis() const { return services_.context->scheduler().clock().nowMicros() / 1000; }

// The holder is called from views and tests alike: the work it starts is
// created inside the window's context.
void ClassroomCubit::startUnawaited(const std::function<QCoro::Task<void>()>& makeTask, const char* failureMessage) {
    // The scope must be open before makeTask() runs, because the task is created by that call and
    // belongs in this context.
    async::Context::Scope scope(*services_.context);
    async::spawn(*services_.context, logFailure(makeTask(), services_.logger, failureMessage));
}

void ClassroomCubit::flushRemoteLog() {
    async::Context::Scope scope(*services_.context);
    async::spawn(*services_.context, flushSls(services_.sls));
}

void ClassroomCubit::gotoStep(ClassroomStep step) {
    const ClassroomStep current = state().step;
    if (step != current)
        services_.logger->info("Changing the classroom step to " + std::string(classroomStepName(step)) + ".");
    // Only a real change into or out of prepare counts; prepare to prepare leaves the running
    // clock alone. Going on to ongoing reports the outcome "to_ongoing".
    if (current == ClassroomStep::prepare && step != ClassroomStep::prepare) {
        reportPrepareDuration("to_" + std::string(classroomStepName(step)));
        flushRemoteLog();
    } else if (current != ClassroomStep::prepare && step == ClassroomStep::prepare) {
        // Each entry restarts the clock and clears the flag, so a second visit to prepare is
        // measured and reported on its own.
        prepareStartedAt_ = nowMillis();
        prepareDurationReported_ = false;
    }
    if (step == ClassroomStep::ongoing) reportDeviceProfile();
    emit(state::copyWith(state(), [&](ClassroomCubitState& s) { s.step = step; }));
}

void ClassroomCubit::setRoomInfo(std::optional<ClassroomRoomInfo> roomInfo) {
    emit(state::copyWith(state(), [&](ClassroomCubitState& s) { s.roomInfo = std::move(roomInfo); }));
}

void ClassroomCubit::markRoomEntered() {
    // Only the first entry sets the time, so after a re-entry the room duration still counts from
    // the first one, time spent outside included.
    if (!roomEnteredAt_) roomEnteredAt_ = nowMillis();
}

void ClassroomCubit::reportPrepareDuration(const std::string& outcome) {
    // Without a start time prepare was never entered and there is nothing to measure.
    if (!prepareStartedAt_ || prepareDurationReported_) return;
    prepareDurationReported_ = true;
    SlsLog log;
    log.event = kPrepareDurationEvent;
    log.extra = {{"bizId", params_.bizId},
                 {"userType", std::string(params_.userType.name())},
                 {"outcome", outcome},
                 {"durationMs", nowMillis() - *prepareStartedAt_}};
    services_.sls->track(std::move(log));
}

void ClassroomCubit::reportDeviceProfile() {
    if (deviceProfileReported_) return;
    // Set before the load begins, so reaching ongoing again while it runs does not start another.
    // It is not cleared afterwards, so the profile is reported at most once per holder.
    deviceProfileReported_ = true;
    nlohmann::ordered_json fields = {
        {"bizId", params_.bizId}, {"userType", std::string(params_.userType.name())}, {"userId", params_.userId}};
    // A cached profile is tracked within this call, without spawning a task.
    if (auto cached = services_.deviceProfiles->cachedProfile()) {
        trackDeviceProfile(*services_.sls, std::move(fields), *cached);
        return;
    }
    // The loader turns a collection failure into the error profile itself.
    auto load = [this, fields = std::move(fields)] {
        return loadAndTrackDeviceProfile(services_.deviceProfiles, services_.sls, fields);
    };
    startUnawaited(load, "Failed to load the device profile.");
}

void ClassroomCubit::reportRoomDuration() {
    // A session that never entered the room reports no duration. Entered at 5000 ms and closed at
    // 65000 ms, it reports 60000.
    if (!roomEnteredAt_ || roomDurationReported_) return;
    roomDurationReported_ = true;
    SlsLog log;
    log.event = kRoomDurationEvent;
    log.extra = {{"bizId", params_.bizId},
                 {"userType", std::string(params_.userType.name())},
                 {"durationMs", nowMillis() - *roomEnteredAt_}};
    services_.sls->track(std::move(log));
}

// The order matters: the durations are tracked before the flush is started, and the user id is
// cleared only after that. The base is closed last, and a second call returns at the check above
// it all.
void ClassroomCubit::close() {
    if (isClosed()) return;
    // When prepare was left earlier, gotoStep has already reported it, so only a session closed
    // while still in prepare needs the outcome "close".
    if (state().step == ClassroomStep::prepare) reportPrepareDuration("close");
    reportRoomDuration();
    flushRemoteLog();
    services_.sls->setUserId(std::nullopt);
    if (services_.removeFlagAttributes)
        startUnawaited(services_.removeFlagAttributes, "Failed to remove userId/userType from GrowthBook attributes.");
    state::Cubit<ClassroomCubitState>::close();
}

}  // namespace app
