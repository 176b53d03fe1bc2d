#pragma once
// The system services the media-permission channel answers from: capture
// authorization (camera, microphone), the screen-capture preflight and the
// opener of the system settings. Each is an interface so that a test, or
// another platform, can stand in for it.
#include <QUrl>

#include <memory>

#include <qcoro/qcorotask.h>

namespace host {

enum class CaptureMediaType { video, audio };

enum class CaptureAuthorizationStatus { authorized, denied, restricted, notDetermined };

class CaptureAuthorization {
public:
    virtual ~CaptureAuthorization() = default;
    // The current decision for the media type; never prompts.
    virtual CaptureAuthorizationStatus status(CaptureMediaType type) = 0;
    // Asks for access (prompting where the system does); true when access was given.
    virtual QCoro::Task<bool> requestAccess(CaptureMediaType type) = 0;
};

class ScreenCapturePreflight {
public:
    virtual ~ScreenCapturePreflight() = default;
    // Whether the screen may be captured now; never prompts.
    virtual bool preflight() = 0;
};

class SystemSettingsOpener {
public:
    virtual ~SystemSettingsOpener() = default;
    // Opens the settings page the address names; true when it was opened.
    virtual bool open(const QUrl& address) = 0;
};

// The services of the process. The host owns them for its whole life: they
// outlive every window whose channel answers from them.
struct MediaPermissionServices {
    std::unique_ptr<CaptureAuthorization> capture;
    std::unique_ptr<ScreenCapturePreflight> screen;
    std::unique_ptr<SystemSettingsOpener> settings;

    // This platform's services.
    static MediaPermissionServices createDefault();
};

}  // namespace host
