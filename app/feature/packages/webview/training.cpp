/*
 * Keeps one embedded training web view and its TavrinSdk object in step, from the creation of the
 * view to its loss. webViewCreated starts a coroutine that replaces the SDK object, initializes
 * it, turns ready on and pushes the app's context; a later page load sends the page its
 * configuration and the context again. Page requests arrive through registrations that look up the
 * owner's callback at the moment of the call. Everything shares one State held by shared_ptr, so a
 * coroutine can outlive the Training object. After a wait, work compares the controller or SDK
 * object it began with to the one in State and stops if it was replaced.
 */
#include "feature/packages/webview/training.h"

#include <chrono>
#include <utility>

#include "core/logger/logger.h"
#include "core/utils/device_profile.h"
#include "feature/packages/webview/image_gallery.h"
#include "feature/packages/webview/market_launcher.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/packages/webview/web_view_controller.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"

namespace app {

using Json = TavrinSdk::Json;

// Coroutines hold this strongly and page handlers hold it weakly, so a registered handler does not
// keep it alive, while running work can still read it after Training is destroyed.
struct Training::State {
    Services services;
    TrainingParams params;
    // Goes from true to false once, in dispose, and never back. Work that is still running reads
    // it to learn that the view has ended.
    bool mounted = true;
    bool ready = false;
    std::function<void(bool)> readyListener;
    // Compared by address only: the web view it names may be gone.
    WebViewController* controller = nullptr;
    // Work in flight keeps its own shared_ptr copy across waits. Clearing or replacing this one
    // therefore doesn't free the object under that work, but makes isCurrentSdk false for it.
    std::shared_ptr<TavrinSdk> sdk;
    std::map<std::string, TavrinSdk::Subscription> registrations;
    // What the registrations were made for: the object and which callbacks
    // were there (and the course order).
    TavrinSdk* registeredFor = nullptr;
    std::string registeredShape;
    // Empty until afterBuild pushes for the first time. An empty optional differs from both true
    // and false, so the first ready build sends the flag even when it is false.
    std::optional<bool> lastNativeAudioPushed;
    std::optional<bool> lastFinishDialogPushed;
    // Load stops of the current web view since its SDK object was made: the
    // first is the page that object connects to.
    int loadStopsOfSdk = 0;

