#pragma once
// The one blur of the UI kit: every blurred shadow, glow and background layer
// goes through it. A Gaussian of the given sigma (pixels of the image),
// approximated by three box passes each way, run on a copy reduced so that
// the sigma there is a few pixels, then scaled back to the image's size.
// Transparent beyond the image's edges: leave 3 × sigma of margin around
// what should blur freely.
#include <QImage>
#include <QtGlobal>

namespace app::kit {

// Blurs image in place (converted to premultiplied ARGB32). sigma ≤ 0, or an
// empty image, leaves it as it is.
void boxBlur(QImage& image, qreal sigma);

}  // namespace app::kit
