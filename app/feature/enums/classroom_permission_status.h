#pragma once
// The status of one device's permission check. The order matters: the
// permission cards pick their texts by it.
//   waiting: not checked yet; checking: a check or request is running;
//   denied: refused, may be asked again; permanentlyDenied: only the system
//   settings can change it.
#include <array>
#include <string>
#include <string_view>

namespace app {

enum class ClassroomPermissionStatus { granted, waiting, checking, denied, permanentlyDenied };

inline constexpr std::array<ClassroomPermissionStatus, 5> kClassroomPermissionStatuses = {
    ClassroomPermissionStatus::granted, ClassroomPermissionStatus::waiting, ClassroomPermissionStatus::checking,
    ClassroomPermissionStatus::denied, ClassroomPermissionStatus::permanentlyDenied};

constexpr std::string_view classroomPermissionStatusName(ClassroomPermissionStatus status) {
    switch (status) {
        case ClassroomPermissionStatus::granted: return "granted";
        case ClassroomPermissionStatus::waiting: return "waiting";
        case ClassroomPermissionStatus::checking: return "checking";
        case ClassroomPermissionStatus::denied: return "denied";
        case ClassroomPermissionStatus::permanentlyDenied: return "permanentlyDenied";
    }
    return "unknown";
}

// "ClassroomPermissionStatus.granted".
inline std::string toString(ClassroomPermissionStatus status) {
    return "ClassroomPermissionStatus." + std::string(classroomPermissionStatusName(status));
}

}  // namespace app
