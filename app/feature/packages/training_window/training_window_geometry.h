#pragma once
// Where the training window goes and how far it may be resized: pure rules
// over what was read from the window system, and the log lines that record
// each placement and each size report.
//
// The main window sends its rectangle for the training window in its own
// logical coordinates together with its pixel ratio; the training window
// converts it into its own space with the ratio between the two windows and
// keeps its left edge where the main window meant it, frame included.
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>

namespace app {

// Sizes never go below this, on either side.
inline constexpr double kTrainingWindowMinSide = 320;

struct TrainingWindowSizeLimits {
    QSizeF minimum;
    QSizeF maximum;
    bool operator==(const TrainingWindowSizeLimits&) const = default;
};

// The limits around `size`: with w = max(320, width) and h = max(320,
// height), the minimum is max(320, 0.4 h) × max(320, w / 2.5) and the maximum
// max(minimum width, 2.5 h) × max(minimum height, w / 0.4). They keep the
// width-to-height ratio between 0.4 and 2.5 around the current size.
TrainingWindowSizeLimits trainingWindowSizeLimits(QSizeF size);

// What the window system says about the training window when it is placed.
struct TrainingWindowMetrics {
    double ownRatio = 1;         // this window's device pixel ratio
    double windowWidth = 0;      // the window's current width (logical)
    double viewPhysicalWidth = 0;  // the width of its view in device pixels
};

struct TrainingWindowPlacement {
    double scale = 1;
    double frameX = 0;  // the width the window has beyond its view
    QRectF target;      // logical, in this window's space
    bool operator==(const TrainingWindowPlacement&) const = default;
};

// The bounds rule. scale = mainRatio / ownRatio when the main ratio is
// present and positive (and the own ratio positive), else 1. frameX = the
// window's width minus the view's logical width when both are positive,
// else 0. The target is the bounds scaled and moved left by frameX / 2; the
// caller gives the window the limits of the target's size before it sets it.
TrainingWindowPlacement placeTrainingWindow(const QRectF& bounds, std::optional<double> mainRatio,
                                            const TrainingWindowMetrics& metrics);

// "training_window.set_bounds: bounds(mainSpace)=… mainDpr=… childDpr=…
// scale=… frameX=… frameLeft=… targetLogical=… targetPhysical=…".
std::string trainingWindowSetBoundsLine(const QRectF& bounds, std::optional<double> mainRatio, double ownRatio,
                                        const TrainingWindowPlacement& placement);
// "training_window.resize: logical=… dpr=… physical=…".
std::string trainingWindowResizeLine(QSizeF logical, double ratio, QSizeF physical);

// The texts of the lines: a number in its shortest form, a size as
// "W×H" and a rectangle as "(left, top, W×H)".
std::string trainingWindowNumberText(double v);
std::string trainingWindowSizeText(QSizeF s);
std::string trainingWindowRectText(const QRectF& r);

}  // namespace app