    Logger& logger() const { return *services.logger; }
    // Playback alone decides this: a stop or precache callback without onPlayAudio still reports
    // false to the page.
    bool nativeAudioSupported() const { return static_cast<bool>(params.onPlayAudio); }
};

namespace {

using StatePtr = std::shared_ptr<Training::State>;
using WeakState = std::weak_ptr<Training::State>;

// To be asked again after each wait and before the pointer is used, because the web view may have
// been replaced or lost in the meantime. The pointer is only compared here, not dereferenced.
bool isCurrentController(const StatePtr& state, const WebViewController* controller) {
    return state->mounted && state->controller == controller;
}

bool isCurrentSdk(const StatePtr& state, const std::shared_ptr<TavrinSdk>& sdk) {
    return state->mounted && state->sdk == sdk;
}

// The limit counts bytes of the original text and the dots come on top: with limit 5, "abcdefg"
// becomes "abcde...", which is 8 bytes, while "abcde" stays as it is.
std::string cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "...";
}

// What the registrations depend on, as text: which callbacks are given and
// the course order.
std::string shapeOf(const TrainingParams& p) {
    // One digit per callback in the order of the list, then the course order. With only
    // onGotoDevice and onPlayAudio given and the order "42" the result is "100000100|42". An
    // absent order adds no bar, so it differs from an empty one, which adds a bare "|".
    std::string shape;
    for (bool given : {static_cast<bool>(p.onGotoDevice), static_cast<bool>(p.onGotoSettings),
                       static_cast<bool>(p.onGotoClassroom), static_cast<bool>(p.onExtraDurationChanged),
                       static_cast<bool>(p.onTrainingClosed), static_cast<bool>(p.onConfirmFinishTraining),
                       static_cast<bool>(p.onPlayAudio), static_cast<bool>(p.onStopAudio),
                       static_cast<bool>(p.onPrecacheAudio)})
        shape += given ? '1' : '0';
    if (p.courseOrderId) shape += "|" + *p.courseOrderId;
    return shape;
}

// The factory is captured by reference, so it has to be called before this function returns. The
// lambdas passed in are plain functions that hand copies to a coroutine's by-value parameters; the
// coroutine then owns what it needs once the lambda is gone.
void spawnIn(const StatePtr& state, std::function<QCoro::Task<void>()> factory) {
    async::spawn(*state->services.context, [&] { return factory(); });
}

// ---- giving up the SDK object --------------------------------------------------

QCoro::Task<void> destroySdk(StatePtr state) {
    // Taking the object out of State before anything else lets a second call find null and return,
    // so the owner hears of one object once. It also stops work in flight on that object at its
    // next isCurrentSdk check.
    std::shared_ptr<TavrinSdk> sdk = std::exchange(state->sdk, nullptr);
    if (!sdk) co_return;
    // The owner is told before dispose is called, while it can still be handed the object. The
    // local shared_ptr keeps the object alive until dispose has finished.
    if (state->params.onSdkDisposed) state->params.onSdkDisposed(*sdk);
    co_await sdk->dispose();
}

void setReady(const StatePtr& state, bool ready);

// ---- the page's requests ---------------------------------------------------------

// The owner's callback of the moment, or a failure when the view is gone.
StatePtr live(const WeakState& weak) {
    StatePtr state = weak.lock();
    // State can outlive the view, since a running coroutine may hold it, so a successful lock is
    // not enough and mounted is checked too. The throw happens inside the handler's coroutine and
    // reaches the page as a failed request.
    if (!state || !state->mounted) throw TavrinSdkException("TavrinSdk is not active.");
    return state;
}

bool sameCourseOrder(const StatePtr& state, const std::string& courseOrderId) {
    // A view without a course order accepts any id. With the order "A1", a request for "A1" passes
    // and one for "A2" does not.
    return !state->params.courseOrderId || *state->params.courseOrderId == courseOrderId;
}

// Needs a non-null state->sdk, which afterBuild checks. It can run again for the same object: each
// key is then replaced, or dropped when its callback is no longer given.
void registerHandlers(const StatePtr& state) {
    TavrinSdk& sdk = *state->sdk;
    const TrainingParams& p = state->params;
    const WeakState weak = state;
    // A new handler goes in before the one it replaces goes out.
    auto put = [&](const std::string& key, TavrinSdk::Subscription subscription) {
        auto it = state->registrations.find(key);
        if (it == state->registrations.end()) {
            state->registrations.emplace(key, std::move(subscription));
            return;
        }
        // The map already holds the new subscription when the old one is cancelled, so the action
        // has no gap without a handler in which a page request could go unanswered.
        TavrinSdk::Subscription old = std::exchange(it->second, std::move(subscription));
        old.cancel();
    };
    auto drop = [&](const std::string& key) {
        auto it = state->registrations.find(key);
        if (it == state->registrations.end()) return;
        TavrinSdk::Subscription old = std::move(it->second);
        state->registrations.erase(it);
        old.cancel();
    };

    if (p.onGotoDevice)
        put("gotoDevice", sdk.onGotoDevice([weak]() -> QCoro::Task<void> {
            // The callback is copied out of params, so an update() during the call can't destroy
            // the function that is running. The captured weak pointer is read before the first
            // co_await, and from there on only locals are used; the other handlers follow the same
            // pattern.
            auto callback = live(weak)->params.onGotoDevice;
            if (callback) co_await callback();
        }));
    else
        drop("gotoDevice");
    if (p.onGotoSettings)
        put("gotoSettings", sdk.onGotoSettings([weak]() -> QCoro::Task<void> {
            auto callback = live(weak)->params.onGotoSettings;
            if (callback) co_await callback();
        }));
    else
        drop("gotoSettings");
    if (p.onGotoClassroom)
        put("gotoClassroom", sdk.onGotoClassroom([weak](std::string token) -> QCoro::Task<void> {
            auto callback = live(weak)->params.onGotoClassroom;
            if (callback) co_await callback(std::move(token));
        }));
    else
        drop("gotoClassroom");
    // Registered whether or not the owner gave a callback. Without one the request is accepted and
    // the id is dropped, so the page still reads success.
    put("reportUserId", sdk.onReportUserId([weak](std::string userId) -> QCoro::Task<void> {
        auto callback = live(weak)->params.onReportUserId;
        if (callback) co_await callback(std::move(userId));
    }));
    put("requestUploadLog", sdk.onRequestUploadLog([weak](std::string userId) -> QCoro::Task<bool> {
        auto callback = live(weak)->params.onRequestUploadLog;
        // Without a callback the answer is false rather than an error, so the page learns that no
        // log was uploaded.
        if (!callback) co_return false;
        co_return co_await callback(std::move(userId));
    }));
    if (p.onExtraDurationChanged)
        put("extraDuration",
            sdk.onUpdateTrainingExtraDuration([weak](std::string id, std::int64_t extra) -> QCoro::Task<void> {
                StatePtr state = live(weak);
                auto callback = state->params.onExtraDurationChanged;
                // A request for another course order is ignored without an error: the page gets
                // its success reply, but the owner's callback isn't called.
                if (!callback || !sameCourseOrder(state, id)) co_return;
                co_await callback(std::move(id), extra);
            }));
    else
        drop("extraDuration");
    if (p.onTrainingClosed)
        put("trainingClosed", sdk.onNotifyTrainingClosed([weak](std::string id) -> QCoro::Task<void> {
            StatePtr state = live(weak);
            auto callback = state->params.onTrainingClosed;
            if (!callback || !sameCourseOrder(state, id)) co_return;
            co_await callback(std::move(id));
        }));
    else
        drop("trainingClosed");
    if (p.onConfirmFinishTraining)
        put("confirmFinishTraining",
            sdk.onConfirmFinishTraining([weak](std::string id, bool createSteadyRecall) -> QCoro::Task<bool> {
                StatePtr state = live(weak);
                auto callback = state->params.onConfirmFinishTraining;
                // Unlike the two notifications above, this request asks for a decision, so a
                // foreign course order or a callback removed since registration is answered with
                // false, meaning not confirmed.
                if (!callback || !sameCourseOrder(state, id)) co_return false;
                co_return co_await callback(std::move(id), createSteadyRecall);
            }));
    else
        drop("confirmFinishTraining");
    put("openMarketApp", sdk.onOpenMarketApp([weak]() -> QCoro::Task<bool> {
        StatePtr state = live(weak);
        const bool launched = MarketLauncher().launch();
        if (!launched) state->logger().warning("Failed to launch the market app from the training app.");
        co_return launched;
    }));
    put("openUrl", sdk.onOpenUrl([weak](std::string url, UrlLaunchMode mode) -> QCoro::Task<Json> {
        StatePtr state = live(weak);
        if (!state->services.urlLauncher) {
            Json reply = Json::object();
            // The handler's map is laid over {"success": true}, so this entry replaces the default
            // and the page reads a failure.
            reply["success"] = false;
            co_return reply;
        }
        // The local state holds State, and the services in it, until the opening has finished,
        // even if the view is disposed during the wait.
        auto opening = openUrlFromTrainingApp(state->logger(), *state->services.urlLauncher, std::move(url), mode);
        co_return co_await std::move(opening);
    }));
    put("reloadWebApp", sdk.onReloadWebApp([weak]() -> QCoro::Task<void> {
        live(weak);
        co_return;
    }));
    put("saveImageToGallery", sdk.onSaveImageToGallery([weak](std::string imageUrl) -> QCoro::Task<bool> {
        co_return saveImageToGallery(live(weak)->logger(), imageUrl);
    }));
    put("audio.play", sdk.onPlayAudio([weak](std::string url, double volume,
                                             double rate) -> QCoro::Task<TavrinSdk::PlayAudioResult> {
        auto callback = live(weak)->params.onPlayAudio;
        // The audio actions stay registered without callbacks, so the page gets an explicit
        // failure for them. Throwing is what turns the missing callback into that failure.
        if (!callback) throw TrainingStateError("Native audio playback is not supported.");
        co_return co_await callback(std::move(url), volume, rate);
    }));
    put("audio.stop", sdk.onStopAudio([weak](std::int64_t id) -> QCoro::Task<void> {
        auto callback = live(weak)->params.onStopAudio;
        if (!callback) throw TrainingStateError("Native audio playback is not supported.");
        co_await callback(id);
    }));
    put("audio.precache", sdk.onPrecacheAudio([weak](std::vector<std::string> urls) -> QCoro::Task<std::int64_t> {
        auto callback = live(weak)->params.onPrecacheAudio;
        if (!callback) throw TrainingStateError("Native audio playback is not supported.");
        co_return co_await callback(std::move(urls));
    }));
    // Recorded last: if a registration above throws, the old values stay and the next afterBuild
    // still sees a difference and registers again.
    state->registeredFor = &sdk;
    state->registeredShape = shapeOf(p);
}

void cancelRegistrations(const StatePtr& state) {
    // The map is emptied before the first cancel, so State no longer lists a subscription that is
    // being cancelled.
    auto registrations = std::exchange(state->registrations, {});
    for (auto& entry : registrations) entry.second.cancel();
    // Clearing both values makes the next afterBuild with a ready SDK object register everything
    // from scratch.
    state->registeredFor = nullptr;
    state->registeredShape.clear();
}

// ---- pushes ------------------------------------------------------------------------

QCoro::Task<void> pushFlag(std::shared_ptr<TavrinSdk> sdk, bool nativeAudio, bool value) {
    try {
        // The nativeAudio argument selects which of the two flags is sent; value is what it is set
        // to.
        auto sent = nativeAudio ? sdk->setNativeAudioPlayerSupported(value)
                                : sdk->setClassroomFinishConfirmDialogEnabled(value);
        co_await std::move(sent);
    } catch (...) {
        // The next context push sends it again.
    }
}

// What follows a build: the registrations and the flag pushes, only while
// ready with an SDK object.
void afterBuild(const StatePtr& state) {
    if (!state->mounted || !state->ready || !state->sdk) return;
    // Only a new SDK object, a callback that appeared or vanished, or another course order leads
    // here. Swapping one callback for another needs no new registration, because the handlers read
    // params at call time.
    if (state->registeredFor != state->sdk.get() || state->registeredShape != shapeOf(state->params))
        registerHandlers(state);
    std::shared_ptr<TavrinSdk> sdk = state->sdk;
    const bool nativeAudio = state->nativeAudioSupported();
    if (state->lastNativeAudioPushed != nativeAudio) {
        // Noted before the send has succeeded, so further builds with the same value don't queue
        // the same push again while one is running.
        state->lastNativeAudioPushed = nativeAudio;
        spawnIn(state, [sdk, nativeAudio] { return pushFlag(sdk, true, nativeAudio); });
    }
    const bool finishDialog = state->params.classroomFinishConfirmDialogEnabled;
    if (state->lastFinishDialogPushed != finishDialog) {
        state->lastFinishDialogPushed = finishDialog;
        spawnIn(state, [sdk, finishDialog] { return pushFlag(sdk, false, finishDialog); });
    }
}

void setReady(const StatePtr& state, bool ready) {
    // Reporting only real changes lets callers set the value freely without the listener hearing
    // it twice.
    if (state->ready == ready) return;
    state->ready = ready;
    // The listener runs before the registrations and pushes, and may itself update or dispose the
    // view. afterBuild copes with that because it checks mounted, ready and sdk anew. When ready
    // turned false it returns at once.
    if (state->readyListener) state->readyListener(ready);
    afterBuild(state);
}

QCoro::Task<void> pushLocale(StatePtr state, std::shared_ptr<TavrinSdk> sdk, std::string tag) {
    try {
        auto sent = sdk->updateLocale(std::move(tag));
        co_await std::move(sent);
    } catch (...) {
        // A failure on an object that has since been replaced or given up is expected and isn't
        // logged.
        if (isCurrentSdk(state, sdk))
            state->logger().warning("Failed to update locale in the TavrinSdk after the training app web view was created.",
                                    std::current_exception(), currentStackTrace());
    }
}

// Sends the locale in a task of its own, once, and the version, platform and two flags one after
// another with retries. A locale that fails thus neither delays nor repeats the rest. The trigger
// appears only in log lines.
QCoro::Task<void> pushAppContext(StatePtr state, std::string trigger) {
    if (!state->mounted) co_return;
    if (std::shared_ptr<TavrinSdk> current = state->sdk) {
        std::string tag = languageTag(state->params.locale).toStdString();
        spawnIn(state, [state, current, tag] { return pushLocale(state, current, tag); });
    }
    const std::shared_ptr<TavrinSdk> sdk = state->sdk;
    if (!sdk) co_return;
    async::Scheduler& scheduler = state->services.context->scheduler();
    for (int attempt = 1; attempt <= Training::kContextPushAttempts; ++attempt) {
        std::exception_ptr failure;
        try {
            const std::string version = getAppVersion();
            const std::string buildNumber = getAppBuildNumber();
            const std::string commit = getAppGitCommitHash();
            // Repeated between the sends because each wait may have seen the SDK object replaced.
            // The flags are read from params just before they are sent, so an update() during the
            // sequence is still picked up.
            if (!isCurrentSdk(state, sdk)) co_return;
            auto versionSent = sdk->setAppVersion(version, buildNumber, commit);
            co_await std::move(versionSent);
            if (!isCurrentSdk(state, sdk)) co_return;
            auto platformSent = sdk->setAppPlatform();
            co_await std::move(platformSent);
            if (!isCurrentSdk(state, sdk)) co_return;
            auto audioSent = sdk->setNativeAudioPlayerSupported(state->nativeAudioSupported());
            co_await std::move(audioSent);
            if (!isCurrentSdk(state, sdk)) co_return;
            auto dialogSent = sdk->setClassroomFinishConfirmDialogEnabled(state->params.classroomFinishConfirmDialogEnabled);
            co_await std::move(dialogSent);
            if (attempt > 1)
                state->logger().info("Pushed the app context to the TavrinSdk successfully after " +
                                     std::to_string(attempt) + " attempts (trigger: " + trigger + ").");
            co_return;
        } catch (...) {
            // C++ doesn't allow co_await inside a catch handler, so the exception is carried out
            // of it to the log line and the pause below. A retry starts again from the version,
            // also when only a later message failed.
            failure = std::current_exception();
        }
        if (!isCurrentSdk(state, sdk)) co_return;
        if (attempt == Training::kContextPushAttempts) {
            state->logger().warning("Failed to push the app context to the TavrinSdk (trigger: " + trigger + ").",
                                    failure, currentStackTrace());
            co_return;
        }
        // The pause grows with the attempt number. With three attempts, for example, it would be
        // one backoff after the first failure and two after the second; after the last failure the
        // function gives up without waiting.
        const auto pause = std::chrono::duration_cast<async::Micros>(Training::kContextPushBackoff * attempt);
        co_await async::sleep(scheduler, pause);
    }
}

// ---- the SDK object's start-up ----------------------------------------------------

QCoro::Task<void> startSdk(StatePtr state, WebViewController* controller) {
    // Another web view may have come, or this one gone, since the task was spawned. The same check
    // follows the wait for the old object's disposal, before the controller is dereferenced.
    if (!isCurrentController(state, controller)) co_return;
    auto giveUp = destroySdk(state);
    co_await std::move(giveUp);
    if (!isCurrentController(state, controller)) co_return;
    setReady(state, false);
    Logger& logger = state->logger();
    logger.info("Initializing the TavrinSdk after the training app web view was created.");
    std::shared_ptr<TavrinSdk> sdk = state->services.makeSdk
                                         ? state->services.makeSdk(*controller)
                                         : std::make_shared<TavrinSdk>(*state->services.context, logger, *controller);
    // Stored before initialize is awaited, so that loadFailure, webViewGone or dispose can find
    // the object and give it up while it is still starting. The isCurrentSdk check after the wait
    // notices that.
    state->sdk = sdk;
    state->loadStopsOfSdk = 0;
    std::exception_ptr failure;
    try {
        auto up = sdk->initialize();
        co_await std::move(up);
        if (!isCurrentSdk(state, sdk)) {
            logger.warning("The TavrinSdk was disposed before it became ready; skipping the ready flow.");
            co_return;
        }
        // Turning ready on registers the page handlers, so they are in place before onReady lets
        // the owner use the object.
        setReady(state, true);
        logger.info("Initialized the TavrinSdk after the training app web view was created.");
        logger.debug("Calling the onReady callback after the TavrinSdk is initialized.");
        // An exception from onReady lands in the catch below and counts as a failed start: the SDK
        // object is given up and ready goes back to false.
        if (state->params.onReady) state->params.onReady(*sdk);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!state->mounted) co_return;  // the view went: nothing more is reported
        if (!isCurrentSdk(state, sdk)) {
            // Given up on the way (a failed load, a newer web view).
            logger.warning("The TavrinSdk was disposed before it became ready; skipping the ready flow.");
            co_return;
        }
        logger.error("Failed to initialize the TavrinSdk after the training app web view was created.", failure,
                     currentStackTrace());
        spawnIn(state, [state] { return destroySdk(state); });
        if (isCurrentController(state, controller)) setReady(state, false);
        co_return;
    }
    spawnIn(state, [state] { return pushAppContext(state, "onWebViewCreated"); });
}

