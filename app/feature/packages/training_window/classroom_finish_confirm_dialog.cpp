/*
 * Shows one finish confirmation at a time and hands the coach's choice to the coroutine that asked
 * for it. Each show() takes a new request number, and showing_ names the current one. A resumed
 * coroutine compares the two before it touches the state, so an older request cannot clear a newer
 * one.
 */
#include "feature/packages/training_window/classroom_finish_confirm_dialog.h"

#include <QQmlEngine>
#include <QUrl>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

ClassroomFinishConfirmDialog::ClassroomFinishConfirmDialog(std::function<DialogService*()> dialogs, QObject* parent)
    : QObject(parent), dialogs_(std::move(dialogs)) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

ClassroomFinishConfirmDialog::~ClassroomFinishConfirmDialog() { drop(); }

QCoro::Task<std::optional<bool>> ClassroomFinishConfirmDialog::show(bool variant) {
    drop();
    DialogService* dialogs = dialogs_ ? dialogs_() : nullptr;
    if (!dialogs) co_return std::nullopt;
    const int request = ++requests_;
    showing_ = request;
    variant_ = variant;
    Q_EMIT changed();
    DialogRequest page{QUrl(QString::fromLatin1(kPage)), dialogs->texts().classroom.finishConfirm.barrierLabel(),
                       {{QStringLiteral("variant"), variant}}};
    QPointer<ClassroomFinishConfirmDialog> self(this);
    // Named, not temporaries of the co_await expression: the compiler would
    // destroy those twice.
    std::function<void(DialogSession&)> opened = [self, request](DialogSession& session) {
        // The session arrives later than the request. One that opens for a replaced request is not
        // kept, and until it arrives confirm() and dismiss() do nothing.
        if (self && self->showing_ == request) self->session_ = &session;
    };
    auto shown = dialogs->show(std::move(page), std::move(opened));
    const std::optional<bool> answer = co_await std::move(shown);
    // The dialog may have gone first, or a newer request replaced this one.
    if (self && self->showing_ == request) {
        // With request 1 waiting, a second show() sets showing_ to 2; request 1 then resumes, sees
        // 2 and skips this reset.
        self->showing_ = 0;
        self->session_ = nullptr;
        Q_EMIT self->changed();
    }
    co_return answer;
}

void ClassroomFinishConfirmDialog::confirm() {
    if (session_) session_->close(true);
}

void ClassroomFinishConfirmDialog::dismiss() {
    if (session_) session_->close(false);
}

void ClassroomFinishConfirmDialog::drop() {
    if (showing_ == 0) return;
    // Cleared before the session is dropped, so the waiting show() finds its request ended and
    // does not emit again.
    showing_ = 0;
    if (auto session = std::exchange(session_, nullptr)) session->drop();
    Q_EMIT changed();
}

}  // namespace app
