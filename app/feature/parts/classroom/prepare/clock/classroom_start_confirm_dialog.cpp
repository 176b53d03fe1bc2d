/*
 * Builds the request for the start confirmation and leaves showing, confirming and answering to
 * showThenConfirm().
 */
#include "feature/parts/classroom/prepare/clock/classroom_start_confirm_dialog.h"

#include <QUrl>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

QCoro::Task<std::optional<bool>> ClassroomStartConfirmDialog::show(DialogService& dialogs,
                                                                    std::function<QCoro::Task<void>()> onConfirm) {
    DialogRequest request;
    request.component = QUrl(QString::fromUtf8(kPage));
    request.barrierLabel = dialogs.texts().classroom.startTrainingConfirm.barrierLabel();
    // Request and callback are moved away here and must not be used afterwards; the result is
    // passed on unchanged.
    auto shown = showThenConfirm(dialogs, std::move(request), std::move(onConfirm));
    co_return co_await std::move(shown);
}

}  // namespace app
