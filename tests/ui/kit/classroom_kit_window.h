/*
 * Puts one QML snippet into a real window and waits until it is exposed, so that tests can find
 * its items by name and read their geometry. The language and the translations are set before the
 * view is created, so its first texts are already in that language. When the snippet fails to
 * build, root stays null and the window is never shown, so a test checks root before it calls
 * item().
 */
#pragma once
// A window for the classroom views under test: a QML snippet (with QtQuick,
// Velmora.App and Velmora.I18n imported) filling a window of a given size, in
// one language.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

struct ClassroomKitWindow {
    ClassroomKitWindow(app::AppLocale language, QSize size, const QString& qml) {
        locale.setLocaleSync(language);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        window.resize(size);
        window.setColor(QColor(0xFF05122E));
        QQmlComponent component(&engine);
        // Relative names in the inline text resolve against this URL, and errors are reported
        // under it.
        component.setData(("import QtQuick\nimport Velmora.App\nimport Velmora.I18n\n" + qml).toUtf8(),
                          QUrl(QStringLiteral("qrc:/classroom_kit_test/View.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(size));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Deletes the view while its window and engine still exist; the other members go after this
    // body.
    ~ClassroomKitWindow() { root.reset(); }

    QQuickItem* item(const char* name) const {
        QQuickItem* found = testsupport::findItem(root.get(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QRectF sceneRect(const QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    void settle() { EXPECT_TRUE(testsupport::frameShown(window)); }

    app::LocaleSettings locale;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};
