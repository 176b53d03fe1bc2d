// Two clients on one machine meet in one media room through the local back
// end's room relay: each learns of the other's entry, camera and departure,
// and draws the other's video. Both run the main window's media check
// (VELMORA_MEDIA_CHECK) on an X server of the test's own, against the back
// end on the build's local service port.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <memory>

#include "client_process.h"
#include "testsupport/backend_process.h"

namespace {

using namespace clientprocess;

constexpr quint16 kLocalServicePort = 18080;

struct MediaCheckClient {
    QTemporaryDir home;
    QProcess process;
    QString user;

    QString consolePath() const { return home.filePath(QStringLiteral("console.txt")); }
    QString console() const { return readText(consolePath()); }
    QString errors() const { return readText(home.filePath(QStringLiteral("stderr.txt"))); }
    bool printed(const QString& line) const { return console().contains(line); }

    void start(const QString& room, const QProcessEnvironment& base) {
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.remove(QStringLiteral("VANTLE_TEST"));
        env.insert(QStringLiteral("VELMORA_MEDIA_CHECK"), QStringLiteral("room=%1&user=%2").arg(room, user));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(consolePath());
        process.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
        process.start(QStringLiteral(VELMORA_CLIENT_PROGRAM), {});
    }
    std::string report() const {
        return "console of " + user.toStdString() + ":\n" + console().toStdString() + "\nstderr:\n" +
               errors().toStdString();
    }
    ~MediaCheckClient() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kQuitBoundMs);
        }
    }
};

// The window titled `title` on the display, as a PNG at path.
bool grabWindow(const QByteArray& display, const QString& title, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("xwd -display \"$1\" -silent -name \"$2\" | xwdtopnm 2>/dev/null | pnmtopng > \"$3\""),
                 QStringLiteral("sh"), QString::fromLatin1(display), title, path});
    return shell.waitForFinished(kQuitBoundMs) && shell.exitCode() == 0 && QImage(path).width() > 0;
}

// How much of the rectangle is lit (not the black of an empty view).
double litShare(const QImage& image, const QRect& area) {
    int lit = 0, all = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); y += 2)
        for (int x = area.left(); x <= area.right() && x < image.width(); x += 2) {
            ++all;
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 90) ++lit;
        }
    return all == 0 ? 0 : double(lit) / all;
}

TEST(TwoClientsMedia, MeetInOneRoomAndDrawEachOthersVideo) {
    OwnXServer x;
    std::string why;
    ASSERT_TRUE(x.start(why, QStringLiteral("1600x900x24"))) << why;
    if (x.skipped()) GTEST_SKIP() << why;
    for (const char* tool : {"xwd", "xwdtopnm", "pnmtopng"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << "no " << tool;

    testsupport::BackendProcess backEnd;
    const std::string started = backEnd.start(kLocalServicePort);
    ASSERT_TRUE(started.empty()) << started;

    const QProcessEnvironment base = x.environmentFor(QProcessEnvironment::systemEnvironment());
    MediaCheckClient alice, bob;
    alice.user = QStringLiteral("alice");
    bob.user = QStringLiteral("bob");
    alice.start(QStringLiteral("room-7"), base);
    bob.start(QStringLiteral("room-7"), base);

    for (auto [self, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
        SCOPED_TRACE(self->user.toStdString());
        const QString otherId = other->user;
        const bool met = waitFor([&] {
            return self->process.state() == QProcess::NotRunning ||
                   (self->printed("media check: remote user entered " + otherId) &&
                    self->printed("media check: remote video " + otherId + " camera available") &&
                    self->printed("media check: first video frame " + otherId + " camera"));
        }, kStartBoundMs);
        ASSERT_TRUE(met && self->process.state() == QProcess::Running) << self->report() << other->report();
    }

    // Alice's window: her own camera on the left, Bob's on the right, both
    // drawing frames.
    const QString shot = QStringLiteral(VELMORA_SCREENSHOT_DIR) + "/client_process/two_clients_alice.png";
    bool grabbed = false;
    bool drawn = false;
    waitFor([&] {
        grabbed = grabWindow(x.display(), QStringLiteral("Media check: alice"), shot);
        if (!grabbed) return false;
        const QImage image(shot);
        // The page lays its views out from 16 px in, 480 x 300 each with 12 px between.
        drawn = litShare(image, QRect(16, 60, 480, 260)) > 0.3 && litShare(image, QRect(508, 60, 480, 260)) > 0.3;
        return drawn;
    }, kStartBoundMs);
    EXPECT_TRUE(grabbed) << "no screenshot of alice's window";
    EXPECT_TRUE(drawn) << "both views should show frames; see " << shot.toStdString();

    // Bob goes: Alice sees him leave.
    bob.process.terminate();
    ASSERT_TRUE(bob.process.waitForFinished(kQuitBoundMs));
    EXPECT_EQ(bob.process.exitCode(), 0) << bob.report();
    EXPECT_TRUE(waitFor([&] { return alice.printed("media check: remote user left bob"); }, kStartBoundMs))
        << alice.report();
}

}  // namespace
