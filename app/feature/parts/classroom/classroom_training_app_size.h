#pragma once
// The boxes of the training app: a custom width-to-height ratio brought into
// the supported range, and the largest box of a ratio inside an area.
#include <QSizeF>

#include "feature/parts/classroom/im/classroom_im_state.h"

namespace app {

// Narrowest and widest custom ratio of the training app.
inline constexpr double kClassroomTrainingAppMinAspectRatio = 0.4;
inline constexpr double kClassroomTrainingAppMaxAspectRatio = 2.5;

// The ratio limited to 0.4 .. 2.5, then rounded half away from zero to three
// decimals. Not a number (no ratio at all) gives tabletPortrait's 0.75.
double clampClassroomTrainingAppSizeAspectRatio(double ratio);

// The largest size of the clamped ratio inside box. A negative (or
// not-a-number) side counts as 0; a zero side gives the zero size.
QSizeF fitClassroomTrainingAppSize(QSizeF box, double ratio);

// The area the training app gets inside available: free gives all of it,
// every other class the fitted box of ratio (the caller passes the
// effective ratio). Sides as above.
QSizeF resolveClassroomTrainingAppViewportSize(QSizeF available, ClassroomTrainingAppSize size, double ratio);

}  // namespace app
