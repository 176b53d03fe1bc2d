/*
 * Fits a box of a limited aspect ratio into an area. The viewport function handles the free class
 * itself and passes the other classes to the fit, which clamps the ratio first.
 */
#include "feature/parts/classroom/classroom_training_app_size.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Negative and not-a-number sides count as 0.
QSizeF usable(QSizeF size) {
    return QSizeF(size.width() > 0 ? size.width() : 0.0, size.height() > 0 ? size.height() : 0.0);
}

}  // namespace

double clampClassroomTrainingAppSizeAspectRatio(double ratio) {
    // std::clamp lets not-a-number through, so it is replaced before the limits apply.
    if (std::isnan(ratio)) ratio = aspectRatioOf(ClassroomTrainingAppSize::tabletPortrait);
    const double clamped = std::clamp(ratio, kClassroomTrainingAppMinAspectRatio, kClassroomTrainingAppMaxAspectRatio);
    // Both limits have fewer than three decimals, so rounding cannot leave the range.
    return std::round(clamped * 1000.0) / 1000.0;  // std::round: half away from zero
}

QSizeF fitClassroomTrainingAppSize(QSizeF box, double ratio) {
    const double r = clampClassroomTrainingAppSizeAspectRatio(ratio);
    const QSizeF b = usable(box);
    if (b.width() == 0 || b.height() == 0) return QSizeF(0, 0);
    // A ratio at least as wide as the box uses the full width. In a 1000 by 500 box, 2.5 gives
    // 1000 by 400 and 0.75 gives 375 by 500.
    if (r >= b.width() / b.height()) return QSizeF(b.width(), b.width() / r);
    return QSizeF(r * b.height(), b.height());
}

QSizeF resolveClassroomTrainingAppViewportSize(QSizeF available, ClassroomTrainingAppSize size, double ratio) {
    const QSizeF a = usable(available);
    if (a.width() == 0 || a.height() == 0) return QSizeF(0, 0);
    if (size == ClassroomTrainingAppSize::free) return a;
    return fitClassroomTrainingAppSize(a, ratio);
}

}  // namespace app
