#pragma once
// The stock confirmation, shown through a window's DialogService.
//
//     ConfirmDialogOptions o;
//     o.title = texts.leave.title();
//     o.message = texts.leave.message();
//     o.confirmText = texts.leave.confirm();
//     o.confirmColor = QColor::fromRgba(0xFFC74C4C);
//     o.onConfirm = [handle]() -> QCoro::Task<> { ... };
//     std::optional<bool> answer = co_await ConfirmDialog::show(dialogs, std::move(o));
//
// Answers: true when the confirming button closed the dialog; false when
// Cancel or a tap on the dimmed area outside it did; none when it was removed
// otherwise (see DialogService). With true and an onConfirm, onConfirm starts
// once the dialog has gone and show() awaits it: its error is show()'s error.
// The window closing answers none and starts nothing. onConfirm must hold
// only weak handles on what it uses (a ViewHandle, a LifeToken's weak()): it
// may run after the view that opened the dialog has gone.
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;

struct ConfirmDialogOptions {
    QString title;
    QString message;
    // The right-hand button.
    QString confirmText;
    // The left-hand button; none: "Cancel" in the window's language.
    std::optional<QString> cancelText;
    QColor confirmColor = QColor::fromRgba(0xFF4CC793);
    std::function<QCoro::Task<void>()> onConfirm;
};

class ConfirmDialog {
public:
    static constexpr const char* kPage = "qrc:/qt/qml/Velmora/App/feature/components/kit/dialogs/ConfirmDialogPage.qml";
    static QCoro::Task<std::optional<bool>> show(DialogService& dialogs, ConfirmDialogOptions options);
};

}  // namespace app
