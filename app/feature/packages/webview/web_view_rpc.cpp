/*
 * Runs the app's end of a JSON request/reply bridge over a replaceable transport. initialize
 * starts a retry loop that posts the configuration to the page and performs the handshake until a
 * transport becomes active_; call, the handlers and the heartbeat then work through that pointer,
 * and repeated probe failures make reconnect clear it and run the loop again. Waiting coroutines
 * sleep on one-shot signals for readiness, disposal and visibility. Since the bridge may be
 * destroyed during a wait, each method that goes on to use it first takes a weak life token and
 * checks it after resuming.
 */
#include "feature/packages/webview/web_view_rpc.h"

#include <algorithm>
#include <utility>

#include "json/strict.h"

namespace app {

namespace {

using Json = WebViewRpcJson;
using std::chrono::milliseconds;

const char* const kNotActive = "WebViewRpc is not active.";
const char* const kDisposedDuringInit = "WebViewRpc was disposed during initialization.";

// Deeper values are refused while decoding: copying and printing a value
// recurse once per level.
constexpr int kMaxJsonDepth = 256;

// A syntax error decodes to nothing (null); other failures (too deep) are passed on.
Json tryDecodeJsonPayload(const std::string& text) {
    // The outermost container is reported at depth 0, so 256 nested arrays pass and the 257th
    // throws. The exception is not a parse_error, so it leaves this function and ends in the catch
    // of tryParseWebViewRpcPayload.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw std::runtime_error("JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text, limitDepth);
    } catch (const Json::parse_error&) {
        return Json(nullptr);
    }
}

}  // namespace

std::string webViewRpcTypeName(const Json& value) { return value.type_name(); }

// ---------------------------------------------------------------- payload

Json WebViewRpcPayload::toJson() const {
    Json out = Json::object();
    out["action"] = action;
    // Keeps the rule that data is an object on the wire: a null, an array or a number assigned to
    // the field goes out as {}.
    out["data"] = data.is_object() ? data : Json::object();
    if (error) out["error"] = *error;
    return out;
}

WebViewRpcPayload WebViewRpcPayload::fromJson(const Json& object) {
    WebViewRpcPayload payload;
    const json::Reader fields(object);
    payload.action = fields.ifString("action").value_or(payload.action);
    if (const Json* data = fields.ifObject("data")) {
        for (const auto& item : data->items()) payload.data[item.key()] = item.value();
    }
    payload.error = fields.ifString("error");
    return payload;
}

