#pragma once
// The member-left dialog's sizes, from the widths of its texts: compact when
// the title at 28 px (bold) or the message at 18 px, plus 60 px, is wider than
// the box may be (never on a phone); the message and footer scaled down to fit
// the box's inner width, never below 12 px.
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

struct MemberLeftSizes {
    bool compact = false;
    qreal titleSize = 28;
    qreal padding = 20;
    qreal bodySize = 18;
    qreal edgeGap = 32;
};

// base: the ambient text style (its family); sizes and weight are set here.
MemberLeftSizes measureMemberLeft(const QString& title, const QString& message, const QString& footer, bool phone,
                                  qreal maximumBoxWidth, const QFont& base);

// QML: ClassroomMemberLeftMeasure.measure(title, message, footer, phone,
// maximumBoxWidth, font) → {compact, titleSize, padding, bodySize, edgeGap}.
class ClassroomMemberLeftMeasure : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap measure(const QString& title, const QString& message, const QString& footer, bool phone,
                                    qreal maximumBoxWidth, const QFont& font) const;
};

}  // namespace app
