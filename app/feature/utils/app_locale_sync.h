#pragma once
// The window's locale sync with the web apps it hosts. For now it holds the
// one locale handler: the function that applies a locale a web app asked for
// (in the main window the settings holder, which also stores the choice).
// One instance per window; everything runs on the window's thread.
#include <cstdint>
#include <functional>

#include "core/i18n/app_locale.h"

namespace app {

class AppLocaleSync {
public:
    using LocaleHandler = std::function<void(AppLocale)>;
    // Names one registration; 0 names none.
    using HandlerId = std::uint64_t;

    AppLocaleSync() = default;
    AppLocaleSync(const AppLocaleSync&) = delete;
    AppLocaleSync& operator=(const AppLocaleSync&) = delete;

    // Makes handler the registered one, replacing any other, and returns the
    // id of this registration. An empty handler registers nothing and
    // returns 0.
    HandlerId registerLocaleHandler(LocaleHandler handler);
    // Clears the registered handler only while it is the one this id names;
    // a handler registered later stays.
    void unregisterLocaleHandler(HandlerId id);

    bool hasLocaleHandler() const { return static_cast<bool>(handler_); }

    // Hands locale to the registered handler and returns true; false (and
    // nothing happens) without one. The handler may register or unregister
    // handlers while it runs.
    bool handleLocale(AppLocale locale);

private:
    LocaleHandler handler_;
    HandlerId handlerId_ = 0;
    HandlerId lastId_ = 0;
};

}  // namespace app
