#pragma once
// The window's locale sync with the web apps it hosts, in both directions:
// every change of the window's locale is pushed to each web app bound to it,
// and a locale a web app asks for is applied to the window through the one
// registered locale handler (in the main window the settings holder, which
// also stores the choice), or directly without one.
// One instance per window; everything runs on the window's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "async/async.h"
#include "async/broadcast.h"
#include "core/i18n/app_locale.h"
#include "feature/packages/webview/tavrin_sdk.h"
#include "feature/utils/locale_handler_registry.h"

namespace app {

class LocaleSettings;
class Logger;

class AppLocaleSync final : public LocaleHandlerRegistry {
public:
    // The context, the logger and the locale settings are the window's and
    // must outlive this object.
    AppLocaleSync(const async::Context& ctx, Logger& logger, LocaleSettings& localeSettings);
    ~AppLocaleSync();
    AppLocaleSync(const AppLocaleSync&) = delete;
    AppLocaleSync& operator=(const AppLocaleSync&) = delete;

    // See LocaleHandlerRegistry.
    HandlerId registerLocaleHandler(LocaleHandler handler) override;
    void unregisterLocaleHandler(HandlerId id) override;

    bool hasLocaleHandler() const { return static_cast<bool>(handler_); }

    // Hands locale to the registered handler and returns true; false (and
    // nothing happens) without one. The handler may register or unregister
    // handlers while it runs.
    bool handleLocale(AppLocale locale);

    // Binds a web app's SDK object (once; binding again does nothing): its
    // locale requests are applied with applyFromWeb, and from now on the
    // window's locale changes are followed. Binding sends nothing. The
    // object must be unbound before it is destroyed.
    void bindSdk(TavrinSdk& sdk);
    // Stops hearing the object's requests and pushing to it.
    void unbindSdk(TavrinSdk& sdk);
    bool isBound(const TavrinSdk& sdk) const;

    // Applies a locale a web app asked for (any language tag). A tag the
    // parser rejects throws before anything is logged or changed.
    void applyFromWeb(const std::string& tag);

private:
    struct Binding {
        TavrinSdk* sdk;
        TavrinSdk::Subscription requests;
    };
    void follow();
    void pushToAll(AppLocale locale);

    async::ContextRef ctx_;
    Logger& logger_;
    LocaleSettings& localeSettings_;
    LocaleHandler handler_;
    HandlerId handlerId_ = 0;
    HandlerId lastId_ = 0;
    // In binding order.
    std::vector<Binding> bindings_;
    std::optional<async::Subscription> following_;
};

}  // namespace app
