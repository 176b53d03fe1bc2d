/*
 * Takes the application down in fixed steps: unload the main content, close the child windows,
 * wait until they are gone, destroy the main window. Each step is bounded in time and logs its
 * failure instead of throwing, so a stuck or failing step delays the next one but does not prevent
 * it. The close button and direct callers both come through requestExit, which starts the sequence
 * once and shares one completion. Beside it runs a watchdog timer that starts forceQuit if the
 * process is still there when it fires.
 */
#include "feature/utils/desktop_app_exit_manager.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/logger/logger.h"

namespace app {

namespace {

constexpr const char* kUnloadTimedOut =
    "DesktopAppExitManager: timed out while unloading main window content, force quitting.";
constexpr const char* kUnloadFailed = "DesktopAppExitManager: failed to unload main window content before app exit.";
constexpr const char* kCloserTimedOut =
    "DesktopAppExitManager: timed out while closing a child window, continue app exit.";
constexpr const char* kCloserFailed = "DesktopAppExitManager: a child window closer threw during app exit.";
constexpr const char* kClosersTimedOut =
    "DesktopAppExitManager: timed out while closing child windows gracefully, force quitting.";
constexpr const char* kClosersFailed =
    "DesktopAppExitManager: failed to close child windows gracefully before app exit.";
constexpr const char* kChildWindowsTimedOut =
    "DesktopAppExitManager: timed out while waiting for child windows to be destroyed.";
constexpr const char* kChildWindowsFailed = "DesktopAppExitManager: failed to wait for child windows to be destroyed.";
constexpr const char* kDestroyFailed = "DesktopAppExitManager: failed to destroy the main window.";
constexpr const char* kWatchdogFired = "DesktopAppExitManager: app exit timed out, forcing quit.";
constexpr const char* kTerminateFailed =
    "DesktopAppExitManager: failed to terminate owned processes before force quit.";
constexpr const char* kExitUnavailable =
    "DesktopAppExitManager: exit() is unavailable in this environment, terminating the process directly.";

// How an operation ended within its time limit.
struct Ending {
    bool timedOut = false;     // the limit passed first; the operation goes on
    std::exception_ptr error;  // its failure; null when it completed
};

// Runs op to its end; never throws. The frame holds op for as long as its
// work runs, also past a time limit of the caller: a closer that is a
// capturing lambda keeps its captures.
QCoro::Task<Ending> settle(DesktopAppExitManager::Operation op) {
    Ending ending;
    try {
        // Called inside the try, so an operation that throws before it returns its task is
        // reported like one whose task fails.
        auto work = op();
        co_await std::move(work);
    } catch (...) {
        ending.error = std::current_exception();
    }
    co_return ending;
}

// Waits for op no longer than limit and gives the outcome as a value. settle puts op's own errors,
// even a TimeoutError, into the Ending, so a TimeoutError caught here stands for this limit and
// not for a failure of op.
QCoro::Task<Ending> runWithin(async::Scheduler& scheduler, DesktopAppExitManager::Operation op,
                              std::chrono::microseconds limit) {
    auto work = settle(std::move(op));
    auto bounded = async::withTimeout(scheduler, std::move(work), limit);
    try {
        co_return co_await std::move(bounded);
    } catch (const async::TimeoutError&) {
        co_return Ending{true, nullptr};
    }
}

}  // namespace

DesktopAppExitManager::DesktopAppExitManager(const async::Context& context, Logger& logger,
                                             embedder::WindowControl& window, embedder::BinaryMessenger& messenger,
                                             ProcessExit processExit)
    : context_(&context),
      logger_(&logger),
      window_(&window),
      multiWindow_(messenger),
      webview_(messenger),
      processExit_(std::move(processExit)) {
    // Tests the member, as the parameter has been moved from. A missing function is refused at
    // construction and not first noticed at the last step of a forced quit.
    if (!processExit_.exit || !processExit_.terminate)
        throw std::invalid_argument("DesktopAppExitManager needs a way to end the process");
}

// The connection and the timer each hold a lambda that captures this, so both must be gone before
// the manager is.
DesktopAppExitManager::~DesktopAppExitManager() {
    QObject::disconnect(closeConnection_);
    if (watchdog_) context_->scheduler().cancel(*watchdog_);
}

QCoro::Task<void> DesktopAppExitManager::ensureInitialized() {
    if (initialized_) co_return;
    initialized_ = true;
    window_->setPreventClose(true);
    closeConnection_ = QObject::connect(window_, &embedder::WindowControl::closeRequested, [this] { onWindowClose(); });
}

// Not a coroutine: it runs through at once and hands out a future of exitDone_. The exit runs in
// its own spawned task, so it does not depend on the caller awaiting the result. exitStarted_ is
// never reset, so a second click on the close button joins the running exit.
QCoro::Task<void> DesktopAppExitManager::requestExit() {
    if (!exitStarted_) {
        exitStarted_ = true;
        async::spawn(*context_, [this] { return exitApplication(); });
    }
    return exitDone_.future();
}

void DesktopAppExitManager::onWindowClose() {
    async::spawn(*context_, [this] { return requestExit(); });
}

void DesktopAppExitManager::registerChildWindowCloser(const void* owner, Operation closer) {
    if (!closer) throw std::invalid_argument("registerChildWindowCloser needs a closer");
    // The owner is only compared as an address, never dereferenced. Replacing in place keeps the
    // closing order: after A, B and then A again, A's new closer still runs before B's.
    auto it = std::find_if(closers_.begin(), closers_.end(), [owner](const auto& entry) { return entry.first == owner; });
    if (it != closers_.end())
        it->second = std::move(closer);
    else
        closers_.emplace_back(owner, std::move(closer));
}

void DesktopAppExitManager::unregisterChildWindowCloser(const void* owner) {
    std::erase_if(closers_, [owner](const auto& entry) { return entry.first == owner; });
}

QCoro::Task<void> DesktopAppExitManager::exitApplication() {
    // Must outlast the steps below. Their limits add up to about 24 s: 5 to unload, 5 for the
    // closers, 3 + 5 + 3 for the window queries around the wait, and 3 to destroy. Raising one of
    // them may need a longer watchdog.
    armWatchdog(kExitWatchdog);
    auto unload = unloadMainContent();
    co_await std::move(unload);

    auto closeAll = runWithin(context_->scheduler(), [this] { return closeAllChildWindows(); }, kAllClosersLimit);
    const Ending closed = co_await std::move(closeAll);
    if (closed.timedOut)
        logger_->warning(kClosersTimedOut);
    else if (closed.error)
        logFailure(closed.error, kClosersFailed);

    auto waitForWindows = waitForChildWindowsDestroyed();
    co_await std::move(waitForWindows);
    auto closeMain = closeMainWindow();
    co_await std::move(closeMain);
    // Swaps the 30 s timer for a 5 s one, counted from here. Completing exitDone_ does not stop
    // it: if the host has not ended the process by then, the quit is forced.
    armWatchdog(kWatchdogAfterMainWindow);
    exitDone_.complete();
}

// Searches from the newest entry back and skips empty ones: with unloaders set as A, B and then an
// empty one, B is returned. The reference points into unloaders_, so setting or clearing an
// unloader can invalidate it; the static none gives the empty case something lasting to refer to.
const DesktopAppExitManager::Operation& DesktopAppExitManager::mainContentUnloader() const {
    static const Operation none;
    for (auto it = unloaders_.rbegin(); it != unloaders_.rend(); ++it)
        if (it->second) return it->second;
    return none;
}

DesktopAppExitManager::UnloaderToken DesktopAppExitManager::setMainContentUnloader(Operation unloader) {
    static std::atomic<std::uint64_t> lastToken{0};
    // Incremented before use, so the first token is 1 and 0 stays free for the default token. The
    // counter is shared by all managers and atomic, so two of them cannot hand out the same
    // number.
    const UnloaderToken token{++lastToken};
    unloaders_.emplace_back(token, std::move(unloader));
    return token;
}

void DesktopAppExitManager::clearMainContentUnloader(UnloaderToken token) {
    std::erase_if(unloaders_, [&](const auto& entry) { return entry.first == token; });
}

QCoro::Task<void> DesktopAppExitManager::unloadMainContent() {
    // A copy: the unloader may clear itself while it runs.
    const Operation unloader = mainContentUnloader();
    if (!unloader) co_return;
    auto unload = runWithin(context_->scheduler(), unloader, kUnloadLimit);
    const Ending unloaded = co_await std::move(unload);
    if (unloaded.timedOut)
        logger_->warning(kUnloadTimedOut);
    else if (unloaded.error)
        logFailure(unloaded.error, kUnloadFailed);
}

QCoro::Task<void> DesktopAppExitManager::closeAllChildWindows() {
    // This run closes the windows registered now, whatever changes meanwhile.
    const auto closers = closers_;
    for (const auto& entry : closers) {
        // Closers run one after another, each with up to 5 s, but the caller waits only 5 s for
        // the whole loop. If the first takes 4 s, the second has 1 s before the exit moves on,
        // while this loop continues behind it.
        auto close = runWithin(context_->scheduler(), entry.second, kCloserLimit);
        const Ending closed = co_await std::move(close);
        if (closed.timedOut)
            logger_->warning(kCloserTimedOut);
        else if (closed.error)
            logFailure(closed.error, kCloserFailed);
    }
}

QCoro::Task<void> DesktopAppExitManager::waitForChildWindowsDestroyed() {
    async::Scheduler& scheduler = context_->scheduler();
    try {
        // The window's own id is needed first, since the list of windows may contain it and it
        // must not count as a child. A failed or timed-out query lands in the catch below, which
        // ends the wait but not the exit.
        auto current = async::withTimeout(scheduler, multiWindow_.currentWindow(), kWindowQueryLimit);
        const std::int64_t self = (co_await std::move(current)).windowId;
        // On the wall clock: a clock set back meanwhile keeps the wait going,
        // and the watchdog still bounds it.
        const std::int64_t deadline = scheduler.clock().nowMicros() +
                                      std::chrono::duration_cast<std::chrono::microseconds>(kChildWindowsLimit).count();
        for (;;) {
            // Checked before each query and not during it, so the wait can pass its 5 s by one
            // query of up to 3 s and one 100 ms pause.
            if (scheduler.clock().nowMicros() > deadline) {
                logger_->warning(kChildWindowsTimedOut);
                co_return;
            }
            auto listing = async::withTimeout(scheduler, multiWindow_.windowIds(), kWindowQueryLimit);
            const std::vector<std::int64_t> ids = co_await std::move(listing);
            // An empty list ends the wait as well.
            if (std::none_of(ids.begin(), ids.end(), [self](std::int64_t id) { return id != self; })) co_return;
            auto pause = async::sleep(scheduler, kChildWindowsPoll);
            co_await std::move(pause);
        }
    } catch (...) {
        logFailure(std::current_exception(), kChildWindowsFailed);
    }
}

// Shared by the orderly exit and forceQuit. Unlike the unload and closer steps, a timeout here is
// logged as an error and not as a warning, so it is wrapped in an exception for logFailure.
QCoro::Task<void> DesktopAppExitManager::closeMainWindow() {
    auto destroy = runWithin(context_->scheduler(), [this] { return destroyMainWindow(); }, kDestroyLimit);
    const Ending destroyed = co_await std::move(destroy);
    if (destroyed.timedOut)
        logFailure(std::make_exception_ptr(async::TimeoutError(kDestroyLimit)), kDestroyFailed);
    else if (destroyed.error)
        logFailure(destroyed.error, kDestroyFailed);
}

QCoro::Task<void> DesktopAppExitManager::destroyMainWindow() {
    // The host ends the application once its last window is destroyed.
    window_->destroy();
    // Makes this a coroutine, so an exception from destroy() travels in the task and ends up in
    // the Ending.
    co_return;
}

// Keeps at most one timer pending: arming again cancels the earlier one and starts the new delay
// from now.
void DesktopAppExitManager::armWatchdog(std::chrono::microseconds delay) {
    if (watchdog_) context_->scheduler().cancel(*watchdog_);
    watchdog_ = context_->scheduler().callAfter(delay, [this] {
        // The timer is spent once it fires; dropping its id first keeps armWatchdog and the
        // destructor from cancelling a timer that no longer exists.
        watchdog_.reset();
        logger_->warning(kWatchdogFired);
        async::spawn(*context_, [this] { return forceQuit(); });
    });
}

// Destroys the main window again, because the watchdog may fire before the orderly exit got that
// far. The pause gives the host 3 s to end the process by itself; only then are the owned
// processes terminated and the process ended. With each limit used up this takes 3 + 3 + 3 = 9 s.
QCoro::Task<void> DesktopAppExitManager::forceQuit() {
    auto closeMain = closeMainWindow();
    co_await std::move(closeMain);
    auto pause = async::sleep(context_->scheduler(), kForcedQuitPause);
    co_await std::move(pause);
    auto terminate = runWithin(context_->scheduler(), [this] { return webview_.terminateOwnedProcesses(); },
                               kTerminateLimit);
    const Ending terminated = co_await std::move(terminate);
    if (terminated.timedOut)
        logFailure(std::make_exception_ptr(async::TimeoutError(kTerminateLimit)), kTerminateFailed);
    else if (terminated.error)
        logFailure(terminated.error, kTerminateFailed);
    exitCurrentProcess();
}

// terminate is the fallback for an exit that throws, and the failure is logged before it because
// nothing may run afterwards.
void DesktopAppExitManager::exitCurrentProcess() {
    try {
        processExit_.exit(0);
    } catch (...) {
        logFailure(std::current_exception(), kExitUnavailable);
        processExit_.terminate();
    }
}

void DesktopAppExitManager::logFailure(std::exception_ptr error, const char* message) {
    logger_->handle(error, currentStackTrace(), message);
}

}  // namespace app
