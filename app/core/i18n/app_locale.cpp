/*
 * Maps the two locales to their written forms, toolkit locales and translation data, and back
 * again. The two-way choices test for en and treat anything else as zhHans, so a further locale
 * would silently get the Chinese results until each of them is extended.
 */
#include "core/i18n/app_locale.h"

#include "i18n/locale_match.h"

namespace app {

QString languageTag(AppLocale locale) {
    return locale == AppLocale::en ? QStringLiteral("en") : QStringLiteral("zh-Hans");
}

QString appLocaleName(AppLocale locale) {
    return locale == AppLocale::en ? QStringLiteral("en") : QStringLiteral("zhHans");
}

std::optional<AppLocale> appLocaleFromName(QStringView name) {
    // Searching through appLocaleName keeps reading and writing in step. The match is exact, so
    // the language tag "zh-Hans" gives nullopt.
    for (AppLocale l : kAppLocales)
        if (name == appLocaleName(l)) return l;
    return std::nullopt;
}

QString toString(AppLocale locale) { return QStringLiteral("AppLocale.") + appLocaleName(locale); }

QLocale toQLocale(AppLocale locale) {
    if (locale == AppLocale::en) return QLocale(QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory);
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
}

const Translations& buildSync(AppLocale locale) {
    return locale == AppLocale::en ? kTranslations_en : kTranslations_zh_Hans;
}

const ::i18n::Catalog& catalogOf(AppLocale locale) {
    return locale == AppLocale::en ? kCatalog_en : kCatalog_zh_Hans;
}

AppLocale localeOf(const Translations& tree) {
    // Trees are told apart by the address of their catalog, not by its content.
    return &tree.meta() == &kCatalog_en ? AppLocale::en : AppLocale::zhHans;
}

AppLocale AppLocaleUtils::parse(QStringView tag) {
    // Must keep the order of kAppLocales: the index found in this list picks the entry there, so 1
    // has to mean en in both.
    static const std::array<::i18n::LocaleParts, 2> supported = {
        ::i18n::LocaleParts{QStringLiteral("zh"), QStringLiteral("Hans"), QString()},
        ::i18n::LocaleParts{QStringLiteral("en"), QString(), QString()},
    };
    const auto parts = ::i18n::parseLanguageTag(tag);
    if (!parts) return baseLocale;
    const auto best = ::i18n::bestMatch(*parts, supported);
    return best ? kAppLocales[*best] : baseLocale;
}

QList<QLocale> AppLocaleUtils::supportedLocales() {
    QList<QLocale> out;
    for (AppLocale l : kAppLocales) out.push_back(toQLocale(l));
    return out;
}

}  // namespace app
