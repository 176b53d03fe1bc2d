#pragma once
// Asking the user where a file goes. The download handler talks to this seam;
// the window supplies a dialog of its own (QuickSaveFileDialog), tests a fake.
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickWindow;

namespace app {

class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    // The path the user picked for a file proposed as proposedName, starting
    // in startDirectory (none: wherever the dialog likes); none when the user
    // cancels. Throws when no dialog can be shown.
    virtual QCoro::Task<std::optional<QString>> pickSavePath(QString proposedName,
                                                             std::optional<QString> startDirectory) = 0;
};

// The Qt Quick save dialog (QtQuick.Dialogs FileDialog in save mode) over a
// window: non-blocking, the answer comes through the dialog's signals. The
// window going away while the dialog is open counts as a cancel.
class QuickSaveFileDialog final : public SaveFileDialog {
public:
    QuickSaveFileDialog(QQmlEngine& engine, QQuickWindow* window);
    QCoro::Task<std::optional<QString>> pickSavePath(QString proposedName,
                                                     std::optional<QString> startDirectory) override;

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

}  // namespace app
