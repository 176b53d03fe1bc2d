#pragma once
// The locale of one window: the current locale, its text tree `t` and the
// stream of locale changes. Each window's runtime owns one; windows agree on
// a language only by sending each other language tags.
#include <functional>
#include <optional>

#include "core/i18n/app_locale.h"
#include "async/broadcast.h"

namespace app {

class LocaleSettings {
public:
    LocaleSettings() = default;
    LocaleSettings(const LocaleSettings&) = delete;
    LocaleSettings& operator=(const LocaleSettings&) = delete;

    // Makes `locale` current and returns it. When it differs from the current
    // locale (a fresh window has none, so its first call always differs) the
    // change is announced on the locale stream after this call returns;
    // currentLocale() and t() reflect it at once.
    AppLocale setLocaleSync(AppLocale locale);

    // The current locale; zhHans while none has been set.
    AppLocale currentLocale() const noexcept { return current_.value_or(AppLocaleUtils::baseLocale); }

    // Text tree of the current locale: t().common.cancel().
    const Translations& currentTranslations() const noexcept { return buildSync(currentLocale()); }
    const Translations& t() const noexcept { return currentTranslations(); }

    // Calls `listener` with each later change of the current locale, on a
    // later turn of the event loop; setting the current locale again is no
    // change. Listening ends when the subscription goes. Listening changes
    // nothing of the settings: readers holding them const may listen.
    [[nodiscard]] async::Subscription getLocaleStream(std::function<void(AppLocale)> listener) const;

private:
    std::optional<AppLocale> current_;
    mutable async::Broadcast<AppLocale> changes_;
};

}  // namespace app
