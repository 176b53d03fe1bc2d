#include "feature/parts/home/home_route_params.h"

#include <QString>

namespace app {

HomeRouteParams HomeRouteParams::parse(const router::Location& location) {
    HomeRouteParams params;
    if (auto value = location.queryParameter("trainingPath")) {
        // White space as Unicode counts it, ideographic and no-break spaces included.
        const QString trimmed = QString::fromStdString(*value).trimmed();
        if (!trimmed.isEmpty()) params.trainingPath = trimmed.toStdString();
    }
    return params;
}

}  // namespace app
