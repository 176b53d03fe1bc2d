// The glow box and the gradient text offscreen: CornerGradientBox sizes
// itself by its content and spills a green glow out of its top-left corner
// and a blue one out of its bottom-right; GradientText is as large as its
// text and fills it top to bottom with its gradient. Both are pointer-blind.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "feature/components/kit/paint/corner_glow.h"
#include "feature/components/kit/paint/gradient_text.h"

namespace {

std::unique_ptr<QQuickItem> create(QQmlEngine& engine, const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/paint_glow_text_test/Probe.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
}

template <typename T>
T* childOfType(QQuickItem* root) {
    for (QQuickItem* child : root->childItems()) {
        if (auto* found = qobject_cast<T*>(child)) return found;
    }
    return nullptr;
}

struct Engine {
    Engine() { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
    QQmlEngine engine;
};

TEST(CornerGradientBoxTest, SizedByItsContentUpToTheMaximumWidth) {
    Engine e;
    struct Case {
        const char* maximum;
        qreal width;
    };
    for (const Case& c : {Case{"Infinity", 200}, Case{"150", 150}}) {
        SCOPED_TRACE(c.maximum);
        auto box = create(e.engine, QByteArray(R"(
import QtQuick
import Velmora.App
CornerGradientBox {
    maximumWidth: )") + c.maximum + R"(
    backgroundColor: "#CC05122E"
    Rectangle { objectName: "content"; implicitWidth: 200; implicitHeight: 100; color: "white" }
}
)");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->implicitWidth(), c.width);
        EXPECT_EQ(box->implicitHeight(), 100);
        auto* content = box->findChild<QQuickItem*>(QStringLiteral("content"));
        ASSERT_TRUE(content);
        box->setWidth(box->implicitWidth());
        EXPECT_EQ(content->width(), c.width);
        EXPECT_EQ(box->acceptedMouseButtons(), Qt::NoButton);
    }
}

TEST(CornerGradientBoxTest, GlowsSpillGreenOutOfTheTopLeftAndBlueOutOfTheBottomRight) {
    Engine e;
    auto box = create(e.engine, R"(
import QtQuick
import Velmora.App
CornerGradientBox {
    width: 200; height: 100
    Item { implicitWidth: 200; implicitHeight: 100 }
}
)");
    ASSERT_TRUE(box);
    auto* glow = childOfType<app::CornerGlow>(box.get());
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->acceptedMouseButtons(), Qt::NoButton);
    // The box at (100, 50) of a canvas twice its size; the glow item where
    // the box places it.
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.translate(100 + glow->x(), 50 + glow->y());
        glow->paint(&p);
    }
    // Just outside the corners, along the diagonal.
    const QColor topLeft = QColor::fromRgba(image.pixel(100 - 4, 50 - 2));
    const QColor bottomRight = QColor::fromRgba(image.pixel(300 + 4, 150 + 2));
    EXPECT_GT(topLeft.green(), topLeft.blue() + 5) << topLeft.name().toStdString();
    EXPECT_GT(topLeft.green(), topLeft.red() + 15);
    EXPECT_GT(bottomRight.blue(), bottomRight.green() + 10) << bottomRight.name().toStdString();
    EXPECT_GT(bottomRight.blue(), bottomRight.red() + 20);
    // Nothing reaches the far corners.
    EXPECT_EQ(QColor::fromRgba(image.pixel(300 + 20, 50 - 10)), QColor(Qt::black));

    // An empty box has no glow.
    QImage none(40, 40, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::black);
    QPainter p(&none);
    app::CornerGlow::paintGlows(p, QRectF(20, 20, 0, 0));
    p.end();
    EXPECT_EQ(QColor::fromRgba(none.pixel(20, 20)), QColor(Qt::black));
}

TEST(GradientTextTest, AsLargeAsItsTextAndFilledTopToBottom) {
    Engine e;
    auto item = create(e.engine, R"(
import QtQuick
import Velmora.App
GradientText {
    text: "HHHH"
    font.pixelSize: 48
    gradientStops: [[0.3, "white"], [1.0, "#44F6FF"]]
}
)");
    ASSERT_TRUE(item);
    auto* text = qobject_cast<app::GradientText*>(item.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->acceptedMouseButtons(), Qt::NoButton);
    EXPECT_EQ(text->stops().size(), 2);
    ASSERT_GT(text->implicitWidth(), 48);
    ASSERT_GT(text->implicitHeight(), 40);
    text->setSize(QSizeF(text->implicitWidth(), text->implicitHeight()));
    QImage image(text->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        text->paint(&p);
    }
    // The red of the glyphs' solid pixels falls from white towards cyan.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    }
    ASSERT_GE(top, 0);
    auto redOfRow = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) return qRed(image.pixel(x, y));
        }
        return -1;
    };
    EXPECT_GT(redOfRow(top), 240);
    EXPECT_LT(redOfRow(bottom), 160);

    text->setText(QString());
    EXPECT_EQ(text->implicitWidth(), 0);
}

}  // namespace
