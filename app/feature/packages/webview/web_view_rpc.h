#pragma once
// The app's side of the request/reply protocol with the page of an embedded
// web view: the message record and its parser, the bridge's error type, the
// transport interface and `WebViewRpc`, which brings a transport up against
// the page (retrying until the page answers), keeps it alive with a
// heartbeat, rebuilds it when the page stops answering, sends the app's
// requests and routes the page's requests to the app's handlers.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/logger/logger.h"
#include "feature/packages/webview/web_view_controller.h"

namespace app {

using WebViewRpcJson = nlohmann::ordered_json;

// The JSON type name of a value as a reader sees it: "null", "boolean",
// "number", "string", "array", "object".
std::string webViewRpcTypeName(const WebViewRpcJson& value);

// One message in either direction.
struct WebViewRpcPayload {
    std::string action;
    // Always an object; empty when there is nothing.
    WebViewRpcJson data = WebViewRpcJson::object();
    // Present only in a reply that failed.
    std::optional<std::string> error;

    // {"action", "data"} and "error" only when there is one.
    WebViewRpcJson toJson() const;
    // Lenient: a member of the wrong type reads as its empty value.
    static WebViewRpcPayload fromJson(const WebViewRpcJson& object);
};

// Turns a raw value from the page (it must be JSON text of an object with a
// non-empty "action") into a payload; nothing otherwise. Logs every outcome
// at info level.
std::optional<WebViewRpcPayload> tryParseWebViewRpcPayload(const WebViewRpcJson& raw, Logger& logger);

// The failure of a bridge operation. action: the action concerned,
// "lifecycle" for the bridge's own life cycle, or a transport operation.
class WebViewRpcException : public std::exception {
public:
    WebViewRpcException(std::string action, std::string message, WebViewRpcJson data = WebViewRpcJson::object());
    static WebViewRpcException lifecycle(std::string message) { return {"lifecycle", std::move(message)}; }

    const std::string& action() const { return action_; }
    const std::string& message() const { return message_; }
    const WebViewRpcJson& data() const { return data_; }
    // "WebViewRpcException(action: <action>, message: <message>)".
    const std::string& toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string action_;
    std::string message_;
    WebViewRpcJson data_;
    std::string text_;
};

struct WebViewRpcOptions {
    int timeoutMs = 5000;
};

// The handle of one registered page-to-app handler. Copies share one state;
// only the first cancel() does anything.
class WebViewRpcSubscription {
public:
    WebViewRpcSubscription() = default;
    explicit WebViewRpcSubscription(std::function<void()> onCancel);
    void cancel();
    void pause() {}
    void resume() {}
    bool isCancelled() const;

private:
    struct State {
        std::function<void()> onCancel;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
};

// A page-to-app handler: the data of the reply when the request is its
// action, nothing when it is not. A handler that throws WebViewNoAnswer ends
// the request without any reply to the page; any other failure becomes the
// page's error reply.
using WebViewRpcHandler = std::function<QCoro::Task<std::optional<WebViewRpcJson>>(WebViewRpcPayload request)>;

// What the bridge needs of a transport to the page.
class WebViewRpcTransportInterface {
public:
    virtual ~WebViewRpcTransportInterface() = default;
    // Binds the app's entry for the page's calls, then checks within the
    // time-out that the page's entry exists; fails when it does not.
    virtual QCoro::Task<void> initialize(std::chrono::milliseconds handshakeTimeout) = 0;
    // Sends a request and gives the data of the reply.
    virtual QCoro::Task<WebViewRpcJson> call(std::string action, WebViewRpcJson data, WebViewRpcOptions options) = 0;
    // Throws unless initialised.
    virtual WebViewRpcSubscription onCall(WebViewRpcHandler handler) = 0;
    // Checks again that the page's entry exists; fails unless initialised and answered.
    virtual QCoro::Task<void> probe(std::chrono::milliseconds timeout) = 0;
    // Unbinds and stops for good; a second call does nothing.
    virtual QCoro::Task<void> dispose() = 0;
};

// Whether the page is visible.
class AppVisibilityObserver {
public:
    virtual ~AppVisibilityObserver() = default;
    virtual void start(std::function<void(bool isVisible)> onChanged) = 0;
};

// The desktop's page is always visible: reports true once, at once.
class AlwaysVisibleObserver final : public AppVisibilityObserver {
public:
    void start(std::function<void(bool isVisible)> onChanged) override;
};

std::unique_ptr<AppVisibilityObserver> createAppVisibilityObserver();

// Posts a text page message to the target origin "*".
QCoro::Task<void> postWebMessage(WebViewController& controller, std::string text);
QCoro::Task<void> postWebMessagePlatform(WebViewController& controller, std::string text);

namespace webview_rpc_detail {

// A one-shot signal whose listeners run when it fires. Copies share one state.
class OneShot {
public:
    OneShot();
    void fire();
    bool fired() const;
    std::uint64_t listen(std::function<void()> fn);
    void unlisten(std::uint64_t id);

private:
    struct State {
        bool fired = false;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::function<void()>> listeners;
    };
    std::shared_ptr<State> state_;
};

// Completes when the first of the events fires or, when given, the delay
// has passed.
QCoro::Task<void> firstOf(async::Scheduler& scheduler, std::vector<OneShot> events,
                          std::optional<async::Micros> delay);

}  // namespace webview_rpc_detail

// The bridge. Everything runs on the window's thread. It may be destroyed
// with work in flight: pending calls and initialisations then fail with the
// lifecycle error and touch nothing of it.
class WebViewRpc {
public:
    using TransportFactory = std::function<std::shared_ptr<WebViewRpcTransportInterface>(WebViewController&)>;

