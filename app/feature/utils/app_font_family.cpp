/*
 * Chooses a family from the installed fonts and separately registers a Qt substitute, which
 * applies only when the requested family is missing.
 */
#include "feature/utils/app_font_family.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace app {

QString chooseFontFamily() {
    // Order is preference: with both Noto and WenQuanYi installed, Noto wins.
    for (const char* family : {kAppFontFamily, "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(family))) return QString::fromUtf8(family);
    }
    return QGuiApplication::font().family();
}

void installAppFontSubstitution() {
    const QString design = QString::fromUtf8(kAppFontFamily);
    const QString stand = QStringLiteral("Noto Sans CJK SC");
    if (!QFont::substitutes(design).contains(stand)) QFont::insertSubstitution(design, stand);
}

}  // namespace app