std::optional<WebViewRpcPayload> tryParseWebViewRpcPayload(const Json& raw, Logger& logger) {
    // The page has to send text. An object that arrives already decoded is refused as well, not
    // converted.
    if (!raw.is_string()) {
        logger.info("tryParseWebViewRpcPayload: payload is not String (type=" + webViewRpcTypeName(raw) +
                    "), returning null");
        return std::nullopt;
    }
    try {
        const Json decoded = tryDecodeJsonPayload(raw.get<std::string>());
        if (!decoded.is_object()) {
            logger.info("tryParseWebViewRpcPayload: decoded payload is not Map (type=" + webViewRpcTypeName(decoded) +
                        "), returning null");
            return std::nullopt;
        }
        // Checked before fromJson, which is lenient and would turn a missing action into an empty
        // one instead of refusing the message.
        const auto action = json::Reader(decoded).ifString("action");
        if (!action || action->empty()) {
            logger.info("tryParseWebViewRpcPayload: missing or invalid action, returning null");
            return std::nullopt;
        }
        WebViewRpcPayload payload = WebViewRpcPayload::fromJson(decoded);
        logger.info("tryParseWebViewRpcPayload: successfully parsed, action=" + payload.action);
        return payload;
    } catch (const std::exception& e) {
        logger.info(std::string("tryParseWebViewRpcPayload: failed to parse payload (error=") + e.what() +
                    "), returning null");
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- exception, subscription

WebViewRpcException::WebViewRpcException(std::string action, std::string message, Json data)
    : action_(std::move(action)),
      message_(std::move(message)),
      data_(data.is_object() ? std::move(data) : Json::object()),
      text_("WebViewRpcException(action: " + action_ + ", message: " + message_ + ")") {}

WebViewRpcSubscription::WebViewRpcSubscription(std::function<void()> onCancel)
    : state_(std::make_shared<State>()) {
    state_->onCancel = std::move(onCancel);
}

// The flag is set and the callback moved out before it runs, so a cancel() made from inside the
// callback returns at once and whatever the callback captured is released afterwards. A
// default-constructed handle has no state and ignores the call.
void WebViewRpcSubscription::cancel() {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    auto onCancel = std::move(state_->onCancel);
    state_->onCancel = nullptr;
    if (onCancel) onCancel();
}

bool WebViewRpcSubscription::isCancelled() const { return state_ && state_->cancelled; }

// ---------------------------------------------------------------- visibility, page messages

void AlwaysVisibleObserver::start(std::function<void(bool)> onChanged) {
    // Runs inside start(), so for WebViewRpc it happens during construction. There visible_ is
    // already true, and handleVisibilityChanged ignores the report as no change.
    if (onChanged) onChanged(true);
}

std::unique_ptr<AppVisibilityObserver> createAppVisibilityObserver() {
    return std::make_unique<AlwaysVisibleObserver>();
}

QCoro::Task<void> postWebMessagePlatform(WebViewController& controller, std::string text) {
    auto post = controller.postWebMessage(std::move(text));
    co_await std::move(post);
}

QCoro::Task<void> postWebMessage(WebViewController& controller, std::string text) {
    auto post = postWebMessagePlatform(controller, std::move(text));
    co_await std::move(post);
}

// ---------------------------------------------------------------- events

namespace webview_rpc_detail {

OneShot::OneShot() : state_(std::make_shared<State>()) {}

void OneShot::fire() {
    if (state_->fired) return;
    state_->fired = true;
    auto state = state_;  // a listener may drop the last other copy
    // The listeners are moved to a local map so that one of them may call listen or unlisten
    // without disturbing this loop. They run in the order of their ids, and removing one during
    // the loop no longer stops it from running.
    auto listeners = std::move(state->listeners);
    state->listeners.clear();
    for (auto& entry : listeners) entry.second();
}

bool OneShot::fired() const { return state_->fired; }

// A listener added after the signal has fired is stored but not run, so callers must look at
// fired() first, as firstOf does.
std::uint64_t OneShot::listen(std::function<void()> fn) {
    const std::uint64_t id = state_->nextId++;
    state_->listeners.emplace(id, std::move(fn));
    return id;
}

void OneShot::unlisten(std::uint64_t id) { state_->listeners.erase(id); }

QCoro::Task<void> firstOf(async::Scheduler& scheduler, std::vector<OneShot> events,
                          std::optional<async::Micros> delay) {
    for (const auto& signal : events)
        if (signal.fired()) co_return;
    async::Completer<void> woke;
    // Several events and the timer may all call this before the waiter has cleaned up; the check
    // lets just the first of them complete the completer.
    auto wake = [woke]() mutable {
        if (!woke.isCompleted()) woke.complete();
    };
    std::vector<std::uint64_t> ids;
    for (auto& signal : events) ids.push_back(signal.listen(wake));
    std::optional<async::TimerId> timer;
    if (delay) timer = scheduler.callAfter(*delay, wake);
    co_await woke.future();
    // Without this, a long-lived signal such as disposedSignal_ would gain one dead listener for
    // each retry. The events are copies sharing their state, so this works even when the bridge is
    // gone or has replaced its own signal.
    for (std::size_t i = 0; i < events.size(); ++i) events[i].unlisten(ids[i]);
    if (timer) scheduler.cancel(*timer);
}

}  // namespace webview_rpc_detail

// ---------------------------------------------------------------- the bridge

WebViewRpc::WebViewRpc(const async::Context& ctx, Logger& logger, WebViewController& controller,
                       TransportFactory factory, std::string transportType)
    : ctx_(async::ContextRef::of(ctx)),
      scheduler_(ctx.scheduler()),
      logger_(logger),
      controller_(controller),
      factory_(std::move(factory)),
      transportType_(std::move(transportType)),
      visibilityObserver_(createAppVisibilityObserver()) {
    // The observer is started in the constructor body because it may report at once, and by then
    // all members exist, including alive_, which is declared last.
    const std::weak_ptr<void> alive = alive_.weak();
    visibilityObserver_->start([this, alive](bool isVisible) {
        if (async::stillAlive(alive)) handleVisibilityChanged(isVisible);
    });
}

WebViewRpc::~WebViewRpc() {
    // Everything that waits on this object wakes up, finds it gone and fails
    // with the lifecycle error without touching it.
    alive_.end();
    stopHeartbeat();
    // The map is emptied before any cancel() runs, so code reached from a cancellation finds no
    // half-processed entries.
    for (auto& entry : std::exchange(transportSubscriptions_, {})) entry.second.cancel();
    handlers_.clear();
    auto active = std::exchange(active_, nullptr);
    auto inflight = std::exchange(initializing_, nullptr);
    std::vector<std::shared_ptr<WebViewRpcTransportInterface>> transports;
    if (active) transports.push_back(active);
    if (inflight && inflight != active) transports.push_back(inflight);
    if (const async::Context* ctx = ctx_.context()) {
        for (const auto& transport : transports) {
            async::spawn(*ctx, [transport] {
                // A destructor cannot wait, so disposal goes on in a task that owns the transport.
                // The pointer is passed as a parameter because parameters are copied into the
                // coroutine frame, while the captures of a lambda live in the lambda object and
                // could be gone after the first suspension.
                return [](std::shared_ptr<WebViewRpcTransportInterface> t) -> QCoro::Task<void> {
                    auto work = t->dispose();
                    co_await std::move(work);
                }(transport);
            });
        }
    }
    disposed_ = true;
    auto disposedSignal = disposedSignal_;
    disposedSignal.fire();
}

QCoro::Task<void> WebViewRpc::initialize() {
    if (!pendingInit_) {
        async::Completer<void> done;
        // Stored before the task is spawned, so that later callers join this run and even a run
        // that ends at once finds the entry to clear.
        pendingInit_ = done;
        if (const async::Context* ctx = ctx_.context()) {
            async::spawn(*ctx, [this, done] { return runInitialize(done); });
        } else {
            pendingInit_.reset();
            done.completeError(std::make_exception_ptr(WebViewRpcException::lifecycle(kNotActive)));
        }
        co_await done.future();
        co_return;
    }
    // A copy, because runInitialize resets the member when the run ends, while this caller may
    // still be waiting.
    auto pending = *pendingInit_;
    co_await pending.future();
}

QCoro::Task<void> WebViewRpc::runInitialize(async::Completer<void> done) {
    const std::weak_ptr<void> alive = alive_.weak();
    std::exception_ptr failure;
    try {
        auto loop = initializeLoop();
        co_await std::move(loop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the completer is completed: a waiter that resumes and calls initialize()
    // again must start a new run, not join the finished one. The outcome travels through done,
    // which is valid even if the bridge is gone.
    if (async::stillAlive(alive)) pendingInit_.reset();
    if (failure) {
        done.completeError(failure);
    } else {
        done.complete();
    }
}

QCoro::Task<void> WebViewRpc::initializeLoop() {
    const std::weak_ptr<void> alive = alive_.weak();
    if (disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    if (active_) {
        logger_.info("WebViewRpc.initialize: already initialized, skipping");
        co_return;
    }
    // One transport serves every attempt of this run.
    std::shared_ptr<WebViewRpcTransportInterface> transport = factory_(controller_);
    if (!transport) throw WebViewRpcException("initialize", "WebViewRpc transport factory gave no transport.");
    // Published so that dispose() and the destructor can reach a transport that is still in its
    // handshake.
    initializing_ = transport;

    for (std::int64_t attempt = 1;; ++attempt) {
        // A hidden page uses up no attempts: there is no timer here, only a visibility change or
        // disposal. It loops because the page may be hidden again by the time this resumes.
        while (!disposed_ && !visible_) {
            auto wait = webview_rpc_detail::firstOf(scheduler_, {visibilityWake_, disposedSignal_}, std::nullopt);
            co_await std::move(wait);
            if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kNotActive);
        }
        if (disposed_) break;

        // The time-out grows with the attempts: 500 ms for the first, 1000 ms for the second, and
        // 3000 ms from the sixth on, where the cap is reached.
        const milliseconds handshakeTimeout =
            std::min(milliseconds(kRetryDelay.count() * std::min<std::int64_t>(attempt, 6)), kMaxHandshakeTimeout);
        logger_.warning("WebViewRpc.initialize: attempt " + std::to_string(attempt) +
                        ", handshakeTimeout=" + std::to_string(handshakeTimeout.count()) + "ms");

        std::exception_ptr failure;
        try {
            // Posted again before every handshake, so a page that starts listening only after an
            // earlier attempt still receives it.
            auto config = distributeConfig();
            co_await std::move(config);
            if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kNotActive);
            auto init = transport->initialize(handshakeTimeout);
            co_await std::move(init);
            // A handshake that succeeds after disposal counts as a failure; otherwise the
            // transport would become active on a disposed bridge.
            if (!async::stillAlive(alive) || disposed_) throw WebViewRpcException::lifecycle(kNotActive);
        } catch (...) {
            failure = std::current_exception();
        }
        // Must come before the logger and the other members are used, since the catch above also
        // receives the exception for a destroyed bridge.
        if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kDisposedDuringInit);

        if (!failure) {
            // Set before ready_ fires, because the calls it wakes look at active_ to decide
            // whether they can go on. The signal is fired through a copy, as a woken caller may
            // destroy the bridge.
            active_ = transport;
            initializing_.reset();
            if (!ready_.fired()) {
                auto ready = ready_;
                ready.fire();
                if (!async::stillAlive(alive)) co_return;
            }
            rebindHandlers();
            startHeartbeat();
            logger_.info("WebViewRpc.initialize: transport initialized successfully on attempt " +
                         std::to_string(attempt));
            co_return;
        }

        logger_.warning("WebViewRpc.initialize: attempt " + std::to_string(attempt) + " failed, retrying", failure);
        if (disposed_) throw WebViewRpcException::lifecycle(kDisposedDuringInit);
        // The 500 ms pause ends early on disposal or on a visibility change. The loop condition
        // then deals with either: disposal breaks out, and a hidden page waits.
        auto pause = webview_rpc_detail::firstOf(scheduler_, {disposedSignal_, visibilityWake_},
                                                 std::chrono::duration_cast<async::Micros>(kRetryDelay));
        co_await std::move(pause);
        if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kNotActive);
    }
    throw WebViewRpcException::lifecycle(kNotActive);
}

QCoro::Task<void> WebViewRpc::distributeConfig() {
    logger_.info("WebViewRpc._distributeConfig: transportType=" + transportType_);
    Json message = Json::object();
    message["type"] = "__webview_rpc_config__";
    message["transportType"] = transportType_;
    auto post = postWebMessage(controller_, message.dump());
    co_await std::move(post);
}

// ---------------------------------------------------------------- heartbeat

void WebViewRpc::startHeartbeat() {
    // Cancelling first keeps at most one timer running, whichever path starts the heartbeat.
    stopHeartbeat();
    if (disposed_ || !visible_) return;
    heartbeatFailures_ = 0;
    scheduleHeartbeat();
}

void WebViewRpc::stopHeartbeat() {
    if (heartbeatTimer_) scheduler_.cancel(*heartbeatTimer_);
    heartbeatTimer_.reset();
}

void WebViewRpc::scheduleHeartbeat() {
    const std::weak_ptr<void> alive = alive_.weak();
    heartbeatTimer_ =
        scheduler_.callAfter(std::chrono::duration_cast<async::Micros>(kHeartbeatInterval), [this, alive] {
            if (!async::stillAlive(alive)) return;
            // This timer has already fired, so its id is dropped before scheduleHeartbeat stores
            // the next one.
            heartbeatTimer_.reset();
            scheduleHeartbeat();  // periodic: the next tick does not wait for this one
            if (const async::Context* ctx = ctx_.context()) async::spawn(*ctx, [this] { return heartbeatTick(); });
        });
}

QCoro::Task<void> WebViewRpc::heartbeatTick() {
    // probing_ stays set for the whole tick, including a reconnect, so a later tick that comes due
    // while a slow one is still running returns here.
    if (disposed_ || !visible_ || probing_ || reconnecting_ || !active_) co_return;
    const std::weak_ptr<void> alive = alive_.weak();
    probing_ = true;
    auto transport = active_;
    // The error is kept in a variable because C++ does not allow co_await inside a catch handler,
    // and the reaction to it may have to await reconnect().
    std::exception_ptr probeError;
    try {
        auto probe = transport->probe(kHeartbeatProbeTimeout);
        co_await std::move(probe);
    } catch (...) {
        probeError = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;

    std::exception_ptr reconnectError;
    if (!probeError) {
        heartbeatFailures_ = 0;
    } else {
        // With a limit of 3, the first and second failures in a row are only logged and the third
        // reconnects. One successful probe in between sets the count back to 0.
        ++heartbeatFailures_;
        if (heartbeatFailures_ < kHeartbeatFailureLimit) {
            logger_.warning("WebViewRpc heartbeat probe failed (" + std::to_string(heartbeatFailures_) + "/" +
                                std::to_string(kHeartbeatFailureLimit) + "), keeping connection.",
                            probeError);
        } else {
            logger_.warning("WebViewRpc heartbeat probe failed " + std::to_string(heartbeatFailures_) +
                                " times, reconnecting.",
                            probeError);
            try {
                auto again = reconnect();
                co_await std::move(again);
            } catch (...) {
                reconnectError = std::current_exception();
            }
            if (!async::stillAlive(alive)) co_return;
        }
    }
    // Cleared before the rethrow, or a failed reconnect would leave the flag set and block all
    // later probes.
    probing_ = false;
    if (reconnectError) std::rethrow_exception(reconnectError);
}

QCoro::Task<void> WebViewRpc::reconnect() {
    if (disposed_ || reconnecting_) co_return;
    const std::weak_ptr<void> alive = alive_.weak();
    reconnecting_ = true;
    stopHeartbeat();
    logger_.info("WebViewRpc: reconnecting");
    // active_ is emptied before the old transport is disposed, so calls made meanwhile wait for
    // the new transport instead of using the one being closed.
    auto old = std::exchange(active_, nullptr);
    initializing_.reset();
    // The old signal has already fired. Kept in place, it would make firstOf return at once, and
    // waitForDelegate would spin until its time-out instead of sleeping.
    ready_ = webview_rpc_detail::OneShot();
    std::exception_ptr failure;
    try {
        if (old) {
            auto close = old->dispose();
            co_await std::move(close);
        }
        if (!async::stillAlive(alive)) co_return;
        if (!disposed_) {
            auto init = initialize();
            co_await std::move(init);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!async::stillAlive(alive)) co_return;
    reconnecting_ = false;
    if (failure) std::rethrow_exception(failure);
}

// Hiding stops the heartbeat, and showing restarts it only with an active transport; during a
// pending initialisation the loop starts it on success. The wake comes last so that resumed code
// sees the new visible_.
void WebViewRpc::handleVisibilityChanged(bool isVisible) {
    if (disposed_ || isVisible == visible_) return;
    visible_ = isVisible;
    logger_.info(std::string("WebViewRpc: page visibility changed, isVisible=") + (isVisible ? "true" : "false"));
    if (!isVisible) {
        stopHeartbeat();
    } else if (active_) {
        startHeartbeat();
    }
    fireVisibilityWake();
}

void WebViewRpc::fireVisibilityWake() {
    // A fresh signal is put in place before the old one fires, so a loop that resumes and waits
    // again listens to one that has not fired yet.
    auto wake = std::exchange(visibilityWake_, webview_rpc_detail::OneShot());
    wake.fire();
}

// ---------------------------------------------------------------- calls

QCoro::Task<void> WebViewRpc::waitForDelegate(int timeoutMs) {
    const std::weak_ptr<void> alive = alive_.weak();
    const std::int64_t started = scheduler_.clock().steadyMicros();
    // Widened before the multiplication: 5000 ms gives 5,000,000 µs, but a plain int would
    // overflow above 2,147,483 ms.
    const std::int64_t limit = std::int64_t{timeoutMs} * 1000;
    // Returns normally on success, time-out and disposal alike, and the caller checks which it
    // was. The remaining time is recomputed from the start on each pass, so waking up does not
    // extend the limit: after 1200 ms of 5000 ms, 3,800,000 µs are left. A time-out of 0 does not
    // wait at all.
    while (!active_ && !disposed_) {
        const std::int64_t remaining = limit - (scheduler_.clock().steadyMicros() - started);
        if (remaining <= 0) break;
        auto wait = webview_rpc_detail::firstOf(scheduler_, {ready_, disposedSignal_}, async::Micros(remaining));
        co_await std::move(wait);
        if (!async::stillAlive(alive)) co_return;
    }
}

QCoro::Task<Json> WebViewRpc::call(std::string action, Json data, WebViewRpcOptions options) {
    const std::weak_ptr<void> alive = alive_.weak();
    logger_.info("WebViewRpc.call: action=" + action + ", timeoutMs=" + std::to_string(options.timeoutMs));
    if (!active_ && !disposed_) {
        auto wait = waitForDelegate(options.timeoutMs);
        co_await std::move(wait);
        if (!async::stillAlive(alive)) throw WebViewRpcException::lifecycle(kNotActive);
    }
    // Disposal is tested first, so it is reported as a lifecycle error, while a wait that merely
    // ran out names the action that failed.
    if (disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    if (!active_) throw WebViewRpcException(action, "WebViewRpc is not initialized.");
    auto transport = active_;  // kept for the exchange even when the bridge goes away
    // The options are passed on unchanged: time already spent waiting for a transport is not taken
    // off timeoutMs.
    auto exchange = transport->call(std::move(action), std::move(data), options);
    co_return co_await std::move(exchange);
}

// ---------------------------------------------------------------- handlers

WebViewRpcSubscription WebViewRpc::onCall(WebViewRpcHandler handler) {
    if (disposed_) throw WebViewRpcException::lifecycle(kNotActive);
    const std::uint64_t id = nextHandlerId_++;
    // Kept here as well as in the transport, so that a handler registered before initialisation,
    // or before a reconnect, can be bound to each new transport by rebindHandlers.
    handlers_.emplace(id, handler);
    bindHandler(id, handler);
    const std::weak_ptr<void> alive = alive_.weak();
    // The handle remembers the id, not the transport's subscription, so it still works after a
    // reconnect has replaced that subscription. With no transport bound there is only the stored
    // handler to remove.
    return WebViewRpcSubscription([this, alive, id] {
        if (!async::stillAlive(alive)) return;
        handlers_.erase(id);
        auto it = transportSubscriptions_.find(id);
        if (it == transportSubscriptions_.end()) return;
        auto subscription = it->second;
        transportSubscriptions_.erase(it);
        subscription.cancel();
    });
}

void WebViewRpc::bindHandler(std::uint64_t id, const WebViewRpcHandler& handler) {
    if (!active_) return;
    transportSubscriptions_[id] = active_->onCall(handler);
}

void WebViewRpc::rebindHandlers() {
    for (auto& entry : std::exchange(transportSubscriptions_, {})) entry.second.cancel();
    // Iterates over a copy, so a handler removed while binding cannot invalidate the loop.
    const auto handlers = handlers_;
    for (const auto& entry : handlers) bindHandler(entry.first, entry.second);
}

void WebViewRpc::teardownHandlers() {
    for (auto& entry : std::exchange(transportSubscriptions_, {})) entry.second.cancel();
    handlers_.clear();
}

// ---------------------------------------------------------------- dispose

QCoro::Task<void> WebViewRpc::dispose() {
    logger_.info("WebViewRpc.dispose: starting");
    if (disposed_) {
        logger_.info("WebViewRpc.dispose: already disposed, skipping");
        co_return;
    }
    const std::weak_ptr<void> alive = alive_.weak();
    // Set before the first wait, so a second dispose() returns early and a running initialisation
    // stops instead of making its transport active.
    disposed_ = true;
    stopHeartbeat();
    // A waiter woken by the signal may destroy the bridge; the copy keeps the signal's state alive
    // until fire() returns, and the token is checked right after.
    auto disposedSignal = disposedSignal_;
    disposedSignal.fire();
    if (!async::stillAlive(alive)) co_return;
    teardownHandlers();
    // Both pointers are taken out before any wait, so a destructor running in the meantime does
    // not dispose the same transports again.
    auto active = std::exchange(active_, nullptr);
    auto inflight = std::exchange(initializing_, nullptr);
    logger_.info("WebViewRpc.dispose: disposing delegate transport");
    if (active) {
        auto close = active->dispose();
        co_await std::move(close);
        if (!async::stillAlive(alive)) co_return;
    }
    if (inflight && inflight != active) {
        logger_.info("WebViewRpc.dispose: disposing in-flight transport");
        auto close = inflight->dispose();
        co_await std::move(close);
        if (!async::stillAlive(alive)) co_return;
    }
    logger_.info("WebViewRpc.dispose: completed");
}

}  // namespace app
