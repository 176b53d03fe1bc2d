/*
 * Runs an embedded web view through successive generations and reports its state to QML. The state
 * class holds one current loader, feeds it the web view's events through wrapped callbacks, and on
 * restart swaps in a new loader and raises the generation. Loader changes travel through
 * onLoaderChanged() and changed() to sync(), which emits the property signals. The view then
 * creates a web view for the new key and returns it through adoptWebView(), which closes the
 * circle.
 */
#include "feature/packages/webview/web_view_sentinel.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

#include "core/logger/logger.h"
#include "feature/packages/webview/web_engine_view_host.h"

namespace app {

// ---- state -----------------------------------------------------------------

WebViewSentinelState::WebViewSentinelState(Deps deps) : deps_(std::move(deps)) {}

WebViewSentinelState::~WebViewSentinelState() { dispose(); }

void WebViewSentinelState::start() {
    if (started_ || disposed_) return;
    started_ = true;
    // The loader must exist before anything can notify, because loader() dereferences it and the
    // QML getters read it even before the precheck answers.
    attachLoader();
    auto prechecker = std::make_shared<WebViewSentinelPrechecker>();
    std::weak_ptr<void> alive = alive_.weak();
    async::spawn(*deps_.context, [&] { return runPrecheck(prechecker, alive, this); });
}

// Static, with its arguments by value: the coroutine's frame keeps the prechecker alive during the
// wait and reaches the state only after the token shows it still exists.
QCoro::Task<void> WebViewSentinelState::runPrecheck(std::shared_ptr<WebViewSentinelPrechecker> prechecker,
                                                    std::weak_ptr<void> alive, WebViewSentinelState* state) {
    auto check = prechecker->check();
    const WebViewSentinelCheckStatus status = co_await std::move(check);
    if (!async::stillAlive(alive) || state->disposed_) co_return;
    // Any status counts as an answer: prepared() tests only that one is present.
    state->checkStatus_ = status;
    state->changed();
}

void WebViewSentinelState::attachLoader() {
    auto connectivity = std::make_shared<PlatformWebViewSentinelConnectivity>(deps_.connectivity, *deps_.logger);
    WebViewSentinelLoader::Deps loaderDeps;
    loaderDeps.context = deps_.context;
    loaderDeps.logger = deps_.logger;
    loaderDeps.connectivity = std::move(connectivity);
    loaderDeps.onRestart = [this] { restart(); };
    loaderDeps.readyGate = deps_.readyGate;
    loader_ = std::make_shared<WebViewSentinelLoader>(std::move(loaderDeps));
    loaderSubscription_ = loader_->listen([this] { onLoaderChanged(); });
}

void WebViewSentinelState::onLoaderChanged() {
    const WebViewSentinelLoadFailurePtr& failure = loader_->failure();
    // Compares pointers, not contents: repeated notifications about one failure object report it
    // once, while a new failure of the same kind is reported again.
    if (failure && failure->kind != WebViewSentinelLoadFailureKind::offline && failure != lastReportedFailure_) {
        // Recorded before the callback, so a notification raised from inside it does not report
        // the same failure again.
        lastReportedFailure_ = failure;
        // The owner may restart or dispose the sentinel from its callback.
        std::weak_ptr<void> alive = alive_.weak();
        if (deps_.onFailure) deps_.onFailure(failure);
        if (!async::stillAlive(alive) || disposed_) return;
    }
    changed();
}

// Replaces the loader and moves to the next generation, for example from 0 to 1. The subscription
// goes first, so that disposing the old loader cannot call onLoaderChanged(). loader_ is empty
// between the move and attachLoader(), so changed() has to wait until the end.
void WebViewSentinelState::restart() {
    if (disposed_ || !started_) return;
    loaderSubscription_.cancel();
    loader_->dispose();
    retired_ = std::move(loader_);
    ++restartGeneration_;
    lastReportedFailure_.reset();
    attachLoader();
    changed();
}

void WebViewSentinelState::dispose() {
    if (disposed_) return;
    // Set first, which silences changed() for whatever the loader does while being disposed. The
    // loader itself is kept, so the getters stay usable.
    disposed_ = true;
    loaderSubscription_.cancel();
    if (loader_) loader_->dispose();
}

void WebViewSentinelState::changed() {
    if (!disposed_ && deps_.onChanged) deps_.onChanged();
}

WebViewEvents WebViewSentinelState::wrap(WebViewController& controller, WebViewEvents inner) {
    // Binds the web view to the loader current at this moment. After a restart its late events
    // still go to that old loader or to none, and cannot disturb the new generation.
    std::weak_ptr<WebViewSentinelLoader> weak = loader_;
    WebViewController* c = &controller;
    WebViewEvents out = inner;
    out.created = [weak, c, inner = inner.created] {
        auto loader = weak.lock();
        // The order of the tests matters: the loader handles the event before inner runs, and
        // inner is skipped if the loader is gone or declines.
        if (loader && loader->handleWebViewCreated(*c) && inner) inner();
    };
    out.loadStart = [weak, c, inner = inner.loadStart](const std::string& url) {
        if (auto loader = weak.lock())
            loader->handleLoadStart(*c, url.empty() ? std::nullopt : std::optional<std::string>(url));
        if (inner) inner(url);
    };
    out.loadStop = [weak, c, inner = inner.loadStop](const std::string& url) {
        auto loader = weak.lock();
        if (loader && loader->handleLoadStop(*c) && inner) inner(url);
    };
    out.progress = [weak, c, inner = inner.progress](int percent) {
        if (auto loader = weak.lock()) loader->handleProgressChanged(*c, percent);
        if (inner) inner(percent);
    };
    out.resourceError = [weak, c, inner = inner.resourceError](const WebViewResourceError& error) {
        auto loader = weak.lock();
        // An error from a web view this loader does not own is dropped for both sides. The locked
        // pointer also keeps the loader alive if inner restarts the sentinel.
        if (!loader || !loader->isOwnsController(*c)) return;
        if (inner) inner(error);
        // inner may have restarted the sentinel: the loader then ignores it.
        loader->handleReceivedError(*c, error);
    };
    out.httpError = [weak, c](const WebViewHttpError& error) {
        auto loader = weak.lock();
        if (loader && loader->isOwnsController(*c)) loader->handleReceivedHttpError(*c, error);
    };
    out.rendererGone = [weak, c](const WebViewRendererGone& detail) {
        if (auto loader = weak.lock()) loader->handleRenderProcessGone(*c, detail);
    };
    return out;
}

// A web view often goes away because a restart replaced it, so its loader may by then be the
// retired one; both are told.
void WebViewSentinelState::forgetWebView(const WebViewController* controller) {
    if (loader_) loader_->forgetController(controller);
    if (retired_) retired_->forgetController(controller);
}

// ---- controller --------------------------------------------------------------

WebViewSentinel::WebViewSentinel(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    WebViewSentinelState::Deps deps;
    deps.context = options_.context;
    deps.logger = options_.logger;
    deps.connectivity = options_.connectivity;
    deps.readyGate = options_.readyGate;
    deps.onFailure = options_.onFailure;
    deps.onChanged = [this] { sync(); };
    // Assigned before start(), because a change reported from there calls sync(), which reads
    // state_.
    state_ = std::make_unique<WebViewSentinelState>(std::move(deps));
    state_->start();
}

WebViewSentinel::~WebViewSentinel() { state_->dispose(); }

// If the renderer dies in generation 2 the key becomes -1, which removes the web view; a restart
// then leads to key 3.
int WebViewSentinel::keyNow() const {
    if (!prepared() || state_->loader().rendererGone()) return -1;
    return state_->restartGeneration();
}

bool WebViewSentinel::failed() const { return static_cast<bool>(state_->loader().failure()); }

// A failure wins over loading, so the two are never true together.
bool WebViewSentinel::loading() const { return !failed() && state_->loader().isLoading(); }

QString WebViewSentinel::failureKind() const {
    const auto& failure = state_->loader().failure();
    return failure ? QString::fromLatin1(webViewSentinelLoadFailureKindName(failure->kind)) : QString();
}

QString WebViewSentinel::failureDetail() const {
    const auto& failure = state_->loader().failure();
    if (!failure) return {};
    // An http failure shows its status alone: without one the detail is empty, even if the failure
    // has a message.
    if (failure->kind == WebViewSentinelLoadFailureKind::http)
        return failure->statusCode ? QStringLiteral("HTTP %1").arg(*failure->statusCode) : QString();
    return failure->message ? QString::fromStdString(*failure->message) : QString();
}

bool WebViewSentinel::progressVisible() const {
    const auto progress = state_->loader().progress();
    // 99 still shows the bar and 100 hides it, as does a missing value.
    return loading() && progress && *progress < 100;
}

double WebViewSentinel::progress() const {
    const auto progress = state_->loader().progress();
    // Clamped to the range 0 to 1: 45 gives 0.45 and 120 gives 1.0.
    return progress ? std::clamp(*progress, 0, 100) / 100.0 : 0.0;
}

void WebViewSentinel::adoptWebView(QQuickItem* webView) {
    WebEngineViewHost* host = webView ? WebEngineViewHost::of(webView) : nullptr;
    if (!host || state_->isDisposed()) return;
    // The builder must run before the wrapping, as it sets the owner's callbacks on the host; run
    // afterwards, it could overwrite the loader's wrappers.
    if (options_.builder) options_.builder(*host, *webView, state_->restartGeneration());
    host->events() = state_->wrap(*host, std::move(host->events()));
    // Converted while the host is whole. destroyed() is emitted from the QObject destructor, when
    // the derived parts are already gone, so by then the pointer serves only to identify the web
    // view.
    const WebViewController* controller = host;
    connect(host, &QObject::destroyed, this, [this, controller] { state_->forgetWebView(controller); });
}

void WebViewSentinel::retry() { state_->restart(); }

void WebViewSentinel::uploadLog() {
    if (options_.onUploadLog) options_.onUploadLog();
}

void WebViewSentinel::sync() {
    const bool nowPrepared = prepared();
    if (nowPrepared != lastPrepared_) {
        lastPrepared_ = nowPrepared;
        Q_EMIT preparedChanged();
    }
    // A web view is taken away or replaced on a later turn: the change may
    // come from inside one of that web view's own callbacks.
    if (keyNow() != key_ && !keyUpdatePending_) {
        // Several changes in one turn share one queued call. If the renderer dies and a restart
        // follows at once, the key goes from 0 straight to 1 without showing -1.
        keyUpdatePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal, so that a change made by one of its receivers can
                // queue another update.
                keyUpdatePending_ = false;
                // Computed again on delivery, since the state may have moved on or returned to the
                // current key.
                const int key = keyNow();
                if (key == key_) return;
                key_ = key;
                Q_EMIT webViewKeyChanged();
            },
            Qt::QueuedConnection);
    }
    // Emitted at once for every change, so loading and failed can be ahead of webViewKey by a
    // turn.
    Q_EMIT stateChanged();
}

}  // namespace app
