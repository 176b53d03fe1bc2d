#pragma once
// The progress of one live session: the step the classroom screen shows and
// the room record the start sequence found or created. The holder also sends
// the session's three remote-log events (time spent preparing, the device
// profile, time spent in the room) and keeps the user's identity in the
// feature-flag attributes for the session's life.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/parts/classroom/classroom_params.h"
#include "state/cubit.h"

namespace app {

class DeviceProfileLoader;
class Logger;
class Sls;

enum class ClassroomStep { tos, permission, prepare, ongoing };

// "prepare": the name logs and events carry.
std::string_view classroomStepName(ClassroomStep step);
// "ClassroomStep.prepare"
std::string toString(ClassroomStep step);
std::ostream& operator<<(std::ostream& os, ClassroomStep step);

struct ClassroomRoomInfo {
    std::string roomId;
    std::optional<std::int64_t> startTime;  // epoch ms: the training start
    std::optional<std::int64_t> endTime;    // epoch ms: the scheduled end
    std::optional<std::string> userSig;     // the media user signature
    std::optional<std::string> privateMapKey;
    std::string teacherId;
    std::string studentId;
};

// Compared by identity: every emission is a new record.
struct ClassroomCubitState {
    ClassroomStep step = ClassroomStep::tos;
    std::optional<ClassroomRoomInfo> roomInfo;
};

// What the holder uses of its window. The attribute operations are started
// without waiting; their failures are logged.
struct ClassroomCubitServices {
    const async::Context* context = nullptr;  // runs the work nobody waits for
    Logger* logger = nullptr;
    Sls* sls = nullptr;
    DeviceProfileLoader* deviceProfiles = nullptr;
    std::function<QCoro::Task<void>(nlohmann::ordered_json attributes)> addFlagAttributes;
    std::function<QCoro::Task<void>()> removeFlagAttributes;
    state::StateObserver* observer = nullptr;
};

class ClassroomCubit : public state::Cubit<ClassroomCubitState> {
public:
    static constexpr const char* kPrepareDurationEvent = "classroom_prepare_duration";
    static constexpr const char* kDeviceProfileEvent = "classroom_device_profile";
    static constexpr const char* kRoomDurationEvent = "classroom_room_duration";

    ClassroomCubit(ClassroomParams params, ClassroomCubitServices services);
    ~ClassroomCubit() override;

    const ClassroomParams& params() const { return params_; }

    void gotoStep(ClassroomStep step);
    void setRoomInfo(std::optional<ClassroomRoomInfo> roomInfo);
    // Stamps the first entry into the media room; later calls change nothing.
    void markRoomEntered();

    void close() override;

private:
    std::int64_t nowMillis() const;
    void reportPrepareDuration(const std::string& outcome);
    void reportDeviceProfile();
    void reportRoomDuration();
    void startUnawaited(const std::function<QCoro::Task<void>()>& makeTask, const char* failureMessage);
    void flushRemoteLog();

    ClassroomParams params_;
    ClassroomCubitServices services_;
    std::optional<std::int64_t> prepareStartedAt_;
    bool prepareDurationReported_ = false;
    bool deviceProfileReported_ = false;
    std::optional<std::int64_t> roomEnteredAt_;
    bool roomDurationReported_ = false;
};

}  // namespace app
