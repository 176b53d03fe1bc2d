#pragma once
// A settings scope's views in a window of their own, over the settings
// screens' fixture (virtual time, the SDK stand-in): the device panel's
// suites, offscreen and on screen.
//
//     class MyTest : public devicepaneltest::DevicePanelWindow {};
//     TEST_F(MyTest, ...) {
//         ASSERT_TRUE(open("SettingsDevicePanelViewForTablet { scope: testScope; width: parent.width }"));
//         click(dropdown("camera")); ...
//     }
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "feature/parts/settings/device/device_panel_controller.h"
#include "testsupport/quick_items.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace devicepaneltest {

class DevicePanelWindow : public settingstest::SettingsScreenFixture {
protected:
    DevicePanelWindow() { prepareEngine(engine); }
    ~DevicePanelWindow() override { close(); }

    // `body` (QML, `testScope` the scope, `root` the window's item) in a
    // window of that size over a new scope, shown; false when it did not load
    // or show.
    bool open(const QString& body, QSize size, std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        close();
        scope = makeScope(std::nullopt, std::move(adapter));
        engine.rootContext()->setContextProperty(QStringLiteral("testScope"), scope.get());
        QQmlComponent component(&engine);
        component.setData(("import QtQuick\nimport Velmora.App\nItem {\n    id: root\n" + body + "\n}").toUtf8(),
                          QUrl(QStringLiteral("qrc:/settings_screens_test/DevicePanelWindow.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        view = std::make_unique<QQuickWindow>();
        view->setColor(QColor::fromRgba(0xFF0B1426));
        view->resize(size);
        root->setParentItem(view->contentItem());
        root->setSize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) return false;
        settle();
        return true;
    }
    void close() {
        root.reset();
        view.reset();
        settle();
        scope.reset();
    }

    QQuickItem* item(const QString& name) { return testsupport::findItem(view->contentItem(), name); }
    app::DevicePanelController* panelController() {
        QQuickItem* panel = item(QStringLiteral("settingsDevicePanel"));
        return panel ? panel->property("controller").value<app::DevicePanelController*>() : nullptr;
    }
    QQuickItem* dropdown(const char* type) { return item(QStringLiteral("settingsDropdown-") + type); }
    QQuickItem* testButton(const char* type) { return item(QStringLiteral("settingsTestButton-") + type); }
    // The option row of an open drop-down's menu.
    static QQuickItem* option(QQuickItem* field, int index) {
        auto* menu = field->property("menuItem").value<QQuickItem*>();
        return menu ? testsupport::findItem(menu, QStringLiteral("settingsDropdownOption-%1").arg(index)) : nullptr;
    }

    void clickAt(QPointF scenePoint) {
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, scenePoint.toPoint());
        settle();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        clickAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
    }
    // The preview's native view exists and what that started has run.
    bool previewShown() {
        const bool shown = testsupport::waitUntil([&] {
            app::DevicePanelController* c = panelController();
            return c && c->previewViewId().has_value();
        });
        settle();
        return shown;
    }
    // Lets due work run until `done` (work handed to other threads included).
    bool settleUntil(const std::function<bool()>& done) {
        return testsupport::waitUntil([&] {
            settle();
            return done();
        });
    }

    QQmlEngine engine;
    std::unique_ptr<settingstest::TestSettingsScope> scope;
    std::unique_ptr<QQuickWindow> view;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace devicepaneltest
