#pragma once
// The track of the settings' switch (SettingsSwitch.qml), painted at the
// item's size: a dark rounded track (radius half the height) with an inner
// outline `inset` from its edge, and the part left of width × progress
// painted again: a blue-to-green gradient with a green inner track and a soft
// glow while enabled, a flat muted green-grey while disabled. It repaints
// only when the progress or the enabled look changes.
//
//     SettingsSwitchTrackPainter { anchors.fill: parent; progress: p; inset: 1; lit: enabled }
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

namespace app {

class SettingsSwitchTrackPainter : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)
    // The enabled look (an item's own `enabled` would also stop its input).
    Q_PROPERTY(bool lit READ lit WRITE setLit NOTIFY litChanged)

public:
    explicit SettingsSwitchTrackPainter(QQuickItem* parent = nullptr);

    qreal progress() const { return progress_; }
    // Clamped to 0..1.
    void setProgress(qreal progress);
    qreal inset() const { return inset_; }
    void setInset(qreal inset);
    bool lit() const { return lit_; }
    void setLit(bool lit);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void progressChanged();
    void insetChanged();
    void litChanged();

private:
    qreal progress_ = 0;
    qreal inset_ = 1;
    bool lit_ = true;
};

}  // namespace app
