// The layout switch: the pure pick with its two fall-backs, the builder's
// choice for every class and set of layouts, one class per window, and a
// desktop window that stays desktop at any size.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feature/components/kit/responsive/responsive.h"

namespace {

using app::ResponsiveResolver;
using app::ResponsiveSize;

constexpr ResponsiveSize kAll[] = {ResponsiveSize::phone, ResponsiveSize::phoneLandscape, ResponsiveSize::tablet,
                                   ResponsiveSize::desktop};

// The phone and tablet values are passed plainly because the fall-backs end there, while the other
// two are optional. Without its own value phoneLandscape gives "p", even with tablet and desktop
// present, and desktop gives "t".
TEST(ResponsiveLayoutTest, PickFallsBackFromDesktopToTabletAndFromPhoneLandscapeToPhone) {
    const struct {
        ResponsiveSize size;
        std::optional<std::string> phoneLandscape;
        std::optional<std::string> desktop;
        std::string picked;
    } cases[] = {
        {ResponsiveSize::phone, "pl", "d", "p"},
        {ResponsiveSize::phoneLandscape, "pl", "d", "pl"},
        {ResponsiveSize::phoneLandscape, std::nullopt, "d", "p"},
        {ResponsiveSize::tablet, "pl", "d", "t"},
        {ResponsiveSize::desktop, "pl", "d", "d"},
        {ResponsiveSize::desktop, "pl", std::nullopt, "t"},
        {ResponsiveSize::desktop, std::nullopt, std::nullopt, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(app::responsiveSizeText(c.size).toStdString());
        EXPECT_EQ(app::responsivePick<std::string>(c.size, "p", c.phoneLandscape, "t", c.desktop), c.picked);
    }
    // The text form carries the type name in front, not just the class name.
    EXPECT_EQ(app::responsiveSizeText(ResponsiveSize::phoneLandscape), QStringLiteral("ResponsiveSize.phoneLandscape"));
}

// A builder with the layouts named in `given` ("phone,tablet,..."), each
// a Rectangle named after its class; the others left out, or null.
QByteArray builderQml(const QString& given, bool absentAsNull) {
    // For given = "phone,tablet" the text holds a Component line for phone and one for tablet.
    // With absentAsNull it also holds "phoneLandscape: null" and "desktop: null", otherwise those
    // two properties are not mentioned.
    QString qml = QStringLiteral("import QtQuick\nimport Velmora.App\nResponsiveBuilder {\n");
    for (const QString cls : {QStringLiteral("phone"), QStringLiteral("phoneLandscape"), QStringLiteral("tablet"),
                              QStringLiteral("desktop")}) {
        // The list is split first so that whole names are compared. A plain text search would find
        // "phone" inside "phoneLandscape" and add a layout the case leaves out.
        if (given.split(QLatin1Char(',')).contains(cls))
            qml += QStringLiteral("  %1: Component { Rectangle { objectName: \"%1\"; implicitWidth: 10 } }\n").arg(cls);
        else if (absentAsNull)
            qml += QStringLiteral("  %1: null\n").arg(cls);
    }
    return (qml + QStringLiteral("}\n")).toUtf8();
}

// Names the layout the builder shows now by the objectName that builderQml gave it. A null "item"
// becomes "nothing", so a builder without a fitting layout can be compared like the others.
QString shown(QQuickItem* builder) {
    auto* item = qvariant_cast<QObject*>(builder->property("item"));
    return item ? item->objectName() : QStringLiteral("nothing");
}

// The fall-backs run in one direction. A phoneLandscape window without its layout takes phone, but
// a phone window without a phone layout shows nothing, although the three other layouts are given.
TEST(ResponsiveLayoutTest, TheBuilderShowsTheLayoutOfItsClassOrItsFallBack) {
    const struct {
        ResponsiveSize size;
        const char* given;
        const char* built;
    } cases[] = {
        {ResponsiveSize::desktop, "phone,phoneLandscape,tablet,desktop", "desktop"},
        {ResponsiveSize::desktop, "phone,tablet", "tablet"},
        {ResponsiveSize::tablet, "phone,phoneLandscape,tablet,desktop", "tablet"},
        {ResponsiveSize::phoneLandscape, "phone,phoneLandscape,tablet,desktop", "phoneLandscape"},
        {ResponsiveSize::phoneLandscape, "phone,tablet,desktop", "phone"},
        {ResponsiveSize::phone, "phone,phoneLandscape,tablet,desktop", "phone"},
        {ResponsiveSize::phone, "phoneLandscape,tablet,desktop", "nothing"},
    };
    // A layout left out and a layout set to null must lead to the same choice, so the whole table
    // runs both ways.
    for (const bool absentAsNull : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.given) + " as " + app::responsiveSizeText(c.size).toStdString() +
                         (absentAsNull ? " (absent = null)" : ""));
            // The forced class belongs to the engine, so a new engine for each case keeps one case
            // from leaking into the next.
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            // Forced before the component is created, so the first layout built is already that of
            // the wanted class.
            ResponsiveResolver::setForced(engine, c.size);
            QQmlComponent component(&engine);
            component.setData(builderQml(QString::fromLatin1(c.given), absentAsNull),
                              QUrl(QStringLiteral("qrc:/kit/B.qml")));
            std::unique_ptr<QQuickItem> builder(qobject_cast<QQuickItem*>(component.create()));
            ASSERT_TRUE(builder) << component.errorString().toStdString();
            EXPECT_EQ(shown(builder.get()), QString::fromLatin1(c.built));
        }
    }
}