QCoro::Task<void> afterLoadStop(StatePtr state, WebViewController* controller, std::string url, bool reloaded) {
    // A page that installs its function on the configuration message gets it
    // again after every later load (the first is the page the SDK object
    // connects to), before the owner hears of the load and before its
    // context: what either sends then reaches the new page.
    if (reloaded && state->ready && state->sdk && isCurrentController(state, controller)) {
        try {
            Json message = Json::object();
            message["type"] = "__webview_rpc_config__";
            message["transportType"] = WebViewRpcTransportJavascript::kTransportType;
            auto posted = controller->postWebMessage(message.dump());
            co_await std::move(posted);
        } catch (...) {
            // The bridge's own heartbeat finds a page that cannot be reached.
        }
    }
    if (!state->mounted) co_return;
    // The controller is checked again because posting the message was a wait. The owner is told
    // only about a load of the web view that is still current.
    if (reloaded && state->params.onLoadStop && isCurrentController(state, controller)) {
        state->params.onLoadStop(*controller, url);
        if (!state->mounted) co_return;
    }
    auto push = pushAppContext(state, "onLoadStop:" + url);
    co_await std::move(push);
}

}  // namespace

// ---- Training ---------------------------------------------------------------------

Training::Training(Services services, TrainingParams params) : state_(std::make_shared<State>()) {
    state_->services = std::move(services);
    state_->params = std::move(params);
}

