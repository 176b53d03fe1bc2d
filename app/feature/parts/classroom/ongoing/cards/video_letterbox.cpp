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