    static constexpr std::chrono::milliseconds kRetryDelay{500};
    static constexpr std::chrono::milliseconds kHeartbeatInterval{2000};
    static constexpr std::chrono::milliseconds kHeartbeatProbeTimeout{1000};
    static constexpr int kHeartbeatFailureLimit = 3;
    static constexpr std::chrono::milliseconds kMaxHandshakeTimeout{3000};

    // The scheduler and the logger must outlive this object; tasks run in ctx.
    WebViewRpc(const async::Context& ctx, Logger& logger, WebViewController& controller, TransportFactory factory,
               std::string transportType);
    ~WebViewRpc();
    WebViewRpc(const WebViewRpc&) = delete;
    WebViewRpc& operator=(const WebViewRpc&) = delete;

    // Completes when a transport is active. Single flight: callers during a
    // pending run share it.
    QCoro::Task<void> initialize();
    QCoro::Task<WebViewRpcJson> call(std::string action, WebViewRpcJson data = WebViewRpcJson::object(),
                                     WebViewRpcOptions options = {});
    WebViewRpcSubscription onCall(WebViewRpcHandler handler);
    QCoro::Task<void> dispose();

    void handleVisibilityChanged(bool isVisible);

    bool isActive() const { return active_ != nullptr; }
    bool isDisposed() const { return disposed_; }

private:
    QCoro::Task<void> runInitialize(async::Completer<void> done);
    QCoro::Task<void> initializeLoop();
    QCoro::Task<void> distributeConfig();
    void startHeartbeat();
    void stopHeartbeat();
    void scheduleHeartbeat();
    QCoro::Task<void> heartbeatTick();
    QCoro::Task<void> reconnect();
    QCoro::Task<void> waitForDelegate(int timeoutMs);
    void bindHandler(std::uint64_t id, const WebViewRpcHandler& handler);
    void rebindHandlers();
    void teardownHandlers();
    void fireVisibilityWake();

    async::ContextRef ctx_;
    async::Scheduler& scheduler_;
    Logger& logger_;
    WebViewController& controller_;
    TransportFactory factory_;
    std::string transportType_;

    std::unique_ptr<AppVisibilityObserver> visibilityObserver_;
    bool visible_ = true;

    std::optional<async::TimerId> heartbeatTimer_;
    int heartbeatFailures_ = 0;
    bool probing_ = false;
    bool reconnecting_ = false;
    bool disposed_ = false;

    std::shared_ptr<WebViewRpcTransportInterface> active_;
    std::shared_ptr<WebViewRpcTransportInterface> initializing_;

    webview_rpc_detail::OneShot ready_;
    webview_rpc_detail::OneShot disposedSignal_;
    webview_rpc_detail::OneShot visibilityWake_;

    std::optional<async::Completer<void>> pendingInit_;

    std::map<std::uint64_t, WebViewRpcHandler> handlers_;
    std::uint64_t nextHandlerId_ = 0;
    std::map<std::uint64_t, WebViewRpcSubscription> transportSubscriptions_;

    async::LifeToken alive_;
};

}  // namespace app
