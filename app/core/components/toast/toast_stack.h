#pragma once
// The toaster's overlay entry: the stack of toast views, oldest first, as a
// list model that ToastOverlay.qml draws (one row per toast, keyed by its id).
//
// Each row has a view that carries what the drawing cannot decide alone: the
// toast's time (a timer on the window's scheduler), its closing, which runs
// once, and the removal once the closing animation has played. The drawing
// plays the 240 ms animation forward when a row appears and backwards when
// its `hiding` turns true; the view times the same animation on the
// scheduler and asks the toaster for the removal when it has run out (a
// closing that starts halfway through the opening takes half the time).
#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "async/async.h"
#include "core/components/toast/toast_types.h"

namespace app {

class Toaster;
class ToastOverlaySlot;
class ToastView;

class ToastStack : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal insetLeft READ insetLeft NOTIFY insetsChanged)
    Q_PROPERTY(qreal insetTop READ insetTop NOTIFY insetsChanged)
    Q_PROPERTY(qreal insetRight READ insetRight NOTIFY insetsChanged)
    Q_PROPERTY(qreal insetBottom READ insetBottom NOTIFY insetsChanged)
    Q_PROPERTY(qreal gap READ gap CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)

public:
    enum Role { IdRole = Qt::UserRole + 1, MessageRole, TypeRole, ClosableRole, HidingRole };

    ToastStack(Toaster& toaster, ToastOverlaySlot& slot);
    ~ToastStack() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to the toaster's toasts: a new toast gets a view, a
    // toast that is gone loses its view (its timer ends with it), every other
    // view hears its toast's current data.
    void rebuild(const std::vector<ActiveToast>& toasts, const ToastInsets& insets);

    // The close button of a toast: closes it as its timer would.
    Q_INVOKABLE void close(qint64 id);

    // The ids of the rows, in order, and whether a row is playing its closing.
    std::vector<std::int64_t> ids() const;
    bool isHiding(std::int64_t id) const;

    // The slot drawing this stack; null once that slot has gone.
    ToastOverlaySlot* slot() const { return slot_; }
    void forgetSlot() { slot_ = nullptr; }

    qreal insetLeft() const { return insets_.left; }
    qreal insetTop() const { return insets_.top; }
    qreal insetRight() const { return insets_.right; }
    qreal insetBottom() const { return insets_.bottom; }
    qreal gap() const { return kToastGap; }
    int animationMs() const;

Q_SIGNALS:
    void insetsChanged();

private:
    friend class ToastView;
    void hidingChanged(const ToastView& view);
    int rowOf(std::int64_t id) const;

    Toaster* toaster_;
    ToastOverlaySlot* slot_;
    ToastInsets insets_;
    std::vector<std::unique_ptr<ToastView>> rows_;
};

}  // namespace app
