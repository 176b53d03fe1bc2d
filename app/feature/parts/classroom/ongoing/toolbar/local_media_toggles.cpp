/*
 * Carries out one press on a local device as a coroutine: it checks the scope, wraps the media
 * call in an action, hands that action to the session's request and awaits it. The view handle,
 * the QPointer and the weak media reference cover three separate lifetimes, so a press may outlast
 * the toolbar, the scope or the media holder. An exception from the request is caught in the task
 * and goes to reportToggleFailure, not to the launcher.
 */
#include "feature/parts/classroom/ongoing/toolbar/local_media_toggles.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/classroom/ongoing/consultant_share_layout.h"

namespace app {

namespace {

// Throws instead of returning null, because the actions dereference the result at once. The
// actions are plain functions, not coroutines, so the exception leaves the action call itself and
// not the task it would have returned.
std::shared_ptr<ClassroomTrtcCubit> lockHolder(const std::weak_ptr<ClassroomTrtcCubit>& trtc) {
    std::shared_ptr<ClassroomTrtcCubit> media = trtc.lock();
    if (!media) throw std::runtime_error("The media room holder has closed.");
    return media;
}

// A failed press: the debug line while the window lives, the toast while
// the toolbar is mounted.
void reportToggleFailure(const ViewHandle& view, Logger* logger, const LocaleSettings* locale, const char* what,
                         bool enabling, const std::exception_ptr& error, ClassroomTrtcLocalMediaType type) {
    // Must come first: logger and locale are raw pointers to objects of the window, and they are
    // used only past this check.
    if (!view.services().open()) return;
    logger->debug(what + Logger::describe(error) + "\n" + currentStackTrace());
    if (view.alive()) view.toast().error(getClassroomTrtcLocalMediaFailureMessage(enabling, error, type, *locale));
}

// The layout the peers learn after a share started.
void followShareStart(const ViewHandle& view, ClassroomScope& scope) {
    ClassroomImCubit& im = scope.im();
    // Everyone but the consultant sends a delta with just the two layout fields set. With no local
    // size chosen yet, for example, the peers get tabletPortrait together with the custom ratio or
    // its default.
    if (scope.params().userType != TavrinUserType::consultant) {
        ClassroomImState delta;
        delta.trainingAppSize = im.state().localTrainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
        delta.trainingAppSizeCustomAspectRatio = im.state().localTrainingAppSizeCustomAspectRatioOrDefault();
        im.syncState(delta);
        return;
    }
    // The settings holder may be null; a default-constructed state then supplies the pixel limit
    // and the frame rate.
    SettingsCubit* settings = scope.windowServices().settings;
    const SettingsCubitState values = settings ? settings->state() : SettingsCubitState{};
    // Without a context this returns before the layout call, so neither the shared layout nor the
    // stream profile changes.
    const async::Context* context = view.services().context();
    if (!context) return;
    applyConsultantShareLayout(im, scope.trtc(), static_cast<double>(values.subStreamResolutionMaximumPixels()),
                               values.subStreamFps(), *context);
}

}  // namespace

QCoro::Task<void> runLocalMediaToggle(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                      const LocaleSettings* locale, ClassroomTrtcLocalMediaType type, bool enable) {
    // A two-way choice: a type other than microphone is handled as the camera, down to the log
    // text. Callers pass only these two; screen sharing has its own task below.
    const bool microphone = type == ClassroomTrtcLocalMediaType::microphone;
    try {
        // Both tests are needed: the QPointer turns null when the scope is destroyed, while
        // isMounted() covers a scope that still exists but whose holders are closed.
        if (!scope || !scope->isMounted()) co_return;
        const std::weak_ptr<ClassroomTrtcCubit> trtc = scope->trtc().weak_from_this();
        // The holder for starting the call; the call's task is awaited
        // without keeping the holder (its close ends what it runs).
        ClassroomOngoingCubit::Action action = [trtc, enable, microphone]() -> QCoro::Task<void> {
            std::shared_ptr<ClassroomTrtcCubit> media = lockHolder(trtc);
            return microphone ? media->setLocalMicrophoneEnabled(enable) : media->setLocalCameraEnabled(enable);
        };
        QCoro::Task<void> request = microphone ? scope->ongoing().requestToggleMicrophone(std::move(action))
                                               : scope->ongoing().requestToggleCamera(std::move(action));
        // The scope is not read after this point, so it may go while the request runs. The catch
        // uses only parameters, which live in the coroutine's frame.
        co_await std::move(request);
    } catch (...) {
        reportToggleFailure(view, logger, locale, microphone ? "Failed to toggle microphone: " : "Failed to toggle camera: ",
                            enable, std::current_exception(), type);
    }
}

QCoro::Task<void> runScreenShareToggle(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                       const LocaleSettings* locale, bool target,
                                       std::optional<std::string> captureId) {
    try {
        if (!scope || !scope->isMounted()) co_return;
        const std::weak_ptr<ClassroomTrtcCubit> trtc = scope->trtc().weak_from_this();
        ClassroomOngoingCubit::Action action = [trtc, target, captureId]() -> QCoro::Task<void> {
            return lockHolder(trtc)->setLocalScreenShareEnabled(target, captureId, std::nullopt);
        };
        QCoro::Task<void> request = scope->ongoing().requestToggleScreenShare(std::move(action));
        // The await can span an unmount, so the scope test made before it no longer counts and is
        // repeated below. The follow-up stays inside the try: if it throws, the press is reported
        // as a failed share toggle although the request itself went through.
        co_await std::move(request);
        // The session's holders are closed once the screen has gone: no
        // layout to tell anyone about.
        if (target && scope && scope->isMounted()) followShareStart(view, *scope);
    } catch (...) {
        reportToggleFailure(view, logger, locale, "Failed to toggle screen share: ", target, std::current_exception(),
                            ClassroomTrtcLocalMediaType::screenShare);
    }
}

}  // namespace app
