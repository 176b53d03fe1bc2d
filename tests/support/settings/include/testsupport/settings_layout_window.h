#pragma once
// The settings' views in a window of their own, offscreen on virtual time:
// the screen fixture's engine and scope, a Qt Quick window the view fills, a
// dialog host for the reset confirmations, and the mouse.
//
//     class MyTest : public settingstest::LayoutViewWindow {};
//     TEST_F(MyTest, ...) {
//         ASSERT_TRUE(load("SettingsSwitch { objectName: \"s\" }"));
//         click(item("s"));
//         advance(110ms);
//     }
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>

#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/settings_screen_fixture.h"

namespace settingstest {

class LayoutViewWindow : public SettingsScreenFixture {
protected:
    LayoutViewWindow() {
        prepareEngine(engine);
        quick.resize(900, 640);
        quick.setColor(QColor(0xFF05122E));
    }
    ~LayoutViewWindow() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
    }

    // Loads `body` (QML object declarations, Velmora.App imported, the
    // scope as `testScope`) into a root item filling the window, above a
    // dialog host; false when it does not build.
    bool load(const QByteArray& body) {
        if (!scope) scope = makeScope("u-1");
        engine.rootContext()->setContextProperty(QStringLiteral("testScope"), scope.get());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmora.App\nItem {\n" + body +
                              "\nDialogHost { anchors.fill: parent; z: 100 }\n}",
                          QUrl(QStringLiteral("qrc:/settings_screens_test/Layout.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        EXPECT_TRUE(testsupport::showFilling(quick, *root));
        draw();
        return true;
    }

    QQuickItem* item(const QString& name) const { return testsupport::findItem(quick.contentItem(), name); }
    QPoint centreOf(const QQuickItem* it) const {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }
    void click(const QQuickItem* it) {
        ASSERT_NE(it, nullptr);
        clickAt(centreOf(it));
    }
    void clickAt(QPoint at) {
        QTest::mouseClick(&quick, Qt::LeftButton, {}, at);
        draw();
    }
    // The cursor the window shows with the mouse over `it`.
    Qt::CursorShape cursorOver(const QQuickItem* it) {
        QTest::mouseMove(&quick, QPoint(1, 1));
        QTest::mouseMove(&quick, centreOf(it));
        draw();
        return quick.cursor().shape();
    }
    // Moves virtual time on and lets the window draw.
    void elapse(std::chrono::milliseconds by) {
        advance(by);
        draw();
    }
    void draw() {
        settle();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }

    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<TestSettingsScope> scope;
    std::unique_ptr<QQuickItem> root;
};

// Items as the catalog's model gives them to QML.
inline app::SettingsItemGadget switchItem(const QString& key, bool value, bool locked = false) {
    app::SettingsItemGadget item;
    item.kind = QStringLiteral("switch");
    item.key = key;
    item.title = key + QStringLiteral(" title");
    item.description = key + QStringLiteral(" tip");
    item.hasDescription = true;
    item.locked = locked;
    item.value = value;
    return item;
}

inline app::SettingsItemGadget radioItem(const QString& key, const QString& value, const QStringList& options,
                                         bool locked = false) {
    app::SettingsItemGadget item;
    item.kind = QStringLiteral("radioGroup");
    item.key = key;
    item.title = key + QStringLiteral(" title");
    item.locked = locked;
    item.value = value;
    for (const QString& option : options)
        item.options.push_back(QVariantMap{{QStringLiteral("value"), option}, {QStringLiteral("label"), option}});
    return item;
}

inline app::SettingsSectionGadget sectionGadget(const QString& name, QVariantList items = {}) {
    app::SettingsSectionGadget section;
    section.section = name;
    section.title = name + QStringLiteral(" title");
    section.icon = name;
    section.items = std::move(items);
    return section;
}

// The training section's shape: four switches, then three radio groups;
// `encoderLocked` locks the encoder.
inline app::SettingsSectionGadget trainingSection(bool encoderLocked, bool echoOn = true) {
    return sectionGadget(
        QStringLiteral("training"),
        {QVariant::fromValue(switchItem(QStringLiteral("isAcousticEchoCancellationEnabled"), echoOn)),
         QVariant::fromValue(switchItem(QStringLiteral("isAcousticNoiseSuppressionEnabled"), true)),
         QVariant::fromValue(switchItem(QStringLiteral("isAcousticGainControlEnabled"), false)),
         QVariant::fromValue(switchItem(QStringLiteral("isVirtualBackgroundEnabled"), false)),
         QVariant::fromValue(radioItem(QStringLiteral("encoderStrategy"), QStringLiteral("preferHardware"),
                                       {QStringLiteral("preferHardware"), QStringLiteral("preferSoftware")},
                                       encoderLocked)),
         QVariant::fromValue(radioItem(QStringLiteral("decoderStrategy"), QStringLiteral("forceHardware"),
                                       {QStringLiteral("forceHardware"), QStringLiteral("forceSoftware")})),
         QVariant::fromValue(radioItem(QStringLiteral("networkQosPreference"), QStringLiteral("clear"),
                                       {QStringLiteral("clear"), QStringLiteral("smooth")}))});
}

}  // namespace settingstest
