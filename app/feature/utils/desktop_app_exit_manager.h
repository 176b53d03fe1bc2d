#pragma once
// The orderly exit of the application. Closing the main window unloads its
// content, closes every child window through the closer its manager
// registered, waits until the child windows are gone and destroys the main
// window, which ends the application in the host. A watchdog forces the quit
// when that takes too long. One per window; only the main window installs it.
#include <QMetaObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/plugins/tavrin_webview2.h"

namespace app {

class Logger;

// How the forced quit ends the process.
struct ProcessExit {
    // Ends the process with the status; throws where the environment
    // forbids it.
    std::function<void(int status)> exit;
    // Sends the termination signal to the application's own process.
    std::function<void()> terminate;
};

class DesktopAppExitManager {
public:
    // An asynchronous operation without arguments (a closer, the unloader).
    using Operation = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::seconds kExitWatchdog{30};
    static constexpr std::chrono::seconds kWatchdogAfterMainWindow{5};
    static constexpr std::chrono::seconds kUnloadLimit{5};
    static constexpr std::chrono::seconds kCloserLimit{5};
    static constexpr std::chrono::seconds kAllClosersLimit{5};
    static constexpr std::chrono::seconds kChildWindowsLimit{5};
    static constexpr std::chrono::milliseconds kChildWindowsPoll{100};
    static constexpr std::chrono::seconds kWindowQueryLimit{3};
    static constexpr std::chrono::seconds kDestroyLimit{3};
    static constexpr std::chrono::seconds kForcedQuitPause{3};
    static constexpr std::chrono::seconds kTerminateLimit{3};

    // window: the native window it closes and listens to; messenger: the
    // window's, for the multi-window facility and the web-view channel.
    // Everything given must outlive the manager.
    DesktopAppExitManager(const async::Context& context, Logger& logger, embedder::WindowControl& window,
                          embedder::BinaryMessenger& messenger, ProcessExit processExit);
    ~DesktopAppExitManager();
    DesktopAppExitManager(const DesktopAppExitManager&) = delete;
    DesktopAppExitManager& operator=(const DesktopAppExitManager&) = delete;

    // The first call sets the window's prevent-close flag and listens to its
    // close button; later calls do nothing.
    QCoro::Task<void> ensureInitialized();
    bool isInitialized() const { return initialized_; }

    // Starts the orderly exit on the first call; every call returns the
    // pending exit, which completes when the exit has run its steps.
    QCoro::Task<void> requestExit();
    bool isExiting() const { return exitStarted_; }

    // The window's close button: starts the exit without waiting for it.
    void onWindowClose();

    // Stores the closer under owner; a closer of the same owner is replaced
    // in its place.
    void registerChildWindowCloser(const void* owner, Operation closer);
    // Removes the owner's closer, if any.
    void unregisterChildWindowCloser(const void* owner);
    std::size_t childWindowCloserCount() const { return closers_.size(); }

    // Names one stored unloader. Tokens are unique in the process, so a
    // token of another manager, or of an unloader already cleared, names
    // nothing here; the default token names nothing.
    struct UnloaderToken {
        std::uint64_t id = 0;
        friend bool operator==(const UnloaderToken&, const UnloaderToken&) = default;
    };

    // The unloader that runs at exit: the latest one still set; an empty
    // operation means none.
    const Operation& mainContentUnloader() const;
    // Stores the unloader after the others; an empty one is stored as none.
    [[nodiscard]] UnloaderToken setMainContentUnloader(Operation unloader);
    // Removes only the unloader the token names, if it is still stored.
    void clearMainContentUnloader(UnloaderToken token);

private:
    QCoro::Task<void> exitApplication();
    QCoro::Task<void> unloadMainContent();
    QCoro::Task<void> closeAllChildWindows();
    QCoro::Task<void> waitForChildWindowsDestroyed();
    QCoro::Task<void> closeMainWindow();
    QCoro::Task<void> destroyMainWindow();
    QCoro::Task<void> forceQuit();
    void armWatchdog(std::chrono::microseconds delay);
    void exitCurrentProcess();
    // An error through the logger's error handling, with the stack here.
    void logFailure(std::exception_ptr error, const char* message);

    const async::Context* context_;
    Logger* logger_;
    embedder::WindowControl* window_;
    embedder::MultiWindowClient multiWindow_;
    TavrinWebview2 webview_;
    ProcessExit processExit_;

    std::vector<std::pair<const void*, Operation>> closers_;  // in registration order
    std::vector<std::pair<UnloaderToken, Operation>> unloaders_;  // in the order set
    bool initialized_ = false;
    bool exitStarted_ = false;
    async::Completer<void> exitDone_;
    std::optional<async::TimerId> watchdog_;
    QMetaObject::Connection closeConnection_;
};

}  // namespace app
