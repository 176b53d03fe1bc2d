// The star field on the window's virtual clock: it drifts only as time
// moves, the pointer pushes it the other way by 5 % of the movement but
// never beyond 10 % of its size, and once the pointer has left it glides
// back to rest over 15 s.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "testsupport/qml_item_window.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = R"(
import QtQuick
import Velmora.App
Item {
    StarBackground {
        objectName: "stars"
        width: 300; height: 300
        starColor: "white"
        Text { x: 10; y: 10; text: "over the stars"; color: "#8ab4ff" }
        MouseArea {
            objectName: "content"
            property int entered: 0
            x: 150; y: 200; width: 100; height: 60
            hoverEnabled: true
            onEntered: entered++
        }
    }
}
)";

QPointF parallaxOf(QQuickItem* stars) { return stars->property("parallax").toPointF(); }

TEST(ControlsStarBackgroundTest, ThePointerPushesTheFieldBackAtMostATenthOfItsSizeAndItGlidesBackAfterLeaving) {
    testsupport::QmlItemWindow w(QSize(400, 300));
    ASSERT_TRUE(w.load(kPage));
    QQuickItem* stars = w.item("stars");
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(parallaxOf(stars), QPointF(0, 0));

    // 250 px to the right: 12.5 px to the left.
    QTest::mouseMove(&w.quick, QPoint(20, 150));
    for (int x = 70; x <= 270; x += 50) QTest::mouseMove(&w.quick, QPoint(x, 150));
    EXPECT_EQ(parallaxOf(stars), QPointF(-12.5, 0));
    // Out and in again three more times on frozen time (1000 px in all):
    // the field never goes beyond 30 px, a tenth of its width.
    for (int sweep = 0; sweep < 3; ++sweep) {
        QTest::mouseMove(&w.quick, QPoint(350, 150));
        QTest::mouseMove(&w.quick, QPoint(20, 150));
        for (int x = 70; x <= 270; x += 50) QTest::mouseMove(&w.quick, QPoint(x, 150));
    }
    EXPECT_EQ(parallaxOf(stars), QPointF(-30, 0));
    // Upwards moves push it down.
    QTest::mouseMove(&w.quick, QPoint(270, 110));
    EXPECT_EQ(parallaxOf(stars), QPointF(-30, 2));

    // Over content that takes the pointer itself, the field still follows
    // it, and the content still gets it.
    QTest::mouseMove(&w.quick, QPoint(200, 220));  // (-70, 110): back from the edge
    QTest::mouseMove(&w.quick, QPoint(220, 230));
    EXPECT_EQ(parallaxOf(stars), QPointF(-27.5, -4));
    EXPECT_EQ(w.item("content")->property("entered").toInt(), 1);

    QTest::mouseMove(&w.quick, QPoint(350, 150));
    w.settle();
    EXPECT_EQ(parallaxOf(stars), QPointF(-27.5, -4)) << "frozen time: no glide yet";
    w.advance(7500ms);
    EXPECT_NEAR(parallaxOf(stars).x(), -13.75, 0.01) << "halfway through the ease-in-out glide";
    EXPECT_NEAR(parallaxOf(stars).y(), -2, 0.01);
    w.advance(7500ms);
    EXPECT_EQ(parallaxOf(stars), QPointF(0, 0));
}

TEST(ControlsStarBackgroundTest, TheStarsDriftOnlyAsTimeMovesSmallestFastest) {
    testsupport::QmlItemWindow w(QSize(300, 300));
    ASSERT_TRUE(w.load(kPage));
    QQuickItem* field = w.item("starField");
    ASSERT_NE(field, nullptr);
    const QImage before = w.quick.grabWindow();
    w.settle();
    EXPECT_EQ(w.quick.grabWindow(), before) << "frozen time, frozen picture";

    w.advance(25s);
    const QList<qreal> scroll = field->property("scroll").value<QList<qreal>>();
    ASSERT_EQ(scroll.size(), 3);
    EXPECT_NEAR(scroll[0], 0.5, 1e-9);
    EXPECT_NEAR(scroll[1], 0.25, 1e-9);
    EXPECT_NEAR(scroll[2], 1.0 / 6, 1e-9);
    EXPECT_NE(w.quick.grabWindow(), before);
    w.advance(125s);
    EXPECT_NEAR(field->property("scroll").value<QList<qreal>>()[0], 0, 1e-9) << "the smallest wrapped three times";
}

}  // namespace
