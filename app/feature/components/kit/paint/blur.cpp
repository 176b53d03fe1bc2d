/*
 * Blurs an image in place with repeated box averages. boxBlur() shrinks the image when sigma is
 * above 10, boxRadii() picks three radii for the sigma at that size, and boxPass() runs over rows
 * and then columns for each radius before the result is scaled back.
 */
#include "feature/components/kit/paint/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace app::kit {

namespace {

// The sigma the passes run at: larger blurs are run on a reduced copy.
constexpr qreal kReducedSigma = 10;

// Box radii of three passes whose sum approximates a Gaussian of sigma.
std::array<int, 3> boxRadii(qreal sigma) {
    // Sigma 10 gives an ideal width of about 20.02, so lower is 19 and upper 21. mIdeal is 1.5 and
    // m is 2: two boxes of 19 and one of 21, which are radii 9, 9 and 10.
    constexpr int n = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const qreal mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[size_t(i)] = std::max(0, ((i < m ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass along lines of `length` pixels, `count` lines; pixels of a
// line are `step` apart, lines `lineStep` apart (in QRgb units).
void boxPass(QRgb* data, int length, int count, qsizetype step, qsizetype lineStep, int radius,
             std::vector<QRgb>& line) {
    if (radius <= 0 || length <= 0) return;
    // Pixels are written back in place, so the sums must read from an untouched copy of the line.
    line.resize(size_t(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < count; ++l) {
        QRgb* p = data + l * lineStep;
        for (int i = 0; i < length; ++i) line[size_t(i)] = p[i * step];
        std::array<int, 4> sum{};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb c = line[size_t(i)];
            sum[0] += sign * int(qAlpha(c));
            sum[1] += sign * int(qRed(c));
            sum[2] += sign * int(qGreen(c));
            sum[3] += sign * int(qBlue(c));
        };
        for (int i = -radius; i <= radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            // Dividing by the full window also at the ends makes the edges fade. With radius 1, a
            // lone 255 becomes 85 in three pixels; window / 2 rounds to the nearest value.
            p[i * step] = qRgba((sum[1] + window / 2) / window, (sum[2] + window / 2) / window,
                                (sum[3] + window / 2) / window, (sum[0] + window / 2) / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

}  // namespace

void boxBlur(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const QSize full = image.size();
    const qreal reduction = std::min<qreal>(1, kReducedSigma / sigma);
    QImage work = image;
    if (reduction < 1) {
        const QSize small(std::max(1, int(std::ceil(full.width() * reduction))),
                          std::max(1, int(std::ceil(full.height() * reduction))));
        work = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Recomputed because the reduced size is rounded up: sigma 40 on a width of 201 gives 51
    // pixels and a sigma of about 10.15, not 10.
    const qreal workSigma = sigma * qreal(work.width()) / qreal(full.width());
    const qsizetype stride = work.bytesPerLine() / qsizetype(sizeof(QRgb));
    // bits() detaches, so work gets its own pixels even when it still shares them with image.
    auto* data = reinterpret_cast<QRgb*>(work.bits());
    std::vector<QRgb> line;
    for (int radius : boxRadii(workSigma)) {
        boxPass(data, work.width(), work.height(), 1, stride, radius, line);
        boxPass(data, work.height(), work.width(), stride, 1, radius, line);
    }
    image = reduction < 1 ? work.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                          : work;
}

}  // namespace app::kit
