/*
 * Shows a QML save dialog over the window and turns its signals into one awaited answer.
 * pickSavePath compiles the embedded source, creates the dialog, attaches a listener and waits on
 * a result shared by the accept, reject and destroyed paths; the first of them to fire decides.
 * The listener is the dialog's child, so both go together. Signals are connected before the dialog
 * opens, so an early answer is not lost.
 */
#include "feature/packages/webview/save_file_dialog.h"

#include <QDir>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <string>

#include "async/async.h"

namespace app {

namespace {

constexpr const char* kDialogSource = R"QML(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.SaveFile
    title: "Save file"
}
)QML";

}  // namespace

// Hears the dialog's ends (its signals carry no arguments) and answers once.
class SaveDialogListener : public QObject {
    Q_OBJECT
public:
    SaveDialogListener(QObject* dialog) : QObject(dialog), dialog_(dialog) {}
    async::Completer<std::optional<QString>> done;

public Q_SLOTS:
    void onAccepted() {
        const QUrl picked = dialog_->property("selectedFile").toUrl();
        // A picked address that is not a local file, or has no path, is answered like a cancel, so
        // a returned path is never empty.
        give(picked.isLocalFile() && !picked.toLocalFile().isEmpty() ? std::optional<QString>(picked.toLocalFile())
                                                                      : std::nullopt);
    }
    void onRejected() { give(std::nullopt); }

public:
    void give(std::optional<QString> path) {
        // Destruction follows an accept or a reject as well, so a later answer must find the
        // result taken and be dropped.
        if (!done.isCompleted()) done.complete(std::move(path));
    }

private:
    QObject* dialog_;
};

QuickSaveFileDialog::QuickSaveFileDialog(QQmlEngine& engine, QQuickWindow* window)
    : engine_(&engine), window_(window) {}

QCoro::Task<std::optional<QString>> QuickSaveFileDialog::pickSavePath(QString proposedName,
                                                                      std::optional<QString> startDirectory) {
    if (!engine_ || !window_) throw std::runtime_error("The save dialog has no window to open over.");
    QQmlComponent component(engine_.data());
    // A local address: the component is compiled at once, never fetched.
    component.setData(QByteArray(kDialogSource), QUrl(QStringLiteral("qrc:/velmora/save_file_dialog.qml")));
    QObject* dialog = component.isReady() ? component.create() : nullptr;
    if (!dialog) {
        const QString why = component.errorString().trimmed();
        throw std::runtime_error("The save dialog cannot be shown: " +
                                 (why.isEmpty() ? std::string("its component did not load") : why.left(300).toStdString()));
    }
    // Goes with the window at the latest; that answers as a cancel.
    dialog->setParent(window_.data());
    QPointer<QObject> guard = dialog;
    auto* listener = new SaveDialogListener(dialog);
    // The copy shares the listener's result, so the lambda below can answer without touching the
    // listener while the dialog is being destroyed.
    async::Completer<std::optional<QString>> done = listener->done;
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable {
        if (!done.isCompleted()) done.complete(std::nullopt);
    });
    // The dialog is known here only as a QObject, so its signals are looked up by name at run
    // time; a failed lookup gives false and counts below as a dialog that cannot open.
    const bool heard = QObject::connect(dialog, SIGNAL(accepted()), listener, SLOT(onAccepted())) &&
                       QObject::connect(dialog, SIGNAL(rejected()), listener, SLOT(onRejected()));
    dialog->setProperty("parentWindow", QVariant::fromValue(window_.data()));
    const bool inFolder = startDirectory && !startDirectory->isEmpty();
    const QDir folder(inFolder ? *startDirectory : QString());
    if (inFolder) dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.absolutePath()));
    // With the folder /tmp and the name a.pdf the dialog proposes /tmp/a.pdf; without a folder the
    // bare name is passed.
    if (!proposedName.isEmpty())
        dialog->setProperty("selectedFile",
                            QUrl::fromLocalFile(inFolder ? folder.absoluteFilePath(proposedName) : proposedName));
    // A dialog whose implementation cannot load stays hidden and would never
    // answer: that is a failure, not a wait.
    if (!heard || !QMetaObject::invokeMethod(dialog, "open") || !dialog->property("visible").toBool()) {
        delete dialog;
        throw std::runtime_error("The save dialog cannot be shown: it does not open.");
    }
    auto wait = done.future();
    std::optional<QString> picked = co_await std::move(wait);
    // The guard is null when the window took the dialog along. Otherwise deletion is deferred,
    // since this may be running inside one of the dialog's own signals.
    if (guard) guard->deleteLater();
    co_return picked;
}

}  // namespace app

#include "save_file_dialog.moc"
