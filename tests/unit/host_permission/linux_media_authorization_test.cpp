/*
 * Checks how the Linux side decides on camera, microphone and screen capture, and which desktop
 * settings program it starts for a settings address. An override from text or the environment
 * comes first; without one, the camera follows the device nodes and screen capture follows the
 * display platform's name. The real machine is replaced by temporary directories holding links,
 * plain files and shell scripts. Environment variables belong to the whole process, so a scoped
 * guard has to be alive while the code under test reads them. Started scripts report through a
 * file that the tests poll, because they run in a process of their own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux_media_authorization.h"
#include "testsupport/test_main.h"
#include "velmora/build_config.h"

using host::CaptureAuthorizationStatus;
using host::CaptureMediaType;
using host::CaptureOverrides;
using host::LinuxCaptureAuthorization;
using host::LinuxScreenCapturePreflight;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// An unset optional prints as "-", which keeps "no override" apart from the four decisions. The
// switch has no default, so a value outside the enumeration leaves it and prints as "?".
std::string statusName(std::optional<CaptureAuthorizationStatus> status) {
    if (!status) return "-";
    switch (*status) {
    case CaptureAuthorizationStatus::authorized:
        return "authorized";
    case CaptureAuthorizationStatus::denied:
        return "denied";
    case CaptureAuthorizationStatus::restricted:
        return "restricted";
    case CaptureAuthorizationStatus::notDetermined:
        return "notDetermined";
    }
    return "?";
}

// Prints the fields in a fixed order, whatever order the entries were parsed in, so one expected
// string covers each case.
std::string describe(const CaptureOverrides& o) {
    return "camera=" + statusName(o.camera) + " microphone=" + statusName(o.microphone) +
           " screenCapture=" + statusName(o.screenCapture);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // The initialisers save the old state before the body overwrites it. had_ is needed because
    // qgetenv gives an empty array for an unset variable as well as for one set to nothing.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    // A variable that was absent is removed again rather than left empty. Guards on the same name
    // must end in the reverse order of their creation, or an older value is put back too early.
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, at whatever later moment the copy ended.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(CaptureOverridesTest, EachWellFormedEntryCountsAndEveryOtherIsIgnored) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Spaces around names and values are dropped, and of two entries for one device the last wins:
    // "camera=denied,camera=authorized" gives authorized. Names and values are matched with their
    // case. A semicolon does not separate entries, so "camera=denied;microphone=denied" is one
    // malformed entry and sets neither device.
    const std::vector<Case> cases = {
        {"", "camera=- microphone=- screenCapture=-"},
        {"camera=denied,microphone=notDetermined", "camera=denied microphone=notDetermined screenCapture=-"},
        {"screenCapture=denied", "camera=- microphone=- screenCapture=denied"},
        {"microphone=restricted,camera=authorized,screenCapture=authorized",
         "camera=authorized microphone=restricted screenCapture=authorized"},
        {" camera = restricted , microphone=denied ", "camera=restricted microphone=denied screenCapture=-"},
        {"camera=denied,camera=authorized", "camera=authorized microphone=- screenCapture=-"},
        // Malformed entries are dropped one by one; their neighbours still count.
        {"camera,microphone=denied", "camera=- microphone=denied screenCapture=-"},
        {"=denied,camera=denied", "camera=denied microphone=- screenCapture=-"},
        {"camera=Denied,microphone=granted", "camera=- microphone=- screenCapture=-"},
        {"Camera=denied,speaker=denied,screencapture=denied", "camera=- microphone=- screenCapture=-"},
        {"camera=denied=yes,microphone=", "camera=- microphone=- screenCapture=-"},
        {"camera=denied;microphone=denied", "camera=- microphone=- screenCapture=-"},
        {",,camera=denied,,", "camera=denied microphone=- screenCapture=-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(CaptureOverrides::parse(QString::fromUtf8(c.text))), c.expected);
    }
}

#if VELMORA_DEV_HOOKS
TEST(CaptureOverridesTest, ServicesReadTheEnvironmentOnceAtConstruction) {
    // The optional allows the first guard to be ended in the middle of the test, after the
    // services exist.
    std::optional<ScopedEnvironment> variable;
    variable.emplace(host::kCaptureAuthorizationVariable, "camera=denied,microphone=restricted,screenCapture=denied");
    LinuxCaptureAuthorization capture;
    LinuxScreenCapturePreflight screen;
    // The first guard must end before the second starts. The other way round, its restore would
    // wipe out the second value, and a late read of the environment would go unnoticed.
    variable.reset();
    ScopedEnvironment later(host::kCaptureAuthorizationVariable,
                            "camera=authorized,microphone=authorized,screenCapture=authorized");

    // None of these answers matches the "authorized" now in the environment, so a service that
    // read the variable again would fail here.
    EXPECT_EQ(capture.status(CaptureMediaType::video), CaptureAuthorizationStatus::denied);
    EXPECT_EQ(capture.status(CaptureMediaType::audio), CaptureAuthorizationStatus::restricted);
    EXPECT_FALSE(screen.preflight());
    EXPECT_FALSE(runTask(capture.requestAccess(CaptureMediaType::audio)));
}
#endif

// A device directory for the camera check: dangling links stand for device
// nodes this user cannot open (a file mode would not stop root).
class DeviceDirectory {
public:
    // The link points to "gone-" plus the name, which is not created, so the entry is listed but
    // opening it fails. A failed ASSERT leaves just this function; the calling test carries on,
    // marked as failed.
    void addUnopenable(const QString& name) const {
        ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("gone-") + name), dir_.filePath(name)));
    }
    // Opening for writing creates an empty ordinary file, which the user running the test can open
    // again.
    void addOpenable(const QString& name) const {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString path() const { return dir_.path(); }

private:
    // The directory is deleted with this object, so it has to outlive the checks that look into
    // it.
    QTemporaryDir dir_;
};

TEST(LinuxCaptureAuthorizationTest, CameraIsDeniedOnlyWhenNoVideoDeviceCanBeOpened) {
    struct Case {
        const char* name;
        std::vector<QString> unopenable;
        std::vector<QString> openable;
        CaptureAuthorizationStatus camera;
    };
    // Denial needs at least one video node and none that opens. The media0 and vbi0 links dangle
    // too, so if they counted as cameras that row would come out denied.
    const std::vector<Case> cases = {
        {"no devices", {}, {}, CaptureAuthorizationStatus::authorized},
        {"one device, not openable", {"video0"}, {}, CaptureAuthorizationStatus::denied},
        {"two devices, none openable", {"video0", "video1"}, {}, CaptureAuthorizationStatus::denied},
        {"one of two openable", {"video0"}, {"video1"}, CaptureAuthorizationStatus::authorized},
        {"only other kinds of node", {"media0", "vbi0"}, {}, CaptureAuthorizationStatus::authorized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDirectory devices;
        for (const auto& n : c.unopenable) devices.addUnopenable(n);
        for (const auto& n : c.openable) devices.addOpenable(n);
        // Empty overrides are passed explicitly, so the directory decides and not the environment
        // of whoever runs the test.
        LinuxCaptureAuthorization capture(CaptureOverrides{}, devices.path());
        EXPECT_EQ(statusName(capture.status(CaptureMediaType::video)), statusName(c.camera));
        // The microphone is authorized in each row, since the device directory matters to the
        // camera alone.
        EXPECT_EQ(statusName(capture.status(CaptureMediaType::audio)), "authorized");
    }
    // A directory that does not exist counts like one without video nodes.
    LinuxCaptureAuthorization missingDirectory(CaptureOverrides{}, QStringLiteral("/nonexistent/velmora-dev"));
    EXPECT_EQ(missingDirectory.status(CaptureMediaType::video), CaptureAuthorizationStatus::authorized);
}

TEST(LinuxCaptureAuthorizationTest, OverrideDecidesOverTheDevices) {
    DeviceDirectory devices;
    // By itself this directory means denied, so the authorized answer below can come just from the
    // override.
    devices.addUnopenable(QStringLiteral("video0"));
    LinuxCaptureAuthorization granted(CaptureOverrides::parse(u"camera=authorized"), devices.path());
    EXPECT_EQ(granted.status(CaptureMediaType::video), CaptureAuthorizationStatus::authorized);

    // An empty directory by itself means authorized, so here the override is seen to work in the
    // other direction.
    DeviceDirectory none;
    LinuxCaptureAuthorization undecided(CaptureOverrides::parse(u"camera=notDetermined"), none.path());
    EXPECT_EQ(undecided.status(CaptureMediaType::video), CaptureAuthorizationStatus::notDetermined);
}

TEST(LinuxCaptureAuthorizationTest, RequestIsGivenExactlyWhenAuthorized) {
    DeviceDirectory devices;
    // This one dangling link serves each row: it decides for video without an override, and has no
    // effect on the audio rows.
    devices.addUnopenable(QStringLiteral("video0"));
    struct Case {
        const char* overrides;
        CaptureMediaType type;
        bool given;
    };
    const std::vector<Case> cases = {
        {"", CaptureMediaType::audio, true},
        {"", CaptureMediaType::video, false},  // the only camera cannot be opened
        {"camera=authorized", CaptureMediaType::video, true},
        {"microphone=denied", CaptureMediaType::audio, false},
        {"microphone=restricted", CaptureMediaType::audio, false},
        {"microphone=notDetermined", CaptureMediaType::audio, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.overrides) + (c.type == CaptureMediaType::video ? " camera" : " microphone"));
        LinuxCaptureAuthorization capture(CaptureOverrides::parse(QString::fromUtf8(c.overrides)), devices.path());
        EXPECT_EQ(runTask(capture.requestAccess(c.type)), c.given);
    }
}

TEST(LinuxScreenCapturePreflightTest, AllowedOnX11AndOffscreenUnlessOverridden) {
    struct Case {
        const char* platform;
        const char* overrides;
        bool allowed;
    };
    // A set override wins both ways, and notDetermined counts as not allowed because the answer is
    // a plain bool. In the last row the camera entry does not concern the screen and "bogus" is
    // dropped, so xcb's own answer stands.
    const std::vector<Case> cases = {
        {"xcb", "", true},
        {"offscreen", "", true},
        {"wayland", "", false},
        {"wayland-egl", "", false},
        {"xcb", "screenCapture=denied", false},
        {"offscreen", "screenCapture=notDetermined", false},
        {"wayland", "screenCapture=authorized", true},
        {"xcb", "camera=denied,screenCapture=bogus", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.overrides);
        LinuxScreenCapturePreflight screen(CaptureOverrides::parse(QString::fromUtf8(c.overrides)),
                                           QString::fromUtf8(c.platform));
        EXPECT_EQ(screen.preflight(), c.allowed);
    }
}

// A directory on PATH holding stand-ins for the desktop's settings programs;
// each records its name and arguments, one a line, followed by "end".
class SettingsProgramsTest : public ::testing::Test {
protected:
    void install(const QString& program) {
        QFile script(programs.filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" end > '" +
                     QFile::encodeName(recordPath()) + "'\n");
        // Closing flushes the text and gives up the write handle; Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString recordPath() const { return programs.filePath(QStringLiteral("called")); }
    // What the started program recorded, once it has finished writing.
    QByteArray record() const {
        QByteArray text;
        // The shell creates the file before printf fills it, so its existence proves nothing; the
        // closing "end" line does. If the wait gives up, the partial text is returned and the
        // caller's comparison shows it.
        waitUntil([&] {
            QFile file(recordPath());
            text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return text.endsWith("end\n");
        });
        return text;
    }

    // The order of these members matters: path takes its value from programs, and on the way out
    // PATH is restored before the directory is deleted.
    QTemporaryDir programs;
    ScopedEnvironment path{"PATH", QFile::encodeName(programs.path())};
    host::LinuxSystemSettingsOpener opener;
};

QUrl settingsAddress(const char* anchor) {
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") +
                QString::fromUtf8(anchor));
}

TEST_F(SettingsProgramsTest, GnomeOpensThePanelOfTheAnchor) {
    // Both programs are present, so the record also shows that the GNOME one is preferred.
    install(QStringLiteral("gnome-control-center"));
    install(QStringLiteral("systemsettings"));
    // An unknown anchor, one that looks like an option and a missing one all lead to the "privacy"
    // panel, so the address's own text does not end up on the command line.
    const std::vector<std::pair<QUrl, QByteArray>> cases = {
        {settingsAddress("Privacy_Camera"), "camera"},
        {settingsAddress("Privacy_Microphone"), "microphone"},
        {settingsAddress("Privacy_ScreenCapture"), "privacy"},
        {settingsAddress("Privacy"), "privacy"},
        {settingsAddress("--help"), "privacy"},
        {QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security")), "privacy"},
    };
    for (const auto& [address, panel] : cases) {
        SCOPED_TRACE(address.toString().toStdString());
        // The previous row's record ends in "end" as well, so without this removal record() could
        // return at once with the old panel.
        QFile::remove(recordPath());
        EXPECT_TRUE(opener.open(address));
        EXPECT_EQ(record(), "gnome-control-center\n" + panel + "\nend\n");
    }
}

TEST_F(SettingsProgramsTest, KdeSettingsOpenWithoutAPanel) {
    install(QStringLiteral("systemsettings"));
    EXPECT_TRUE(opener.open(settingsAddress("Privacy_Camera")));
    // Nothing stands between the name and "end", so the program was started without arguments.
    EXPECT_EQ(record(), "systemsettings\nend\n");
}

TEST_F(SettingsProgramsTest, NoSettingsProgramIsFalse) {
    // Covers an empty PATH and a directory with no programs in it. The inner guard nests inside
    // the fixture's and puts that one's value back after each round.
    for (const QByteArray& value : {QByteArray(""), QFile::encodeName(programs.path())}) {
        SCOPED_TRACE(value.toStdString());
        ScopedEnvironment searched("PATH", value);
        EXPECT_FALSE(opener.open(settingsAddress("Privacy_Camera")));
    }
    EXPECT_FALSE(QFile::exists(recordPath()));
}

}  // namespace
