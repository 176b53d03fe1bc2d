/*
 * Connects an engine's QML texts to its locale settings. Installing builds one provider as a
 * direct child of the engine, which is where later lookups, including the QML singleton callback,
 * find it. From then on each locale the settings stream delivers replaces the stored locale and
 * the catalog.
 */
#include "core/i18n/translation_provider.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <mutex>
#include <stdexcept>

namespace app {

TranslationProvider::TranslationProvider(QQmlEngine& engine, LocaleSettings& settings)
    : ::i18n::QmlTextProvider(engine, catalogOf(settings.currentLocale()), app::languageTag(settings.currentLocale()),
                              &engine),
      settings_(settings),
      locale_(settings.currentLocale()),
      subscription_(settings.getLocaleStream([this](AppLocale l) { apply(l); })) {}

// The locale is stored first, so code that reads locale() while provide() runs already gets the
// new one.
void TranslationProvider::apply(AppLocale locale) {
    locale_ = locale;
    provide(catalogOf(locale), app::languageTag(locale));
}

TranslationProvider* TranslationProvider::of(QQmlEngine& engine) {
    return engine.findChild<TranslationProvider*>(QString(), Qt::FindDirectChildrenOnly);
}

TranslationProvider* TranslationProvider::install(QQmlEngine& engine, LocaleSettings& settings) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterSingletonType<TranslationProvider>(
            kQmlModule, 1, 0, kQmlName, [](QQmlEngine* qmlEngine, QJSEngine*) -> QObject* {
                TranslationProvider* p = of(*qmlEngine);
                if (!p) {
                    qCritical("TranslationProvider: no provider was installed for this engine");
                    return nullptr;
                }
                // The provider is the engine's child; without this mark the engine would also
                // treat the singleton callback's result as its own to delete.
                QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
                return p;
            });
    });
    if (TranslationProvider* existing = of(engine)) {
        if (&existing->settings() != &settings)
            throw std::logic_error("TranslationProvider::install: the engine already follows other locale settings");
        return existing;
    }
    return new TranslationProvider(engine, settings);
}

}  // namespace app
