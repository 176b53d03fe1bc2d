#pragma once
// What the suite's windows share: an engine that draws the app's QML with a
// window's view services, texts, dialogs and toasts, and the user's click.
#include <QColor>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>

#include "core/components/toast/toaster.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/view_controller.h"

namespace recordingui {

inline void prepareScene(QQmlEngine& engine, QQuickWindow& quick, QSize size, const app::ViewServices& view,
                         app::LocaleSettings& locale, app::DialogService& dialogs, app::Toaster& toaster) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    app::ViewServices::install(engine, view);
    app::TranslationProvider::install(engine, locale);
    dialogs.installOn(engine);
    toaster.installOn(engine);
    quick.resize(size);
    quick.setColor(QColor(0xFF05122E));
}

// A left click at the middle of the item, as the user's pointer gives it.
inline void clickMiddle(QQuickWindow& quick, QQuickItem& target) {
    const QPointF middle = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
    QTest::mouseClick(&quick, Qt::LeftButton, {}, middle.toPoint());
}

}  // namespace recordingui
