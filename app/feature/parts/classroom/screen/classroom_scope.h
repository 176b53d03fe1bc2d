#pragma once
// The session scope of one classroom screen as its views see it: the
// session's parameters, its state holders and what the views use of their
// window. The classroom screen (ClassroomViewController) is one; tests make
// one over their own services (tests/unit/classroom_screen/scope_fixture.h).
//
// Two levels:
//  - ClassroomFrameScope: what the frame around every step, and the error
//    view, need: the window's services, the header holder, the leave and
//    whether the screen is still mounted. The error view's scope
//    (ClassroomErrorScope) is one without a session.
//  - ClassroomScope: a frame scope with a session: its parameters, the
//    device types its role skips, and its holders.
//
// Holders are created at their first read, never by a view, in this order
// of dependence: the room-event reporter, ClassroomCubit,
// DevicePermissionCubit, ClassroomImCubit, ClassroomPresenceCubit (over the
// IM holder, reporting to the reporter), ClassroomUiTipCubit,
// ClassroomTrtcCubit, ClassroomOngoingCubit. A holder is created once per
// scope; reading one after the scope was unmounted throws std::logic_error.
// At unmount a task on the window's context closes them in reverse:
// ongoing, media (its closeAsync awaited), tips, presence, IM (disconnect
// awaited, then closed), permissions, ClassroomCubit; the reporters (one per
// token the scope saw) are destroyed last, never closed. When the window's
// context is already closed, the same order runs at once, with the media
// holder's close().
//
// In QML a step view's controller takes the scope as a property:
//
//     class TosStepController : public ViewController {
//         Q_OBJECT
//         QML_ELEMENT
//         Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
//         ...
//     };
//
//     ClassroomTosView.qml:   required property ClassroomScope scope
//                             TosStepController { id: controller; scope: view.scope }
//
// and the classroom view hands its scope to each step view it loads
// (`scope` is the view's own controller).
//
// All on the window's thread.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/life_token.h"
#include "core/sls/sls_log.h"
#include "feature/apis/base_api.h"
#include "feature/components/view_controller.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/packages/webview/training.h"
#include "feature/parts/classroom/classroom_leave.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/setup/training_window_port.h"

namespace flags {
class Client;
}  // namespace flags

namespace router {
class Router;
}  // namespace router

namespace state {
class PersistedStore;
}  // namespace state

