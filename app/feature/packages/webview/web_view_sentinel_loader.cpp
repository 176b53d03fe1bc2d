/*
 * Turns the events of one web view into a load state: loading, loaded or failed. The handlers act
 * only on events of the controller taken at creation, and listeners are told through notify() once
 * the state has changed. A page counts as loaded when its load has stopped and the ready gate is
 * open, in whichever order these come; until then a watchdog runs that ends in a timeout failure.
 * Connectivity sets the offline flag, which picks the failure kind and, on the way back online,
 * can call the restart callback. Disposal and the renderer's end are final for a loader.
 */
#include "feature/packages/webview/web_view_sentinel_loader.h"

#include <utility>

#include "core/logger/logger.h"
#include "core/utils/startup_trace.h"

namespace app {

namespace {

// Texts that come from the page or the engine are cut before they are logged.
constexpr std::size_t kLoggedTextLimit = 2048;

// The limit counts bytes, not characters: 2048 bytes come back unchanged, while a longer text is
// cut and gets three dots on top of the limit.
std::string bounded(const std::string& text) {
    if (text.size() <= kLoggedTextLimit) return text;
    // The byte at end is the first one dropped. If a three-byte character starts at 2047, byte
    // 2048 is a continuation byte, so end steps back to 2047 and the whole character goes.
    std::size_t end = kLoggedTextLimit;
    // Never cut inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// "0:00:30.000000": hours, minutes, seconds and microseconds.
std::string durationText(async::Micros d) {
    // Hours are not wrapped, the smaller units are: 3'661'000'005 microseconds give 1 hour, 1
    // minute, 1 second and 5 microseconds, printed as "1:01:01.000005".
    const auto total = d.count();
    const auto micros = total % 1'000'000;
    const auto seconds = (total / 1'000'000) % 60;
    const auto minutes = (total / 60'000'000) % 60;
    const auto hours = total / 3'600'000'000LL;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%06lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(micros));
    return buffer;
}

std::string errorText(const WebViewResourceError& error) {
    return std::string("WebViewResourceError(type: ") + webViewResourceErrorTypeName(error.type) +
           ", code: " + std::to_string(error.code) + ", description: " + bounded(error.description) +
           ", url: " + bounded(error.url) + ")";
}

std::string exceptionText(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined, so null skips the throw and ends in "unknown
        // error", as does an exception not derived from std::exception.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace

const char* webViewSentinelLoadFailureKindName(WebViewSentinelLoadFailureKind kind) {
    switch (kind) {
    case WebViewSentinelLoadFailureKind::network: return "network";
    case WebViewSentinelLoadFailureKind::http: return "http";
    case WebViewSentinelLoadFailureKind::offline: return "offline";
    case WebViewSentinelLoadFailureKind::timeout: return "timeout";
    case WebViewSentinelLoadFailureKind::renderProcessGone: return "renderProcessGone";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return "network";
}

std::string webViewSentinelLoadFailureKindText(WebViewSentinelLoadFailureKind kind) {
    return std::string("WebViewSentinelLoadFailureKind.") + webViewSentinelLoadFailureKindName(kind);
}

// ---- connectivity ---------------------------------------------------------

PlatformWebViewSentinelConnectivity::PlatformWebViewSentinelConnectivity(std::shared_ptr<Connectivity> service,
                                                                         Logger& logger)
    : service_(std::move(service)), logger_(&logger) {}

QCoro::Task<bool> PlatformWebViewSentinelConnectivity::isOnline() {
    // Kept across the await: the caller may drop this object meanwhile.
    std::shared_ptr<Connectivity> service = service_;
    Logger* logger = logger_;
    try {
        // Made inside the try, so a throw from the call itself and one from the await both end in
        // the answer true.
        auto query = service->current();
        const ConnectionKinds kinds = co_await std::move(query);
        co_return app::isOnline(kinds);
    } catch (...) {
        logger->warning("Failed to query the connectivity state; assuming online.", std::current_exception());
    }
    co_return true;
}

async::Subscription PlatformWebViewSentinelConnectivity::onlineChanges(std::function<void(bool online)> fn) {
    // Shared because a std::function may be copied, and its copies must compare against the same
    // last report.
    auto previous = std::make_shared<std::optional<ConnectionKinds>>();
    Logger* logger = logger_;
    return service_->changes(
        [previous, fn = std::move(fn)](const ConnectionKinds& kinds) {
            // An empty optional equals no value, so the first report always passes. The kinds are
            // compared, not the online flag: a change between two online kinds still calls fn with
            // true.
            if (*previous == kinds) return;
            *previous = kinds;
            fn(app::isOnline(kinds));
        },
        [logger](std::exception_ptr error) {
            logger->warning("The connectivity change stream reported an error; ignoring it.", error);
        });
}

// ---- precheck --------------------------------------------------------------

QCoro::Task<WebViewSentinelCheckStatus> WebViewSentinelPrechecker::check() {
    // The lambda captures nothing, so its coroutine cannot be left pointing at captures of a
    // temporary that is gone.
    return result_.get([]() -> QCoro::Task<WebViewSentinelCheckStatus> { co_return WebViewSentinelCheckStatus::ready; });
}

// ---- loader ----------------------------------------------------------------

WebViewSentinelLoader::WebViewSentinelLoader(Deps deps) : deps_(std::move(deps)) {
    if (deps_.readyGate) {
        // Only opening the gate matters; closing it does not take back a loaded state. The raw
        // this is covered by dispose(), which cancels the subscription.
        gateSubscription_ = deps_.readyGate->listen([this](bool ready) {
            if (ready) tryComplete();
        });
    }
    // A feed that cannot be opened must not stop the loader from being built; the single query
    // below still runs.
    try {
        connectivitySubscription_ = deps_.connectivity->onlineChanges([this](bool online) { onConnectivity(online); });
    } catch (...) {
        deps_.logger->warning("Failed to subscribe to connectivity changes; offline detection is disabled.",
                              std::current_exception());
    }
    const async::Context& ctx = *deps_.context;
    auto connectivity = deps_.connectivity;
    std::weak_ptr<void> alive = alive_.weak();
    async::spawn(ctx, [&] { return askOnline(connectivity, alive, this); });
}

WebViewSentinelLoader::~WebViewSentinelLoader() { dispose(); }

// Static, with its parameters by value: the coroutine holds its own share of the connectivity
// object and does not touch the loader until the token shows it still exists.
QCoro::Task<void> WebViewSentinelLoader::askOnline(std::shared_ptr<WebViewSentinelConnectivity> connectivity,
                                                   std::weak_ptr<void> alive, WebViewSentinelLoader* loader) {
    auto query = connectivity->isOnline();
    const bool online = co_await std::move(query);
    // The loader may have been destroyed during the await. One that is disposed but still exists
    // passes here and is turned away by onConnectivity().
    if (!async::stillAlive(alive)) co_return;
    loader->onConnectivity(online);
}

bool WebViewSentinelLoader::isOwnsController(const WebViewController& controller) const {
    if (disposed_ || rendererGone_ || !controller_) return false;
    // The address is compared first; a different controller object still counts when it stands for
    // the same web view.
    return controller_ == &controller || controller.isSameWebView(*controller_);
}

bool WebViewSentinelLoader::handleWebViewCreated(WebViewController& controller) {
    // A loader takes one web view at a time, and none after its renderer is gone: that needs a new
    // loader. False tells the caller that the controller was not taken.
    if (disposed_ || rendererGone_ || controller_) return false;
    deps_.logger->debug("Created the resilient web view.");
    controller_ = &controller;
    loadStopped_ = false;
    isLoading_ = true;
    // Armed at creation already, so a web view that never reports a load start times out too.
    armWatchdog();
    notify();
    return true;
}

void WebViewSentinelLoader::handleLoadStart(const WebViewController& controller, const std::optional<std::string>& url) {
    if (!isOwnsController(controller)) return;
    deps_.logger->debug("The resilient web view started loading: " + bounded(url.value_or("")));
    // A start without an address keeps the last known one.
    if (url) currentUrl_ = *url;
    progress_.reset();
    // Without this, the gate opening during the new load would complete it on the stop of the load
    // before.
    loadStopped_ = false;
    isLoading_ = true;
    // Each start gets the full time: with starts at 0 and 20 seconds, the timeout falls at 50
    // seconds.
    armWatchdog();
    notify();
}

void WebViewSentinelLoader::handleProgressChanged(const WebViewController& controller, int value) {
    if (!isOwnsController(controller)) return;
    progress_ = value;
    notify();
}

// True means the event was accepted, not that the page is loaded: the gate may still be closed.
bool WebViewSentinelLoader::handleLoadStop(const WebViewController& controller) {
    if (!isOwnsController(controller)) return false;
    loadStopped_ = true;
    tryComplete();
    return true;
}

void WebViewSentinelLoader::tryComplete() {
    // Called on load stop and on gate opening; the later of the two completes the load. A recorded
    // failure blocks it, so a stop event that follows a failure does not turn it into success.
    if (!failure_ && loadStopped_ && deps_.readyGate && deps_.readyGate->value()) markLoaded();
}

void WebViewSentinelLoader::markLoaded() {
    if (disposed_ || rendererGone_) return;
    startup_trace::mark("page shown");
    cancelWatchdog();
    isLoading_ = false;
    failure_.reset();
    progress_.reset();
    notify();
}

void WebViewSentinelLoader::armWatchdog() {
    // At most one timer is pending, so an older one cannot cut a newer load short.
    cancelWatchdog();
    std::weak_ptr<void> alive = alive_.weak();
    watchdog_ = deps_.context->scheduler().callAfter(kWatchdog, [this, alive] {
        if (!async::stillAlive(alive)) return;
        // This timer has fired, so its id is dropped before markFailed() would try to cancel it.
        watchdog_.reset();
        onWatchdog();
    });
}

void WebViewSentinelLoader::cancelWatchdog() {
    if (watchdog_) deps_.context->scheduler().cancel(*watchdog_);
    watchdog_.reset();
}

void WebViewSentinelLoader::onWatchdog() {
    if (disposed_ || rendererGone_ || !isLoading_ || failure_) return;
    deps_.logger->warning("The web view did not finish loading within " + durationText(kWatchdog) +
                          ", treating it as stuck.");
    markFailed({WebViewSentinelLoadFailureKind::timeout, std::nullopt, std::nullopt});
}

void WebViewSentinelLoader::handleReceivedHttpError(const WebViewController& controller, const WebViewHttpError& error) {
    // The engine reports HTTP answers of the main document only.
    if (!isOwnsController(controller)) return;
    // A status of 302 is ignored, while 404 becomes an http failure with statusCode 404.
    if (error.status <= 399) return;
    // The engine gives no reason phrase: the failure carries no message.
    markFailed({WebViewSentinelLoadFailureKind::http, error.status, std::nullopt});
}

void WebViewSentinelLoader::handleReceivedError(const WebViewController& controller, const WebViewResourceError& error) {
    if (!isOwnsController(controller)) return;
    deps_.logger->debug("The resilient web view reported an error: " + errorText(error));
    // Checked after logging, so errors of subframes and cancelled loads leave a trace but do not
    // fail the page.
    if (!error.isMainFrame || error.type == WebViewResourceErrorType::cancelled) return;
    // The kind follows the offline flag at this moment. Before the first connectivity answer the
    // flag is false, which gives network; both kinds can lead to a restart.
    markFailed({isOffline_ ? WebViewSentinelLoadFailureKind::offline : WebViewSentinelLoadFailureKind::network,
                std::nullopt, bounded(error.description)});
}

void WebViewSentinelLoader::markFailed(WebViewSentinelLoadFailure failure) {
    if (disposed_ || rendererGone_) return;
    cancelWatchdog();
    isLoading_ = false;
    // Set before stopLoading(), so an event raised during that call already finds the failure.
    // Each failure is a new object, which lets holders tell two equal ones apart by pointer.
    failure_ = std::make_shared<const WebViewSentinelLoadFailure>(std::move(failure));
    if (controller_) {
        // A throw here must not keep listeners from hearing of the failure, so it is only logged.
        try {
            controller_->stopLoading();
        } catch (...) {
            deps_.logger->debug("Failed to stop the web view loading after a load failure: " +
                                exceptionText(std::current_exception()));
        }
    }
    notify();
}

void WebViewSentinelLoader::handleRenderProcessGone(const WebViewController& controller,
                                                    const WebViewRendererGone& detail) {
    if (!isOwnsController(controller)) return;
    // Does not go through markFailed(), which does nothing once this flag is set and would
    // otherwise call stopLoading() on a view whose renderer has ended.
    rendererGone_ = true;
    controller_ = nullptr;
    cancelWatchdog();
    isLoading_ = false;
    loadStopped_ = false;
    progress_.reset();
    failure_ = std::make_shared<const WebViewSentinelLoadFailure>(
        WebViewSentinelLoadFailure{WebViewSentinelLoadFailureKind::renderProcessGone, std::nullopt, std::nullopt});
    deps_.logger->warning(std::string("WebView renderer exited: didCrash=") + (detail.didCrash ? "true" : "false") +
                          ", priority=" + bounded(detail.priority) +
                          ", url=" + bounded(currentUrl_.value_or("about:blank")));
    notify();
}

void WebViewSentinelLoader::onConnectivity(bool online) {
    if (disposed_ || rendererGone_) return;
    const bool wasOffline = isOffline_;
    isOffline_ = !online;
    // A restart needs a step from offline to online with a failure present; a repeated online
    // report does nothing.
    if (!online || !wasOffline || !failure_) return;
    // An http or timeout failure is not retried when the network returns.
    if (failure_->kind != WebViewSentinelLoadFailureKind::network &&
        failure_->kind != WebViewSentinelLoadFailureKind::offline)
        return;
    deps_.logger->info("The network is restored; restarting the web view load from scratch.");
    // Last on purpose: no member is used after the callback, which may dispose this loader.
    if (deps_.onRestart) deps_.onRestart();
}

void WebViewSentinelLoader::notify() {
    if (disposed_) return;
    // The number means nothing; listen() drops it before calling the listener.
    changed_.publish(0);
}

void WebViewSentinelLoader::dispose() {
    if (disposed_) return;
    // Set first, so whatever the steps below set off is turned away. The context must outlive the
    // loader, as cancelling a pending watchdog uses its scheduler.
    disposed_ = true;
    controller_ = nullptr;
    gateSubscription_.cancel();
    connectivitySubscription_.cancel();
    cancelWatchdog();
    changed_.close();
}

}  // namespace app
