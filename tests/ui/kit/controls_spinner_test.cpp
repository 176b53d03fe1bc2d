// The busy ring at its three sizes: a white (or given) arc of stroke 2 that
// fits its box and turns while shown.
#include <gtest/gtest.h>

#include <QImage>

#include "testsupport/qml_item_window.h"

namespace {

TEST(ControlsSpinnerTest, TheRingFitsItsSizeWithAStrokeOfTwo) {
    testsupport::QmlItemWindow w(QSize(120, 40));
    ASSERT_TRUE(w.load(R"(
import QtQuick
import Velmora.App
Item {
    Spinner { objectName: "s14"; x: 8; y: 8; size: 14 }
    Spinner { objectName: "s20"; x: 40; y: 8; size: 20 }
    Spinner { objectName: "s24"; x: 80; y: 8; size: 24; color: "#FF4CC793" }
}
)"));
    const struct {
        const char* name;
        int size;
        QColor color;
    } cases[] = {{"s14", 14, Qt::white}, {"s20", 20, Qt::white}, {"s24", 24, QColor(0xFF4CC793)}};
    const QImage shot = w.quick.grabWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* s = w.item(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size(), QSizeF(c.size, c.size));
        EXPECT_EQ(s->property("strokeWidth").toReal(), 2.0);
        EXPECT_EQ(s->property("strokeColor").value<QColor>(), c.color);
        // Some of the ring is drawn in its colour inside its box, nothing
        // outside it.
        const QRect box = s->mapRectToScene(QRectF(0, 0, c.size, c.size)).toAlignedRect();
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (qAbs(p.red() - c.color.red()) < 40 && qAbs(p.green() - c.color.green()) < 40 &&
                    qAbs(p.blue() - c.color.blue()) < 40)
                    ++inked;
            }
        EXPECT_GT(inked, c.size) << "the arc is drawn";
        EXPECT_NE(shot.pixelColor(box.right() + 3, box.center().y()), c.color);
    }
}

}  // namespace
