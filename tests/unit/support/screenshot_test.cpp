/*
 * Grabs a shown Quick window to a PNG and reads the file back to check size and centre colour,
 * then checks that an impossible target path is reported as a failure.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/paths.h"

namespace {

TEST(GrabWindowPngTest, WritesWhatTheWindowShows) {
    QQuickWindow window;
    window.setColor(QColor(208, 48, 48));
    window.resize(80, 60);
    window.show();
    const QString path = testsupport::screenshotDir() + QStringLiteral("/support/grab_window.png");
    // A file left by an earlier run would otherwise satisfy the image checks below.
    QFile::remove(path);

    ASSERT_TRUE(testsupport::grabWindowPng(window, path));

    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    const qreal ratio = window.effectiveDevicePixelRatio();
    // The grab is in device pixels: at ratio 2 the 80 by 60 window gives a 160 by 120 image.
    EXPECT_EQ(image.size(), QSize(qRound(80 * ratio), qRound(60 * ratio)));
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(208, 48, 48));
}

TEST(GrabWindowPngTest, FailsWhenTheFileCannotBeWritten) {
    QQuickWindow window;
    window.resize(20, 20);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // "file" is a regular file, so no path below it can be created.
    EXPECT_FALSE(testsupport::grabWindowPng(window, dir.filePath("file/shot.png")));
}

}  // namespace
