#pragma once
// The load state of one guarded web view: one loader per generation of the
// web view, fed event by event (creation, load start and stop, progress,
// errors, the renderer's end), by the owner's readiness gate and by the
// device's connectivity. It decides whether the page is loading, loaded or
// failed, and restarts its sentinel when the network comes back after a
// network or offline failure. All on the window's thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/web_view_controller.h"
#include "feature/packages/webview/web_view_events.h"

namespace app {

class Logger;

enum class WebViewSentinelLoadFailureKind { network, http, offline, timeout, renderProcessGone };

// "WebViewSentinelLoadFailureKind." followed by the kind's name.
std::string webViewSentinelLoadFailureKindText(WebViewSentinelLoadFailureKind kind);
// The kind's name alone ("http").
const char* webViewSentinelLoadFailureKindName(WebViewSentinelLoadFailureKind kind);

// What went wrong. Compared by identity: hold it by shared pointer.
struct WebViewSentinelLoadFailure {
    WebViewSentinelLoadFailureKind kind;
    std::optional<int> statusCode;  // http only
    std::optional<std::string> message;
};
using WebViewSentinelLoadFailurePtr = std::shared_ptr<const WebViewSentinelLoadFailure>;

// The owner's readiness flag: its listeners hear every change of value.
class WebViewSentinelReadyGate {
public:
    bool value() const { return value_; }
    void set(bool value) {
        if (value == value_) return;
        value_ = value;
        changes_.publish(value_);
    }
    [[nodiscard]] async::Subscription listen(std::function<void(bool)> fn) { return changes_.listen(std::move(fn)); }

private:
    bool value_ = false;
    async::Broadcast<bool> changes_;
};

// Whether the device is online, and a feed of changes.
class WebViewSentinelConnectivity {
public:
    virtual ~WebViewSentinelConnectivity() = default;
    virtual QCoro::Task<bool> isOnline() = 0;
    // May throw when the feed cannot be listened to.
    virtual async::Subscription onlineChanges(std::function<void(bool online)> fn) = 0;
};

// Over the window's connectivity service: a failing query counts as online,
// a report equal to the one before it is dropped, errors of the feed are
// logged and dropped.
class PlatformWebViewSentinelConnectivity final : public WebViewSentinelConnectivity {
public:
    PlatformWebViewSentinelConnectivity(std::shared_ptr<Connectivity> service, Logger& logger);
    QCoro::Task<bool> isOnline() override;
    async::Subscription onlineChanges(std::function<void(bool online)> fn) override;

private:
    std::shared_ptr<Connectivity> service_;
    Logger* logger_;
};

// The precheck before the first web view: this system has one answer, ready.
enum class WebViewSentinelCheckStatus { ready };

class WebViewSentinelPrechecker {
public:
    // The first call starts the check; every later call gives the same result.
    QCoro::Task<WebViewSentinelCheckStatus> check();

private:
    async::SharedResult<WebViewSentinelCheckStatus> result_{true};
};

class WebViewSentinelLoader {
public:
    static constexpr async::Micros kWatchdog = std::chrono::seconds(30);

    struct Deps {
        const async::Context* context = nullptr;  // the window's: scheduler and spawned queries
        Logger* logger = nullptr;
        std::shared_ptr<WebViewSentinelConnectivity> connectivity;
        std::function<void()> onRestart;
        std::shared_ptr<WebViewSentinelReadyGate> readyGate;
    };

    // Listens to the gate, subscribes to connectivity changes and asks once
    // whether the device is online (without waiting for the answer).
    explicit WebViewSentinelLoader(Deps deps);
    ~WebViewSentinelLoader();
    WebViewSentinelLoader(const WebViewSentinelLoader&) = delete;
    WebViewSentinelLoader& operator=(const WebViewSentinelLoader&) = delete;

    // Told after every change of state, until disposed.
    [[nodiscard]] async::Subscription listen(std::function<void()> fn) { return changed_.listen([fn](const int&) { fn(); }); }

    bool isOwnsController(const WebViewController& controller) const;

    bool handleWebViewCreated(WebViewController& controller);
    void handleLoadStart(const WebViewController& controller, const std::optional<std::string>& url);
    bool handleLoadStop(const WebViewController& controller);
    void handleProgressChanged(const WebViewController& controller, int value);
    void handleReceivedError(const WebViewController& controller, const WebViewResourceError& error);
    void handleReceivedHttpError(const WebViewController& controller, const WebViewHttpError& error);
    void handleRenderProcessGone(const WebViewController& controller, const WebViewRendererGone& detail);
    // The web view is being destroyed: the loader lets go of it (compares
    // addresses only) and never asks it anything again.
    void forgetController(const WebViewController* controller) {
        if (controller_ == controller) controller_ = nullptr;
    }
    void dispose();

    bool isLoading() const { return isLoading_; }
    bool loadStopped() const { return loadStopped_; }
    bool isOffline() const { return isOffline_; }
    bool rendererGone() const { return rendererGone_; }
    bool disposed() const { return disposed_; }
    const WebViewSentinelLoadFailurePtr& failure() const { return failure_; }
    std::optional<int> progress() const { return progress_; }
    const std::optional<std::string>& currentUrl() const { return currentUrl_; }
    bool hasController() const { return controller_ != nullptr; }

private:
    static QCoro::Task<void> askOnline(std::shared_ptr<WebViewSentinelConnectivity> connectivity,
                                       std::weak_ptr<void> alive, WebViewSentinelLoader* loader);
    void onConnectivity(bool online);
    void tryComplete();
    void markLoaded();
    void markFailed(WebViewSentinelLoadFailure failure);
    void armWatchdog();
    void cancelWatchdog();
    void onWatchdog();
    void notify();

    Deps deps_;
    async::Subscription gateSubscription_;
    async::Subscription connectivitySubscription_;
    WebViewController* controller_ = nullptr;
    std::optional<std::string> currentUrl_;
    std::optional<async::TimerId> watchdog_;
    bool isLoading_ = false;
    bool loadStopped_ = false;
    bool isOffline_ = false;
    WebViewSentinelLoadFailurePtr failure_;
    std::optional<int> progress_;
    bool disposed_ = false;
    bool rendererGone_ = false;
    async::Broadcast<int> changed_;
    async::LifeToken alive_;
};

}  // namespace app
