/*
 * Turns a video to the orientation of its box and then fits it inside, with the zero size standing
 * for no usable result.
 */
#include "feature/parts/classroom/classroom_video_size.h"

#include <cmath>

namespace app {

namespace {

bool usable(QSizeF s) {
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
}

bool isPortrait(QSizeF s) { return s.height() > s.width(); }

double roundTo3(double v) { return std::round(v * 1000.0) / 1000.0; }

}  // namespace

bool isVideoSizeUsable(const std::optional<QSizeF>& size) { return size && usable(*size); }

QSizeF alignVideoSizeToBox(QSizeF box, QSizeF video) {
    // A square counts as not portrait, so a square box turns a portrait video on its side.
    if (!usable(box) || !usable(video) || isPortrait(box) == isPortrait(video)) return video;
    return video.transposed();
}

QSizeF fitVideoSizeToBox(QSizeF box, QSizeF video) {
    if (!usable(box) || !usable(video)) return QSizeF(0, 0);
    const double ratio = video.width() / video.height();
    // Two finite sides can still divide to infinity or to 0 when they are extremely far apart.
    if (!std::isfinite(ratio) || !(ratio > 0)) return QSizeF(0, 0);
    // A 1080 by 1920 video in a 300 by 400 box has ratio 0.5625, below 0.75, and becomes 225 by
    // 400.
    const QSizeF fitted = ratio >= box.width() / box.height() ? QSizeF(box.width(), roundTo3(box.width() / ratio))
                                                               : QSizeF(roundTo3(ratio * box.height()), box.height());
    // Rounding can bring a very thin side down to 0.
    return usable(fitted) ? fitted : QSizeF(0, 0);
}

QSizeF resolveEstimatedVideoSize(QSizeF video, QSizeF box) {
    if (!usable(video) || !usable(box)) return QSizeF(0, 0);
    return fitVideoSizeToBox(box, alignVideoSizeToBox(box, video));
}

}  // namespace app
