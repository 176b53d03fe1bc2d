#pragma once
// The box a remote video takes inside a participant card: the video turned
// to the card's orientation, then fitted with its own aspect ratio.
#include <optional>

#include <QSizeF>

namespace app {

// The size exists and both sides are finite and above 0.
bool isVideoSizeUsable(const std::optional<QSizeF>& size);

// video turned to box's orientation: unchanged when either is unusable or
// both are portrait (height above width) or both are not; else swapped.
QSizeF alignVideoSizeToBox(QSizeF box, QSizeF video);

// The largest size of video's aspect ratio inside box, the computed side
// rounded half away from zero to three decimals; the zero size when either
// is unusable or the result would be.
QSizeF fitVideoSizeToBox(QSizeF box, QSizeF video);

// The zero size unless both are usable; else video aligned to box and
// fitted into it.
QSizeF resolveEstimatedVideoSize(QSizeF video, QSizeF box);

}  // namespace app