// An engine stands for a window here: both load the same QML with the same layouts, so a
// difference in what they show can come only from the class held for their engine.
TEST(ResponsiveLayoutTest, EachWindowHasItsOwnClassAndTheBuildersFollowAForcedChange) {
    QQmlEngine first;
    QQmlEngine second;
    for (QQmlEngine* engine : {&first, &second}) engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QByteArray qml = builderQml(QStringLiteral("phone,tablet"), false);
    QQmlComponent a(&first);
    a.setData(qml, QUrl(QStringLiteral("qrc:/kit/A.qml")));
    QQmlComponent b(&second);
    b.setData(qml, QUrl(QStringLiteral("qrc:/kit/B.qml")));
    std::unique_ptr<QQuickItem> inFirst(qobject_cast<QQuickItem*>(a.create()));
    std::unique_ptr<QQuickItem> inSecond(qobject_cast<QQuickItem*>(b.create()));
    ASSERT_TRUE(inFirst && inSecond);
    // Nothing is forced yet. The class is desktop, which has no layout in this QML, so tablet is
    // shown.
    EXPECT_EQ(shown(inFirst.get()), QStringLiteral("tablet"));

    // The builder already exists at this point, so it has to exchange its layout in place and not
    // just choose one at creation.
    ResponsiveResolver::setForced(first, ResponsiveSize::phone);
    EXPECT_EQ(shown(inFirst.get()), QStringLiteral("phone"));
    // The second engine was not touched and must keep both its class and its layout.
    EXPECT_EQ(shown(inSecond.get()), QStringLiteral("tablet"));
    EXPECT_TRUE(ResponsiveResolver::of(first)->isPhone());
    EXPECT_EQ(ResponsiveResolver::of(second)->size(), ResponsiveSize::desktop);

    // Clearing brings back the class the engine had before, and the builder follows again without
    // being created anew.
    ResponsiveResolver::clearForced(first);
    EXPECT_EQ(shown(inFirst.get()), QStringLiteral("tablet"));
}

