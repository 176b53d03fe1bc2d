#pragma once
// Text filled with a vertical gradient (top → bottom over the text's
// bounds). Its implicit size is the text's bounds; pointer-blind.
//
//     GradientText {
//         text: "Well done"; font.pixelSize: 24
//         gradientStops: [[0.3, "white"], [1.0, "#44F6FF"]]
//     }
#include <QFont>
#include <QGradientStops>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

namespace app {

class GradientText : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // [[position, colour], ...]; positions 0..1.
    Q_PROPERTY(QVariantList gradientStops READ gradientStops WRITE setGradientStops NOTIFY gradientStopsChanged)

public:
    explicit GradientText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QVariantList gradientStops() const { return stopsList_; }
    void setGradientStops(const QVariantList& stops);
    QGradientStops stops() const { return stops_; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void fontChanged();
    void gradientStopsChanged();

private:
    void relayout();

    QString text_;
    QFont font_;
    QVariantList stopsList_;
    QGradientStops stops_;
};

}  // namespace app
