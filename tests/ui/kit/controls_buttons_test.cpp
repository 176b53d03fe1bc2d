// The kit's buttons under a real pointer: hover and press follow the pointer,
// a press dragged off the button ends before the release and taps nothing,
// and a GradientButton without an action or disabled shows the basic cursor,
// never hovers and never taps.
#include <gtest/gtest.h>

#include <QTest>

#include <string>

#include "testsupport/qml_item_window.h"

namespace {

using ControlsWindow = testsupport::QmlItemWindow;

// The button under test at (100, 100) with a tap counter; a second,
// enabled GradientButton beside it to hover first (its hand cursor must not
// stay over the first).
QByteArray page(const char* button) {
    // The button's text is placed directly inside the root Item, so parent.taps in its handler is
    // the counter declared here, which tests read through w.root.
    return QByteArray(R"(
import QtQuick
import Velmora.App
Item {
    property int taps: 0
    )") + button + R"(
    GradientButton {
        objectName: "other"
        x: 300; y: 100
        Text { text: "Other"; color: "white"; font.pixelSize: 14 }
    }
}
)";
}

struct Held {
    bool hovered;
    bool pressed;
};

// A snapshot of both properties at the time of the call; it has to be taken anew after each mouse
// event.
Held stateOf(QQuickItem* button) {
    return {button->property("hovered").toBool(), button->property("pressed").toBool()};
}

TEST(ControlsButtonsTest, APressDraggedOffTheButtonEndsBeforeTheReleaseAndTapsNothing) {
    const char* buttons[] = {
        R"(BorderButton { objectName: "button"; x: 100; y: 100; width: 120; text: "Later"; onTapped: parent.taps++ })",
        R"(DialogSecondaryButton { objectName: "button"; x: 100; y: 100
               onTapped: parent.taps++
               Text { text: "Later"; color: "white"; font.pixelSize: 14 } })",
        R"(GradientButton { objectName: "button"; x: 100; y: 100; onTapped: parent.taps++
               Text { text: "Start"; color: "white"; font.pixelSize: 14 } })",
    };
    for (const char* button : buttons) {
        SCOPED_TRACE(button);
        ControlsWindow w;
        ASSERT_TRUE(w.load(page(button)));
        QQuickItem* b = w.item("button");
        ASSERT_NE(b, nullptr);
        const QPoint centre = w.centreOf(b);
        // Straight down, 30 px below the lower edge, which keeps the path away from the other
        // button at x 300.
        const QPoint outside(centre.x(), int(b->mapToScene(QPointF(0, b->height())).y()) + 30);

        // No button is held yet, so this must hover without pressing.
        QTest::mouseMove(&w.quick, centre);
        EXPECT_TRUE(stateOf(b).hovered);
        EXPECT_FALSE(stateOf(b).pressed);
        EXPECT_EQ(w.quick.cursor().shape(), Qt::PointingHandCursor);

        QTest::mousePress(&w.quick, Qt::LeftButton, {}, centre);
        EXPECT_TRUE(stateOf(b).pressed);
        // Off the button in small steps, still holding the button down.
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(&w.quick, centre + (outside - centre) * step / 6);
        // The mouse button is still down here: leaving the area alone must end the press, so that
        // the later release finds nothing to complete.
        EXPECT_FALSE(stateOf(b).pressed) << "idle before the release";
        EXPECT_FALSE(stateOf(b).hovered) << "idle before the release";
        QTest::mouseRelease(&w.quick, Qt::LeftButton, {}, outside);
        EXPECT_EQ(w.root->property("taps").toInt(), 0);

        // A click in place taps once, and a small wobble within the drag
        // threshold still counts as a click.
        QTest::mouseMove(&w.quick, centre);
        // Press and release are sent apart, as a single click call would leave no room for the
        // move in between.
        QTest::mousePress(&w.quick, Qt::LeftButton, {}, centre);
        QTest::mouseMove(&w.quick, centre + QPoint(2, 1));
        EXPECT_TRUE(stateOf(b).pressed);
        QTest::mouseRelease(&w.quick, Qt::LeftButton, {}, centre + QPoint(2, 1));
        EXPECT_FALSE(stateOf(b).pressed);
        // The count is 1 for both gestures together, so the press dragged off has not been counted
        // late either.
        EXPECT_EQ(w.root->property("taps").toInt(), 1);
    }
}

