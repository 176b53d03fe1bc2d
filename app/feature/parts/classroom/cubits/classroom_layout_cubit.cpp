/*
 * Reduces the media engine's quality ratings to the levels the header shows, gives levels and
 * state a text form, and changes the header state one field at a time. The cubit takes a level
 * that is already reduced, so a caller holding an engine rating converts it first. Each update
 * copies the current state, sets its field and emits the copy, which leaves the other two values
 * as they were.
 */
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"

namespace app {

std::string_view name(ClassroomLayoutNetworkQuality quality) {
    switch (quality) {
        case ClassroomLayoutNetworkQuality::good:
            return "good";
        case ClassroomLayoutNetworkQuality::unstable:
            return "unstable";
        case ClassroomLayoutNetworkQuality::bad:
            return "bad";
        case ClassroomLayoutNetworkQuality::down:
            return "down";
        case ClassroomLayoutNetworkQuality::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::string toString(ClassroomLayoutNetworkQuality quality) {
    return "ClassroomLayoutNetworkQuality." + std::string(name(quality));
}

// Several ratings share a level, so the engine's rating cannot be recovered from the result: bad
// and veryBad both give bad, while down keeps a level of its own.
ClassroomLayoutNetworkQuality classroomLayoutNetworkQualityOf(TrtcEngineNetworkQuality quality) {
    switch (quality) {
        case TrtcEngineNetworkQuality::excellent:
        case TrtcEngineNetworkQuality::good:
            return ClassroomLayoutNetworkQuality::good;
        case TrtcEngineNetworkQuality::poor:
            return ClassroomLayoutNetworkQuality::unstable;
        case TrtcEngineNetworkQuality::bad:
        case TrtcEngineNetworkQuality::veryBad:
            return ClassroomLayoutNetworkQuality::bad;
        case TrtcEngineNetworkQuality::down:
            return ClassroomLayoutNetworkQuality::down;
        case TrtcEngineNetworkQuality::unknown:
            return ClassroomLayoutNetworkQuality::unknown;
    }
    return ClassroomLayoutNetworkQuality::unknown;
}

std::ostream& operator<<(std::ostream& os, const ClassroomLayoutCubitState& s) {
    os << "ClassroomLayoutCubitState(networkQuality: ";
    // An unset optional prints as null, which keeps "never reported" distinct from the level
    // unknown.
    if (s.networkQuality)
        os << toString(*s.networkQuality);
    else
        os << "null";
    os << ", trainingStartTime: ";
    if (s.trainingStartTime)
        os << *s.trainingStartTime;
    else
        os << "null";
    return os << ", headerHiddenInPhone: " << (s.headerHiddenInPhone ? "true" : "false") << ")";
}

ClassroomLayoutCubit::ClassroomLayoutCubit(state::StateObserver* observer)
    : state::Cubit<ClassroomLayoutCubitState>("ClassroomLayoutCubit", ClassroomLayoutCubitState{},
                                              state::EmitMode::always, observer) {}

void ClassroomLayoutCubit::updateHeaderNetworkQuality(ClassroomLayoutNetworkQuality quality) {
    // Takes a plain value, as the start time's update does, so once set neither field can go back
    // to empty through these methods.
    emit(state::copyWith(state(), [&](ClassroomLayoutCubitState& s) { s.networkQuality = quality; }));
}

void ClassroomLayoutCubit::updateHeaderTrainingStartTime(std::int64_t epochMillis) {
    emit(state::copyWith(state(), [&](ClassroomLayoutCubitState& s) { s.trainingStartTime = epochMillis; }));
}

void ClassroomLayoutCubit::updateHeaderHiddenInPhone(bool hidden) {
    emit(state::copyWith(state(), [&](ClassroomLayoutCubitState& s) { s.headerHiddenInPhone = hidden; }));
}

}  // namespace app
