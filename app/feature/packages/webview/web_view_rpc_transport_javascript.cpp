/*
 * Carries JSON requests both ways between the app and a page in a web view. An outgoing request
 * becomes a generated script, whose result is parsed into a payload and then returned or thrown as
 * an error. An incoming one reaches a script handler, which parses it and offers it to the
 * registered handlers in turn until one answers. initialize() must succeed first: before that, and
 * again after dispose(), call(), onCall() and probe() throw. Coroutines that touch members after a
 * suspension hold a weak liveness token, since the object may be destroyed while they wait.
 */
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"

#include <utility>

namespace app {

namespace {

using Json = WebViewRpcJson;

const char* const kNotActive = "WebViewJavascriptRpc is not active.";
const char* const kNotInitialized = "WebViewJavascriptRpc is not initialized.";
const char* const kNotAvailableYet = "WebViewJavascriptRpc JS method is not available yet.";
// Thrown to the app's caller when the page's reply cannot be read; kInvalidPayload goes the other
// way, as the error in a reply sent to the page.
const char* const kInvalidResponse = "Invalid WebViewJavascriptRpc response payload.";
const char* const kInvalidPayload = "Invalid WebViewJavascriptRpc payload.";

// JSON text for the page: invalid UTF-8 is replaced, never thrown on.
std::string wireText(const Json& value, bool asciiOnly = false) {
    return value.dump(-1, ' ', asciiOnly, Json::error_handler_t::replace);
}

// An empty error marks success; the same payload shape serves both outcomes.
Json reply(const std::string& action, Json data, std::optional<std::string> error) {
    WebViewRpcPayload payload;
    payload.action = action;
    payload.data = std::move(data);
    payload.error = std::move(error);
    return payload.toJson();
}

// Lets the script handler's plain lambda return a finished task. The result is a JSON string
// holding the reply's text, not an object, which is the same form handleIncoming() gives.
QCoro::Task<Json> answerText(Json answer) { co_return Json(wireText(answer)); }

}  // namespace

WebViewRpcTransportJavascript::WebViewRpcTransportJavascript(WebViewController& controller,
                                                             async::Scheduler& scheduler, Logger& logger)
    : controller_(controller), scheduler_(scheduler), logger_(logger) {}

// The script handler may stay with the controller; it checks this object's
// liveness and answers nothing more from it.
WebViewRpcTransportJavascript::~WebViewRpcTransportJavascript() = default;

// Disposal is tested first because dispose() also clears initialized_; the other order would
// report a disposed transport as merely not initialized. call() and probe() are coroutines, so
// their caller meets the exception when awaiting, while onCall() throws it directly.
void WebViewRpcTransportJavascript::ensureReady(const std::string& operation) const {
    if (disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    if (!initialized_) throw WebViewRpcException(operation, kNotInitialized);
}

QCoro::Task<void> WebViewRpcTransportJavascript::initialize(std::chrono::milliseconds handshakeTimeout) {
    logger_.info("WebViewRpcTransportJavascript.initialize: starting");
    if (disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    if (initialized_) {
        logger_.info("WebViewRpcTransportJavascript.initialize: already initialized, skipping");
        co_return;
    }
    // Taken before the suspension, because alive_ is itself a member and cannot be read once the
    // object is gone.
    const std::weak_ptr<void> alive = alive_.weak();
    // The page may call as soon as this returns, but such early calls find no app handler:
    // onCall() refuses registrations until initialized_ is set below.
    bindJavaScriptHandler();
    auto handshake = performHandshake(handshakeTimeout);
    co_await std::move(handshake);
    // The token must be tested before disposed_, which may be read only while the object exists.
    // Without the disposed_ test, a dispose() during the handshake would be undone by the next
    // line.
    if (!async::stillAlive(alive) || disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    initialized_ = true;
    logger_.info("WebViewRpcTransportJavascript.initialize: completed");
}

void WebViewRpcTransportJavascript::bindJavaScriptHandler() {
    // A failed handshake leaves the handler bound, so a second initialize() arrives here and goes
    // straight on to a new handshake.
    if (handlerBound_) {
        logger_.info("_bindJavaScriptHandler: already bound, skipping");
        return;
    }
    logger_.info(std::string("_bindJavaScriptHandler: binding handlerName=") + kHandlerName);
    const std::weak_ptr<void> alive = alive_.weak();
    // Not a coroutine itself: the controller may drop this function while
    // the request it started is still being answered.
    controller_.addJavaScriptHandler(kHandlerName, [this, alive](Json arguments) -> QCoro::Task<Json> {
        if (!async::stillAlive(alive)) return answerText(reply("lifecycle", Json::object(), std::string(kNotActive)));
        return handleIncoming(std::move(arguments));
    });
    handlerBound_ = true;
}

// typeof gives 'undefined' for a missing property instead of throwing, so a page without the
// function yields false.
std::string WebViewRpcTransportJavascript::handshakeFunctionBody() {
    return std::string("return typeof window.") + kPageFunction + " === 'function';";
}

// Shared by initialize() and probe(). It changes no member, so a failed probe leaves the transport
// initialized.
QCoro::Task<void> WebViewRpcTransportJavascript::performHandshake(std::chrono::milliseconds timeout) {
    // The controller bounds its own wait too; this bound holds whatever it does.
    auto evaluation = controller_.callAsyncJavaScript(handshakeFunctionBody(), timeout);
    auto bounded = async::withTimeout(scheduler_, std::move(evaluation), async::Micros(timeout));
    const std::optional<Json> value = co_await std::move(bounded);
    // No value, a value of another type and false all count as the page not being ready;
    // get<bool>() is reached only after the type test.
    if (!value || !value->is_boolean() || !value->get<bool>())
        throw WebViewRpcException("initialize", kNotAvailableYet);
}

QCoro::Task<void> WebViewRpcTransportJavascript::probe(std::chrono::milliseconds timeout) {
    ensureReady("probe");
    auto handshake = performHandshake(timeout);
    co_await std::move(handshake);
}

// Builds the script around the request as a string literal, so its data can never be read as code:
// a quote in the data is escaped once by the inner encoding and again by the outer one. The script
// reports its own failures as replies with an error, which call() then handles like an error sent
// by the page.
std::string WebViewRpcTransportJavascript::buildJavaScriptFunctionBody(const WebViewRpcPayload& request) {
    // The request's JSON text, encoded once more: a quoted literal in which
    // every non-ASCII character is escaped (line separators included).
    const std::string literal = wireText(Json(wireText(request.toJson())), true);
    std::string body;
    body += "return await (async () => {\n";
    body += "  const requestJson = " + literal + ";\n";
    // Read back from the request text, so that the error replies below can name the action without
    // a second literal.
    body += "  const action = JSON.parse(requestJson).action;\n";
    body += std::string("  const handle = window.") + kPageFunction + ";\n";
    body += "  if (typeof handle !== 'function') {\n";
    body += "    return JSON.stringify({action: action, data: {}, "
            "error: 'WebViewJavascriptRpc JS method is not available.'});\n";
    body += "  }\n";
    body += "  try {\n";
    // await takes a plain value as well as a promise, and a rejected promise lands in the catch
    // below just as a thrown error does.
    body += "    const result = await handle(requestJson);\n";
    // Text passes through unchanged; stringifying it again would give the app a quoted string
    // instead of the reply object.
    body += "    return typeof result === 'string' ? result : JSON.stringify(result);\n";
    body += "  } catch (error) {\n";
    body += "    const message = error instanceof Error ? error.message : String(error);\n";
    body += "    return JSON.stringify({action: action, data: {}, error: message});\n";
    body += "  }\n";
    body += "})();";
    return body;
}

// Accepts the reply as JSON text or as an object. Text that does not parse, any other type and an
// absent value all end in the same exception, which carries the action of the request.
WebViewRpcPayload WebViewRpcTransportJavascript::parseResponsePayload(const std::string& action,
                                                                      const std::optional<Json>& value) {
    if (value && value->is_string()) {
        if (auto payload = tryParseWebViewRpcPayload(*value, logger_)) return *payload;
    } else if (value && value->is_object()) {
        return WebViewRpcPayload::fromJson(*value);
    }
    throw WebViewRpcException(action, kInvalidResponse);
}

QCoro::Task<Json> WebViewRpcTransportJavascript::call(std::string action, Json data, WebViewRpcOptions options) {
    ensureReady(action);
    const std::weak_ptr<void> alive = alive_.weak();
    WebViewRpcPayload request;
    request.action = action;
    // Data that is not an object is replaced, so a call with 5 or null sends {}.
    request.data = data.is_object() ? std::move(data) : Json::object();
    const std::chrono::milliseconds timeout(options.timeoutMs);
    auto evaluation = controller_.callAsyncJavaScript(buildJavaScriptFunctionBody(request), timeout);
    auto bounded = async::withTimeout(scheduler_, std::move(evaluation), async::Micros(timeout));
    const std::optional<Json> value = co_await std::move(bounded);
    // Must come before parseResponsePayload(), which uses logger_.
    if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kNotActive);
    WebViewRpcPayload response = parseResponsePayload(action, value);
    // The presence of an error decides, not its text. The exception keeps the reply's data, so the
    // caller can read details the page sent with the failure.
    if (response.error) throw WebViewRpcException(response.action, *response.error, response.data);
    co_return response.data;
}

WebViewRpcSubscription WebViewRpcTransportJavascript::onCall(WebViewRpcHandler handler) {
    ensureReady("listen");
    // Ids only grow and are not reused, so the map's key order is the registration order that
    // dispatching relies on, and cancelling late cannot remove another handler.
    const std::uint64_t id = registry_->nextId++;
    registry_->handlers.emplace(id, std::move(handler));
    // Held weakly so that a subscription may outlive the transport; cancelling it then does
    // nothing.
    const std::weak_ptr<Registry> registry = registry_;
    return WebViewRpcSubscription([registry, id] {
        if (auto r = registry.lock()) r->handlers.erase(id);
    });
}

QCoro::Task<Json> WebViewRpcTransportJavascript::handleIncoming(Json arguments) {
    // The payload is the first script argument; an empty list or a value that is not an array
    // becomes null, because front() needs an element.
    const Json first = arguments.is_array() && !arguments.empty() ? arguments.front() : Json(nullptr);
    logger_.info("_bindJavaScriptHandler: received incoming call, payloadJson type=" + webViewRpcTypeName(first));
    const auto payload = tryParseWebViewRpcPayload(first, logger_);
    // No action could be read from such a payload, so the reply carries the fixed name "handler"
    // instead.
    if (!payload) co_return Json(wireText(reply("handler", Json::object(), std::string(kInvalidPayload))));
    // The registry is passed as a shared pointer to a static function, and nothing after the wait
    // touches a member, so the transport may be destroyed while a handler is still working.
    auto dispatch = dispatchIncomingRequest(registry_, *payload);
    const Json answer = co_await std::move(dispatch);
    co_return Json(wireText(answer));
}

QCoro::Task<Json> WebViewRpcTransportJavascript::dispatchIncomingRequest(std::shared_ptr<Registry> registry,
                                                                         WebViewRpcPayload request) {
    // Handlers are offered the request in registration order; one that is
    // removed meanwhile is skipped, one added meanwhile is asked when its turn comes.
    std::optional<std::uint64_t> last;
    while (true) {
        // Searched afresh each round, since handlers can come and go during the wait and an
        // iterator could dangle. With ids 0, 1 and 2, if 1 is removed while 0 is working,
        // upper_bound(0) finds 2.
        auto next = last ? registry->handlers.upper_bound(*last) : registry->handlers.begin();
        if (next == registry->handlers.end()) break;
        last = next->first;
        // A copy, because a handler may cancel its own subscription and so erase the map's entry
        // while it runs.
        const WebViewRpcHandler handler = next->second;
        std::optional<Json> data;
        // Covers both the call and the wait, so an error thrown before the task exists is answered
        // like a later one. The first error ends the search; later handlers are not asked.
        try {
            auto handled = handler(request);
            data = co_await std::move(handled);
        } catch (const WebViewNoAnswer&) {
            throw;  // the page gets no reply at all
        } catch (const WebViewRpcException& e) {
            co_return reply(request.action, e.data(), e.message());
        } catch (const std::exception& e) {
            co_return reply(request.action, Json::object(), std::string(e.what()));
        } catch (...) {
            co_return reply(request.action, Json::object(), std::string("unknown error"));
        }
        // A value claims the request, while an empty optional passes it to the next handler. A
        // claimed result that is not an object, such as 5, is sent as {}.
        if (data) co_return reply(request.action, data->is_object() ? *data : Json::object(), std::nullopt);
    }
    Json unclaimed = Json::object();
    unclaimed["action"] = request.action;
    co_return reply(request.action, std::move(unclaimed),
                    "No WebViewRpcTransportJavascript handler handled action \"" + request.action + "\".");
}

QCoro::Task<void> WebViewRpcTransportJavascript::dispose() {
    logger_.info("WebViewRpcTransportJavascript.dispose: starting");
    if (disposed_) {
        logger_.info("WebViewRpcTransportJavascript.dispose: already disposed, skipping");
        co_return;
    }
    // Set before the handler is removed, so an initialize() waiting on its handshake fails when it
    // resumes.
    disposed_ = true;
    initialized_ = false;
    // Nothing is bound if initialize() never ran.
    if (handlerBound_) {
        controller_.removeJavaScriptHandler(kHandlerName);
        handlerBound_ = false;
        logger_.info("WebViewRpcTransportJavascript.dispose: JavaScript handler removed");
    }
    logger_.info("WebViewRpcTransportJavascript.dispose: completed");
}

}  // namespace app
