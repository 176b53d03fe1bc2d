#pragma once
// Where a camera picture goes inside a box (a participant card): the size
// the picture is drawn at, centred on black, or none when it fills the box.
// VideoLetterbox.qml draws it through VideoLetterboxTarget.
#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// box usable and video usable: video (turned to the box's orientation first
// when align) fitted into box; box usable, video not: estimated turned to
// the box's orientation and fitted into it. The fitted size when usable,
// else none (the picture fills the box).
std::optional<QSizeF> videoLetterboxTarget(QSizeF box, const std::optional<QSizeF>& video, QSizeF estimated,
                                           bool align);

// videoLetterboxTarget for QML: videoSize is a size, or anything else
// (undefined) for none; `fills` true when there is no target.
class VideoLetterboxTarget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF box READ box WRITE setBox NOTIFY changed)
    Q_PROPERTY(QVariant videoSize READ videoSize WRITE setVideoSize NOTIFY changed)
    Q_PROPERTY(QSizeF estimatedSize READ estimatedSize WRITE setEstimatedSize NOTIFY changed)
    Q_PROPERTY(bool align READ align WRITE setAlign NOTIFY changed)
    Q_PROPERTY(QSizeF target READ target NOTIFY changed)
    Q_PROPERTY(bool fills READ fills NOTIFY changed)

public:
    explicit VideoLetterboxTarget(QObject* parent = nullptr) : QObject(parent) {}

    QSizeF box() const { return box_; }
    void setBox(QSizeF box);
    QVariant videoSize() const { return video_; }
    void setVideoSize(const QVariant& video);
    QSizeF estimatedSize() const { return estimated_; }
    void setEstimatedSize(QSizeF estimated);
    bool align() const { return align_; }
    void setAlign(bool align);
    QSizeF target() const { return target_.value_or(box_); }
    bool fills() const { return !target_; }

Q_SIGNALS:
    void changed();

private:
    void update();

    QSizeF box_;
    QVariant video_;
    QSizeF estimated_{480, 300};
    bool align_ = true;
    std::optional<QSizeF> target_;
};

}  // namespace app
