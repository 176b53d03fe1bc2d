/*
 * Connects the home page's web app to the window's services. trainingParams() builds the callbacks
 * the web app calls; they and the public methods share the free functions below, which work on one
 * shared State. mount() registers the unloader and starts the version check, and an SDK that
 * becomes ready while mounted gets the locale binding and version announcements until it is
 * disposed of or the screen unmounts. Opening the classroom passes through a guard that is held
 * until its page closes.
 */
#include "feature/parts/home/home_screen.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "core/logger/logger.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/packages/webview/web_view_controller.h"
#include "feature/parts/classroom/classroom_entry_guard.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/telemetry/umeng_telemetry.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "router/router.h"

namespace app {

// Shared so that running tasks can outlive the HomeScreen. Callbacks handed to others hold it
// weakly and must check that it still exists.
struct HomeScreen::State {
    Services services;
    bool mounted = false;
    // Stays true after unmount, which makes a screen good for one mount only.
    bool everMounted = false;
    bool showTraining = true;
    bool webViewCreated = false;
    // Names home's unloader in the exit manager while mounted.
    DesktopAppExitManager::UnloaderToken unloaderToken;
    ClassroomEntryGuard guard;
    // The web view of the latest creation; null once it is gone.
    QPointer<QObject> webViewObject;
    // Tells a controller that was never a QObject, whose end can't be noticed, from one that was
    // and has been destroyed; webViewObject is null in both cases.
    bool webViewIsObject = false;
    WebViewController* webView = nullptr;
    // The version announcements heard for one SDK object.
    std::optional<async::Subscription> versionSubscription;
    // Compared by address only, to tell whose disposal ends the subscription.
    const TavrinSdk* versionSdk = nullptr;
    std::function<void()> changed;