TEST(ControlsButtonsTest, AGradientButtonWithoutActionOrDisabledShowsTheBasicCursorAndNeverHoversOrTaps) {
    const char* buttons[] = {
        R"(GradientButton { objectName: "button"; x: 100; y: 100; disabled: true; onTapped: parent.taps++
               Text { text: "Start"; color: "white"; font.pixelSize: 14 } })",
        R"(GradientButton { objectName: "button"; x: 100; y: 100; hasAction: false; onTapped: parent.taps++
               Text { text: "Start"; color: "white"; font.pixelSize: 14 } })",
    };
    for (const char* button : buttons) {
        SCOPED_TRACE(button);
        ControlsWindow w;
        ASSERT_TRUE(w.load(page(button)));
        QQuickItem* b = w.item("button");
        QQuickItem* other = w.item("other");
        ASSERT_TRUE(b && other);
        // Either reason, disabled or no action, leads to the same look, and the press below must
        // not change it.
        EXPECT_EQ(b->property("look").toString(), QStringLiteral("disabled"));

        QTest::mouseMove(&w.quick, w.centreOf(other));
        // The arrow cursor below proves something only if the hand was showing before, so the test
        // stops here otherwise.
        ASSERT_EQ(w.quick.cursor().shape(), Qt::PointingHandCursor);
        const QPoint centre = w.centreOf(b);
        QTest::mouseMove(&w.quick, centre);
        EXPECT_EQ(w.quick.cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(stateOf(b).hovered);
        QTest::mousePress(&w.quick, Qt::LeftButton, {}, centre);
        EXPECT_FALSE(stateOf(b).pressed);
        EXPECT_EQ(b->property("look").toString(), QStringLiteral("disabled"));
        QTest::mouseRelease(&w.quick, Qt::LeftButton, {}, centre);
        // A second full click, sent in one call; neither this nor the separate press and release
        // may tap.
        QTest::mouseClick(&w.quick, Qt::LeftButton, {}, centre);
        EXPECT_EQ(w.root->property("taps").toInt(), 0);
    }
}

TEST(ControlsButtonsTest, EachLookHasItsFill) {
    // Centre pixels of large boxes (away from the inner glows) over the
    // window's ground 0xFF05122E; translucent fills blended over it.
    const auto over = [](QColor fill) {
        // Source-over blending on an opaque ground: each channel is fill * a + ground * (1 - a).
        // For the hovered fill, red 28.5 at alpha 128/255 over ground red 5 gives about 14.3 + 2.5
        // = 16.8.
        const QColor ground(0xFF05122E);
        const qreal a = fill.alphaF();
        return QColor::fromRgbF(fill.redF() * a + ground.redF() * (1 - a),
                                fill.greenF() * a + ground.greenF() * (1 - a),
                                fill.blueF() * a + ground.blueF() * (1 - a));
    };
    // The colour halfway between two gradient ends, which is what the centre of the box shows.
    // Alpha is averaged too, since over() reads it from the result.
    const auto mid = [](QColor a, QColor b) {
        return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2,
                                (a.alphaF() + b.alphaF()) / 2);
    };
    // Works out to about (41.2, 100.4, 98.8). The ends have fractional channel values, so they are
    // given as fractions of 255. The fill is opaque and needs no blending.
    const QColor pressed = mid(QColor::fromRgbF(41.6 / 255, 94.4 / 255, 115.2 / 255),
                               QColor::fromRgbF(40.8 / 255, 106.4 / 255, 82.4 / 255));
    // fromRgba keeps the alpha byte, which the QColor constructor for a packed number ignores. The
    // idle fills have alpha 0x33, or 0.2: red (21 + 11) / 2 = 16 over ground red 5 gives 3.2 + 4 =
    // 7.2. Both border kinds expect the same centre, as the kind must not alter the fill.
    const struct {
        const char* look;
        const char* kind;
        QColor centre;
    } cases[] = {
        {"disabled", "button", QColor(0xFF1B2B47)},
        {"pressed", "button", pressed},
        {"hovered", "button", over(mid(QColor(35, 89, 112, 128), QColor(22, 88, 78, 128)))},
        {"idle", "button", over(mid(QColor::fromRgba(0x3315495F), QColor::fromRgba(0x330B3B34)))},
        {"pressed", "secondary", pressed},
        {"idle", "secondary", over(mid(QColor::fromRgba(0x3315495F), QColor::fromRgba(0x330B3B34)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.look);
        ControlsWindow w;
        ASSERT_TRUE(w.load(QStringLiteral(R"(
import QtQuick
import Velmora.App
Item {
    GradientButtonLook { x: 50; y: 50; width: 300; height: 200; look: "%1"; borderKind: "%2" }
}
)").arg(QString::fromLatin1(c.look), QString::fromLatin1(c.kind)).toUtf8()));
        // The box's middle: 50 + 300 / 2 = 200 and 50 + 200 / 2 = 150.
        const QColor centre = w.quick.grabWindow().pixelColor(200, 150);
        // Six steps per channel leave room for rounding and for what the glows add at the centre.
        EXPECT_NEAR(centre.red(), c.centre.red(), 6) << centre.name().toStdString();
        EXPECT_NEAR(centre.green(), c.centre.green(), 6) << centre.name().toStdString();
        EXPECT_NEAR(centre.blue(), c.centre.blue(), 6) << centre.name().toStdString();
    }
}

}  // namespace
