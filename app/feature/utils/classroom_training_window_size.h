#pragma once
// The size of the training window beside the main window: the room it is
// given, with its width-to-height ratio kept between the narrowest and the
// widest layout the training app supports.
#include <QSizeF>

namespace app {

// Narrowest and widest width-to-height ratio of the training window.
inline constexpr double kClassroomTrainingWindowMinAspectRatio = 0.4;
inline constexpr double kClassroomTrainingWindowMaxAspectRatio = 2.5;

// width × height with the width pulled into 0.4 .. 2.5 × height; the height
// is kept and nothing is rounded. A negative (or not-a-number) side counts
// as 0, and a zero side gives the zero size.
QSizeF fitClassroomTrainingWindowSize(double width, double height);

}  // namespace app
