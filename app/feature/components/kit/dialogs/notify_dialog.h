#pragma once
// The stock notification, shown through a window's DialogService: a title, a
// message and one button. A tap on the dimmed area outside it does nothing.
//
// Answers: true when its button closed it; none when it was removed otherwise
// (see DialogService). With true and an onConfirm, onConfirm starts once the
// dialog has gone and show() awaits it: its error is show()'s error. The
// window closing answers none and starts nothing; onConfirm holds only weak
// handles (see confirm_dialog.h).
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;

struct NotifyDialogOptions {
    QString title;
    QString message;
    QString buttonText;
    std::function<QCoro::Task<void>()> onConfirm;
};

class NotifyDialog {
public:
    static constexpr const char* kPage = "qrc:/qt/qml/Velmora/App/feature/components/kit/dialogs/NotifyDialogPage.qml";
    static constexpr QRgb kButtonColor = 0xFF4CC793;
    static QCoro::Task<std::optional<bool>> show(DialogService& dialogs, NotifyDialogOptions options);
};

}  // namespace app
