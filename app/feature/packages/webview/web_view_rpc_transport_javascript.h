#pragma once
// The bridge's transport over the web view's script facilities: app-to-page
// requests are asynchronous scripts evaluated in the page, page-to-app
// requests arrive through the script handler "__webViewJavascriptRpcPostPayload".
//
// What the page provides: a global function
// window.__webViewJavascriptRpcHandleFromVantle(requestJsonText) that returns
// (or resolves to) the reply, as JSON text or as a value that serialises to it.
// It may install it when it receives the configuration message
// {"type":"__webview_rpc_config__","transportType":"javascript"}.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "feature/packages/webview/web_view_rpc.h"
#include "async/life_token.h"

namespace app {

using WebViewRpcTransportJavascriptSubscription = WebViewRpcSubscription;

class WebViewRpcTransportJavascript final : public WebViewRpcTransportInterface {
public:
    static constexpr const char* kHandlerName = "__webViewJavascriptRpcPostPayload";
    static constexpr const char* kPageFunction = "__webViewJavascriptRpcHandleFromVantle";
    static constexpr const char* kTransportType = "javascript";

    // The controller, the scheduler and the logger must outlive this object.
    WebViewRpcTransportJavascript(WebViewController& controller, async::Scheduler& scheduler, Logger& logger);
    ~WebViewRpcTransportJavascript() override;
    WebViewRpcTransportJavascript(const WebViewRpcTransportJavascript&) = delete;
    WebViewRpcTransportJavascript& operator=(const WebViewRpcTransportJavascript&) = delete;

    QCoro::Task<void> initialize(std::chrono::milliseconds handshakeTimeout) override;
    QCoro::Task<WebViewRpcJson> call(std::string action, WebViewRpcJson data, WebViewRpcOptions options) override;
    WebViewRpcSubscription onCall(WebViewRpcHandler handler) override;
    QCoro::Task<void> probe(std::chrono::milliseconds timeout) override;
    QCoro::Task<void> dispose() override;

    // The body of the asynchronous function that delivers one request to the
    // page and gives its reply as JSON text.
    static std::string buildJavaScriptFunctionBody(const WebViewRpcPayload& request);
    // The handshake's body: whether the page's function exists.
    static std::string handshakeFunctionBody();

    bool isInitialized() const { return initialized_; }
    bool isDisposed() const { return disposed_; }

private:
    struct Registry {
        std::map<std::uint64_t, WebViewRpcHandler> handlers;
        std::uint64_t nextId = 0;
    };

    void ensureReady(const std::string& operation) const;
    void bindJavaScriptHandler();
    QCoro::Task<void> performHandshake(std::chrono::milliseconds timeout);
    WebViewRpcPayload parseResponsePayload(const std::string& action, const std::optional<WebViewRpcJson>& value);
    // The reply text for one call of the script handler.
    QCoro::Task<WebViewRpcJson> handleIncoming(WebViewRpcJson arguments);
    static QCoro::Task<WebViewRpcJson> dispatchIncomingRequest(std::shared_ptr<Registry> registry,
                                                               WebViewRpcPayload request);

    WebViewController& controller_;
    async::Scheduler& scheduler_;
    Logger& logger_;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
    bool handlerBound_ = false;
    bool disposed_ = false;
    bool initialized_ = false;
    async::LifeToken alive_;
};

}  // namespace app
