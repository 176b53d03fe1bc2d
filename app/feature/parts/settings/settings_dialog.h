#pragma once
// The settings over the current page, opened from a running session.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/enums/settings_section.h"

namespace app {

class DialogService;

struct SettingsDialogRequest {
    std::optional<SettingsSection> initialSection;  // none: the first section
    std::optional<std::string> userId;               // the member whose logs an upload sends
};

// Completes when the dialog has closed.
QCoro::Task<void> showDesktopSettingsDialog(DialogService& dialogs, SettingsDialogRequest request);

}  // namespace app
