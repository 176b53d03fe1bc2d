// A vector icon from its description: the three camel-case stroke names are
// written as SVG spells them, everything else as given; it is drawn at its
// size in its colour, keeping the shape's coverage.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSvgRenderer>

#include <memory>

#include "feature/components/kit/controls/app_f_icon.h"

namespace {

// Builds one node in the shape appFIconSvg reads: a map with name, attributes and children.
// Children are nodes of the same shape, so calls can be nested into a tree.
QVariantMap element(const QString& name, const QVariantMap& attributes, const QVariantList& children = {}) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("attributes"), attributes},
            {QStringLiteral("children"), children}};
}

TEST(ControlsAppFIconTest, StrokeNamesAreRewrittenAtEveryLevelAndNothingElse) {
    // The stroke names sit on two different levels, the group and the path inside it, so a rewrite
    // that handled only one level would fail.
    const QVariantMap icon = element(
        QStringLiteral("svg"),
        {{QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg")},
         {QStringLiteral("viewBox"), QStringLiteral("0 0 24 24")}},
        {element(QStringLiteral("g"), {{QStringLiteral("strokeWidth"), QStringLiteral("2")}},
                 {element(QStringLiteral("path"), {{QStringLiteral("d"), QStringLiteral("M4 12l5 5L20 6")},
                                                   {QStringLiteral("strokeLinecap"), QStringLiteral("round")},
                                                   {QStringLiteral("strokeLinejoin"), QStringLiteral("strokeWidth")},
                                                   {QStringLiteral("fillRule"), QStringLiteral("a<b&\"c\"")}})})});
    const QString svg = app::appFIconSvg(icon);
    EXPECT_TRUE(svg.contains(QStringLiteral("<g stroke-width=\"2\">"))) << svg.toStdString();
    EXPECT_TRUE(svg.contains(QStringLiteral("stroke-linecap=\"round\""))) << svg.toStdString();
    EXPECT_TRUE(svg.contains(QStringLiteral("stroke-linejoin=\"strokeWidth\""))) << "values stay as they are";
    EXPECT_TRUE(svg.contains(QStringLiteral("fillRule=\"a&lt;b&amp;&quot;c&quot;\""))) << "other names stay, escaped";
    // The equals sign matters: strokeWidth is still in the text as the value of stroke-linejoin,
    // and only its use as an attribute name must be gone.
    EXPECT_FALSE(svg.contains(QStringLiteral("strokeWidth=")));

    EXPECT_TRUE(app::appFIconSvg(QVariant()).isEmpty());
    // A node without a name gives no text at all, just like an invalid variant.
    EXPECT_TRUE(app::appFIconSvg(QVariantMap{{QStringLiteral("attributes"), QVariantMap{}}}).isEmpty());
    QVariantMap deep = element(QStringLiteral("g"), {});
    // Wraps the innermost group 100 times, which makes 101 nested groups.
    for (int i = 0; i < 100; ++i) deep = element(QStringLiteral("g"), {}, {deep});
    // Depths 0 to 32 are written and the 68 groups below them dropped, which bounds the recursion.
    // Closing tags begin with "</g" and are not counted.
    EXPECT_EQ(app::appFIconSvg(deep).count(QStringLiteral("<g")), 33) << "nesting is cut off";
}

TEST(ControlsAppFIconTest, TheIconIsDrawnAtItsSizeInItsColourFromQml) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The parentheses around the icon's value make QML read the braces as an object and not as a
    // block of statements.
    component.setData(R"(
import QtQuick
import Velmora.App
AppFIcon {
    size: 20
    color: "#FF4CC793"
    icon: ({ name: "svg", attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 20 20" },
             children: [ { name: "rect", attributes: { x: "0", y: "0", width: "10", height: "20", fill: "black" },
                           children: [] } ] })
}
)", QUrl(QStringLiteral("qrc:/kit/Icon.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    auto* icon = qobject_cast<app::AppFIcon*>(item.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(item->implicitWidth(), 20);
    item->setSize(QSizeF(20, 20));
    // The item is in no window; it is painted straight into this image, which starts transparent
    // so that untouched pixels can be told apart.
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has a scope of its own, so it has finished with the image before the pixels
        // are read.
        QPainter painter(&image);
        icon->paint(&painter);
    }
    // The view box is 20 units wide and drawn 20 px wide, so the rectangle covers x from 0 to 10:
    // x = 5 lies inside it and x = 15 outside. Its black fill must give way to the icon's colour.
    EXPECT_EQ(image.pixelColor(5, 10), QColor(0xFF4CC793)) << "the drawn half takes the colour";
    EXPECT_EQ(image.pixelColor(15, 10).alpha(), 0) << "the rest stays clear";
}

}  // namespace
