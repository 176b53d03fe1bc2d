/*
 * Stores a window's locale and passes real changes on to its listeners.
 */
#include "core/i18n/locale_settings.h"

namespace app {

AppLocale LocaleSettings::setLocaleSync(AppLocale locale) {
    if (current_ != locale) {
        // Stored before publishing, so listeners reading currentLocale() find the change applied.
        current_ = locale;
        changes_.publishLater(locale);
    }
    return locale;
}

async::Subscription LocaleSettings::getLocaleStream(std::function<void(AppLocale)> listener) const {
    return changes_.listen([fn = std::move(listener)](const AppLocale& l) { fn(l); });
}

}  // namespace app
