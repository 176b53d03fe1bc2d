#pragma once
// The two locales of the app, their written forms and the choice of a locale
// for a language tag.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

#include "core/i18n/translations_tree.h"
#include "i18n/catalog.h"

namespace app {

// In this order; zhHans is the base locale: every window shows it until a
// locale is set, and its texts back any text another locale lacks.
enum class AppLocale { zhHans, en };

inline constexpr std::array<AppLocale, 2> kAppLocales = {AppLocale::zhHans, AppLocale::en};

// Language tag, the form in which a locale crosses windows and reaches the
// web app: "zh-Hans", "en".
QString languageTag(AppLocale locale);
// The persisted form, the value's name: "zhHans", "en".
QString appLocaleName(AppLocale locale);
// Reads the persisted form back; nullopt for anything else.
std::optional<AppLocale> appLocaleFromName(QStringView name);
// "AppLocale.zhHans", "AppLocale.en".
QString toString(AppLocale locale);
// The toolkit locale: language and script, no country.
QLocale toQLocale(AppLocale locale);

// The text tree and the flat table of a locale. Both are constant data; each
// window reaches the one of its current locale through its LocaleSettings.
const Translations& buildSync(AppLocale locale);
const ::i18n::Catalog& catalogOf(AppLocale locale);
// The locale whose tree this is.
AppLocale localeOf(const Translations& tree);

class AppLocaleUtils {
public:
    static constexpr AppLocale baseLocale = AppLocale::zhHans;

    // The locale for a language tag: "en", "en-US", "en_GB", "en-Latn" give
    // en; "zh", "zh_CN", "zh-Hant", every unmatched tag ("fr", "EN", "") and
    // every weak match give zhHans. Throws i18n::LocaleParseError for a tag
    // whose language is written in brackets ("[en]").
    static AppLocale parse(QStringView tag);

    // Toolkit locales of kAppLocales, in that order.
    static QList<QLocale> supportedLocales();
};

}  // namespace app
