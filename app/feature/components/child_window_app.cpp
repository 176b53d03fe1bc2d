/*
 * Gives a child window's QML a font family chosen at construction and the supported locales as BCP
 * 47 tags.
 */
#include "child_window_app.h"

#include <QLocale>
#include <QQmlEngine>

#include "core/i18n/app_locale.h"
#include "feature/utils/app_font_family.h"

namespace app {

ChildWindowApp::ChildWindowApp() : fontFamily_(chooseFontFamily()) {
    // Keeps the QML engine from garbage-collecting this object.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QStringList ChildWindowApp::supportedLocales() {
    QStringList tags;
    for (const QLocale& locale : AppLocaleUtils::supportedLocales()) tags.push_back(locale.bcp47Name());
    return tags;
}

}  // namespace app
