/*
 * Carries named requests with JSON data between the app and the web page over one bridge.
 * initialize creates the bridge, and concurrent callers share one attempt. App-to-page methods
 * build a data map and go through send and call; page-to-app ones register a callback through
 * onCall, which needs the bridge to exist already. An incoming request passes handleCall, which
 * filters by action, awaits the callback and merges its result into a success reply. Work that
 * outlasts a wait goes by the shared state, whose disposed flag tells whether the object is still
 * in use.
 */
#include "feature/packages/webview/tavrin_sdk.h"

#include <QString>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "feature/utils/call_arguments.h"

namespace app {

namespace {

using Json = TavrinSdk::Json;

constexpr const char* kNotActive = "TavrinSdk is not active.";
constexpr const char* kRpcNotInitialized = "TavrinSdk RPC is not initialized.";
// A data map in a log line is cut here: the page may send megabytes.
constexpr std::size_t kLoggedDataLimit = 2048;

// Compact JSON for logs, at most 2048 bytes plus the three dots. Invalid UTF-8 is replaced instead
// of throwing, so logging a request cannot make the request fail.
std::string dataText(const Json& data) {
    std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kLoggedDataLimit) {
        text.resize(kLoggedDataLimit);
        text += "...";
    }
    return text;
}

// A failure as the page reads it: the product's own texts without the name
// of their type.
std::string pageText(const std::exception_ptr& failure) {
    // The failure must not be null, as rethrowing a null pointer is undefined. The SDK's and the
    // bridge's own types are tried before std::exception because their bare text is wanted here,
    // not what().
    try {
        std::rethrow_exception(failure);
    } catch (const TavrinSdkException& e) {
        return e.error();
    } catch (const WebViewRpcException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The object went away (or was disposed) while a page's request ran.
bool gone(const std::weak_ptr<const TavrinSdk::State>& state) {
    // A state that no longer exists and one marked disposed count the same. Callers ask after a
    // wait, before they log or answer.
    const auto alive = state.lock();
    return !alive || alive->disposed;
}

// ---- reading the page's data --------------------------------------------
// A value that is present (JSON null counts as absent) but of the wrong
// type fails the request.

// A number cut towards zero to an integer, held within the integer's range.
std::int64_t truncated(double value) {
    constexpr double kMax = 9.2233720368547748e18;  // just under 2^63
    // 2.9 becomes 2 and -2.9 becomes -2. The range checks have to come before the cast, since
    // casting a double outside the integer's range is undefined; 1e300 ends as the largest 64-bit
    // integer.
    const double cut = std::trunc(value);
    if (cut >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (cut <= -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(cut);
}

// Any value as text: a text as it is, nothing for none, anything else as JSON.
std::string anyAsText(const Json& data, const char* key) {
    // The number 42 and the text "42" both give 42, so the page may send an id in either form. A
    // missing value gives an empty text and is not an error.
    const Json* value = argumentAt(data, key);
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text with white space trimmed at both ends; not a text counts as empty.
std::string trimmedText(const Json& data, const char* key) {
    const auto text = json::Reader(data).ifString(key);
    return text ? QString::fromStdString(*text).trimmed().toStdString() : std::string();
}

Json successReply() {
    Json reply = Json::object();
    reply["success"] = true;
    return reply;
}

// An ordinary reply that reports a failure, as opposed to an exception, which ends the request as
// failed. Its false success replaces the default true when handleCall merges it.
Json failureReply(std::string error) {
    Json reply = Json::object();
    reply["success"] = false;
    reply["error"] = std::move(error);
    return reply;
}

}  // namespace

// Works on its parameters alone, so it stays valid when the object is destroyed during the wait.
// The handler is taken by value for a further reason: callbacks are coroutine lambdas whose
// captures live in the handler, and this copy keeps them alive until the callback has finished.
QCoro::Task<std::optional<Json>> TavrinSdk::handleCall(std::string action, CallHandler handler, Logger* logger,
                                                       std::weak_ptr<const State> state, WebViewRpcPayload request) {
    // Nothing is returned for a request with another action, which leaves that request to other
    // handlers.
    if (request.action != action) co_return std::nullopt;
    logger->debug("Handling a Tavrin SDK callback.");
    Json result;
    std::exception_ptr failure;
    try {
        auto handled = handler(std::move(request.data));
        result = co_await std::move(handled);
    } catch (...) {
        failure = std::current_exception();
    }
    // The object went away while the callback ran: the page gets no answer,
    // and a failure that came of it is none to report.
    if (gone(state)) throw WebViewNoAnswer();
    if (failure) {
        logger->error("Failed to handle a Tavrin SDK callback.", failure, currentStackTrace());
        // The page reads the product's own text, without the type's name.
        try {
            // Only a TavrinSdkException is turned into a bridge exception with the bare text; any
            // other type leaves this block unchanged.
            std::rethrow_exception(failure);
        } catch (const TavrinSdkException& e) {
            throw WebViewRpcException(action, e.error());
        }
    }
    logger->debug("Successfully handled a Tavrin SDK callback.");
    Json reply = successReply();
    // The callback's keys are laid over the default, so {} gives {"success": true}, while
    // {"success": false, "error": "x"} replaces the default and arrives as a failure. A result
    // that is not an object adds nothing.
    if (result.is_object())
        for (auto it = result.begin(); it != result.end(); ++it) reply[it.key()] = it.value();
    co_return reply;
}

namespace {

// A callback whose failures become a normal reply: {"success": false,
// "error": the failure's text}, recorded under the action's own message
// unless the object went away meanwhile.
TavrinSdk::CallHandler selfCatching(Logger* logger, std::weak_ptr<const TavrinSdk::State> state,
                                    const char* message, TavrinSdk::CallHandler handler) {
    return [logger, state, message, handler = std::move(handler)](Json data) -> QCoro::Task<Json> {
        // The outer lambda is no coroutine; it calls an inner one that captures nothing and
        // receives everything by value. The running coroutine thus owns its handler and does not
        // depend on the lifetime of the outer closure. The message is kept as a bare pointer, so
        // it has to be a string literal or live as long.
        return [](Logger* logger, std::weak_ptr<const TavrinSdk::State> state, const char* message,
                  TavrinSdk::CallHandler handler, Json data) -> QCoro::Task<Json> {
            std::exception_ptr failure;
            try {
                auto handled = handler(std::move(data));
                co_return co_await std::move(handled);
            } catch (...) {
                failure = std::current_exception();
            }
            // handleCall catches this too, but disposal is never undone, so its own check then
            // gives the same result: no answer and no error line.
            if (gone(state)) throw WebViewNoAnswer();
            logger->error(message, failure, currentStackTrace());
            co_return failureReply(pageText(failure));
        }(logger, state, message, handler, std::move(data));
    };
}

}  // namespace

// Members are initialised in the order of their declaration, and text_ reads error_, so error_ has
// to be declared first.
TavrinSdkException::TavrinSdkException(std::string error)
    : error_(std::move(error)), text_("TavrinSdkException: " + error_) {}

TavrinSdk::TavrinSdk(const async::Context& ctx, Logger& logger, WebViewController& controller,
                     WebViewRpc::TransportFactory transports)
    : ctx_(async::ContextRef::of(ctx)), logger_(logger), controller_(controller), transports_(std::move(transports)) {
    if (!transports_) {
        async::Scheduler* scheduler = &ctx.scheduler();
        Logger* log = &logger;
        // The default factory captures the scheduler and the logger by address and not this
        // object. Both must therefore outlive every transport it makes.
        transports_ = [scheduler, log](WebViewController& forController) {
            return std::make_shared<WebViewRpcTransportJavascript>(forController, *scheduler, *log);
        };
    }
}

TavrinSdk::~TavrinSdk() {
    // Work in flight sees the object as disposed; the bridge goes with it,
    // which fails its pending requests.
    state_->disposed = true;
    // The disposed flag is set before the bridge is dropped, so that requests failing because of
    // it are recognised in call and not logged as errors.
    state_->initialized = false;
    state_->rpc.reset();
}

QCoro::Task<void> TavrinSdk::initialize() {
    // An attempt is already running: wait for its outcome, success or failure, instead of starting
    // a second bridge. The completer is copied because runInitialize clears the stored one when it
    // ends.
    if (state_->pendingInit) {
        auto pending = *state_->pendingInit;
        co_await pending.future();
        co_return;
    }
    async::Completer<void> done;
    // Stored before the work starts: if the work finished at once, storing it afterwards would
    // leave an ended attempt behind, and later calls would get its old result.
    state_->pendingInit = done;
    if (const async::Context* ctx = ctx_.context()) {
        async::spawn(*ctx, [&] { return runInitialize(state_, ctx, &logger_, &controller_, transports_, done); });
    } else {
        // Cleared before the waiters are told, so that one of them calling initialize again starts
        // a new attempt.
        state_->pendingInit.reset();
        done.completeError(std::make_exception_ptr(TavrinSdkException(kNotActive)));
    }
    co_await done.future();
}

// Brings the bridge up unless it already is, and reports through done instead of throwing. A
// second call after success only completes done. After a failure the state is reset, so initialize
// can be tried again; after disposal it fails every time. All it needs is passed in, since the
// object may go away during a wait.
QCoro::Task<void> TavrinSdk::runInitialize(std::shared_ptr<State> state, const async::Context* ctx, Logger* logger,
                                           WebViewController* controller, WebViewRpc::TransportFactory transports,
                                           async::Completer<void> done) {
    std::exception_ptr failure;
    std::weak_ptr<WebViewRpc> created;
    try {
        if (!state->initialized) {
            if (state->disposed) throw TavrinSdkException(kNotActive);
            logger->debug("Initializing the Tavrin SDK.");
            auto rpc = std::make_shared<WebViewRpc>(*ctx, *logger, *controller, std::move(transports),
                                                    WebViewRpcTransportJavascript::kTransportType);
            // Published before it is up: call and onCall test only for the bridge, not for
            // initialized, so handlers can be registered while the start is still running.
            state->rpc = rpc;
            created = rpc;
            // Only the object holds the bridge while it comes up: when the
            // object goes, so does the bridge, and this wait fails.
            WebViewRpc* bridge = rpc.get();
            rpc.reset();
            auto up = bridge->initialize();
            co_await std::move(up);
            // Disposal during the wait must win, otherwise a disposed object would be marked as
            // initialized.
            if (state->disposed) throw TavrinSdkException(kNotActive);
            state->initialized = true;
            logger->debug("Initialized the Tavrin SDK successfully.");
        }
    } catch (...) {
        // Kept for later because the clean-up below waits, and C++ does not allow co_await inside
        // a catch block.
        failure = std::current_exception();
    }
    if (failure) {
        state->initialized = false;
        // The weak pointer finds the bridge only if something still holds it. The local shared
        // pointer then keeps it alive until its disposal ends, even after the state has let go of
        // it.
        std::shared_ptr<WebViewRpc> bridge = created.lock();
        // Only this attempt's own bridge is taken out of the state; dispose may have emptied the
        // slot in the meantime.
        if (bridge && state->rpc == bridge) state->rpc.reset();
        if (bridge) {
            try {
                auto disposing = bridge->dispose();
                co_await std::move(disposing);
            } catch (...) {
                // The bridge's own clean-up failing changes nothing.
            }
        }
        if (!state->disposed) logger->error("Failed to initialize the Tavrin SDK.", failure, currentStackTrace());
    }
    // The pending entry goes first, then the waiters are told, so a retry from one of them does
    // not find this ended attempt.
    state->pendingInit.reset();
    if (failure)
        done.completeError(failure);
    else
        done.complete();
}

// Works once: a second call returns immediately and does not wait for a disposal still under way.
// Disposal is final, as no code here sets the flag back.
QCoro::Task<void> TavrinSdk::dispose() {
    if (state_->disposed) co_return;
    state_->disposed = true;
    state_->initialized = false;
    // Taking the bridge out of the state makes call and onCall throw from here on, while the local
    // pointer holds it until its own disposal has finished.
    std::shared_ptr<WebViewRpc> rpc = std::exchange(state_->rpc, nullptr);
    if (rpc) co_await rpc->dispose();
}

// Sends one request and gives back the page's reply. Failures are passed on to the caller in every
// case; only the logging depends on whether the object is still in use.
QCoro::Task<Json> TavrinSdk::call(std::string action, Json data) {
    WebViewRpc* rpc = state_->rpc.get();
    if (!rpc) throw TavrinSdkException(kRpcNotInitialized);
    // The logger and the state are fetched before the wait, because after it the object may be
    // gone and its members must not be read.
    Logger* logger = &logger_;
    const std::weak_ptr<const State> state = state_;
    // Has to be logged before the request goes out, as the data is moved into the call below.
    logger->info("Calling a Tavrin SDK action: " + action + " data: " + dataText(data) +
                 " timeoutMs: " + std::to_string(kCallTimeoutMs));
    try {
        auto called = rpc->call(action, std::move(data), WebViewRpcOptions{kCallTimeoutMs});
        Json reply = co_await std::move(called);
        logger->info("Successfully called a Tavrin SDK action: " + action + ".");
        co_return reply;
    } catch (...) {
        // A request ended by the object's own disposal is no failure to report.
        const auto alive = state.lock();
        if (alive && !alive->disposed)
            logger->error("Failed to call a Tavrin SDK action.", std::current_exception(), currentStackTrace());
        throw;
    }
}

// Registers a handler on the current bridge and throws when there is none, so it must follow the
// start of initialize. A bridge created by a later attempt does not know the handlers of an
// earlier one; they have to be registered again.
TavrinSdk::Subscription TavrinSdk::onCall(std::string action, CallHandler handler) {
    if (!state_->rpc) throw TavrinSdkException(kRpcNotInitialized);
    Logger* logger = &logger_;
    std::weak_ptr<const State> state = state_;
    // Captures copies and no pointer to this object. For each request they are copied again into
    // handleCall, so requests running side by side do not share a handler.
    WebViewRpcHandler bridgeHandler = [action = std::move(action), handler = std::move(handler), logger,
                                       state](WebViewRpcPayload request) {
        return handleCall(action, handler, logger, state, std::move(request));
    };
    return state_->rpc->onCall(bridgeHandler);
}

// For requests whose reply carries nothing of interest: the reply is still awaited, so a failure
// or a timeout reaches the caller, but its content is dropped.
QCoro::Task<void> TavrinSdk::send(std::string action, Json data) {
    auto called = call(std::move(action), std::move(data));
    co_await std::move(called);
}

// ---- app to page -----------------------------------------------------------

QCoro::Task<void> TavrinSdk::updateLocale(std::string locale) {
    Json data = Json::object();
    data["locale"] = std::move(locale);
    return send("updateLocale", std::move(data));
}

QCoro::Task<void> TavrinSdk::notifyNewVersionDetected(std::string newVersion, std::int64_t newVersionCode,
                                                      std::string newVersionDescription, bool shouldForceUpdate) {
    Json data = Json::object();
    data["newVersion"] = std::move(newVersion);
    data["newVersionCode"] = newVersionCode;
    data["newVersionDescription"] = std::move(newVersionDescription);
    data["shouldForceUpdate"] = shouldForceUpdate;
    data["isTavrinWeb"] = false;
    return send("notifyNewVersionDetected", std::move(data));
}

QCoro::Task<void> TavrinSdk::gotoCoursePage(std::string courseOrderId) {
    Json data = Json::object();
    data["courseOrderId"] = std::move(courseOrderId);
    return send("gotoCoursePage", std::move(data));
}

QCoro::Task<void> TavrinSdk::setIsInsideClassroom() {
    Json data = Json::object();
    // This method can only switch the flag on; it has no argument for sending false.
    data["flag"] = true;
    return send("setIsInsideClassroom", std::move(data));
}

QCoro::Task<void> TavrinSdk::setClassroomFinishConfirmDialogEnabled(bool enabled) {
    Json data = Json::object();
    data["enabled"] = enabled;
    return send("setClassroomFinishConfirmDialogEnabled", std::move(data));
}

QCoro::Task<void> TavrinSdk::setNativeAudioPlayerSupported(bool supported) {
    Json data = Json::object();
    data["supported"] = supported;
    return send("setNativeAudioPlayerSupported", std::move(data));
}

QCoro::Task<void> TavrinSdk::setAppPlatform() {
    Json data = Json::object();
    data["platform"] = "macos";
    return send("setAppPlatform", std::move(data));
}

QCoro::Task<void> TavrinSdk::setAppVersion(std::string version, std::string buildNumber, std::string gitCommitHash) {
    Json data = Json::object();
    data["version"] = std::move(version);
    data["buildNumber"] = std::move(buildNumber);
    data["gitCommitHash"] = std::move(gitCommitHash);
    return send("setAppVersion", std::move(data));
}

// ---- page to app -----------------------------------------------------------

TavrinSdk::Subscription TavrinSdk::onUpdateLocale(std::function<QCoro::Task<void>(std::string)> callback) {
    return onCall("updateLocale", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        const auto locale = optionalTextArgument(data, "locale");
        // A missing or empty locale skips the callback and still answers with success. If the
        // callback throws, the request itself fails, since this handler is not wrapped in
        // selfCatching.
        if (locale && !locale->empty()) co_await callback(*locale);
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onPrecacheAudio(
    std::function<QCoro::Task<std::int64_t>(std::vector<std::string>)> callback) {
    CallHandler handler = [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        std::vector<std::string> urls;
        if (const Json* list = json::Reader(data).ifArray("urls")) {
            std::set<std::string> seen;
            for (const Json& item : *list) {
                if (!item.is_string()) continue;
                std::string url = item.get<std::string>();
                // Empty texts and repeats are left out and the first occurrence keeps its place:
                // ["a", "", "a", 3, "b"] becomes ["a", "b"] with a total of 2.
                if (url.empty() || !seen.insert(url).second) continue;
                urls.push_back(std::move(url));
            }
        }
        // Counted before the list is moved into the callback, and after filtering, so total can be
        // smaller than the list the page sent. Without a list the callback still runs, with an
        // empty one and a total of 0.
        const auto total = static_cast<std::int64_t>(urls.size());
        const std::int64_t cached = co_await callback(std::move(urls));
        Json reply = Json::object();
        reply["data"] = Json::object();
        reply["data"]["total"] = total;
        reply["data"]["cached"] = cached;
        co_return reply;
    };
    return onCall("precacheAudio", selfCatching(&logger_, state_, "Failed to precache audio for the Tavrin SDK.", handler));
}

TavrinSdk::Subscription TavrinSdk::onStopAudio(std::function<QCoro::Task<void>(std::int64_t)> callback) {
    CallHandler handler = [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        const auto id = optionalNumberArgument(data, "id");
        // JSON numbers arrive as doubles, so an id of 7.0 or 7.9 becomes 7. A missing id is passed
        // on as 0, and the callback has to deal with it.
        co_await callback(id ? truncated(*id) : 0);
        co_return Json::object();
    };
    return onCall("stopAudio", selfCatching(&logger_, state_, "Failed to stop audio for the Tavrin SDK.", handler));
}

TavrinSdk::Subscription TavrinSdk::onPlayAudio(
    std::function<QCoro::Task<PlayAudioResult>(std::string, double, double)> callback) {
    CallHandler handler = [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        std::string url = optionalTextArgument(data, "url").value_or(std::string());
        // Volume and rate fall back to 1.0 when absent and are otherwise handed on as received,
        // without a range check. A missing url reaches the callback as an empty text.
        const double volume = optionalNumberArgument(data, "volume").value_or(1.0);
        const double playbackRate = optionalNumberArgument(data, "playbackRate").value_or(1.0);
        const PlayAudioResult result = co_await callback(std::move(url), volume, playbackRate);
        Json reply = Json::object();
        reply["data"] = Json::object();
        reply["data"]["id"] = result.id;
        reply["data"]["duration"] = result.duration;
        co_return reply;
    };
    return onCall("playAudio", selfCatching(&logger_, state_, "Failed to play audio for the Tavrin SDK.", handler));
}

TavrinSdk::Subscription TavrinSdk::onSaveImageToGallery(std::function<QCoro::Task<bool>(std::string)> callback) {
    return onCall("saveImageToGallery", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        const auto imageUrl = optionalTextArgument(data, "imageUrl");
        bool saved = false;
        if (imageUrl && !imageUrl->empty()) saved = co_await callback(*imageUrl);
        Json reply = Json::object();
        // Replaces the default success, so a refused save gives {"success": false} without an
        // error text. Without an address the callback is not asked and the answer is the same.
        reply["success"] = saved;
        co_return reply;
    });
}

TavrinSdk::Subscription TavrinSdk::onReloadWebApp(std::function<QCoro::Task<void>()> callback) {
    return onCall("reloadWebApp", [callback = std::move(callback)](Json) -> QCoro::Task<Json> {
        co_await callback();
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onOpenUrl(std::function<QCoro::Task<Json>(std::string, UrlLaunchMode)> callback) {
    return onCall("openUrl", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        std::string url = requiredTextArgument(data, "url");
        const auto mode = json::Reader(data).ifString("mode");
        const UrlLaunchMode launchMode = mode ? parseUrlLaunchMode(*mode) : UrlLaunchMode::platformDefault;
        // The callback's whole object is merged into the reply, so it may set success and error
        // itself. A missing url fails the request before the callback runs.
        co_return co_await callback(std::move(url), launchMode);
    });
}

TavrinSdk::Subscription TavrinSdk::onOpenMarketApp(std::function<QCoro::Task<bool>()> callback) {
    return onCall("openMarketApp", [callback = std::move(callback)](Json) -> QCoro::Task<Json> {
        const bool opened = co_await callback();
        Json reply = Json::object();
        reply["success"] = opened;
        co_return reply;
    });
}

TavrinSdk::Subscription TavrinSdk::onConfirmFinishTraining(std::function<QCoro::Task<bool>(std::string, bool)> callback) {
    return onCall("confirmFinishTraining", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        std::string courseOrderId = anyAsText(data, "courseOrderId");
        // Absent counts as false. The order id is read more loosely, through anyAsText, so a
        // numeric id is accepted and a missing one arrives empty.
        const bool createSteadyRecall = json::Reader(data).ifBool("createSteadyRecall").value_or(false);
        const bool confirmed = co_await callback(std::move(courseOrderId), createSteadyRecall);
        Json reply = Json::object();
        // The user's decision has its own key: a refusal gives {"success": true, "confirmed":
        // false}, which the page can tell from a failed request.
        reply["confirmed"] = confirmed;
        co_return reply;
    });
}

TavrinSdk::Subscription TavrinSdk::onNotifyTrainingClosed(std::function<QCoro::Task<void>(std::string)> callback) {
    return onCall("notifyTrainingClosed", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        co_await callback(requiredTextArgument(data, "courseOrderId"));
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onUpdateTrainingExtraDuration(
    std::function<QCoro::Task<void>(std::string, std::int64_t)> callback) {
    return onCall("updateTrainingExtraDuration", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        // Both values are read before the callback starts, so a bad duration fails the request
        // without any effect.
        std::string courseOrderId = requiredTextArgument(data, "courseOrderId");
        const std::int64_t extraDuration = requiredIntegerArgument(data, "extraDuration");
        co_await callback(std::move(courseOrderId), extraDuration);
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onRequestUploadLog(std::function<QCoro::Task<bool>(std::string)> callback) {
    // Only the callback's failures are caught here; reading the data cannot fail.
    CallHandler upload = selfCatching(&logger_, state_, "Failed to upload logs for the Tavrin SDK.",
                                      [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
                                          // The outer handler below always stores a text under
                                          // this key, so this read finds one.
                                          const bool uploaded = co_await callback(data["userId"].get<std::string>());
                                          Json reply = Json::object();
                                          reply["success"] = uploaded;
                                          co_return reply;
                                      });
    return onCall("requestUploadLog", [upload = std::move(upload)](Json data) -> QCoro::Task<Json> {
        std::string userId = trimmedText(data, "userId");
        // Answered before the wrapped part is entered, so a missing or blank id is not logged as a
        // failed upload.
        if (userId.empty()) co_return failureReply("userId is required.");
        Json forCallback = Json::object();
        forCallback["userId"] = std::move(userId);
        co_return co_await upload(std::move(forCallback));
    });
}

TavrinSdk::Subscription TavrinSdk::onReportUserId(std::function<QCoro::Task<void>(std::string)> callback) {
    return onCall("reportUserId", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        std::string userId = trimmedText(data, "userId");
        // A blank id gets an ordinary failure reply, as with log uploads, but an exception from
        // the callback fails the request here instead of becoming such a reply.
        if (userId.empty()) co_return failureReply("userId is required.");
        co_await callback(std::move(userId));
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onGotoClassroom(std::function<QCoro::Task<void>(std::string)> callback) {
    return onCall("gotoClassroom", [callback = std::move(callback)](Json data) -> QCoro::Task<Json> {
        // The token is mandatory: without it the request fails and the callback is not called.
        co_await callback(requiredTextArgument(data, "token"));
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onGotoSettings(std::function<QCoro::Task<void>()> callback) {
    return onCall("gotoSettings", [callback = std::move(callback)](Json) -> QCoro::Task<Json> {
        // The request's data is ignored, and the reply is sent only after the callback has
        // finished.
        co_await callback();
        co_return Json::object();
    });
}

TavrinSdk::Subscription TavrinSdk::onGotoDevice(std::function<QCoro::Task<void>()> callback) {
    return onCall("gotoDevice", [callback = std::move(callback)](Json) -> QCoro::Task<Json> {
        co_await callback();
        co_return Json::object();
    });
}

}  // namespace app
