/*
 * Works out the size at which a camera picture is drawn inside a box and keeps it current for QML.
 * The setters store a changed value and run update(), which recomputes the target with the free
 * function and then emits the one signal the properties share.
 */
#include "feature/parts/classroom/ongoing/cards/video_letterbox.h"

#include "feature/parts/classroom/classroom_video_size.h"

namespace app {

std::optional<QSizeF> videoLetterboxTarget(QSizeF box, const std::optional<QSizeF>& video, QSizeF estimated,
                                           bool align) {
    if (!isVideoSizeUsable(box)) return std::nullopt;
    QSizeF target;
    if (isVideoSizeUsable(video)) {
        target = fitVideoSizeToBox(box, align ? alignVideoSizeToBox(box, *video) : *video);
    } else {
        target = resolveEstimatedVideoSize(estimated, box);
    }
    if (!isVideoSizeUsable(target)) return std::nullopt;
    return target;
}

}  // namespace app

namespace app {

void VideoLetterboxTarget::setBox(QSizeF box) {
    if (box == box_) return;
    box_ = box;
    update();
}

void VideoLetterboxTarget::setVideoSize(const QVariant& video) {
    // Writing an equal value again ends here, so a repeated binding result emits nothing.
    if (video == video_) return;
    video_ = video;
    update();
}

void VideoLetterboxTarget::setEstimatedSize(QSizeF estimated) {
    if (estimated == estimated_) return;
    estimated_ = estimated;
    update();
}

void VideoLetterboxTarget::setAlign(bool align) {
    if (align == align_) return;
    align_ = align;
    update();
}

void VideoLetterboxTarget::update() {
    std::optional<QSizeF> video;
    // Only a real size type counts as a known picture; undefined leaves video empty, and the
    // estimate is used instead.
    if (video_.canConvert<QSizeF>() && (video_.typeId() == QMetaType::QSizeF || video_.typeId() == QMetaType::QSize)) {
        video = video_.toSizeF();
    }
    target_ = videoLetterboxTarget(box_, video, estimated_, align_);
    Q_EMIT changed();
}

}  // namespace app
