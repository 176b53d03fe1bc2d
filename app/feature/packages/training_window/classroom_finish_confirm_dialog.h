#pragma once
// The coach's confirmation before the training web app finishes the
// training: shown over the training window on the page's request, answered
// with the coach's choice. Its view (ClassroomFinishConfirmDialogView.qml)
// shows the title, description and the two buttons while `shown`.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "async/async.h"

namespace app {

class ClassroomFinishConfirmDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The finish confirmation is shown by the screen that owns it.")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool variant READ variant NOTIFY changed)

public:
    explicit ClassroomFinishConfirmDialog(QObject* parent = nullptr);
    ~ClassroomFinishConfirmDialog() override;

    // Shows the dialog (variant: the page's flag for the other title and
    // description) and answers true when the coach confirmed, false when the
    // coach cancelled, nothing when the dialog went away otherwise (another
    // request replaced it, or its screen went).
    QCoro::Task<std::optional<bool>> show(bool variant);
    bool shown() const { return pending_ != nullptr; }
    bool variant() const { return variant_; }

    Q_INVOKABLE void confirm() { answer(true); }
    Q_INVOKABLE void dismiss() { answer(false); }
    // Closes the dialog without an answer.
    void drop() { answer(std::nullopt); }

Q_SIGNALS:
    void changed();

private:
    void answer(std::optional<bool> result);
    std::shared_ptr<async::Completer<std::optional<bool>>> pending_;
    bool variant_ = false;
};

}  // namespace app