    Logger& logger() const { return *services.logger; }
    void notifyChanged() const {
        if (changed) changed();
    }
    // A web view that is an object is known to be gone once it is destroyed.
    WebViewController* liveWebView() const { return !webViewIsObject || webViewObject ? webView : nullptr; }
};

namespace {

using StatePtr = std::shared_ptr<HomeScreen::State>;
using WeakState = std::weak_ptr<HomeScreen::State>;

// Pushes in a microtask, while the view is still mounted.
void pushLater(const StatePtr& state, std::string location) {
    // Held weakly, so a queued push does not keep a closed screen alive; the mounted check then
    // drops the push if the screen was unmounted in the meantime.
    const WeakState weak = state;
    state->services.context->microtasks().post([weak, location] {
        const StatePtr s = weak.lock();
        if (!s || !s->mounted || !s->services.router) return;
        s->services.router->push(router::Location::parse(location));
    });
}

// Takes the state by value because it is a coroutine. Name and code must be present, which the
// listener in sdkReadyWith() checks; a missing description becomes empty text and a missing force
// flag false.
QCoro::Task<void> announce(TavrinSdk* sdk, HomeVersionState version) {
    // A failure is the SDK object's to log; it then reaches the uncaught path.
    auto sent = sdk->notifyNewVersionDetected(*version.versionName, *version.versionCode,
                                              version.description.value_or(std::string()),
                                              version.forceUpdate.value_or(false));
    co_await std::move(sent);
}

QCoro::Task<void> unloadWith(StatePtr state) {
    // showTraining never turns true again, so a second unload returns at once, without the waits
    // below.
    if (!state->showTraining) co_return;
    state->showTraining = false;
    state->notifyChanged();
    // The listener has just been told to drop the web app; waiting a frame lets that take effect
    // before the settling time starts.
    if (state->services.nextFrame) {
        auto frame = state->services.nextFrame();
        co_await std::move(frame);
    }
    co_await async::sleep(state->services.context->scheduler(),
                          std::chrono::duration_cast<async::Micros>(HomeScreen::kUnloadSettle));
}

QCoro::Task<bool> uploadWith(StatePtr state, std::string userId) {
    // The user id is set before the upload starts, so that it is in place for the upload itself.
    state->services.sls->setUserId(userId);
    auto upload = state->services.autoLog->uploadNow(true, userId);
    const AutoLogUploadResult result = co_await std::move(upload);
    state->logger().info("The home web view requested a log upload: AutoLogUploadResult." +
                         std::string(autoLogUploadResultName(result)) + ".");
    // Having nothing to upload counts as success for the web app; every other result gives false.
    co_return result == AutoLogUploadResult::uploaded || result == AutoLogUploadResult::empty;
}

QCoro::Task<void> openDevicePageWith(StatePtr state) {
    state->logger().info("Opening the device page from the home screen.");
    // The device settings: "/device" is no route, and replacing home would end it.
    pushLater(state, "/settings?section=device");
    co_return;
}

QCoro::Task<void> openSettingsPageWith(StatePtr state) {
    state->logger().info("Opening the settings page from the home screen.");
    pushLater(state, "/settings");
    co_return;
}

QCoro::Task<void> openClassroomWith(StatePtr state, std::string token) {
    // From here the guard is held, and each way out of this function must release it or leave that
    // to the page's close. A missed release would make all later requests look like duplicates.
    if (!state->guard.tryEnter()) {
        state->logger().info("Ignoring a duplicate gotoClassroom request from the home screen.");
        co_return;
    }
    UmengTelemetry::trackEvent("classroom_open");
    const std::string location =
        "/classroom?token=" + QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
    state->logger().info("Opening the classroom page from the home screen.");
    router::Router* router = state->services.router;
    try {
        // Thrown inside the try block so that a missing router releases the guard like a failed
        // push.
        if (!router) throw std::logic_error("The home screen has no router.");
        router->push(router::Location::parse(location));
    } catch (...) {
        // Nothing was opened: the next request may try again.
        state->guard.exit();
        throw;
    }
    const WeakState weak = state;
    // The page just pushed is expected on top. It is also the connection's context, so the
    // connection goes when the page is destroyed, and the weak state lets the page outlive the
    // home screen.
    if (router::Page* page = router->top())
        QObject::connect(page, &router::Page::closed, page, [weak](const QVariant&) {
            if (StatePtr s = weak.lock()) s->guard.exit();
        });
    else
        state->guard.exit();
}

QCoro::Task<void> reportUserIdWith(StatePtr state, std::string userId) {
    state->logger().info("Recording the userId reported by the home web view.");
    state->services.sls->setUserId(userId);
    state->services.autoLog->updateUserId(userId);
    co_return;
}

void webViewCreatedWith(const StatePtr& state, WebViewController& controller) {
    // A later web view replaces the earlier one as the target of back(), but listeners are told
    // only of the first, since webViewCreated does not change again.
    state->webView = &controller;
    state->webViewObject = dynamic_cast<QObject*>(&controller);
    state->webViewIsObject = state->webViewObject != nullptr;
    if (!state->webViewCreated) {
        state->webViewCreated = true;
        state->notifyChanged();
    }
}

void pageErrorWith(const StatePtr& state, const WebViewResourceError& error) {
    state->logger().error("The home web view reported an error.",
                           std::make_exception_ptr(std::runtime_error(error.description)));
    UmengTelemetry::trackEvent("home_webview_error", {{"type", webViewResourceErrorTypeName(error.type)}});
}

void sdkReadyWith(const StatePtr& state, TavrinSdk& sdk) {
    // An SDK that gets ready after unmount is left unbound, as unmount() has already ended the
    // subscription and would not run again for a new one.
    if (!state->mounted) return;
    if (state->services.localeSync) state->services.localeSync->bindSdk(sdk);
    // The earlier SDK's subscription ends before a new one is made, so announcements go to one SDK
    // at a time, and to none without a version cubit.
    state->versionSubscription.reset();
    state->versionSdk = nullptr;
    HomeVersionCubit* version = state->services.version;
    if (!version) return;
    TavrinSdk* target = &sdk;
    const async::Context* context = state->services.context;
    HomeVersionCubit::Listener announcer = [target, context](const HomeVersionState& s) {
        // announce() reads both values without checking them, so a state lacking either is dropped
        // here.
        if (!s.versionName || !s.versionCode) return;
        async::spawn(*context, [&] { return announce(target, s); });
    };
    state->versionSubscription = version->listenNewVersionWithReplay(std::move(announcer));
    state->versionSdk = target;
}

void openUploadLogSettingsWith(const StatePtr& state) {
    state->logger().info("Opening the settings page for log upload from the home screen load failure view.");
    // Pushes at once rather than in a microtask, and does nothing when unmounted or without a
    // router.
    if (state->mounted && state->services.router)
        state->services.router->push(router::Location::parse("/settings?section=uploadLog"));
}

void sdkDisposedWith(const StatePtr& state, TavrinSdk& sdk) {
    // Not tied to being mounted: a binding made earlier still has to be undone if the SDK is
    // disposed of after unmount.
    if (state->services.localeSync) state->services.localeSync->unbindSdk(sdk);
    // Its announcements stop with it: the object does not outlive its disposal.
    if (state->versionSdk == &sdk) {
        state->versionSubscription.reset();
        state->versionSdk = nullptr;
    }
}

}  // namespace

HomeScreen::HomeScreen(Services services) : state_(std::make_shared<State>()) {
    // These two are used without a check throughout, unlike the router, exit manager, locale sync
    // and version cubit, which may be null.
    if (!services.context || !services.logger) throw std::invalid_argument("The home screen needs its window.");
    state_->services = std::move(services);
}

HomeScreen::~HomeScreen() { unmount(); }

void HomeScreen::mount() {
    if (state_->everMounted) return;
    state_->everMounted = true;
    state_->mounted = true;
    const WeakState weak = state_;
    if (state_->services.exitManager)
        state_->unloaderToken = state_->services.exitManager->setMainContentUnloader([weak]() -> QCoro::Task<void> {
            if (StatePtr s = weak.lock()) co_await unloadWith(s);
        });
    if (HomeVersionCubit* version = state_->services.version)
        async::spawn(*state_->services.context, [&] { return version->checkNewVersion(); });
}

void HomeScreen::unmount() {
    // Makes a repeated call harmless, such as the destructor's after an explicit unmount.
    if (!state_->mounted) return;
    state_->mounted = false;
    if (state_->services.exitManager) state_->services.exitManager->clearMainContentUnloader(state_->unloaderToken);
    if (state_->versionSubscription) state_->versionSubscription.reset();
    state_->versionSdk = nullptr;
}

bool HomeScreen::showTraining() const { return state_->showTraining; }
bool HomeScreen::webViewCreated() const { return state_->webViewCreated; }
void HomeScreen::setChangeListener(std::function<void()> listener) { state_->changed = std::move(listener); }

TrainingParams HomeScreen::trainingParams(AppLocale locale, std::string url) const {
    const WeakState weak = state_;
    // For requests that expect an answer: a screen that is gone or unmounted gives an error. The
    // notifications further down use the weak state directly and are silently dropped once it is
    // gone.
    auto screen = [weak]() -> StatePtr {
        StatePtr s = weak.lock();
        if (!s || !s->mounted) throw std::runtime_error("The home screen is gone.");
        return s;
    };
    TrainingParams p;
    p.locale = locale;
    p.url = std::move(url);
    // The lambda is not a coroutine itself, so screen() throws at the call, before any task
    // exists. The task then holds the state until it ends.
    p.onGotoDevice = [screen]() -> QCoro::Task<void> { return openDevicePageWith(screen()); };
    p.onGotoSettings = [screen]() -> QCoro::Task<void> { return openSettingsPageWith(screen()); };
    p.onGotoClassroom = [screen](std::string token) -> QCoro::Task<void> {
        return openClassroomWith(screen(), std::move(token));
    };
    p.onReportUserId = [screen](std::string userId) -> QCoro::Task<void> {
        return reportUserIdWith(screen(), std::move(userId));
    };
    p.onRequestUploadLog = [screen](std::string userId) -> QCoro::Task<bool> {
        return uploadWith(screen(), std::move(userId));
    };
    p.onWebViewCreated = [weak](WebViewController& controller) {
        if (StatePtr s = weak.lock()) webViewCreatedWith(s, controller);
    };
    p.onWebError = [weak](WebViewController&, const WebViewResourceError& error) {
        if (StatePtr s = weak.lock()) pageErrorWith(s, error);
    };
    p.onReady = [weak](TavrinSdk& sdk) {
        if (StatePtr s = weak.lock()) sdkReadyWith(s, sdk);
    };
    p.onOpenUploadLog = [weak] {
        if (StatePtr s = weak.lock()) openUploadLogSettingsWith(s);
    };
    p.onSdkDisposed = [weak](TavrinSdk& sdk) {
        if (StatePtr s = weak.lock()) sdkDisposedWith(s, sdk);
    };
    p.injectDummyAudioContext = false;
    p.classroomFinishConfirmDialogEnabled = true;
    return p;
}


// Unlike the callbacks above, these direct calls don't ask whether the screen is mounted; the
// functions they share do so where it matters.
QCoro::Task<void> HomeScreen::openDevicePage() { return openDevicePageWith(state_); }
QCoro::Task<void> HomeScreen::openSettingsPage() { return openSettingsPageWith(state_); }
QCoro::Task<void> HomeScreen::openClassroom(std::string token) { return openClassroomWith(state_, std::move(token)); }
QCoro::Task<void> HomeScreen::reportUserId(std::string userId) { return reportUserIdWith(state_, std::move(userId)); }
QCoro::Task<bool> HomeScreen::uploadLogs(std::string userId) { return uploadWith(state_, std::move(userId)); }
void HomeScreen::webViewCreatedBy(WebViewController& controller) { webViewCreatedWith(state_, controller); }
void HomeScreen::pageError(const WebViewResourceError& error) { pageErrorWith(state_, error); }
void HomeScreen::sdkReady(TavrinSdk& sdk) { sdkReadyWith(state_, sdk); }
void HomeScreen::openUploadLogSettings() { openUploadLogSettingsWith(state_); }
void HomeScreen::sdkDisposed(TavrinSdk& sdk) { sdkDisposedWith(state_, sdk); }

HomeScreen::Back HomeScreen::back(bool termsShown) {
    // While the terms are shown, the request is used up without touching the web view behind them.
    if (termsShown) return Back::ignored;
    WebViewController* webView = state_->liveWebView();
    if (webView && webView->canGoBack()) {
        state_->logger().info("Navigating back in the home web view.");
        webView->goBack();
        return Back::inWebApp;
    }
    // Reached with no live web view as well as with one that has no history left.
    return Back::toPlatform;
}

QCoro::Task<void> HomeScreen::unload() { return unloadWith(state_); }

}  // namespace app