Training::~Training() { dispose(); }

// A changed locale alone sends nothing from here; the page gets it with the next context push,
// after a load or a new web view.
void Training::update(TrainingParams params) {
    if (!state_->mounted) return;
    state_->params = std::move(params);
    afterBuild(state_);
}

const TrainingParams& Training::params() const { return state_->params; }
bool Training::isReady() const { return state_->ready; }
// The listener hears later changes only. The present value is not reported to it and has to be
// read with isReady.
void Training::setReadyListener(std::function<void(bool)> listener) { state_->readyListener = std::move(listener); }
// A borrowed pointer: null before the first web view has been set up and after the object was
// given up. Don't keep it, since a new web view brings a new object.
TavrinSdk* Training::currentSdk() const { return state_->sdk.get(); }

void Training::webViewCreated(WebViewController& controller) {
    // The owner's callbacks below may destroy this Training object. The local copy keeps State
    // valid, and mounted is checked again after the callback for the same reason.
    const StatePtr state = state_;
    if (!state->mounted) return;
    state->logger().debug("Created the training app web view.");
    if (state->params.onWebViewCreated) state->params.onWebViewCreated(controller);
    if (!state->mounted) return;
    if (state->controller && state->services.minimizeManager)
        state->services.minimizeManager->unregisterWebView(*state->controller);
    // Set before startSdk is spawned, because its first check compares the controller it was given
    // with this field.
    state->controller = &controller;
    if (state->services.minimizeManager) state->services.minimizeManager->registerWebView(controller);
    WebViewController* created = &controller;
    spawnIn(state, [state, created] { return startSdk(state, created); });
}

