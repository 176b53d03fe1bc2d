#pragma once
// The toolbars' presses on the local media (the side panel's and the
// phones'), as tasks a view controller launches with its handle:
//
//   runLocalMediaToggle   the microphone or the camera turned on (`enable`)
//                         or off through the session's single-flight
//                         request (a toggle of the same device in flight
//                         makes it do nothing).
//   runScreenShareToggle  sharing started or stopped the same way, sharing
//                         `captureId` when given. After the request, when it
//                         was a start (also after a request the holder
//                         skipped): the consultant switches the shared
//                         layout to the custom size at the desktop ratio and
//                         sets the screen-share stream profile for a
//                         1280 x 720 source from the window's settings (not
//                         awaited); everyone else sends its local layout to
//                         the peers. Nothing follows once the session's
//                         screen has gone.
//
// A failure is logged at debug ("Failed to toggle microphone: ", "Failed to
// toggle camera: " or "Failed to toggle screen share: ", the error, a line
// break and the stack) while the window lives and, while the view is
// mounted, toasted with the media failure text for the press's direction.
// All on the window's thread.
#include <QPointer>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/classroom_trtc_local_media_failure.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class LocaleSettings;
class Logger;

QCoro::Task<void> runLocalMediaToggle(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                      const LocaleSettings* locale, ClassroomTrtcLocalMediaType type, bool enable);
QCoro::Task<void> runScreenShareToggle(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                       const LocaleSettings* locale, bool target,
                                       std::optional<std::string> captureId);

}  // namespace app
