#pragma once
// The text of the error toast a view shows when turning the local
// microphone, camera or screen share on or off failed.
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace app {

class LocaleSettings;

enum class ClassroomTrtcLocalMediaType : std::uint8_t { microphone, camera, screenShare };

inline constexpr std::array<ClassroomTrtcLocalMediaType, 3> kClassroomTrtcLocalMediaTypes = {
    ClassroomTrtcLocalMediaType::microphone, ClassroomTrtcLocalMediaType::camera,
    ClassroomTrtcLocalMediaType::screenShare};

// The member name: "microphone", "camera", "screenShare".
std::string_view name(ClassroomTrtcLocalMediaType value);
// "ClassroomTrtcLocalMediaType.camera".
std::string toString(ClassroomTrtcLocalMediaType value);

// The message for a failed switch of `mediaType`, in the window's current
// language. `enabling` is the direction the user asked for; `error` is what
// the operation threw (any type; null reads as an error without text).
//
// Turning off always gives the plain "failed to turn off, please try again"
// text of the media. Turning on looks for a known cause in the error's text:
// a missing system permission for the camera or the microphone, a permission
// refused by the user, a screen share that never started. An engine error is
// looked at by its message first and never shown raw; the holder's own rule
// violations (ClassroomTrtcCubitError) are shown with their message as it is;
// anything else gives the plain "failed to turn on, please try again" text.
QString getClassroomTrtcLocalMediaFailureMessage(bool enabling, const std::exception_ptr& error,
                                                 ClassroomTrtcLocalMediaType mediaType,
                                                 const LocaleSettings& locale);

}  // namespace app
