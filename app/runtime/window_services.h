#pragma once
// What the main window's holders and screens get from their window: the
// holders made on the window's services, and each screen's services, made
// from the window's runtime. The runtime must outlive everything made with
// them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "feature/cubits/auto_log_cubit.h"
#include "feature/packages/settings_window/settings_window_child_screen.h"
#include "feature/packages/training_window/training_window_child_screen.h"
#include "feature/packages/webview/training_view.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/parts/home/home_view.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/view/recording_leave.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"
#include "feature/parts/settings/settings_screen_services.h"
#include "feature/parts/settings/upload_log/upload_log_panel_services.h"
#include "velmora/build_config.h"
#if VELMORA_DEV_HOOKS
#include "feature/packages/trtc/media_check/media_check.h"
#endif

namespace state {
class PersistedStore;
}

namespace app {

class AppRuntime;

// The upload log's defaults over the window's services.
UploadLogCollaborators uploadLogCollaboratorsOf(const AppRuntime& runtime);
// An upload log holder on the window's own services and state observer.
std::unique_ptr<UploadLogCubit> makeUploadLogCubit(const AppRuntime& runtime,
                                                   std::optional<std::string> userId = std::nullopt);
// The main window's automatic log upload: its own upload log holder (no user
// id) on the window's services, the window's logger, observer and time zone.
std::unique_ptr<AutoLogCubit> makeAutoLogCubit(const AppRuntime& runtime, state::PersistedStore* store,
                                               std::chrono::microseconds requestedInterval);
// A version holder on the window's API services, the compiled-in package
// information and the window's state observer.
std::unique_ptr<HomeVersionCubit> makeHomeVersionCubit(const AppRuntime& runtime);

// A web view of the window's web app: the window's context, logger,
// connectivity and downloads, its web app's origin as the one allowed, links
// opened by the system, and the camera and microphone requests answered
// through the window's permission channel. The view's owner adds the minimize
// manager and the URL launcher.
TrainingView::Services trainingViewServices(AppRuntime& runtime);
// The main window's home view, but for its root view's holders (the auto log,
// the router, the home UI and the settings holders), which the root view adds.
HomeView::Services homeViewServices(AppRuntime& runtime);
// A recording review's holder on the window's context, logger, API services,
// current texts and state observer, its players over Qt Multimedia.
RecordingCubitServices recordingCubitServices(AppRuntime& runtime);
// The way out of a recording review: the main window's dialogs and router.
RecordingLeaveServices recordingLeaveServices(AppRuntime& runtime);
// The main window's root view.
TavrinAppController::Services tavrinAppServices(AppRuntime& runtime);
// The main window's settings screens over its settings holder: device holders
// on the window's context, scheduler, logger, current texts and assets, with
// the desktop adapter.
SettingsScreenServices settingsScreenServices(AppRuntime& runtime, SettingsCubit& settings);
// The upload-log panels of a window's settings screens: holders on the
// window's services (makeUploadLogCubit) and the window's locale.
UploadLogPanelServices uploadLogPanelServices(AppRuntime& runtime);
#if VELMORA_DEV_HOOKS
// The main window's diagnostics run.
MediaCheckController::Services mediaCheckServices(AppRuntime& runtime);
#endif

// The screens of the child windows: each window's own services (its method
// dispatcher made now, if not yet). The training window's web app is hosted
// by a web view on trainingViewServices.
TrainingWindowChildScreen::Services trainingWindowChildScreenServices(AppRuntime& runtime);
SettingsWindowChildScreen::Services settingsWindowChildScreenServices(AppRuntime& runtime);

}  // namespace app
