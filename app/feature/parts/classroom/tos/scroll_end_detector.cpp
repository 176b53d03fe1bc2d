#include "feature/parts/classroom/tos/scroll_end_detector.h"

namespace app {

bool ScrollEndDetector::update(double offset, double maxExtent) {
    if (reached_) return false;
    // A NaN in either fails both tests: not the end.
    if (!(maxExtent <= 0) && !(offset >= maxExtent - kTolerance)) return false;
    reached_ = true;
    return true;
}

bool ScrollEndWatch::update(qreal offset, qreal maxExtent) {
    if (!detector_.update(offset, maxExtent)) return false;
    Q_EMIT reachedEndChanged();
    return true;
}

}  // namespace app
