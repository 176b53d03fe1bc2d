#pragma once
// This platform's media-permission services. Nothing here prompts: capture is
// granted unless the system says otherwise. In builds with the development
// hooks the environment variable VELMORA_CAPTURE_AUTHORIZATION can force a
// decision for a run or a test.
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

#include "platform/media_authorization.h"

namespace host {

inline constexpr char kCaptureAuthorizationVariable[] = "VELMORA_CAPTURE_AUTHORIZATION";

// Decisions forced from outside, e.g. "camera=denied,microphone=notDetermined".
// Entries are separated by ',' and read as <name>=<status>: name "camera",
// "microphone" or "screenCapture", status "authorized", "denied", "restricted"
// or "notDetermined" (spaces around either are allowed). An entry of any other
// form is ignored on its own; a later entry for a name wins over an earlier one.
struct CaptureOverrides {
    std::optional<CaptureAuthorizationStatus> camera;
    std::optional<CaptureAuthorizationStatus> microphone;
    std::optional<CaptureAuthorizationStatus> screenCapture;

    static CaptureOverrides parse(QStringView text);
    // The variable's value at the time of the call (none without the
    // development hooks).
    static CaptureOverrides fromEnvironment();
};

// Camera: denied when video device nodes exist and this user can open none of
// them for reading and writing, else authorized. Microphone: authorized.
// An override decides instead. A request never prompts: it is given exactly
// when the status is authorized.
class LinuxCaptureAuthorization final : public CaptureAuthorization {
public:
    // Overrides from the environment, read now; devices under /dev.
    LinuxCaptureAuthorization();
    // deviceDirectory: where the video device nodes ("video*") are looked for.
    LinuxCaptureAuthorization(CaptureOverrides overrides, QString deviceDirectory);

    CaptureAuthorizationStatus status(CaptureMediaType type) override;
    QCoro::Task<bool> requestAccess(CaptureMediaType type) override;

private:
    CaptureAuthorizationStatus cameraFromDevices() const;

    CaptureOverrides overrides_;
    QString deviceDirectory_;
};

// Screen capture is possible on X11 ("xcb") and offscreen; elsewhere (Wayland)
// it needs a desktop portal, so the preflight says no. The override
// "screenCapture=..." decides instead (only "authorized" allows capture).
class LinuxScreenCapturePreflight final : public ScreenCapturePreflight {
public:
    // Overrides from the environment, read now; the running Qt platform is
    // asked at each preflight.
    LinuxScreenCapturePreflight();
    // platformName: the Qt platform name to judge by; none asks the running one.
    LinuxScreenCapturePreflight(CaptureOverrides overrides, std::optional<QString> platformName);

    bool preflight() override;

private:
    CaptureOverrides overrides_;
    std::optional<QString> platformName_;
};

// Opens the desktop's settings program for the privacy page that the
// address's query (the text after '?') names: GNOME's "gnome-control-center"
// with the panel "camera" (Privacy_Camera), "microphone" (Privacy_Microphone)
// or "privacy" (anything else), else KDE's "systemsettings". Programs are
// looked up on PATH and started detached with fixed arguments only. False
// when none is found or none could be started.
class LinuxSystemSettingsOpener final : public SystemSettingsOpener {
public:
    bool open(const QUrl& address) override;
};

}  // namespace host