TEST(ResponsiveLayoutTest, ADesktopWindowStaysDesktopAtAnySize) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // Both phone layouts are present and desktop is null. "tablet" can then come from the desktop
    // class by its fall-back, and a class that followed a small window would show up as one of the
    // phone layouts.
    component.setData(builderQml(QStringLiteral("phone,phoneLandscape,tablet"), true),
                      QUrl(QStringLiteral("qrc:/kit/B.qml")));
    std::unique_ptr<QQuickItem> builder(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(builder) << component.errorString().toStdString();
    QQuickWindow window;
    // This sets the visual parent only. The unique_ptr still owns the builder.
    builder->setParentItem(window.contentItem());
    window.show();
    // The sizes include a phone held upright (360 x 640), the same one turned (640 x 360), a
    // single pixel and a very large window.
    for (const QSize size : {QSize(1280, 800), QSize(360, 640), QSize(640, 360), QSize(1, 1), QSize(4000, 3000)}) {
        window.resize(size);
        // Lets the resize reach the items before the class and the layout are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ResponsiveResolver::of(engine)->size(), ResponsiveSize::desktop);
        EXPECT_EQ(shown(builder.get()), QStringLiteral("tablet"));
    }
}

// The size observer reports to its callback once laid out and after each
// change, logical size first and physical second, one report per settled
// layout, and keeps passing its child through.
TEST(ResponsiveLayoutTest, TheWidgetSizeObserverReportsEachSettledSizeLogicalThenPhysical) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Velmora.App\n"
                                        "WidgetSizeObserver {\n"
                                        "  property var reports: []\n"
                                        "  sizeCallback: (logical, physical) => reports.push([logical, physical])\n"
                                        "  width: 200; height: 100\n"
                                        "  Rectangle { objectName: \"child\"; implicitWidth: 40; implicitHeight: 30 }\n"
                                        "}\n"),
                      QUrl(QStringLiteral("qrc:/kit/O.qml")));
    std::unique_ptr<QQuickItem> observer(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(observer) << component.errorString().toStdString();
    QQuickWindow window;
    observer->setParentItem(window.contentItem());
    // Taken from the screen, so the expected physical sizes hold at whatever scale the test runs.
    const double ratio = window.screen()->devicePixelRatio();
    // Reads the complete list of reports each time, so the expectations below grow with it and
    // would also catch an extra or repeated report.
    const auto reports = [&] {
        std::vector<std::pair<QSizeF, QSizeF>> out;
        for (const QVariant& entry : observer->property("reports").toList()) {
            const QVariantList pair = entry.toList();
            out.emplace_back(pair.at(0).toSizeF(), pair.at(1).toSizeF());
        }
        return out;
    };
    using Reports = std::vector<std::pair<QSizeF, QSizeF>>;
    // The first report is awaited through the event loop. The size set in QML must give exactly
    // one, not one for the width and one for the height.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports(), (Reports{{QSizeF(200, 100), QSizeF(200, 100) * ratio}}));

    // The half pixel checks that neither size is rounded: the physical height is expected to be
    // 150.5 times the ratio as it stands.
    observer->setSize(QSizeF(300, 150.5));  // both sides: one report
    QCoreApplication::processEvents();
    // Events are processed before and after this change, so it settles apart from the one above
    // and gets its own report, with the height still at 150.5.
    observer->setWidth(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports(), (Reports{{QSizeF(200, 100), QSizeF(200, 100) * ratio},
                                  {QSizeF(300, 150.5), QSizeF(300, 150.5) * ratio},
                                  {QSizeF(120, 150.5), QSizeF(120, 150.5) * ratio}}));

    auto* child = observer->findChild<QQuickItem*>(QStringLiteral("child"));
    ASSERT_TRUE(child);
    // The child is stretched to the observer, now 120 x 150.5, in spite of its own implicit 40 x
    // 30.
    EXPECT_EQ(child->size(), observer->size());
    // The implicit width comes from the child and not from the 120 set on the observer, so a
    // layout around it sees the child's natural size.
    EXPECT_EQ(observer->implicitWidth(), 40);
}

}  // namespace
