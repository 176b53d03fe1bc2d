#pragma once
// The training window's only screen: the coach's training web app on the
// course of the session, with the member-left dialog, the screen-share
// prompt and the learner-away notice over it on the main window's word.
//
// At creation it takes its flags and locale from the launch argument,
// registers itself as the window's web-locale handler and follows the
// display metrics; mount() then sets the window up asynchronously: the
// inbound handlers (through the window's dispatcher), the title (once), the
// size limits, prevent-close, the placement (bounds rule), show, focus, the
// window events, the presence logger, "training_window.capture_source_changed"
// with the native window id and one size report. It never closes itself:
// "training_window.close" does.
//
// Everything runs on the window's thread; its tasks keep only a guarded
// pointer to the screen and check it after every wait. Its destruction (the
// window's end) undoes the start and tells the main window that there is no
// capture source any more.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "embedder/channel.h"
#include "feature/components/view_controller.h"
#include "feature/packages/training_window/classroom_finish_confirm_dialog.h"
#include "feature/packages/training_window/training_window_launch_arguments.h"
#include "feature/packages/training_window/training_window_parent_calls.h"
#include "feature/packages/webview/training.h"
#include "feature/packages/webview/training_view.h"
#include "feature/packages/webview/app_locale_sync.h"

namespace embedder {
class MultiWindowClient;
class WindowEngine;
}  // namespace embedder

namespace app {

class AppLifecycleLogger;
class Logger;
class LocaleSettings;
class DesktopWindowMethodDispatcher;
class WindowFrames;

// What the screen shows the web app in: made with the screen's first
// parameters, given the new ones at every rebuild, disposed when the screen
// closes or goes.
class TrainingWindowHost {
public:
    virtual ~TrainingWindowHost() = default;
    virtual void update(TrainingParams params) = 0;
    virtual void dispose() = 0;
    // What the screen's QML shows (a TrainingView), or null.
    virtual QObject* view() = 0;
};

struct TrainingWindowChildScreenState {
    std::int64_t parentWindowId = -1;
    std::optional<std::int64_t> ownWindowId;
    bool resizeTimerPending = false;
    bool closing = false;
    bool sdkReady = false;
    bool userLeft = false;
    bool studentAway = false;
    bool screenShareActive = false;
    bool screenShareEnabled = false;
    bool classroomClosed = false;
    bool nativeAudioEnabled = false;
    bool classroomFinishConfirmDialogEnabled = false;
    bool userMoved = false;
    std::optional<std::int64_t> awayToastId;
    std::optional<QRectF> lastBounds;
    std::optional<double> lastMainRatio;
    double lastOwnRatio = 0;
    AppLocale currentLocale = AppLocale::en;
    bool localeHandlerRegistered = false;
};

class TrainingWindowChildScreen final : public ViewController {
    Q_OBJECT
    QML_NAMED_ELEMENT(TrainingWindowChildScreenController)
    QML_UNCREATABLE("The training window's screen is made by its application.")
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
    Q_PROPERTY(QObject* training READ training NOTIFY changed)
    Q_PROPERTY(bool memberLeftShown READ memberLeftShown NOTIFY changed)
    Q_PROPERTY(bool sharePromptShown READ sharePromptShown NOTIFY changed)
    Q_PROPERTY(bool screenShareEnabled READ screenShareEnabled NOTIFY changed)
    Q_PROPERTY(app::ClassroomFinishConfirmDialog* finishConfirm READ finishConfirm CONSTANT)

public:
    static constexpr const char* kLandingPath = "/#/pages/tavrinLanding/tavrinLanding?tavrinForceFullscreen=true";
    static constexpr async::Micros kResizeReportDelay = std::chrono::milliseconds(200);
    static constexpr async::Micros kCloseFrameWait = std::chrono::milliseconds(100);
    static constexpr async::Micros kMutedToastDuration = std::chrono::seconds(5);
    static constexpr double kRatioChangeThreshold = 0.001;

