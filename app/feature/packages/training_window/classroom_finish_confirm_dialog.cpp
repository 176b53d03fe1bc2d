#include "feature/packages/training_window/classroom_finish_confirm_dialog.h"

#include <QQmlEngine>

#include <utility>

namespace app {

ClassroomFinishConfirmDialog::ClassroomFinishConfirmDialog(QObject* parent) : QObject(parent) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

ClassroomFinishConfirmDialog::~ClassroomFinishConfirmDialog() {
    if (auto pending = std::exchange(pending_, nullptr)) pending->complete(std::nullopt);
}

QCoro::Task<std::optional<bool>> ClassroomFinishConfirmDialog::show(bool variant) {
    drop();
    auto pending = std::make_shared<async::Completer<std::optional<bool>>>();
    pending_ = pending;
    variant_ = variant;
    Q_EMIT changed();
    // Only the completer is kept across the wait: the dialog may go first.
    auto answered = pending->future();
    co_return co_await std::move(answered);
}

void ClassroomFinishConfirmDialog::answer(std::optional<bool> result) {
    auto pending = std::exchange(pending_, nullptr);
    if (!pending) return;
    Q_EMIT changed();
    pending->complete(result);
}

}  // namespace app
