#pragma once
// The coach's training window kept in step with the running session
// (ClassroomOngoingTrainingWindowSetupViewForDesktop.qml, placed by the
// desktop frame): it opens the window at the pane rectangle, pushes the
// session's flags whenever they change, hands over the session's audio player
// and turns the window's events into operations of the session's holders. It
// never closes the window (leaving the session does).
//
// Every build (a change of an input or of the IM or media holder's state)
// reads the session once; the finish-confirmation flag is read at every
// build, the presence-notice flag once, when the scope first comes. Effects,
// in order, each run when its keys changed (all at mount); pushes to the
// window are not awaited:
//    1  every build                  keeps the sub-stream maximum pixels and fps
//    2  business id                  a size tracker for the session (params,
//                                    training start); clean-up: disposed
//    3  audio player                 the window's player; clean-up: none again
//    4  mode is bgm                  setNativeAudioEnabled
//    5  finish flag                  setClassroomFinishConfirmDialogEnabled
//    6  business id                  registers the listener; clean-up: unregisters
//    7  revision, business id,       with bounds: openWindow (id, bounds, finish
//       bounds                       flag, mode is bgm); a failure is logged as
//                                    an error "classroom.training_webview.
//                                    desktop_window.sync_failed" and retried at
//                                    the next change of these keys
//    8  learner present, bounds      notifyMemberLeftState (learner absent)
//    9  share user, own share        notifyScreenShareState (someone shares, own)
//   10  room dismissed, closed       notifyClassroomClosed (either)
//   11  notice flag, learner         notifyStudentAwayState (flag, learner present,
//       present, closed, presence    not closed, presence background)
// A push of 4, 5 or 8-11 that fails is logged as an error
// "classroom.training_webview.desktop_window.notify_failed".
// Without a mounted scope or the window's training window nothing runs.
//
// The window's events (the listener; each does nothing once the view has
// gone, and none touches the controller):
//   sync state        closed: the tracker's before-end stage, then the
//                     training marked closed; else the delta synced over IM.
//                     A failing send fails the call.
//   window size       the tracker's sizes; the custom training-app ratio
//                     (clamped), synced while sharing; the share profile of
//                     the physical size, applied through the media holder
//                     when it changed (applyTrainingAppResizeProfile).
//   capture source    attaches (an id) or detaches (none) the share's capture
//                     view, while the session's holders are open.
//   toggle share      the media holder's share the other way, single flight;
//                     a start then syncs the local layout over IM. A failure:
//                     debug "Failed to toggle screen share: ", the error and
//                     the stack; while mounted the media failure toast, its
//                     direction read after the failure.
//   report user id    logs "Recording the userId reported by the training
//                     window web view."; the remote log's and auto-log's user.
//   upload logs       the remote log's user, a forced upload for the user;
//                     logs "The training window web view requested a log
//                     upload: AutoLogUploadResult.<result>."; true for
//                     uploaded or empty.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/screen/classroom_scope.h"
#include "feature/parts/classroom/setup/training_window_port.h"

namespace app {

class LocaleSettings;
class TavrinAudioPlayer;

// The coach's screen share the other way (the session's toggle, one at a
// time): a start then syncs the local training-app layout over IM. A
// failure is logged at debug ("Failed to toggle screen share: ", the error
// and the stack) and, while the view is mounted, toasted with the media
// failure text of the direction as it stands after the failure.
QCoro::Task<void> toggleCoachScreenShare(ViewHandle view, QPointer<ClassroomScope> scope, Logger& logger,
                                         const LocaleSettings& locale);

class TrainingWindowSetupController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString layoutRevision READ layoutRevision WRITE setLayoutRevision NOTIFY layoutRevisionChanged)
    // A rectangle, or undefined while the frame has none.
    Q_PROPERTY(QVariant paneRect READ paneRectValue WRITE setPaneRectValue NOTIFY paneRectChanged)

public:
    static constexpr const char* kSyncFailed = "classroom.training_webview.desktop_window.sync_failed";
    static constexpr const char* kNotifyFailed = "classroom.training_webview.desktop_window.notify_failed";

    // Created by QML: the window's services come from its engine.
    explicit TrainingWindowSetupController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope() and the inputs, then mount().
    explicit TrainingWindowSetupController(ViewServices services, QObject* parent = nullptr);
    ~TrainingWindowSetupController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    QString layoutRevision() const { return layoutRevision_; }
    void setLayoutRevision(const QString& revision);
    const std::optional<QRectF>& paneRect() const { return paneRect_; }
    void setPaneRect(std::optional<QRectF> rect);
    QVariant paneRectValue() const { return paneRect_ ? QVariant(*paneRect_) : QVariant(); }
    void setPaneRectValue(const QVariant& value);

    // What the view keeps for the window's events (shared with them weakly).
    struct Kept;

Q_SIGNALS:
    void scopeChanged();
    void layoutRevisionChanged();
    void paneRectChanged();

private:
    // What one build read of the session; `port` null: nothing to do.
    struct Reading {
        std::shared_ptr<TrainingWindowPort> port;
        std::string bizId;
        bool learnerPresent = false;
        bool trainingClosed = false;
        std::optional<AppPresence> learnerPresence;
        bool bgm = false;
        std::shared_ptr<TavrinAudioPlayer> player;
        std::optional<std::string> shareUser;
        bool ownShare = false;
        bool roomDismissed = false;
        bool finishConfirm = true;
    };
    Reading read();
    void attach();
    void rebuild();
    std::shared_ptr<TrainingWindowManagerListener> makeListener();
    // A push to the training window, started on the window's context; its
    // failure is logged as an error with the text given.
    using Call = std::function<QCoro::Task<void>(TrainingWindowPort& port)>;
    void push(Call call, const char* failure = kNotifyFailed);
    static QCoro::Task<void> pushWith(ViewHandle view, Logger* logger, std::shared_ptr<TrainingWindowPort> port,
                                      Call call, const char* failure);

    QPointer<ClassroomScope> scope_;
    QString layoutRevision_;
    std::optional<QRectF> paneRect_;
    std::optional<bool> presenceNotice_;  // read once
    std::uint64_t builds_ = 0;
    Reading now_;
    std::shared_ptr<Kept> kept_;
    state::Subscription imChanges_;
    state::Subscription trtcChanges_;
};

}  // namespace app
