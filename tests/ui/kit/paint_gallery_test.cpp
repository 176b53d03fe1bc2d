// The painting kit in a real window (the scene graph of the display, not the
// offscreen painter): the gallery of painted items loads on frozen virtual
// time, the glow box's glows spill outside it, the background covers its
// area, and the picture is written to <build>/screenshots/kit/paint-gallery.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <array>
#include <memory>

#include "testsupport/qml_item_window.h"
#include "testsupport/paths.h"
#include "testsupport/screenshot.h"

namespace {

QRect sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// The first item below root, depth first, whose C++ class or QML type (its
// meta-object's class name starts with it) is `name`.
QQuickItem* firstOf(QQuickItem* root, const char* name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits(name) || QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(name))) {
            return child;
        }
        if (QQuickItem* found = firstOf(child, name)) return found;
    }
    return nullptr;
}

TEST(PaintGalleryTest, GalleryShowsGlowsOutsideTheBoxAndTheBackgroundInAWindow) {
    testsupport::QmlItemWindow w;
    QQmlComponent component(&w.engine, QUrl::fromLocalFile(testsupport::qtSourcePath("tests/ui/kit/GalleryPaint.qml")));
    w.root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(w.root) << component.errorString().toStdString();
    w.quick.resize(int(w.root->implicitWidth()), int(w.root->implicitHeight()));
    w.root->setParentItem(w.quick.contentItem());
    w.root->setSize(QSizeF(w.root->implicitWidth(), w.root->implicitHeight()));
    w.quick.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.quick));
    w.settle();

    const QImage shot = w.quick.grabWindow();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(testsupport::grabWindowPng(w.quick, testsupport::screenshotDir() + "/kit/paint-gallery.png"));
    const qreal dpr = shot.devicePixelRatio();
    auto pixel = [&](QPoint at) { return QColor::fromRgb(shot.pixel((QPointF(at) * dpr).toPoint())); };

    QQuickItem* box = firstOf(w.root.get(), "CornerGradientBox");
    ASSERT_TRUE(box);
    const QRect r = sceneRect(box);
    const QColor topLeft = pixel(r.topLeft() + QPoint(-4, -2));
    const QColor bottomRight = pixel(r.bottomRight() + QPoint(4, 2));
    // Measured against the gallery's ground: the green glow lifts green most,
    // the blue one blue.
    const QColor ground(0xFF05122E);
    auto lift = [&](const QColor& c) {
        return std::array<int, 3>{c.red() - ground.red(), c.green() - ground.green(), c.blue() - ground.blue()};
    };
    const auto green = lift(topLeft);
    const auto blue = lift(bottomRight);
    EXPECT_GT(green[1], 10) << topLeft.name().toStdString();
    EXPECT_GT(green[1], green[2] + 5) << topLeft.name().toStdString();
    EXPECT_GT(green[1], green[0] + 5) << topLeft.name().toStdString();
    EXPECT_GT(blue[2], 10) << bottomRight.name().toStdString();
    EXPECT_GT(blue[2], blue[1] + 5) << bottomRight.name().toStdString();
    EXPECT_GT(blue[2], blue[0] + 5) << bottomRight.name().toStdString();

    QQuickItem* background = firstOf(w.root.get(), "app::ClassroomBackgroundCanvas");
    ASSERT_TRUE(background);
    const QRect b = sceneRect(background);
    EXPECT_EQ(pixel(b.topLeft() + QPoint(1, 1)).alpha(), 255);
}

}  // namespace