void Training::loadStop(WebViewController& controller, const std::string& url) {
    const StatePtr state = state_;
    if (!state->mounted) return;
    state->logger().debug("The training app web view finished loading: " + cut(url, kConsoleLineLimit));
    // Stops are counted only while an SDK object exists. Its first stop gives 1 > 1, false, so the
    // owner is told right here; the second gives 2 > 1, true, and afterLoadStop tells the owner
    // after the configuration message.
    const bool reloaded = state->sdk && ++state->loadStopsOfSdk > 1;
    // A later load tells the owner once the page has its configuration again.
    if (!reloaded && state->params.onLoadStop) state->params.onLoadStop(controller, url);
    if (!state->mounted) return;
    WebViewController* stopped = &controller;
    spawnIn(state, [state, stopped, url, reloaded] { return afterLoadStop(state, stopped, url, reloaded); });
    if (state->services.minimizeManager) state->services.minimizeManager->resetSelection(controller);
}

// Logs and passes the error on, but leaves the SDK object and ready alone; the teardown after a
// failed load is done in loadFailure.
void Training::webError(WebViewController& controller, const WebViewResourceError& error) {
    const StatePtr state = state_;
    if (!state->mounted) return;
    state->logger().debug("The training app web view reported an error: " + cut(error.description, kConsoleLineLimit));
    if (state->params.onWebError) state->params.onWebError(controller, error);
}

