/*
 * Carries locale changes between the app and the bound web SDK objects in both directions. A
 * request from an SDK object goes to the registered handler or, without one, to the locale
 * settings. A change reported by the settings stream is sent as a language tag to each bound
 * object. The first bind starts that stream, and unbinding does not stop it.
 */
#include "feature/packages/webview/app_locale_sync.h"

#include <QString>

#include <algorithm>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"

namespace app {

namespace {

// One push: the SDK object is asked, not waited for by anyone; a failure
// is only a warning.
QCoro::Task<void> pushLocale(TavrinSdk* sdk, Logger* logger, std::string tag) {
    // The try covers the call as well as the wait, so an exception thrown before the first
    // suspension is also logged.
    try {
        auto update = sdk->updateLocale(std::move(tag));
        co_await std::move(update);
    } catch (...) {
        logger->warning("Failed to sync the app locale to the web app.", std::current_exception(),
                        currentStackTrace());
    }
}

}  // namespace

AppLocaleSync::AppLocaleSync(const async::Context& ctx, Logger& logger, LocaleSettings& localeSettings)
    : ctx_(async::ContextRef::of(ctx)), logger_(logger), localeSettings_(localeSettings) {}

AppLocaleSync::~AppLocaleSync() {
    // The request callbacks capture this object, so they are cancelled before it goes.
    for (auto& binding : bindings_) binding.requests.cancel();
}

AppLocaleSync::HandlerId AppLocaleSync::registerLocaleHandler(LocaleHandler handler) {
    // An empty handler is refused with 0 and leaves the current one in place; any other replaces
    // it.
    if (!handler) return 0;
    handler_ = std::move(handler);
    handlerId_ = ++lastId_;
    return handlerId_;
}

void AppLocaleSync::unregisterLocaleHandler(HandlerId id) {
    // A stale id is ignored: if A registers and then B, a late unregister from A leaves B's
    // handler active.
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

void AppLocaleSync::bindSdk(TavrinSdk& sdk) {
    // A second bind of the same object would otherwise subscribe twice and apply each request
    // twice.
    if (isBound(sdk)) return;
    // Requests reach this object only while it is bound: unbinding cancels
    // the registration.
    TavrinSdk::Subscription requests = sdk.onUpdateLocale([this](std::string tag) -> QCoro::Task<void> {
        applyFromWeb(tag);
        co_return;
    });
    bindings_.push_back({&sdk, std::move(requests)});
    follow();
}

void AppLocaleSync::unbindSdk(TavrinSdk& sdk) {
    const auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.sdk == &sdk; });
    if (it == bindings_.end()) return;
    // The subscription is moved out first because erasing invalidates the iterator; the list is
    // already up to date when cancel runs.
    TavrinSdk::Subscription requests = std::move(it->requests);
    bindings_.erase(it);
    requests.cancel();
}

bool AppLocaleSync::isBound(const TavrinSdk& sdk) const {
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.sdk == &sdk; });
}

void AppLocaleSync::applyFromWeb(const std::string& tag) {
    const AppLocale locale = AppLocaleUtils::parse(QString::fromStdString(tag));
    // Logs the tag of the parsed locale, which may differ from the text the web app sent.
    logger_.info("Applying the app locale requested by the web app: " + languageTag(locale).toStdString());
    if (!handleLocale(locale)) localeSettings_.setLocaleSync(locale);
}

void AppLocaleSync::follow() {
    if (following_) return;
    following_ = localeSettings_.getLocaleStream([this](AppLocale locale) { pushToAll(locale); });
}

void AppLocaleSync::pushToAll(AppLocale locale) {
    const async::Context* ctx = ctx_.context();
    // Without a live context no task can be spawned, so the change is not pushed.
    if (!ctx) return;
    const std::string tag = languageTag(locale).toStdString();
    // Each push starts without waiting for the one before.
    const auto bindings = bindings_;
    // Walks the copy, so a bind or unbind during a push cannot invalidate the loop.
    for (const auto& binding : bindings) {
        TavrinSdk* sdk = binding.sdk;
        Logger* logger = &logger_;
        async::spawn(*ctx, [&] { return pushLocale(sdk, logger, tag); });
    }
}

}  // namespace app