namespace app {

class AppLifecycle;
class AutomationRegistry;
class ClassroomLayoutCubit;
class ClassroomUiTipCubit;
class DevicePermissionCubit;
class DialogService;
class LocaleSettings;
class Logger;
class MediaPermissionChannel;
class ClassroomWindowGeometry;
class SettingsCubit;
enum class AutoLogUploadResult;
class SettingsWindowManager;
class WakeLock;
class DesktopAppExitManager;
class AppLocaleSync;
class TrainingView;

// What the classroom's views use of their window. Everything belongs to the
// window and outlives the scope, unless said otherwise.
struct ClassroomWindowServices {
    ViewServices view;                      // context, frames, toaster, state observer
    Logger* logger = nullptr;               // required
    const LocaleSettings* locale = nullptr;  // required: texts and the current language
    state::PersistedStore* store = nullptr;  // null: not open (a child window, a failed open)
    ApiServices api;                        // the public API (TavrinPublicApi)
    DialogService* dialogs = nullptr;       // required: the window's dialogs
    // The host's permission channel, required by a session; kept by the
    // scope as long as the permission checks that use it.
    std::shared_ptr<MediaPermissionChannel> mediaPermissions;
    AppLifecycle* lifecycle = nullptr;      // required by a session
    // The window's feature-flag client; null (or returning null): none.
    std::function<flags::Client*()> flags;
    // The server's time now, in ms since the epoch; required.
    std::function<std::int64_t()> serverNowMs;
    // The window's settings holder: the user type follows the session's
    // role, the media holder resets the microphone and the speaker through
    // it. Null: neither happens.
    SettingsCubit* settings = nullptr;
    // Sends one remote-log event; null: nothing is sent.
    std::function<void(SlsLog)> track;
    // Refreshes the feature flags from their service (may take long: the
    // caller bounds it); null: nothing to refresh.
    std::function<QCoro::Task<void>()> refreshFlags;
    // The windows of the running session; null: their sizes stay.
    std::shared_ptr<ClassroomWindowGeometry> geometry;
    // Keeps the display awake while the session runs; null: none.
    std::shared_ptr<WakeLock> wakeLock;
    // A settings-window manager of the main window, for the session toolbar;
    // null: the toolbar has none.
    std::function<std::unique_ptr<SettingsWindowManager>()> makeSettingsWindowManager;
    // The coach's training window.
    // The main window's training window; null: none (a child window).
    std::shared_ptr<TrainingWindowPort> trainingWindow;
    // Makes a session's training-window size tracker; null: sizes are not tracked.
    TrainingWindowSizeTrackerFactory makeTrainingWindowSizeTracker;
    // Where the training app's share profile waits for the layout to settle.
    ClassroomTrainingAppResizeServices resize;
    // Sets the remote log client's user id; null: it stays.
    std::function<void(std::string userId)> setRemoteLogUserId;
    // One forced-or-not upload of the logs for the user (AutoLogCubit::uploadNow);
    // null: no upload (the request counts as skipped).
    std::function<QCoro::Task<AutoLogUploadResult>(bool force, std::string userId)> uploadLogs;
    // Records the user of the automatic log upload (AutoLogCubit::updateUserId); null: nothing.
    std::function<void(std::string userId)> updateLogUserId;
    // Where the screen's values go for a reader of the window from outside;
    // null: nowhere (the usual case).
    std::shared_ptr<AutomationRegistry> automation;
    // The coach's web app inside the main window (the phone and tablet
    // layouts): the exit manager that takes its unloader, the binding of its
    // page to the app's locale, the web app's origin and the maker of its
    // view. Null or empty: none.
    DesktopAppExitManager* exitManager = nullptr;
    AppLocaleSync* localeSync = nullptr;
    std::string webAppOrigin;
    std::function<std::unique_ptr<TrainingView>(TrainingParams)> makeTrainingView;
};

// The frame around every step and around the error view.
class ClassroomFrameScope : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A classroom scope is made by the classroom's route page.")

public:
    // Throws std::invalid_argument without a logger, the locale, the dialogs
    // or the server clock.
    explicit ClassroomFrameScope(ClassroomWindowServices services, QObject* parent = nullptr);
    ~ClassroomFrameScope() override;

    const ClassroomWindowServices& windowServices() const { return windowServices_; }
    // The window's context and scheduler while it is open, else null.
    const async::Context* context() const { return services().context(); }
    async::Scheduler* scheduler() const;
    Logger& logger() const { return *windowServices_.logger; }
    const LocaleSettings& locale() const { return *windowServices_.locale; }
    state::PersistedStore* store() const { return windowServices_.store; }
    DialogService& dialogs() const { return *windowServices_.dialogs; }
    flags::Client* flags() const { return windowServices_.flags ? windowServices_.flags() : nullptr; }
    std::int64_t serverNowMs() const { return windowServices_.serverNowMs(); }

    // The file of a QML type of the app's module ("ClassroomTosView"); empty
    // when the module has no such type. The classroom's views load the
    // views of their steps and frame by name.
    Q_INVOKABLE QUrl viewUrl(const QString& typeName) const;
    static QUrl qmlTypeUrl(const QString& typeName);

    // The header's holder; created at its first read, closed at unmount.
    ClassroomLayoutCubit& layout();
    bool hasLayout() const { return layout_ != nullptr; }

    // Leaves the classroom route (the frame asks for the confirmation
    // first). Completes when the route has been left; fails with the
    // leave's error, the screen staying as it was.
    virtual QCoro::Task<void> leaveClassroom() = 0;
    // The navigator the classroom route is on (the phone header pushes the
    // settings over it); null when the screen has none.
    virtual router::Router* navigator() const { return nullptr; }
    // isMounted(): the screen is still on the window (ViewController's).

protected:
    // Checks the scope is still open for a new holder; throws std::logic_error when not.
    void requireOpen(const char* holder) const;
    bool closed() const { return closed_; }
    // Closes the header holder; later reads throw. Subclasses close theirs first.
    virtual void closeHolders();

private:
    ClassroomWindowServices windowServices_;
    std::unique_ptr<ClassroomLayoutCubit> layout_;
    bool closed_ = false;
};

