#pragma once
// Leaving a recording review: the header's Leave and the error screen's close
// button ask first (ConfirmDialog: "Exit Playback" with a red Exit and
// Cancel); on Exit the window's router goes back when it can, else home
// ("/"). A dialog that cannot be opened is logged at debug level ("Failed to
// open recording leave dialog: " + error + "\n" + stack) and, while the view
// is shown, toasted; a failed navigation likewise ("Failed to leave
// recording: " ...) with its own text.
#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"

namespace router {
class Router;
}

namespace app {

class DialogService;
class LocaleSettings;
class Logger;

struct RecordingLeaveServices {
    Logger* logger = nullptr;
    const LocaleSettings* locale = nullptr;
    DialogService* dialogs = nullptr;
    router::Router* router = nullptr;
};

// The confirming button of the leave dialog.
inline constexpr unsigned kRecordingLeaveConfirmColor = 0xFFC74C4C;

// Asks, and leaves on Exit; completes once the dialog has gone (and the
// leave ran). Never throws: its failures are logged and toasted.
QCoro::Task<void> askToLeaveRecording(ViewHandle view, RecordingLeaveServices services);

}  // namespace app
