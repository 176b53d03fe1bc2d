#pragma once
// Reads what the recording media fixture draws into each picture: the frame's
// number in a band of 12 blocks across the top (most significant bit on the
// left, block i centred at x = 28 + 24 * i, y = 16; bright is a 1).
#include <optional>

#include <QImage>
#include <QVideoFrame>

namespace testsupport {

// The frame number a decoded picture shows; none for no picture.
inline std::optional<int> frameCode(const QVideoFrame& frame) {
    if (!frame.isValid()) return std::nullopt;
    const QImage image = frame.toImage();
    if (image.width() < 320 || image.height() < 240) return std::nullopt;
    int code = 0;
    for (int i = 0; i < 12; ++i) code = code * 2 + (qGray(image.pixel(28 + 24 * i, 16)) > 128 ? 1 : 0);
    return code;
}

}  // namespace testsupport
