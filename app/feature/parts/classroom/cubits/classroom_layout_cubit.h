#pragma once
// What the classroom frame's header shows: the network-quality indicator,
// the training's start time and, in the phone layout, whether the header is
// hidden.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "state/cubit.h"
#include "trtc_codes/network_quality.h"

namespace app {

enum class ClassroomLayoutNetworkQuality { good, unstable, bad, down, unknown };

// "unstable".
std::string_view name(ClassroomLayoutNetworkQuality quality);
// "ClassroomLayoutNetworkQuality.unstable".
std::string toString(ClassroomLayoutNetworkQuality quality);

// The header's reading of the media engine's quality: excellent and good
// are good, poor is unstable, bad and very bad are bad.
ClassroomLayoutNetworkQuality classroomLayoutNetworkQualityOf(TrtcEngineNetworkQuality quality);

// Compared by identity: every emission is a new record.
struct ClassroomLayoutCubitState {
    std::optional<ClassroomLayoutNetworkQuality> networkQuality;
    std::optional<std::int64_t> trainingStartTime;  // epoch milliseconds
    bool headerHiddenInPhone = false;
};

// "ClassroomLayoutCubitState(networkQuality: ..., trainingStartTime: ..., headerHiddenInPhone: ...)".
std::ostream& operator<<(std::ostream& os, const ClassroomLayoutCubitState& s);

// Every update emits, also one that changes nothing.
class ClassroomLayoutCubit : public state::Cubit<ClassroomLayoutCubitState> {
public:
    explicit ClassroomLayoutCubit(state::StateObserver* observer = nullptr);

    void updateHeaderNetworkQuality(ClassroomLayoutNetworkQuality quality);
    void updateHeaderTrainingStartTime(std::int64_t epochMillis);
    void updateHeaderHiddenInPhone(bool hidden);
};

}  // namespace app
