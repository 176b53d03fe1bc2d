/*
 * Turns the notification's options and the window's barrier text into a DialogRequest and leaves
 * showing it, and running onConfirm after a true answer, to showThenConfirm().
 */
#include "feature/components/kit/dialogs/notify_dialog.h"

#include <QUrl>
#include <QVariantMap>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

QCoro::Task<std::optional<bool>> NotifyDialog::show(DialogService& dialogs, NotifyDialogOptions options) {
    DialogRequest request;
    request.component = QUrl(QString::fromUtf8(kPage));
    request.barrierLabel = dialogs.texts().notifyDialog.barrierLabel();
    request.properties = {
        {QStringLiteral("title"), options.title},
        {QStringLiteral("message"), options.message},
        {QStringLiteral("buttonText"), options.buttonText},
        {QStringLiteral("buttonColor"), QColor::fromRgba(kButtonColor)},
    };
    // The request and onConfirm are moved into the returned task, so it needs nothing local to
    // this call.
    return showThenConfirm(dialogs, std::move(request), std::move(options.onConfirm));
}

}  // namespace app
