/*
 * Chooses the translated message for a failed switch of a local media device. Turning off goes
 * straight to a fixed text. Turning on unpacks the exception by type, searches its text for known
 * phrases and ends at a fixed text when none is found. All wording comes from the translations of
 * the given locale, except the message of a ClassroomTrtcCubitError, which is returned as it
 * stands.
 */
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"

#include <optional>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/parts/classroom/classroom_trtc_cubit_error.h"

namespace app {

namespace {

using Media = ClassroomTrtcLocalMediaType;
using MediaTexts = Translations::ClassroomNode::ClassroomTrtcNode::ClassroomTrtcMediaNode;

// Phrases the engine and the SDK put into their failure texts.
constexpr std::string_view kCameraPermissionMissing = "未获得摄像头权限";
constexpr std::string_view kMicrophonePermissionMissing = "未获得麦克风权限";
constexpr std::string_view kPermissionDeniedByUser = "Permission denied by user";
constexpr std::string_view kScreenShareStartTimedOut = "Timed out while starting local screen share";
constexpr std::string_view kScreenShareNotStarted = "Local screen share did not start";

// An exact, case-sensitive substring search: the phrase may stand anywhere in a longer text, but a
// change in its wording or capitals stops the match.
bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

QString deviceLabel(const Translations& t, Media media) {
    switch (media) {
        case Media::microphone: return t.classroom.device.microphone();
        case Media::camera: return t.classroom.device.camera();
        case Media::screenShare: return t.classroom.device.screenShare();
    }
    // Reached only by a value outside the enumerators, which is then treated as the microphone;
    // the other switches here end the same way.
    return t.classroom.device.microphone();
}

QString fallbackMessage(const MediaTexts& texts, bool enabling, Media media) {
    switch (media) {
        case Media::microphone: return enabling ? texts.enableMicrophoneFailed() : texts.muteFailed();
        case Media::camera: return enabling ? texts.enableCameraFailed() : texts.disableCameraFailed();
        case Media::screenShare: return enabling ? texts.enableScreenShareFailed() : texts.stopScreenShareFailed();
    }
    return enabling ? texts.enableMicrophoneFailed() : texts.muteFailed();
}

// The system settings of the computer keep the app from the device.
QString nativePermissionMessage(const Translations& t, Media media) {
    const auto& texts = t.classroom.trtc.media;
    // Screen share has a sentence of its own, while camera and microphone share one that takes the
    // device's label.
    if (media == Media::screenShare) return texts.nativeScreenSharePermission();
    return texts.nativeDevicePermission({deviceLabel(t, media)});
}

// The browser was refused the device (or the screen).
QString browserPermissionMessage(const Translations& t, Media media) {
    const auto& texts = t.classroom.trtc.media;
    if (media == Media::screenShare) return texts.browserScreenSharePermission();
    return texts.browserDevicePermission({deviceLabel(t, media)});
}

// The first known cause named in `text`. A missing system permission names
// its own device, whichever media failed.
std::optional<QString> matchKnownCause(const Translations& t, std::string_view text, Media failing) {
    // The order decides when a text holds several phrases: the camera comes before the microphone,
    // and both before a refusal by the user. If turning on the microphone fails with the camera
    // phrase, the message is about the camera.
    if (contains(text, kCameraPermissionMissing)) return nativePermissionMessage(t, Media::camera);
    if (contains(text, kMicrophonePermissionMissing)) return nativePermissionMessage(t, Media::microphone);
    // This phrase names no device, so the media that failed has to supply it.
    if (contains(text, kPermissionDeniedByUser)) return browserPermissionMessage(t, failing);
    if (contains(text, kScreenShareStartTimedOut) || contains(text, kScreenShareNotStarted))
        return t.classroom.trtc.media.screenShareNotStarted();
    return std::nullopt;
}

}  // namespace

std::string_view name(ClassroomTrtcLocalMediaType value) {
    switch (value) {
        case Media::microphone: return "microphone";
        case Media::camera: return "camera";
        case Media::screenShare: return "screenShare";
    }
    return "microphone";
}

std::string toString(ClassroomTrtcLocalMediaType value) {
    return "ClassroomTrtcLocalMediaType." + std::string(name(value));
}

QString getClassroomTrtcLocalMediaFailureMessage(bool enabling, const std::exception_ptr& error,
                                                 ClassroomTrtcLocalMediaType mediaType,
                                                 const LocaleSettings& locale) {
    const Translations& t = locale.t();
    // The error is not looked at in this direction, so even a ClassroomTrtcCubitError gives the
    // fixed text here.
    if (!enabling) return fallbackMessage(t.classroom.trtc.media, false, mediaType);

    // Rethrowing a null exception_ptr is undefined behaviour, so a null error skips the typed
    // handling.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const TrtcOperationError& e) {
            // Without a match, control leaves the handler and reaches the search over the logger's
            // description below.
            if (auto known = matchKnownCause(t, e.message(), mediaType)) return *known;
        } catch (const ClassroomTrtcCubitError& e) {
            // Returned without a phrase search, since this text is already meant for the user.
            return QString::fromStdString(e.message());
        } catch (...) {
        }
    }

    // Serves engine errors that had no match, every other exception type and the null error. The
    // description is only searched, not put into the result.
    if (auto known = matchKnownCause(t, Logger::describe(error), mediaType)) return *known;
    return fallbackMessage(t.classroom.trtc.media, true, mediaType);
}

}  // namespace app
