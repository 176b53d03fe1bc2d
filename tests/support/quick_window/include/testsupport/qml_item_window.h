#pragma once
// A window for tests of QML items: its own QML engine with the window's
// view services on virtual time (time moves only when the test advances
// it), the translations, and one QML item loaded from text filling the
// window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/view_controller.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"

namespace testsupport {

struct QmlItemWindow {
    explicit QmlItemWindow(QSize size = QSize(400, 300)) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, app::ViewServices(vw.ctx, &frames, nullptr, nullptr));
        quick.resize(size);
        quick.setColor(QColor(0xFF05122E));
    }
    virtual ~QmlItemWindow() { root.reset(); }
    QmlItemWindow(const QmlItemWindow&) = delete;
    QmlItemWindow& operator=(const QmlItemWindow&) = delete;

    // Loads `qml` (a root Item) into the window and shows it; false with the
    // errors reported when it does not build.
    bool load(const QByteArray& qml) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/qml_item_test/Page.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        EXPECT_TRUE(testsupport::showFilling(quick, *root));
        settle();
        return true;
    }

    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    // The item named `name` while it is visible.
    QQuickItem* shown(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    QPoint centreOf(QQuickItem* it) const {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }
    // A left click at the middle of the item named `name`, or at `at`.
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(&quick, Qt::LeftButton, {}, centreOf(target));
    }
    void clickAt(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(&quick, button, {}, at); }
    // Moves virtual time on and lets the window draw what it changed.
    void advance(std::chrono::milliseconds by) {
        vw.scheduler.advance(by);
        settle();
    }
    // Lets the window handle its events and draw (a window that also runs
    // its due work first overrides it).
    virtual void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }

    testsupport::VirtualWindow vw;
    testsupport::VirtualFrames frames{vw.scheduler};
    app::LocaleSettings locale;
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<QQuickItem> root;
};

}  // namespace testsupport
