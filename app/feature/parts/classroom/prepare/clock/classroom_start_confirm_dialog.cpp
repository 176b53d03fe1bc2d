#include "classroom_start_confirm_dialog.h"

namespace app {

QCoro::Task<std::optional<bool>> ClassroomStartConfirmDialog::show(DialogService&, std::function<QCoro::Task<void>()>) {
    co_return std::nullopt;
}

}  // namespace app