void Training::consoleMessage(const WebViewConsoleMessage& message) {
    if (!state_->mounted) return;
    // Only the page's own text is cut, so the finished line is longer than the limit by the prefix
    // and, for a cut text, the dots.
    const std::string line = "[WebView] | " + cut(message.message, kConsoleLineLimit);
    switch (message.level) {
    case WebViewConsoleLevel::warning: state_->logger().warning(line); break;
    case WebViewConsoleLevel::error: state_->logger().error(line); break;
    case WebViewConsoleLevel::info: state_->logger().info(line); break;
    }
}

void Training::loadFailure(const std::string& kind) {
    const StatePtr state = state_;
    if (!state->mounted) return;
    state->logger().warning("The training web view load failed (" + kind + "); cancelling in-flight initialization.");
    if (state->controller && state->services.minimizeManager)
        state->services.minimizeManager->unregisterWebView(*state->controller);
    // With the controller cleared, a startSdk still waiting for the old object's disposal stops at
    // its next check. The view then stays not ready until webViewCreated is called again, the only
    // place that starts an SDK object.
    state->controller = nullptr;
    cancelRegistrations(state);
    spawnIn(state, [state] { return destroySdk(state); });
    setReady(state, false);
}

void Training::webViewGone(WebViewController& controller) {
    const StatePtr state = state_;
    if (!state->mounted) return;
    WebViewController* gone = &controller;
    // The web view that went may be an older one that was already replaced. The current
    // controller, its registrations and ready are then left untouched.
    if (state->controller == gone) {
        if (state->services.minimizeManager) state->services.minimizeManager->unregisterWebView(*gone);
        state->controller = nullptr;
        cancelRegistrations(state);
        setReady(state, false);
    }
    // A failure the sentinel did not report (offline) left the SDK object on
    // this web view: give it up while the web view can still be told.
    if (state->sdk && &state->sdk->controller() == gone) spawnIn(state, [state] { return destroySdk(state); });
}

