#pragma once
// The coach's content pane of the phone and tablet layouts: the training web
// app inside the main window, what lies over it, and its answers to the web
// app. This is the logic; CoachContentPaneController binds it to the
// session's holders and CoachContentPane.qml shows it.
//
// Over the web app (coachPaneOverlay), decided from the learner's presence,
// who shares and the coach's dismissal of the learner-left notice:
//   learner present  nobody shares          the share prompt
//   learner present  another participant    that participant's share
//   learner present  the coach              nothing
//   learner absent   nobody, or a remote    the learner-left notice without a
//                    share only             close button, web app covered
//   learner absent   the coach, not         the learner-left notice with a
//                    dismissed              close button over a scrim
//   learner absent   the coach, dismissed   nothing
// The finish confirmation lies above all of them while a request waits.
// The dismissal is forgotten whenever the learner is present again.
//
// The web app's finish request waits for the coach's answer; a newer request
// answers the waiting one false, and so does the pane's unmounting. Size
// reports are debounced (1 s on the window's scheduler; the last report
// wins); a size within 0.5 px of the last handled one on both sides is
// ignored; otherwise the training app's ratio (clamped) goes to the room and
// the share's capture profile is applied through
// applyTrainingAppResizeProfile. For a coach the pane installs the exit
// manager's unloader: the web app leaves the tree, then the end of the frame
// and 300 ms more. All on the window's thread.
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/i18n/app_locale.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/packages/webview/training.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/utils/desktop_app_exit_manager.h"

namespace app {

class Logger;
class TavrinAudioPlayer;
class TavrinSdk;

enum class CoachPaneOverlay { none, sharePrompt, remoteShare, memberLeft, memberLeftScrim };
// "none", "sharePrompt", "remoteShare", "memberLeft", "memberLeftScrim".
const char* coachPaneOverlayName(CoachPaneOverlay overlay);

struct CoachPaneInputs {
    bool learnerPresent = false;
    std::string localUserId;
    // The local user while it shares, else the first sharing remote user.
    std::optional<std::string> screenShareUserId;
    bool localShareOn = false;
    bool memberLeftDismissed = false;
};
CoachPaneOverlay coachPaneOverlay(const CoachPaneInputs& in);

// The landing page of the training web app under its origin.
std::string coachPaneLandingUrl(const std::string& webAppOrigin);

class CoachContentPane {
public:
    static constexpr std::chrono::seconds kResizeDebounce{1};
    static constexpr double kResizeThreshold = 0.5;
    static constexpr std::chrono::milliseconds kUnloadSettle{300};

    // What the pane does through the session's holders and the window
    // (stand-ins in tests). Unset ones do nothing.
    struct Port {
        // The room's state: {extraDuration} only.
        std::function<void(std::int64_t extraDurationSeconds)> syncExtraDuration;
        std::function<void()> markTrainingClosed;
        std::function<bool()> screenShareEnabled;
        // The local layout becomes custom at the ratio; sync: the room too.
        std::function<void(bool sync, double ratio)> setTrainingAppSizeCustom;
        std::function<void(TrtcSize size, std::int64_t fps, std::int64_t bitrate)> setSubStreamProfile;
        std::function<double()> subStreamMaximumPixels;
        std::function<std::int64_t()> subStreamFps;
        std::function<void(const std::string& userId)> setRemoteLogUserId;
        std::function<void(const std::string& userId)> updateLogUserId;
        std::function<QCoro::Task<AutoLogUploadResult>(bool force, std::string userId)> uploadLogs;
        std::function<void(TavrinSdk& sdk)> bindLocale;
        std::function<void(TavrinSdk& sdk)> unbindLocale;
        std::function<void()> openUploadLog;
        std::function<QCoro::Task<void>()> nextFrame;
    };

    struct Services {
        const async::Context* context = nullptr;  // the window's
        Logger* logger = nullptr;
        DesktopAppExitManager* exitManager = nullptr;  // none: no unloader
        ClassroomTrainingAppResizeServices resize;
    };

    // coach: the viewer is the coach (anyone else gets an empty pane).
    CoachContentPane(Services services, Port port, std::string bizId, bool coach);
    ~CoachContentPane();
    CoachContentPane(const CoachContentPane&) = delete;
    CoachContentPane& operator=(const CoachContentPane&) = delete;

    // For a coach: installs the exit unloader. unmount() answers a waiting
    // finish request false, stops the debounce and removes the unloader.
    void mount();
    void unmount();
    bool isMounted() const;
    bool isCoach() const;

    // Called whenever something the view shows changed.
    void setChangeListener(std::function<void()> listener);

    bool isTrainingVisible() const;
    bool isMemberLeftDialogDismissed() const;
    void dismissMemberLeftDialog();
    // The learner's presence as the view last saw it: present again forgets
    // the dismissal.
    void setLearnerPresent(bool present);

    // The web app's finish request waiting for the coach, and its flag.
    bool hasPendingFinishConfirm() const;
    bool pendingCreateAntiForget() const;
    QCoro::Task<bool> confirmFinish(bool createAntiForget);
    void resolveFinishConfirm(bool answer);

    // A size report of the web app's view (logical, then physical pixels).
    void handleResizeDebounced(QSizeF logical, QSizeF physical);
    void handleResize(QSizeF logical, QSizeF physical);

    // The web app's host parameters, with the pane's callbacks; the page's
    // native audio goes to player (none: the page is told it has none).
    TrainingParams trainingParams(AppLocale locale, std::string url, bool finishConfirmEnabled,
                                  std::shared_ptr<TavrinAudioPlayer> player = nullptr) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app
