#pragma once
// The texts of a window's current locale for the QML of that window's engine.
//
// Install one per engine before loading QML:
//     app::TranslationProvider::install(engine, localeSettings);
// QML then reads the singleton `I18n` of the module "Velmora.I18n":
//     import Velmora.I18n
//     Text { text: I18n.t.common.cancel }
//     Text { text: I18n.t.recording.duration.hours({ hours: 2 }) }
//     Text { text: I18n.tr("classroom.device.camera") }
// `t`, `tr`, `revision` and `languageTag` notify when the window's locale
// changes to another one, so every binding that reads them shows the new
// language without the item being rebuilt. Engines of other windows follow
// their own LocaleSettings. See i18n/qml_text_provider.h for the details.
#include <QLocale>

#include "core/i18n/app_locale.h"
#include "core/i18n/locale_settings.h"
#include "async/broadcast.h"
#include "i18n/qml_text_provider.h"

class QQmlEngine;

namespace app {

class TranslationProvider : public ::i18n::QmlTextProvider {
    Q_OBJECT

public:
    static constexpr const char* kQmlModule = "Velmora.I18n";
    static constexpr const char* kQmlName = "I18n";

    // Creates the provider of `engine` (a child of the engine) and registers
    // the QML singleton type once per process. Calling it again for the same
    // engine and settings returns the existing provider; other settings for
    // the same engine throw std::logic_error.
    static TranslationProvider* install(QQmlEngine& engine, LocaleSettings& settings);
    // The provider installed for `engine`, or null.
    static TranslationProvider* of(QQmlEngine& engine);

    TranslationProvider(QQmlEngine& engine, LocaleSettings& settings);

    // What the provider currently gives: the locale, its tree and its
    // toolkit locale (for the root view's locale).
    AppLocale locale() const { return locale_; }
    const Translations& translations() const { return buildSync(locale_); }
    QLocale qtLocale() const { return toQLocale(locale_); }
    const LocaleSettings& settings() const { return settings_; }

private:
    void apply(AppLocale locale);

    const LocaleSettings& settings_;
    AppLocale locale_;
    async::Subscription subscription_;
};

}  // namespace app
