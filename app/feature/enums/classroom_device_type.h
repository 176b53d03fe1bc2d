#pragma once
// The session's device kinds, in the order the permission checks and the
// device choices use them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class ClassroomDeviceType { speaker, microphone, camera };

inline constexpr std::array<ClassroomDeviceType, 3> kClassroomDeviceTypes = {
    ClassroomDeviceType::speaker, ClassroomDeviceType::microphone, ClassroomDeviceType::camera};

// "speaker", "microphone", "camera".
constexpr std::string_view classroomDeviceTypeName(ClassroomDeviceType type) {
    switch (type) {
        case ClassroomDeviceType::speaker: return "speaker";
        case ClassroomDeviceType::microphone: return "microphone";
        case ClassroomDeviceType::camera: return "camera";
    }
    return "unknown";
}

// "ClassroomDeviceType.camera".
inline std::string toString(ClassroomDeviceType type) {
    return "ClassroomDeviceType." + std::string(classroomDeviceTypeName(type));
}

// The type whose name equals the text exactly.
inline std::optional<ClassroomDeviceType> classroomDeviceTypeFromName(std::string_view name) {
    for (ClassroomDeviceType type : kClassroomDeviceTypes) {
        if (classroomDeviceTypeName(type) == name) return type;
    }
    return std::nullopt;
}

}  // namespace app
