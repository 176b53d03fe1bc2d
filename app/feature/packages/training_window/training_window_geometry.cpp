/*
 * Works out the geometry of the training window as pure functions: size limits derived from its
 * current size, and a placement that converts bounds from the main window's logical space into
 * this window's. The text helpers build on one number format and turn the same values into log
 * lines. No state is kept, so results depend only on the arguments.
 */
#include "feature/packages/training_window/training_window_geometry.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace app {

TrainingWindowSizeLimits trainingWindowSizeLimits(QSizeF size) {
    // A side that is not a number counts as the smallest one.
    const double w = std::max(kTrainingWindowMinSide, std::isnan(size.width()) ? 0.0 : size.width());
    const double h = std::max(kTrainingWindowMinSide, std::isnan(size.height()) ? 0.0 : size.height());
    // Width over height stays between 0.4 and 2.5, each side limited by the other's current
    // length: 1000×600 gives widths 240 to 1500 and heights 400 to 2500, unless the smallest side
    // is larger.
    const double minWidth = std::max(kTrainingWindowMinSide, 0.4 * h);
    const double minHeight = std::max(kTrainingWindowMinSide, w / 2.5);
    const double maxWidth = std::max(minWidth, 2.5 * h);
    const double maxHeight = std::max(minHeight, w / 0.4);
    return {QSizeF(minWidth, minHeight), QSizeF(maxWidth, maxHeight)};
}

TrainingWindowPlacement placeTrainingWindow(const QRectF& bounds, std::optional<double> mainRatio,
                                            const TrainingWindowMetrics& metrics) {
    TrainingWindowPlacement p;
    const double own = metrics.ownRatio;
    // Without two positive ratios the scale keeps its default. Main 1.5 and own 1.25 give 1.2, so
    // a left of 100 becomes 120.
    if (mainRatio && *mainRatio > 0 && own > 0) p.scale = *mainRatio / own;
    const double viewWidth = own > 0 ? metrics.viewPhysicalWidth / own : 0;
    const double frame = metrics.windowWidth - viewWidth;
    // An unmeasured view has width 0; without this check the whole window would count as frame.
    p.frameX = viewWidth > 0 && frame > 0 ? frame : 0;
    // Only the left edge moves, by half the frame: with a frame of 16, 120 becomes 112. The size
    // is scaled but not widened.
    p.target = QRectF(bounds.left() * p.scale - p.frameX / 2, bounds.top() * p.scale, bounds.width() * p.scale,
                      bounds.height() * p.scale);
    return p;
}

// Twelve significant digits hide floating-point noise, so 0.1 + 0.2 prints as 0.3.
std::string trainingWindowNumberText(double v) { return QString::number(v, 'g', 12).toStdString(); }

std::string trainingWindowSizeText(QSizeF s) {
    return trainingWindowNumberText(s.width()) + "×" + trainingWindowNumberText(s.height());
}

std::string trainingWindowRectText(const QRectF& r) {
    return "(" + trainingWindowNumberText(r.left()) + ", " + trainingWindowNumberText(r.top()) + ", " +
           trainingWindowSizeText(r.size()) + ")";
}

std::string trainingWindowSetBoundsLine(const QRectF& bounds, std::optional<double> mainRatio, double ownRatio,
                                        const TrainingWindowPlacement& placement) {
    const QRectF& t = placement.target;
    // Pass the ratio the placement was computed with, or the physical figures won't match it.
    const QRectF physical(t.left() * ownRatio, t.top() * ownRatio, t.width() * ownRatio, t.height() * ownRatio);
    return "training_window.set_bounds: bounds(mainSpace)=" + trainingWindowRectText(bounds) +
           " mainDpr=" + (mainRatio ? trainingWindowNumberText(*mainRatio) : std::string("none")) +
           " childDpr=" + trainingWindowNumberText(ownRatio) + " scale=" + trainingWindowNumberText(placement.scale) +
           " frameX=" + trainingWindowNumberText(placement.frameX) +
           " frameLeft=" + trainingWindowNumberText(placement.frameX / 2) +
           " targetLogical=" + trainingWindowRectText(t) + " targetPhysical=" + trainingWindowRectText(physical);
}

std::string trainingWindowResizeLine(QSizeF logical, double ratio, QSizeF physical) {
    return "training_window.resize: logical=" + trainingWindowSizeText(logical) +
           " dpr=" + trainingWindowNumberText(ratio) + " physical=" + trainingWindowSizeText(physical);
}

}  // namespace app
