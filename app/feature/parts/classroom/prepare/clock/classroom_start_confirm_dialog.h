#pragma once
// The coach's confirmation of a start while the learner has not joined yet:
// "Keep waiting" or "Confirm start", or a tap outside (false). A modal dialog
// of the window's DialogService, titled for assistive technology "Confirm
// start training".
//
//     co_await ClassroomStartConfirmDialog::show(dialogs, [=] { return startTrainingOnly(); });
//
// show() completes once the dialog has gone: true after onConfirm has been
// awaited (its error, a synchronous throw included, is the result's error);
// false when declined (onConfirm not run); none when the dialog was removed
// otherwise (the window closing: nothing is run).
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;

class ClassroomStartConfirmDialog {
public:
    static constexpr const char* kPage =
        "qrc:/qt/qml/Velmora/App/feature/parts/classroom/prepare/clock/ClassroomStartConfirmDialogPage.qml";

    static QCoro::Task<std::optional<bool>> show(DialogService& dialogs, std::function<QCoro::Task<void>()> onConfirm);
};

}  // namespace app
