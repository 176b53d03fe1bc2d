#pragma once
// The line height of a TextEdit, which QML's TextEdit does not offer: every
// paragraph of the edit's document gets `factor` times the normal line
// height, again whenever its text changes.
//
//     TextEdit { id: edit; textFormat: TextEdit.PlainText; readOnly: true; ... }
//     TextLineHeight { document: edit.textDocument; factor: 1.7 }
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace app {

class TextLineHeight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(qreal factor READ factor WRITE setFactor NOTIFY factorChanged)

public:
    explicit TextLineHeight(QObject* parent = nullptr) : QObject(parent) {}

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    qreal factor() const { return factor_; }
    void setFactor(qreal factor);

Q_SIGNALS:
    void documentChanged();
    void factorChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QMetaObject::Connection contents_;
    qreal factor_ = 1;
};

}  // namespace app
