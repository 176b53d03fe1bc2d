#include "feature/utils/classroom_training_window_size.h"

#include <algorithm>

namespace app {

QSizeF fitClassroomTrainingWindowSize(double width, double height) {
    // Written as "not above zero" so that not-a-number falls here too.
    if (!(width > 0) || !(height > 0)) return QSizeF(0, 0);
    const double fitted = std::clamp(width, kClassroomTrainingWindowMinAspectRatio * height,
                                     kClassroomTrainingWindowMaxAspectRatio * height);
    return QSizeF(fitted, height);
}

}  // namespace app