    // What the screen uses of its window; all of it outlives the screen.
    struct Services {
        ViewServices view;
        const async::Context* context = nullptr;
        embedder::WindowEngine* window = nullptr;
        Logger* logger = nullptr;
        LocaleSettings* localeSettings = nullptr;
        AppLocaleSync* localeSync = nullptr;
        const embedder::MultiWindowClient* multiWindow = nullptr;
        DesktopWindowMethodDispatcher* dispatcher = nullptr;
        AppLifecycleLogger* lifecycleLogger = nullptr;
        WindowFrames* frames = nullptr;
        // The web app's scheme and host, without a path.
        std::string webAppOrigin;
        // The services of the web view that hosts the web app when makeHost
        // is null; the host adds its minimize manager and URL launcher.
        std::function<TrainingView::Services()> webView;
        // Makes the host of the web app; null: the web view (TrainingView).
        std::function<std::unique_ptr<TrainingWindowHost>(TrainingParams)> makeHost;
        // This window's device pixel ratio; null: the window's own.
        std::function<double()> devicePixelRatio;
    };

    TrainingWindowChildScreen(Services services, TrainingWindowLaunchArguments args, QObject* parent = nullptr);
    ~TrainingWindowChildScreen() override;

    const TrainingWindowChildScreenState& state() const { return state_; }
    const TrainingWindowLaunchArguments& arguments() const { return args_; }
    // The parameters the host view gets now.
    TrainingParams trainingParams();
    TrainingWindowHost* host() const { return host_.get(); }
    std::string landingUrl() const;

    bool closing() const { return state_.closing; }
    QObject* training() const;
    bool memberLeftShown() const { return !state_.closing && state_.userLeft; }
    bool sharePromptShown() const {
        return !state_.closing && !state_.screenShareActive && !state_.userLeft && !state_.classroomClosed;
    }
    bool screenShareEnabled() const { return state_.screenShareEnabled; }
    ClassroomFinishConfirmDialog* finishConfirm() const { return finishConfirm_.get(); }

    // The member-left dialog's close button: hidden in this window only.
    Q_INVOKABLE void closeMemberLeft();
    // The share prompt's button.
    Q_INVOKABLE void toggleScreenShare();

    // The window's events (public for the window's signals).
    void windowMoved();
    void windowResized();
    void displayMetricsChanged();
    // Reads, limits, logs and sends the window's size.
    void reportSize();
    // The bounds rule.
    void place(const QRectF& bounds, std::optional<double> mainRatio);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> setUp(QPointer<TrainingWindowChildScreen> self);
    static QCoro::Task<void> closeWindow(QPointer<TrainingWindowChildScreen> self);
    static QCoro::Task<void> openCourse(QPointer<TrainingWindowChildScreen> self, TavrinSdk* sdk);
    static QCoro::Task<void> insideClassroom(QPointer<TrainingWindowChildScreen> self, TavrinSdk* sdk);
    static QCoro::Task<bool> confirmFinish(QPointer<TrainingWindowChildScreen> self, bool variant);

    QCoro::Task<embedder::Value> inbound(embedder::MethodCall call);
    void rebuild();
    void updateAwayNotice();
    void applyLocale(AppLocale locale);
    void localeFromWeb(AppLocale locale);
    void sendQuiet(const char* method, embedder::Value argument);
    void startTimer();
    void applySizeLimits(QSizeF size);
    double ownRatio() const;
    TrainingWindowParent parent() const;
    void spawn(std::function<QCoro::Task<void>()> factory);

    Services services_;
    TrainingWindowLaunchArguments args_;
    TrainingWindowChildScreenState state_;
    TavrinSdk* sdk_ = nullptr;
    AppLocaleSync::HandlerId localeHandler_ = 0;
    std::optional<async::TimerId> resizeTimer_;
    std::optional<QPoint> placedAt_;
    std::vector<QMetaObject::Connection> windowEvents_;
    QMetaObject::Connection displayEvents_;
    bool handlersRegistered_ = false;
    bool captureCleared_ = false;
    std::unique_ptr<ClassroomFinishConfirmDialog> finishConfirm_;
    std::unique_ptr<TrainingWindowHost> host_;
};

// The names the screen handles.
std::vector<std::string> trainingWindowInboundMethods();

}  // namespace app
