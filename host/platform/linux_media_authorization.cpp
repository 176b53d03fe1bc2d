/*
 * Decides whether the camera, microphone and screen may be captured, and opens the desktop's
 * settings program. Each decision looks first at the overrides the object was built with, then at
 * the system: device nodes for the camera, the Qt platform name for the screen, and nothing
 * further for the microphone. Decisions are worked out at each call and not cached, so a changed
 * device permission shows at the next query, while a changed environment variable needs a new
 * object.
 */
#include "platform/linux_media_authorization.h"

#include "velmora/build_config.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

namespace host {

namespace {

// Matches exactly, case included. An unknown word gives nullopt rather than notDetermined, so that
// parse can drop the entry instead of forcing a decision.
std::optional<CaptureAuthorizationStatus> statusNamed(QStringView name) {
    if (name == u"authorized") return CaptureAuthorizationStatus::authorized;
    if (name == u"denied") return CaptureAuthorizationStatus::denied;
    if (name == u"restricted") return CaptureAuthorizationStatus::restricted;
    if (name == u"notDetermined") return CaptureAuthorizationStatus::notDetermined;
    return std::nullopt;
}

}  // namespace

// For "camera=denied, microphone=maybe,screenCapture" only camera is set: "maybe" is no status and
// the last entry has no '='. Empty text yields no overrides.
CaptureOverrides CaptureOverrides::parse(QStringView text) {
    CaptureOverrides overrides;
    for (QStringView entry : text.split(u',')) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) continue;
        const QStringView name = entry.left(equals).trimmed();
        const std::optional<CaptureAuthorizationStatus> status = statusNamed(entry.mid(equals + 1).trimmed());
        // Checked before the name is looked at, so a bad later entry does not clear a good earlier
        // one: "camera=denied,camera=oops" stays denied.
        if (!status) continue;
        if (name == u"camera")
            overrides.camera = status;
        else if (name == u"microphone")
            overrides.microphone = status;
        else if (name == u"screenCapture")
            overrides.screenCapture = status;
    }
    return overrides;
}

CaptureOverrides CaptureOverrides::fromEnvironment() {
#if VELMORA_DEV_HOOKS
    return parse(qEnvironmentVariable(kCaptureAuthorizationVariable));
#else
    return {};
#endif
}

LinuxCaptureAuthorization::LinuxCaptureAuthorization()
    : LinuxCaptureAuthorization(CaptureOverrides::fromEnvironment(), QStringLiteral("/dev")) {}

LinuxCaptureAuthorization::LinuxCaptureAuthorization(CaptureOverrides overrides, QString deviceDirectory)
    : overrides_(overrides), deviceDirectory_(std::move(deviceDirectory)) {}

CaptureAuthorizationStatus LinuxCaptureAuthorization::status(CaptureMediaType type) {
    switch (type) {
    case CaptureMediaType::video:
        // The devices are scanned only when no override is set; value_or would scan them every
        // time.
        return overrides_.camera ? *overrides_.camera : cameraFromDevices();
    case CaptureMediaType::audio:
        return overrides_.microphone.value_or(CaptureAuthorizationStatus::authorized);
    }
    // Reached only by a value outside the enumerators handled above.
    return CaptureAuthorizationStatus::notDetermined;
}

// Nothing is awaited, so the answer is simply the present status; restricted and notDetermined
// give false just as denied does.
QCoro::Task<bool> LinuxCaptureAuthorization::requestAccess(CaptureMediaType type) {
    co_return status(type) == CaptureAuthorizationStatus::authorized;
}

CaptureAuthorizationStatus LinuxCaptureAuthorization::cameraFromDevices() const {
    // Device nodes are system entries; a dangling link to one is listed too
    // (and cannot be opened).
    const QDir dir(deviceDirectory_);
    const QStringList nodes =
        dir.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // No node means there is nothing to be refused, so it does not count as a denial. A directory
    // that does not exist lists as empty too.
    if (nodes.isEmpty()) return CaptureAuthorizationStatus::authorized;
    for (const QString& node : nodes) {
        const QByteArray path = QFile::encodeName(dir.filePath(node));
        // One usable node is enough: with video0 refused and video1 accessible the answer is
        // authorized. access() tests permissions without opening the device.
        if (::access(path.constData(), R_OK | W_OK) == 0) return CaptureAuthorizationStatus::authorized;
    }
    return CaptureAuthorizationStatus::denied;
}

LinuxScreenCapturePreflight::LinuxScreenCapturePreflight()
    : LinuxScreenCapturePreflight(CaptureOverrides::fromEnvironment(), std::nullopt) {}

LinuxScreenCapturePreflight::LinuxScreenCapturePreflight(CaptureOverrides overrides,
                                                         std::optional<QString> platformName)
    : overrides_(overrides), platformName_(std::move(platformName)) {}

bool LinuxScreenCapturePreflight::preflight() {
    if (overrides_.screenCapture) return *overrides_.screenCapture == CaptureAuthorizationStatus::authorized;
    const QString platform = platformName_ ? *platformName_ : QGuiApplication::platformName();
    return platform == u"xcb" || platform == u"offscreen";
}

bool LinuxSystemSettingsOpener::open(const QUrl& address) {
    const QString anchor = address.query();
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty()) {
        const QString panel = anchor == u"Privacy_Camera"       ? QStringLiteral("camera")
                              : anchor == u"Privacy_Microphone" ? QStringLiteral("microphone")
                                                                : QStringLiteral("privacy");
        // When GNOME's program is found but does not start, control falls through to KDE's.
        if (QProcess::startDetached(gnome, {panel})) return true;
    }
    const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    // No page is passed here, so the address has no effect on what KDE's program shows.
    return !kde.isEmpty() && QProcess::startDetached(kde, {});
}

MediaPermissionServices MediaPermissionServices::createDefault() {
    MediaPermissionServices services;
    services.capture = std::make_unique<LinuxCaptureAuthorization>();
    services.screen = std::make_unique<LinuxScreenCapturePreflight>();
    services.settings = std::make_unique<LinuxSystemSettingsOpener>();
    return services;
}

}  // namespace host
