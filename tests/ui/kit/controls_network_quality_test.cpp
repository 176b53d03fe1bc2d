// The network quality indicator for every quality: the bars' colour, the red
// cross of "down" and the white question mark of "unknown"; a change of
// quality glides from one colour to the other over 300 ms of window time.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>

#include "testsupport/qml_item_window.h"

namespace {

using namespace std::chrono_literals;

// Scaling by 4 from the top left corner keeps the indicator's origin at (20, 20) and makes its
// small signs large enough to count pixels. The item's own width and height stay unscaled.
constexpr const char* kPage = R"(
import QtQuick
import Velmora.App
Item {
    NetworkQualityIndicator { objectName: "indicator"; x: 20; y: 20; scale: 4; transformOrigin: Item.TopLeft }
}
)";

// Reads the current colour of bar 0, 1 or 2, which during a glide is a mixture and not the final
// colour.
QColor barColour(testsupport::QmlItemWindow& w, int bar) {
    return w.item(qPrintable(QStringLiteral("networkQualityBar%1").arg(bar)))->property("color").value<QColor>();
}

TEST(ControlsNetworkQualityTest, EachQualityHasItsColourAndDownAndUnknownTheirSigns) {
    // "sideways" is no known quality and must look exactly like "unknown".
    const struct {
        const char* quality;
        QColor bars;
        bool cross;
        bool questionMark;
    } cases[] = {
        {"good", QColor(0xFF00B386), false, false},   {"unstable", QColor(0xFFFFBA01), false, false},
        {"bad", QColor(0xFFFF4957), false, false},    {"down", QColor(0xFF4B4B4B), true, false},
        {"unknown", QColor(0xFF4B4B4B), false, true}, {"sideways", QColor(0xFF4B4B4B), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        testsupport::QmlItemWindow w;
        ASSERT_TRUE(w.load(kPage));
        QQuickItem* indicator = w.item("indicator");
        indicator->setProperty("quality", QString::fromLatin1(c.quality));
        // Setting the quality starts a glide of 300 ms; the final colour can be compared after it
        // has run out.
        w.advance(300ms);
        // The tallest bar is 10.908 high, with 4 units above it and 4 below.
        EXPECT_EQ(indicator->size(), QSizeF(20, 10.908 + 8));
        for (int bar = 0; bar < 3; ++bar) EXPECT_EQ(barColour(w, bar), c.bars) << bar;
        // About 4.54, 8.18 and 10.908, from the first bar to the last.
        const qreal heights[] = {0.416 * 10.908, 0.75 * 10.908, 10.908};
        for (int bar = 0; bar < 3; ++bar) {
            QQuickItem* item = w.item(qPrintable(QStringLiteral("networkQualityBar%1").arg(bar)));
            EXPECT_NEAR(item->height(), heights[bar], 1e-9);
            // Measured in the indicator's unscaled units, all three bars end at 4 + 10.908 =
            // 14.908.
            EXPECT_NEAR(item->mapToItem(indicator, QPointF(0, item->height())).y(), 4 + 10.908, 1e-9)
                << "bottom-aligned";
        }
        EXPECT_EQ(w.item("networkQualityCross")->isVisible(), c.cross);
        EXPECT_EQ(w.item("networkQualityQuestionMark")->isVisible(), c.questionMark);

        // On screen (4× larger): red where the cross is, white in the middle
        // for the question mark.
        const QImage shot = w.quick.grabWindow();
        int red = 0;
        int white = 0;
        // Covers the scaled indicator: 20 * 4 = 80 px across and 19 * 4 = 76 px down, with its
        // height of 18.908 rounded up.
        for (int y = 20; y < 20 + 4 * 19; ++y)
            for (int x = 20; x < 20 + 4 * 20; ++x) {
                const QColor p = shot.pixelColor(x, y);
                red += p.red() > 200 && p.green() < 120 && p.blue() < 120;
                white += p.lightness() > 230;
            }
        // The bars of "bad" are red themselves (255, 73, 87) and pass the same colour test, so red
        // is expected there without a cross. The limit of 20 pixels ignores a few stray ones at
        // the edges.
        EXPECT_EQ(red > 20, c.cross || QByteArray(c.quality) == "bad") << red;
        EXPECT_EQ(white > 20, c.questionMark) << white;
    }
}

TEST(ControlsNetworkQualityTest, AChangeOfQualityGlidesOverThreeHundredMilliseconds) {
    testsupport::QmlItemWindow w;
    ASSERT_TRUE(w.load(kPage));
    QQuickItem* indicator = w.item("indicator");
    indicator->setProperty("quality", QStringLiteral("good"));
    // Finishes the first glide, so that the next one starts from pure green.
    w.advance(300ms);
    ASSERT_EQ(barColour(w, 2), QColor(0xFF00B386));

    indicator->setProperty("quality", QStringLiteral("bad"));
    w.settle();
    EXPECT_EQ(barColour(w, 2), QColor(0xFF00B386)) << "frozen time: not moved yet";
    w.advance(150ms);
    const QColor middle = barColour(w, 2);
    // From 00B386 to FF4957 red rises and green falls. Halfway both must lie strictly between
    // their ends, but no exact value is demanded, so the curve of the glide is left open.
    EXPECT_GT(middle.red(), 0x00);
    EXPECT_LT(middle.red(), 0xFF);
    EXPECT_GT(middle.green(), 0x49);
    EXPECT_LT(middle.green(), 0xB3);
    // 150 + 150 ms completes the glide, and the colour must now be exact.
    w.advance(150ms);
    EXPECT_EQ(barColour(w, 2), QColor(0xFFFF4957));
}

}  // namespace