void Training::dispose() {
    const StatePtr state = state_;
    // Makes repeated calls harmless, which the destructor relies on when the owner has already
    // disposed the view.
    if (!state->mounted) return;
    cancelRegistrations(state);
    // The object is given up while the view still counts as there, so that
    // its owner hears of it; nothing runs for this view afterwards.
    if (state->services.context && !state->services.context->isClosed())
        spawnIn(state, [state] { return destroySdk(state); });
    // From here on the current-object checks are false and page handlers throw, so work in flight
    // ends at its next check.
    state->mounted = false;
    // Cleared before ready is set directly rather than through setReady, so the listener gets no
    // final false when the view is disposed.
    state->readyListener = nullptr;
    state->ready = false;
    if (state->controller && state->services.minimizeManager)
        state->services.minimizeManager->unregisterWebView(*state->controller);
    state->controller = nullptr;
}

std::vector<Training::UserScript> Training::userScripts(bool injectDummyAudioContext) {
    std::vector<UserScript> scripts;
    // The script keeps the audio context on window, so it stays reachable after the function
    // returns. A page without the class is left alone, and a constructor that throws only causes a
    // console warning.
    if (injectDummyAudioContext)
        scripts.push_back({"tavrin-dummy-audio-context",
                           "(function () {\n"
                           "  var AudioContextClass = window.AudioContext || window.webkitAudioContext;\n"
                           "  if (!AudioContextClass) return;\n"
                           "  try {\n"
                           "    window.__tavrinDummyAudioContext = new AudioContextClass();\n"
                           "  } catch (error) {\n"
                           "    console.warn('Failed to create dummy AudioContext:', error);\n"
                           "  }\n"
                           "})();\n"});
    // Added in both cases. Preventing the default action stops the browser's own menu, while the
    // page's listeners for the event still run.
    scripts.push_back({"tavrin-no-context-menu",
                       "document.addEventListener('contextmenu', function (event) { event.preventDefault(); });\n"});
    return scripts;
}

}  // namespace app
