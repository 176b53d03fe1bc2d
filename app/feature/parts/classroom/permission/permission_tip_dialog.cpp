/*
 * Shows the permission tip through the dialog service and turns its optional answer into at most
 * one call of the callback.
 */
#include "feature/parts/classroom/permission/permission_tip_dialog.h"

#include <QUrl>
#include <QVariantMap>

#include <optional>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

QCoro::Task<void> ClassroomPermissionTipDialog::show(DialogService& dialogs, QString deviceName,
                                                     std::function<void()> onOpenSettings) {
    DialogRequest request;
    request.component = QUrl(QString::fromUtf8(kPage));
    request.barrierLabel = dialogs.texts().classroom.permissionTip.barrierLabel();
    request.properties = {{QStringLiteral("deviceName"), deviceName}};
    const std::optional<bool> answer = co_await dialogs.show(std::move(request));
    // No answer and false both fail this comparison, and an empty callback is skipped.
    if (answer == true && onOpenSettings) onOpenSettings();
}

}  // namespace app
