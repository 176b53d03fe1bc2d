#include "feature/parts/settings/settings_dialog.h"

namespace app {

// The settings screens are not built yet: there is nothing to show.
QCoro::Task<void> showDesktopSettingsDialog(DialogService&, SettingsDialogRequest) { co_return; }

}  // namespace app
