#include "feature/utils/app_locale_sync.h"

#include <utility>

namespace app {

AppLocaleSync::HandlerId AppLocaleSync::registerLocaleHandler(LocaleHandler handler) {
    if (!handler) return 0;
    handler_ = std::move(handler);
    handlerId_ = ++lastId_;
    return handlerId_;
}

void AppLocaleSync::unregisterLocaleHandler(HandlerId id) {
    if (id == 0 || id != handlerId_) return;
    handler_ = nullptr;
    handlerId_ = 0;
}

bool AppLocaleSync::handleLocale(AppLocale locale) {
    if (!handler_) return false;
    // A copy: the handler may replace or clear itself while it runs.
    LocaleHandler handler = handler_;
    handler(locale);
    return true;
}

}  // namespace app
