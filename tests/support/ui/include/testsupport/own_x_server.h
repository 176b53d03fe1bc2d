#pragma once
// An X server of a test's own (Xvfb), so that the windows of the programs a
// test starts meet no other program's, and a look at what it shows.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRectF>
#include <QStandardPaths>
#include <QString>

#include <string>

#include "testsupport/child_process.h"

namespace testsupport {

class OwnXServer {
public:
    static constexpr int kBoundMs = 30'000;

    ~OwnXServer() { stop(); }

    // False with why when the server did not come up; true with skipped()
    // when there is no Xvfb on this machine.
    bool start(std::string& why, const QString& screen = QStringLiteral("1280x900x24")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            skipped_ = true;
            why = "no Xvfb on this machine";
            return true;
        }
        // The server writes its display number once it takes connections.
        endWithTestProgram(server_);
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(kBoundMs)) {
            why = server_.errorString().toStdString();
            return false;
        }
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && server_.state() == QProcess::Running && waited.elapsed() < kBoundMs) {
            server_.waitForReadyRead(200);
            number += server_.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            why = "Xvfb did not start:\n" + server_.readAllStandardError().toStdString();
            return false;
        }
        display_ = ":" + number.trimmed();
        return true;
    }
    bool skipped() const { return skipped_; }
    bool running() const { return !display_.isEmpty(); }
    const QByteArray& display() const { return display_; }

    // env with this server as the display of an X11 client.
    QProcessEnvironment environmentFor(QProcessEnvironment env) const {
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(kBoundMs)) server_.kill();
    }

private:
    QProcess server_;
    QByteArray display_;
    bool skipped_ = false;
};

// The first of the programs grabDisplay needs that this machine lacks ("" when
// it has them all).
inline std::string missingDisplayGrabTool() {
    for (const char* tool : {"xwd", "xwdtopnm", "pnmtopng"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return tool;
    return {};
}

// The whole display as a PNG at path (needs xwd, xwdtopnm and pnmtopng).
inline bool grabDisplay(const QByteArray& display, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("xwd -display \"$1\" -silent -root | xwdtopnm 2>/dev/null | pnmtopng > \"$2\""),
                 QStringLiteral("sh"), QString::fromLatin1(display), path});
    return shell.waitForFinished(OwnXServer::kBoundMs) && shell.exitCode() == 0 && QImage(path).width() > 0;
}

// The share of the rectangle that is lit: neither the black of an empty view
// nor a dark window background.
inline double litShare(const QImage& image, const QRect& area) {
    int lit = 0, all = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); y += 2)
        for (int x = area.left(); x <= area.right() && x < image.width(); x += 2) {
            ++all;
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 90) ++lit;
        }
    return all == 0 ? 0 : double(lit) / all;
}

// The mean colour of the middle of an area of the picture (its middle half
// across, from 40 % to 70 % down: clear of a video card's top band and its
// name tag at the bottom left).
inline QColor middleColour(const QImage& image, const QRectF& area) {
    const QRect middle(int(area.x() + area.width() * 0.4), int(area.y() + area.height() * 0.4),
                       int(area.width() * 0.5), int(area.height() * 0.3));
    long red = 0, green = 0, blue = 0, n = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red();
            green += c.green();
            blue += c.blue();
            ++n;
        }
    return n == 0 ? QColor() : QColor(int(red / n), int(green / n), int(blue / n));
}

}  // namespace testsupport
