/*
 * Builds the request for the confirmation page from the options and hands it, with the callback,
 * to showThenConfirm(), whose task it returns.
 */
#include "feature/components/kit/dialogs/confirm_dialog.h"

#include <QUrl>
#include <QVariantMap>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

// Not a coroutine itself: the texts and the colour are copied into the request before it returns,
// and onConfirm is moved out last.
QCoro::Task<std::optional<bool>> ConfirmDialog::show(DialogService& dialogs, ConfirmDialogOptions options) {
    const Translations& texts = dialogs.texts();
    DialogRequest request;
    request.component = QUrl(QString::fromUtf8(kPage));
    request.barrierLabel = texts.confirmDialog.barrierLabel();
    request.properties = {
        {QStringLiteral("title"), options.title},
        {QStringLiteral("message"), options.message},
        {QStringLiteral("confirmText"), options.confirmText},
        {QStringLiteral("cancelText"), options.cancelText.value_or(texts.common.cancel())},
        {QStringLiteral("confirmColor"), options.confirmColor},
    };
    return showThenConfirm(dialogs, std::move(request), std::move(options.onConfirm));
}

}  // namespace app
