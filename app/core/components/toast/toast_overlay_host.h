#pragma once
// The C++ side of ToastOverlay.qml: attaches the overlay to the toaster of
// its window (the one installed on its QML engine) when it is complete, hands
// the toaster's entry to the QML that draws it, and detaches when it goes.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "core/components/toast/toast_stack.h"
#include "core/components/toast/toaster.h"

namespace app {

class ToastOverlayHost : public QObject, public QQmlParserStatus, public ToastOverlaySlot {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The stack to draw, or null while this overlay draws none.
    Q_PROPERTY(app::ToastStack* stack READ stack NOTIFY stackChanged)
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)

public:
    explicit ToastOverlayHost(QObject* parent = nullptr);
    ~ToastOverlayHost() override;

    ToastStack* stack() const { return stack_.data(); }
    bool isAttached() const { return !toaster_.isNull(); }

    // The close button of a toast.
    Q_INVOKABLE void close(qint64 id);
    // The curves of the toast animation over its linear time t (0..1):
    // ease-in-out for the opacity and the height, ease-out cubic for the slide.
    Q_INVOKABLE qreal easeInOut(qreal t) const;
    Q_INVOKABLE qreal easeOutCubic(qreal t) const;
    // The font of a toast's message: 14 px, semibold, in the application's
    // family, letter-spaced by 1 unless not `spaced`. "Noto Sans CJK SC"
    // stands in for the family where it is not installed (Linux), so that
    // Latin and Chinese text share one font and one line height.
    Q_INVOKABLE QFont messageFont(bool spaced) const;

    void classBegin() override {}
    void componentComplete() override;

    void insertStack(ToastStack* stack) override;
    void removeStack(ToastStack* stack) override;

Q_SIGNALS:
    void stackChanged();
    void attachedChanged();

private:
    QPointer<Toaster> toaster_;
    QPointer<ToastStack> stack_;
};

}  // namespace app
