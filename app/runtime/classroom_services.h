#pragma once
// What the classroom's pieces get from their window: each one's services,
// made from the window's runtime. The runtime must outlive everything made
// with them.
#include <functional>

#include "feature/packages/trtc/audio/trtc_audio_player.h"
#include "feature/parts/classroom/classroom_desktop_training_window_size_tracker.h"
#include "feature/parts/classroom/classroom_leave.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_presence_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/classroom_room_event_reporter.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class AppRuntime;

// The window's context, clock, logger, remote log client, device profile and
// feature flags.
ClassroomCubitServices classroomCubitServices(AppRuntime& runtime);
ClassroomImCubitServices classroomImCubitServices(AppRuntime& runtime);
ClassroomOngoingCubitServices classroomOngoingCubitServices(AppRuntime& runtime);
// The window's presence watcher, feature flags and clock.
ClassroomPresenceCubitServices classroomPresenceCubitServices(AppRuntime& runtime,
                                                              std::function<void(bool)> reportAppLifecycle);
ClassroomTrtcCubitServices classroomTrtcCubitServices(AppRuntime& runtime);
// The window's context, logger and router, and its training window manager's
// close. The screen adds its mounted flag and overlay layer.
ClassroomLeaveServices classroomLeaveServices(AppRuntime& runtime);
ClassroomTrainingAppResizeServices classroomTrainingAppResizeServices(AppRuntime& runtime);
// The window's context, remote log client and server clock; the spacing is
// the client's throttle interval plus kSpacingMargin.
ClassroomDesktopTrainingWindowSizeTrackerServices classroomDesktopTrainingWindowSizeTrackerServices(
    AppRuntime& runtime);

// The window's context and logger, and the public API; events go to the
// application API with the session's token.
ClassroomRoomEventReporterServices classroomRoomEventReporterServices(AppRuntime& runtime);
// What the classroom's views use of the window: its view services, logger,
// texts, store (when open), API, dialogs, lifecycle, flags and server
// clock, and a permission channel of its own over the window's messenger;
// its training window, size trackers, resize services and remote log's user.
// The automatic log upload is the app controller's: its owner adds it.
ClassroomWindowServices classroomWindowServices(AppRuntime& runtime);
// Every holder's services of a classroom screen, the leave's included.
ClassroomHolderServices classroomHolderServices(AppRuntime& runtime);

// The audio players' services in a window: its context and logger, and a
// download cache under the application-support directory that downloads
// through the window's network manager and HTTP log.
TrtcAudioServices trtcAudioServices(AppRuntime& runtime);

}  // namespace app
