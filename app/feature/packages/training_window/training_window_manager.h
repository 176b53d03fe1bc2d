#pragma once
// The main window's side of the training window: it creates the child window
// with its launch argument, moves it, keeps the session's last flags and
// pushes them, answers the child's calls (room state, size reports, its
// native window id, screen-share requests, audio played on its behalf,
// locale requests, user id and log-upload requests), hands the child's
// events to its listeners and closes the child when the session ends or the
// application exits.
//
// One per main window (AppRuntime::trainingWindowManager()), on the window's
// thread. Opens and closes are single flight. Work in flight holds the
// manager's shared state only and stops at its next step once the manager or
// its window has gone.
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "async/life_token.h"
#include <nlohmann/json.hpp>

#include "core/libraries/event_bus.h"

namespace embedder {
class MultiWindowClient;
class WindowControl;
}  // namespace embedder

namespace app {

class AppLocaleSync;
class DesktopAppExitManager;
class DesktopWindowMethodDispatcher;
class LocaleSettings;
class Logger;
class TavrinAudioPlayer;

// What the training window reports, for the party that runs the session.
// Every registered listener supplies all six callbacks.
struct TrainingWindowManagerListener : EventBusListener {
    // The session state the training window's web app changed (a
    // ClassroomImState delta in its JSON form, always an object).
    std::function<void(const nlohmann::ordered_json& state)> onSyncState;
    std::function<QCoro::Task<void>(QSizeF logicalSize, QSizeF physicalSize)> onWindowSizeChanged;
    // The training window's native window id as decimal text; none when it goes.
    std::function<void(const std::optional<std::string>& captureSourceId)> onCaptureSourceChanged;
    std::function<QCoro::Task<void>()> onToggleScreenShare;
    std::function<QCoro::Task<void>(std::string userId)> onReportUserId;
    // True when the log upload ran or there was nothing to upload.
    std::function<QCoro::Task<bool>(std::string userId)> onRequestUploadLog;
};

class TrainingWindowManager : public EventBusListenable<TrainingWindowManagerListener> {
public:
    // The main window's services; all of them outlive the manager.
    struct Services {
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        const embedder::MultiWindowClient* multiWindow = nullptr;
        embedder::WindowControl* window = nullptr;  // the main window itself
        DesktopWindowMethodDispatcher* dispatcher = nullptr;
        DesktopAppExitManager* exitManager = nullptr;
        LocaleSettings* localeSettings = nullptr;
        AppLocaleSync* localeSync = nullptr;
        // Hears the end of the process's other windows (each torn-down
        // window's id) while this window lasts; the training window's end
        // tells the manager that it went. Unset: nothing is heard, and a
        // window that went is found out at the next open.
        std::function<async::Subscription(std::function<void(std::int64_t windowId)>)> windowEnds;
    };

    explicit TrainingWindowManager(Services services);
    ~TrainingWindowManager() override;
    TrainingWindowManager(const TrainingWindowManager&) = delete;
    TrainingWindowManager& operator=(const TrainingWindowManager&) = delete;

    // Creates the training window at bounds (the main window's logical
    // coordinates) or moves the one there. Without a business id nothing is
    // opened (logged). An open during another joins it; an open during a
    // close waits for it and then opens with its own id and flags.
    QCoro::Task<void> openWindow(std::optional<std::string> bizId, QRectF bounds,
                                 bool classroomFinishConfirmDialogEnabled, bool nativeAudioEnabled);
    // Closes the training window and forgets the session; also the closer
    // registered with the exit manager while a window is open.
    //
    // A training window that ends without this order is forgotten and the
    // session kept: the listeners hear that there is no capture source, and
    // the next open makes a new window. The listeners hear none once per
    // lost source, whether the window reported none before it went or not.
    QCoro::Task<void> closeWindow();

    // Each stores the value, then pushes it to the training window.
    QCoro::Task<void> notifyMemberLeftState(bool left);
    QCoro::Task<void> notifyStudentAwayState(bool away);
    QCoro::Task<void> notifyClassroomClosed(bool closed);
    QCoro::Task<void> notifyScreenShareState(bool active, bool enabled);
    QCoro::Task<void> setNativeAudioEnabled(bool enabled);
    QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool enabled);
    // A warning toast in the training window; true when it was delivered.
    QCoro::Task<bool> notifyToast(std::string message);

    // The session's player for the web app's audio; none when it has none.
    std::shared_ptr<TavrinAudioPlayer> audioPlayer() const;
    void setAudioPlayer(std::shared_ptr<TavrinAudioPlayer> player);

    // What the manager knows now (for the window's own views and tests).
    std::optional<std::string> bizId() const;
    std::optional<std::int64_t> trainingWindowId() const;
    bool handlersRegistered() const;
    bool nativeAudioEnabled() const;
    bool classroomFinishConfirmDialogEnabled() const;
    // The last member-left state given this session; none before the first.
    std::optional<bool> memberLeft() const;
    // The registered listeners now, in registration order.
    std::vector<std::shared_ptr<TrainingWindowManagerListener>> listenerSnapshot() { return emitter().listeners(); }

    // The manager for those that may outlive it (a view of the main window
    // outlives the window's runtime): null once the manager is gone.
    async::WeakHandle<TrainingWindowManager> handle() { return life_.handle(*this); }

    struct State;

private:
    std::shared_ptr<State> state_;
    async::Subscription localeChanges_;
    async::Subscription windowEnds_;
    async::LifeToken life_;  // last: ends first
};

}  // namespace app
