#pragma once
// Where a camera picture goes inside a box (a participant card): the size
// the picture is drawn at, centred on black, or none when it fills the box.
#include <QSizeF>

#include <optional>

namespace app {

// box usable and video usable: video (turned to the box's orientation first
// when align) fitted into box; box usable, video not: estimated turned to
// the box's orientation and fitted into it. The fitted size when usable,
// else none (the picture fills the box).
std::optional<QSizeF> videoLetterboxTarget(QSizeF box, const std::optional<QSizeF>& video, QSizeF estimated,
                                           bool align);

}  // namespace app
