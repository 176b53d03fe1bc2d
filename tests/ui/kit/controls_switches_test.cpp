// The check box and the icon switcher: the check box's fill for each state,
// a tap that reports the new value only when it has an action, and the
// switcher that shows one of two icons without changing its size.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/qml_item_window.h"

namespace {

// Runs each combination of value and hasOnChanged in its own window, so the reported list starts
// empty and no hover carries over. Without an action both values share one fill, which leaves the
// tick as the sign that tells them apart.
TEST(ControlsSwitchesTest, TheCheckboxShowsItsStateAndReportsTheNewValueOnlyWithAnAction) {
    const struct {
        bool value;
        bool hasOnChanged;
        QColor fill;
        Qt::CursorShape cursor;
    } cases[] = {
        {false, true, Qt::transparent, Qt::PointingHandCursor},
        {true, true, QColor(0xFF4CC793), Qt::PointingHandCursor},
        {false, false, QColor(0xFF374151), Qt::ArrowCursor},
        {true, false, QColor(0xFF374151), Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.hasOnChanged ? " with action" : " without action"));
        testsupport::QmlItemWindow w;
        // The two-argument arg call fills %1 and %2 in one pass, so the first case loads "value:
        // false; hasOnChanged: true".
        ASSERT_TRUE(w.load(QStringLiteral(R"(
import QtQuick
import Velmora.App
Item {
    property var reported: []
    TavrinCheckbox { objectName: "box"; x: 40; y: 40; value: %1; hasOnChanged: %2
                     onToggled: value => parent.reported.push(value) }
}
)").arg(c.value ? "true" : "false", c.hasOnChanged ? "true" : "false").toUtf8()));
        QQuickItem* box = w.item("box");
        EXPECT_EQ(box->size(), QSizeF(20, 20));
        EXPECT_EQ(w.item("checkboxFill")->property("color").value<QColor>(), c.fill);
        EXPECT_EQ(w.item("checkboxTick")->isVisible(), c.value);
        QTest::mouseMove(&w.quick, QPoint(2, 2));  // a move to where the pointer already is would be dropped
        QTest::mouseMove(&w.quick, w.centreOf(box));
        EXPECT_EQ(w.quick.cursor().shape(), c.cursor);
        QTest::mouseClick(&w.quick, Qt::LeftButton, {}, w.centreOf(box));
        const QVariantList reported = w.root->property("reported").toList();
        if (c.hasOnChanged) {
            // One tap must report exactly once, and with the opposite of the current value: a box
            // at true pushes false.
            ASSERT_EQ(reported.size(), 1);
            EXPECT_EQ(reported[0].toBool(), !c.value);
        } else {
            EXPECT_TRUE(reported.isEmpty());
        }
        // The handler above pushes to the list and does not assign value, so the box must still
        // hold what it was loaded with, even after reporting the opposite.
        EXPECT_EQ(box->property("value").toBool(), c.value) << "the owner stores the new value";
    }
}

// Feeds the switcher icons in two ways, as Components to instantiate and as ready-made items, and
// expects the same layout rules for both.
TEST(ControlsSwitchesTest, TheSwitcherShowsOneOfTwoIconsAndKeepsItsSize) {
    testsupport::QmlItemWindow w;
    ASSERT_TRUE(w.load(R"(
import QtQuick
import Velmora.App
Item {
    IconSwitcher {
        objectName: "fromComponents"
        first: Component { Rectangle { objectName: "a"; implicitWidth: 24; implicitHeight: 10; color: "red" } }
        second: Component { Rectangle { objectName: "b"; implicitWidth: 12; implicitHeight: 30; color: "blue" } }
    }
    IconSwitcher {
        objectName: "fromItems"
        y: 100
        first: Rectangle { objectName: "c"; width: 16; height: 16; color: "green" }
        second: Rectangle { objectName: "d"; width: 8; height: 8; color: "white" }
    }
}
)"));
    // The expected size takes the larger width and the larger height separately: 24x10 with 12x30
    // gives 24x30, which neither icon has by itself.
    const struct {
        const char* name;
        const char* first;
        const char* second;
        QSizeF size;
    } cases[] = {{"fromComponents", "a", "b", QSizeF(24, 30)}, {"fromItems", "c", "d", QSizeF(16, 16)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* switcher = w.item(c.name);
        // Both icons are looked up before flag is first set, so both have to exist from the start,
        // including the one not shown.
        QQuickItem* first = w.item(c.first);
        QQuickItem* second = w.item(c.second);
        ASSERT_TRUE(switcher && first && second);
        // Going back to false checks that the switch also works in reverse and that the size
        // survives a full round.
        for (const bool flag : {false, true, false}) {
            switcher->setProperty("flag", flag);
            w.settle();
            EXPECT_EQ(QSizeF(switcher->implicitWidth(), switcher->implicitHeight()), c.size);
            // A true flag shows the first icon. The clock is not advanced after the change, so the
            // opacities have to be exactly 0 and 1 without a fade in between.
            EXPECT_EQ(testsupport::findItem(switcher, QStringLiteral("iconSwitcherFirst"))->opacity(), flag ? 1 : 0);
            EXPECT_EQ(testsupport::findItem(switcher, QStringLiteral("iconSwitcherSecond"))->opacity(), flag ? 0 : 1);
            // Both centred on the switcher.
            for (QQuickItem* icon : {first, second})
                EXPECT_EQ(icon->mapToItem(switcher, QPointF(icon->width() / 2, icon->height() / 2)),
                          QPointF(c.size.width() / 2, c.size.height() / 2));
        }
    }
}

}  // namespace
