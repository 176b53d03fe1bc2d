#pragma once
// The coach's confirmation before the training web app finishes the
// training: a dialog of the window's DialogService (page
// TrainingWindowFinishConfirmDialog.qml: ClassroomFinishConfirmDialogView in a
// dismissible DialogOverlay whose barrier says "Close the Focus Practice
// Pod"), shown on the page's request and answered with the coach's choice.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DialogService;
class DialogSession;

class ClassroomFinishConfirmDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The finish confirmation is shown by the screen that owns it.")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool variant READ variant NOTIFY changed)

public:
    static constexpr const char* kPage =
        "qrc:/qt/qml/Velmora/App/feature/packages/training_window/TrainingWindowFinishConfirmDialog.qml";

    // dialogs gives the window's dialog service when asked (null: none).
    explicit ClassroomFinishConfirmDialog(std::function<DialogService*()> dialogs, QObject* parent = nullptr);
    ~ClassroomFinishConfirmDialog() override;

    // Shows the dialog (variant: the page's flag for the other title and
    // description) and answers once it has gone: true when the coach
    // confirmed, false when the coach cancelled or tapped outside, nothing
    // when it went otherwise (another request replaced it, its screen or
    // window went, or the window has no dialog service).
    QCoro::Task<std::optional<bool>> show(bool variant);
    bool shown() const { return showing_ != 0; }
    bool variant() const { return variant_; }

    // The coach's answers, as the dialog's buttons give them.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismiss();
    // Takes the dialog away without an answer.
    void drop();

Q_SIGNALS:
    void changed();

private:
    std::function<DialogService*()> dialogs_;
    QPointer<DialogSession> session_;
    // The request being shown (0: none).
    int showing_ = 0;
    int requests_ = 0;
    bool variant_ = false;
};

}  // namespace app