// What the session's holders use of the window: each holder's services
// (app/runtime/classroom_services.h fills them; tests fill their own).
struct ClassroomHolderServices {
    ClassroomRoomEventReporterServices reporter;
    ClassroomCubitServices classroom;
    ClassroomImCubitServices im;
    // Its app-lifecycle report is set by the scope: to the reporter.
    ClassroomPresenceCubitServices presence;
    ClassroomTrtcCubitServices trtc;
    ClassroomOngoingCubitServices ongoing;
    // What a leave uses of the window; the scope adds its mounted flag and
    // overlay layer. Its router null: the scope cannot leave (see
    // ClassroomScope::leaveClassroom).
    ClassroomLeaveServices leave;
};

// The session of one classroom screen.
class ClassroomScope : public ClassroomFrameScope {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A classroom scope is made by the classroom's route page.")
    Q_PROPERTY(QString userId READ userIdText CONSTANT)

public:
    // Throws std::invalid_argument when a required service is missing (the
    // permission channel and the app lifecycle too).
    ClassroomScope(ClassroomParams params, ClassroomWindowServices window, ClassroomHolderServices holders,
                   QObject* parent = nullptr);
    ~ClassroomScope() override;

    const ClassroomParams& params() const { return params_; }
    QString userIdText() const { return QString::fromStdString(params_.userId); }
    // The device types the role may not use, in this order: the camera,
    // then the microphone.
    const std::vector<ClassroomDeviceType>& skippedDeviceTypes() const { return skippedDeviceTypes_; }
    // The counterpart the session is about (primaryRemoteUserId(params())).
    std::string primaryRemoteUserId() const;
    MediaPermissionChannel& mediaPermissions() const { return *windowServices().mediaPermissions; }
    AppLifecycle& lifecycle() const { return *windowServices().lifecycle; }

    // The holders, each created at its first read.
    ClassroomRoomEventReporter& reporter();
    ClassroomCubit& classroom();
    DevicePermissionCubit& devicePermission();
    ClassroomImCubit& im();
    ClassroomPresenceCubit& presence();
    ClassroomUiTipCubit& uiTip();  // throws state::StorageNotFound without an open store
    ClassroomTrtcCubit& trtc();
    ClassroomOngoingCubit& ongoing();

    // Whether the screen's page is the one the user sees: the topmost page of
    // the window's router that is not a dialog. True until the page sets its
    // check.
    bool isPageCurrent() const { return !pageCurrent_ || pageCurrent_(); }
    void setPageCurrentCheck(std::function<bool()> check) { pageCurrent_ = std::move(check); }

    // Which holders exist now (tests; the leave reads the three it needs).
    bool hasClassroom() const;
    bool hasDevicePermission() const;
    bool hasIm() const;
    bool hasPresence() const;
    bool hasUiTip() const;
    bool hasTrtc() const;
    bool hasOngoing() const;
    // The reporters made so far, one per token (the newest last).
    std::size_t reporterCount() const;

    // The leave of the session (ClassroomLeaveController over the media,
    // ongoing and IM holders, created then if missing), made at the first
    // leave with the leaving overlay on overlayLayer's item when set.
    QCoro::Task<void> leaveClassroom() override;
    router::Router* navigator() const override { return holderServices_.leave.router; }

protected:
    // A later build's parameters: the holders stay; a new token gives a new
    // reporter at its next read.
    void setParams(ClassroomParams params);
    // Where the leaving overlay goes (the classroom view's root item); null:
    // none. Read at the first leave.
    void setOverlayLayer(std::shared_ptr<LeavingOverlayLayer> layer);
    void closeHolders() override;

private:
    struct Holders;
    static QCoro::Task<void> closeInReverse(std::shared_ptr<Holders> holders, async::ContextRef context,
                                            std::uint64_t hook);

    ClassroomParams params_;
    std::vector<ClassroomDeviceType> skippedDeviceTypes_;
    ClassroomHolderServices holderServices_;
    std::shared_ptr<LeavingOverlayLayer> overlay_;
    std::unique_ptr<Holders> holders_;
    std::function<bool()> pageCurrent_;
    // The window's settings for the media holder's device resets, reached
    // only while the screen is open (its close may outlive the settings):
    // ended when the holders close.
    async::WeakHandle<SettingsCubit> settingsHandle() const;
    async::LifeToken settingsLife_;
};

}  // namespace app
