#include "feature/utils/app_font_family.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace app {

QString chooseFontFamily() {
    for (const char* family : {kAppFontFamily, "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(family))) return QString::fromUtf8(family);
    }
    return QGuiApplication::font().family();
}

}  // namespace app
