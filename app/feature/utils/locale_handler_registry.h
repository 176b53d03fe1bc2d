#pragma once
// The window's one locale handler: who applies a locale that a web app asks
// for (in the main window the settings holder, which also stores the choice).
// The window's locale sync with its web apps keeps it
// (packages/webview/app_locale_sync.h).
#include <cstdint>
#include <functional>

#include "core/i18n/app_locale.h"

namespace app {

class LocaleHandlerRegistry {
public:
    using LocaleHandler = std::function<void(AppLocale)>;
    // Names one registration; 0 names none.
    using HandlerId = std::uint64_t;

    // Makes handler the registered one, replacing any other, and returns the
    // id of this registration. An empty handler registers nothing and
    // returns 0.
    virtual HandlerId registerLocaleHandler(LocaleHandler handler) = 0;
    // Clears the registered handler only while it is the one this id names;
    // a handler registered later stays.
    virtual void unregisterLocaleHandler(HandlerId id) = 0;

protected:
    ~LocaleHandlerRegistry() = default;
};

}  // namespace app
