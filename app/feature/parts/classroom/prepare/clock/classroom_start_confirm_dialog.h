#pragma once
// The coach's confirmation of a start while the learner has not joined yet:
// "Keep waiting" or "Confirm start", or a tap outside (false).
//
//     co_await ClassroomStartConfirmDialog::show(dialogs, [=] { return startTrainingOnly(); });
//
// show() completes once the dialog has gone: true after onConfirm has been
// awaited (its error, a synchronous throw included, is the result's error);
// false when declined; none when the dialog was removed otherwise.
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;

class ClassroomStartConfirmDialog {
public:
    static QCoro::Task<std::optional<bool>> show(DialogService& dialogs, std::function<QCoro::Task<void>()> onConfirm);
};

}  // namespace app
